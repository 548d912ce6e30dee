// The summary table: findings counted by kind, with the number of files each kind touches
// and how many of them were muted. Only counts are kept, never paths.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/LogError.h"

namespace vellicor {

// The finding's label and text with each quoted name taken out ('TIT2' becomes '…'), so
// the variants of one text for different frames, atoms or fields are one kind.
std::string findingKind(const LogError& finding);

class FindingTally {
  public:
    struct Row {
        std::string kind;
        uint64_t findings = 0;
        uint64_t files = 0;
        uint64_t muted = 0;
    };

    // Counts one file's findings; the flags in `muted` (empty: none) tell which of them
    // the log leaves out.
    void add(const std::vector<LogError>& findings, const std::vector<bool>& muted);
    // Most frequent first; kinds of one count in the order of their texts.
    std::vector<Row> rows() const;
    // The rows under a heading, one line each; empty when nothing was counted.
    std::string table() const;
    bool empty() const { return rows_.empty(); }
    void clear() { rows_.clear(); }

    // Past this many kinds (texts holding sizes or offsets can make many), further kinds
    // share one row, so the tally stays small on any collection.
    static constexpr size_t kMaxKinds = 10000;
    static constexpr const char* kOtherKinds = "(other kinds)";

  private:
    std::unordered_map<std::string, Row> rows_;
};

}  // namespace vellicor
