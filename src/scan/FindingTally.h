// The summary table: findings counted by kind and class, with the number of files each
// kind touches and how many of them were muted. Only counts are kept, never paths.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/LogError.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor {

// The finding's text as a shell pattern that matches every variant of it: each quoted
// name ('TIT2') and each number (417, 0x1f) becomes "*", as do control characters and
// everything from a line break on, and the pattern characters of the text are escaped. So the
// variants of one text for different frames, atoms, fields, sizes and offsets are one kind,
// and a kind given to --ignore mutes them all.
std::string findingKind(const LogError& finding);

class FindingTally {
  public:
    struct Row {
        std::string kind;
        FindingClass findingClass = FindingClass::kSuspect;
        uint64_t findings = 0;
        uint64_t files = 0;
        uint64_t muted = 0;
    };

    // Counts one file's findings; the flags in `muted` (empty: none) tell which of them
    // the log leaves out.
    void add(const std::vector<LogError>& findings, const std::vector<bool>& muted);
    // By class, most severe first; within a class most frequent first, and kinds of one
    // count in the order of their texts.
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
