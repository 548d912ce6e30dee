// The log as JSON Lines: one object a line for each finding, with the file's path and
// modification time, so that other tools can sort, filter and join findings.
//
//   {"path":…,"modified":…,"offset":…,"type":…,"text":…,"class":…}   one finding
//   {"path":…,"verdict":…,"findings":…}   after a file's findings: its verdict class and
//                                         the number of its findings logged
//   {"path":…,"modified":…}               with LogAllFiles, a file, before it is analysed
//   {"files_scanned":…,"errors_logged":…,"findings_muted":…,"cancelled":…,
//    "verdicts":{"damaged":…,…,"clean":…}}   the last line
//
// Texts are UTF-8 as in the plain-text log; a path that is not valid UTF-8 also carries
// its exact bytes in "path_base64". An unknown modification time is null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/ScanLog.h"

namespace vellicor {

class JsonLinesFormat : public LogFormat {
  public:
    bool writeBlock(const std::string* path, const std::string& modDate,
                    const std::vector<LogError>* findings, const std::vector<bool>& muted,
                    const PieceWriter& write, const FileVerdict& verdict = {}) override;

    // The closing line with the scan's counters, and the verdicts' when given.
    static std::string summaryLine(uint64_t filesScanned, uint64_t errorsLogged,
                                   uint64_t findingsMuted, bool cancelled,
                                   const VerdictTally* verdicts = nullptr);

  private:
    // With LogAllFiles the findings arrive without the path given before the analysis.
    std::string path_;
    std::string modDate_;
};

// Standard base64 (RFC 4648) of bytes, with padding.
std::string base64(const std::string& bytes);

}  // namespace vellicor
