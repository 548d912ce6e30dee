// The scan log: a header line, then one block per logged file with its modification
// time, its path and one line per finding. Each block is whole before it is written (alone
// or in a batch of whole blocks, in one write call), so a killed scan leaves a log complete
// up to its last written file (JSON Lines: up to its last line), and a write that fails is
// cut back to the last whole block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FileHandle.h"
#include "analysis/LogError.h"
#include "scan/FindingMute.h"
#include "scan/ScanResults.h"
#include "scan/verdict/Verdict.h"

struct stat;

namespace vellicor {

// An alert for the user: a title, an informative text and, for a failure of the
// system, the path and the system's reason ("/x/log.txt: Permission denied").
struct LogAlert {
    std::string title;
    std::string text;
    std::string detail;
    // The same as a command line says it, without the dialog's title:
    // "cannot create log /x/log.txt: No such file or directory".
    std::string brief;
};
// The text followed by the detail, as the alert shows it.
std::string alertMessage(const LogAlert& alert);

class FindingTally;

// One writeToLog call's work that needs none of the log's state, done ahead (on any thread).
struct LogBlock {
    std::vector<bool> muted;  // one flag per finding left out; empty: none
    uint64_t mutedCount = 0;  // flags set in `muted`
    uint64_t kept = 0;        // findings left in
    std::string text;         // the plain-text bytes; empty with another format
    FileVerdict verdict;      // of the findings left in
};

// Another form for the log's blocks than the plain text (JSON Lines).
class LogFormat {
  public:
    // Writes one piece of a block at the log's position; false when the write failed.
    using PieceWriter = std::function<bool(const std::string& piece)>;
    // A block is handed to the writer in pieces of whole lines of about this size, so
    // that a file of millions of findings is never held as one text.
    static constexpr size_t kPieceBytes = size_t(1) << 20;

    virtual ~LogFormat() = default;
    // Writes the bytes of one writeToLog call in pieces: `path` is given when the file's
    // block begins; `findings` is absent when none is left to write, and a finding whose
    // flag in `muted` is set (an empty `muted`: none) is left out. `verdict` is the file's,
    // given with its findings (without `path`, with LogAllFiles, even when none is left).
    // False as soon as a piece could not be written.
    virtual bool writeBlock(const std::string* path, const std::string& modDate,
                            const std::vector<LogError>* findings, const std::vector<bool>& muted,
                            const PieceWriter& write, const FileVerdict& verdict = {}) = 0;
};

class ScanLog {
  public:
    // Prepares the file at `path` (tilde already expanded): refuses a folder, creates a
    // missing file (and with `createFolder` its missing folders), opens it for writing,
    // truncates it and writes `header` at offset 0. The alert to show on failure, else none.
    std::optional<LogAlert> prepare(const std::string& path, const std::string& header,
                                    bool createFolder = false);
    // Uses an already open descriptor (standard output) as the log, and writes `header`.
    std::optional<LogAlert> prepareDescriptor(int fd, const std::string& header);
    // Writes the header line at the current position.
    bool prepLog(const std::string& header);
    // Writes text at the current position (a closing line after the scan).
    bool append(const std::string& text);

    // Set before the scan: the findings left out of the log, a tally that sees every
    // finding, and another form for the blocks. The tally and format are the caller's.
    void setMute(FindingMute mute) { mute_ = std::move(mute); }
    void setTally(FindingTally* tally) { tally_ = tally; }
    void setFormat(LogFormat* format) { format_ = format; }
    // Set before the scan: where the files' verdicts are counted (the caller's).
    void setVerdicts(VerdictTally* verdicts) { verdicts_ = verdicts; }
    // Set before the scan: where the logged files and their findings are kept (the caller's).
    void setResults(ScanResults* results) { results_ = results; }
    // Counts one analysed file's verdict (its block's), once the file is logged, and keeps
    // its findings (those the block does not mute) in the results.
    void countVerdict(const LogBlock& block, const std::string& path,
                      const std::vector<LogError>* findings) {
        if (verdicts_) verdicts_->add(block.verdict, path);
        if (results_ && findings) results_->add(path, *findings, block.muted);
    }
    // countVerdict keeps paths, so the caller must give them.
    bool needsVerdictPaths() const { return (verdicts_ && verdicts_->keepsPaths()) || results_; }

