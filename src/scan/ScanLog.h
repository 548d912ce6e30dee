// The scan log: a header line, then one block per logged file with its modification
// time, its path and one line per finding. Each block is written with one write call,
// so a killed scan leaves a log complete up to its last file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/FileHandle.h"
#include "scan/LogError.h"

namespace vellicor {

// An alert for the user: a title and an informative text.
struct LogAlert {
    std::string title;
    std::string text;
};

extern const LogAlert kLogWriteAlert;  // "Error", "An error occurred while writing the log file"

class ScanLog {
  public:
    // Prepares the file at `path` (tilde already expanded): refuses a folder, creates a
    // missing file, opens it for writing, truncates it and writes `header` at offset 0.
    // The alert to show on failure, else none.
    std::optional<LogAlert> prepare(const std::string& path, const std::string& header);
    // Uses an already open descriptor (standard output) as the log, and writes `header`.
    std::optional<LogAlert> prepareDescriptor(int fd, const std::string& header);
    // Writes the header line at the current position.
    bool prepLog(const std::string& header);

    // Writes one file's block or part of it: the "\n%@  %@\n" line when `path` is given,
    // then one line per finding. With logAllFiles off, a file without findings writes
    // nothing; with it on, every write is forced to the device. False on a write failure.
    bool writeToLog(const std::string* path, const std::string& modDate,
                    const std::vector<LogError>* errors, bool logAllFiles);

    bool isOpen() const { return handle_.has_value(); }
    void close();

    uint64_t errorsLogged = 0;

  private:
    std::optional<FileHandle> handle_;
};

// "%@ Version %@ (Build %@)  %@\n" with name, version, build and the current time.
std::string logHeaderLine();
// One finding's line: "    %012lu  %@: %@\n".
std::string findingLine(const LogError& finding);
// "%lu file%@ scanned. %lu error%@ logged."
std::string summaryText(uint64_t filesScanned, uint64_t errorsLogged);
// "" for exactly 1, "s" for any other count.
const char* pluralEnding(uint64_t count);

}  // namespace vellicor
