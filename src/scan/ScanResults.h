// The files of a scan that have findings, each with its findings and its verdict: kept as
// the scan logs them, or read back from a plain-text log. Both give the same files, in
// the log's order, with the texts as the log shows them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/LogError.h"
#include "scan/verdict/Verdict.h"

namespace vellicor {

struct FileResult {
    std::string shownPath;  // as the log shows it (escapeName); unescapeName gives the bytes
    std::vector<LogError> findings;
    FileVerdict verdict;
};

// Files counted by verdict, read on another thread while a scan adds to them.
class LiveVerdictCounts {
  public:
    LiveVerdictCounts() = default;
    LiveVerdictCounts(const LiveVerdictCounts& other) { *this = other; }
    LiveVerdictCounts& operator=(const LiveVerdictCounts& other) {
        for (size_t i = 0; i < kFindingClassCount; ++i) counts_[i] = other.count(FindingClass(i));
        return *this;
    }
    void add(FindingClass c) { counts_[size_t(c)].fetch_add(1, std::memory_order_relaxed); }
    uint64_t count(FindingClass c) const {
        return counts_[size_t(c)].load(std::memory_order_relaxed);
    }
    void clear() {
        for (auto& c : counts_) c = 0;
    }

  private:
    std::array<std::atomic<uint64_t>, kFindingClassCount> counts_{};
};

class ScanResults {
  public:
    // One logged file: the findings whose flag in `muted` is set (empty: none) are left
    // out, as the log leaves them out; a file with none left is not kept.
    void add(const std::string& path, const std::vector<LogError>& findings,
             const std::vector<bool>& muted);
    const std::vector<FileResult>& files() const { return files_; }
    std::vector<FileResult>& files() { return files_; }
    uint64_t findingCount() const { return findings_; }
    // The files kept so far by verdict: the one part another thread may read during a scan.
    const LiveVerdictCounts& verdicts() const { return verdicts_; }
    void clear() {
        files_.clear();
        findings_ = 0;
        verdicts_.clear();
    }

    // The files of a plain-text log: a block is "DATE  PATH" after an empty line, then
    // "    OFFSET  Label: text" lines, a text of several lines going on in indented lines.
    // The header, the closing lines and blocks without findings are passed over. None
    // when the text holds no header line of the log.
    static std::optional<ScanResults> parseLog(std::string_view text);
    // The same for the log file at `path`; none when it cannot be read.
    static std::optional<ScanResults> readLog(const std::string& path);

  private:
    std::vector<FileResult> files_;
    uint64_t findings_ = 0;
    LiveVerdictCounts verdicts_;
};

// A finding's text as the log's lines give it back: a run of line breaks is one, and
// line breaks at the end are dropped.
std::string shownFindingText(std::string_view text);
// The type whose label the log shows (labelForLogType); none for another label.
std::optional<int32_t> logTypeLabelled(std::string_view label);

}  // namespace vellicor