    // Writes one file's block or part of it: the "\n%@  %@\n" line when `path` is given,
    // then one line per finding. With logAllFiles off, a file without findings writes
    // nothing; with it on, every write is forced to the device. False on a write failure.
    bool writeToLog(const std::string* path, const std::string& modDate,
                    const std::vector<LogError>* errors, bool logAllFiles);

    // writeToLog in two steps: the bytes and flags, which reads only what was set before
    // the scan and so may run on any thread, then the counters, tally and write, in order.
    LogBlock blockFor(const std::string* path, const std::string& modDate,
                      const std::vector<LogError>* errors, bool logAllFiles) const;
    bool writeBlock(const LogBlock& block, const std::string* path, const std::string& modDate,
                    const std::vector<LogError>* errors, bool logAllFiles);
    // Several files' blocks, in order, each as writeBlock takes it, written with one write
    // call when the log is the plain text (each block is whole before it is written).
    // Returns how many were logged; when fewer than all, writing the next one failed: it
    // is counted as writeBlock counts a block it fails to write, the ones after it are not
    // counted at all, and the log is cut back to the end of the last block logged.
    struct PendingBlock {
        const LogBlock* block;
        const std::string* path;
        const std::string* modDate;
        const std::vector<LogError>* errors;
    };
    size_t writeBlocks(const std::vector<PendingBlock>& blocks);
    // writeBlock or countVerdict reads the findings and path again (for a tally, another
    // format or the results).
    bool needsFindings() const { return tally_ || format_ || results_; }
    // The log is the plain text (no other format is set).
    bool isPlainText() const { return format_ == nullptr; }

    bool isOpen() const { return handle_.has_value(); }
    void close();

    // The alert for the last failed write ("Error", "An error occurred while writing the log
    // file"), with the log's path and the system's reason.
    LogAlert writeAlert() const;
    // The last write failed because nobody reads the log any more (a closed pipe).
    bool readerGone() const;

    uint64_t errorsLogged = 0;
    uint64_t findingsMuted = 0;  // left out of the log and of errorsLogged

  private:
    // The alert refusing the regular file just opened as the log, else none.
    std::optional<LogAlert> refuseOpenedFile(const struct stat& st) const;
    // The alert with the detail of the system call that just failed.
    LogAlert failure(std::string title, std::string text, std::string_view action = "create");
    // An alert of our own (not the system's) about the log: "cannot use log PATH: why".
    LogAlert refusal(std::string title, std::string text, std::string detail,
                     std::string_view why) const;
    // "cannot ACTION log PATH: " (or "... the log on standard output: ").
    std::string briefStart(std::string_view action) const;
    // The log's path and the system's reason for the last failure.
    std::string errorDetail() const;
    // Writes at the current position; on a failure a regular file is cut back to the end
    // of its last whole write, so that a full disk leaves no block cut mid-line.
    bool write(const std::string& text);
    // The log is whole up to the current position.
    void markWhole();
    // writeBlock's counting of a block, done before its bytes are written.
    void countBlock(const LogBlock& block, const std::vector<LogError>* errors);

    std::optional<FileHandle> handle_;
    std::string shownPath_;     // the log's path as alerts show it
    bool regularFile_ = false;  // the log is a regular file: it can be cut back
    uint64_t wholeEnd_ = 0;     // the end of the last whole write of the log
    std::string batch_;         // writeBlocks' bytes, kept for the next call
    int lastError_ = 0;         // errno of the last failure
    FindingMute mute_;
    FindingTally* tally_ = nullptr;
    LogFormat* format_ = nullptr;
    VerdictTally* verdicts_ = nullptr;
    ScanResults* results_ = nullptr;
};

// "%@ Version %@ (Build %@)  %@\n" with name, version, build and the current time.
std::string logHeaderLine();
// One finding's line: "    %012lu  %@: %@\n"; a text of several lines goes on in lines
// indented to its first line's text, without empty lines.
std::string findingLine(const LogError& finding);
// "Cancelled after %lu of %lu files.": the last line of a cancelled scan's log.
std::string cancelledLine(uint64_t filesScanned, uint64_t filesTotal);
// "%lu file%@ scanned. %lu error%@ logged."
std::string summaryText(uint64_t filesScanned, uint64_t errorsLogged);
// "" for exactly 1, "s" for any other count.
const char* pluralEnding(uint64_t count);

}  // namespace vellicor
