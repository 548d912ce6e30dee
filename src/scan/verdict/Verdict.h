// A file's verdict from its findings, and the verdicts of a scan counted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/LogError.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor {

struct FileVerdict {
    FindingClass verdict = FindingClass::kClean;
    bool unreadable = false;  // a finding says the file could not be read
};

// The most severe class among the findings whose flag in `muted` is not set (an empty
// `muted`: none is muted); clean without any.
FileVerdict verdictFor(const std::vector<LogError>& findings, const std::vector<bool>& muted);

// The verdicts of a scan: counted by class, with the paths of the classes to list.
class VerdictTally {
  public:
    // Paths of files whose verdict is in `listed` are kept, in the order added.
    void setListed(ClassSet listed) { listed_ = listed; }
    bool keepsPaths() const { return !listed_.empty(); }

    void add(const FileVerdict& verdict, const std::string& path);
    // A file or folder that could not be read at all, outside any analysis (a folder the
    // walk could not open): counted as not checked, and unreadable.
    void addUnreadable(uint64_t count = 1);

    uint64_t count(FindingClass c) const { return counts_[size_t(c)]; }
    uint64_t unreadable() const { return unreadable_; }
    const std::vector<std::string>& listedPaths() const { return paths_; }
    // True when any file's verdict is at or above `threshold`.
    bool anyAtOrAbove(FindingClass threshold) const;

    // "Verdicts: 2 damaged, 0 wrong name, 1 suspect, 3 not checked, 180 cosmetic only,
    // 0 clean." The privacy-only files are named before the clean ones when there are any.
    std::string line() const;

  private:
    std::array<uint64_t, kFindingClassCount> counts_{};
    uint64_t unreadable_ = 0;
    ClassSet listed_;
    std::vector<std::string> paths_;
};

}  // namespace vellicor
