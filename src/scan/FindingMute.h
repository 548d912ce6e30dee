// Muting: findings whose text matches one of the user's shell-style patterns (without
// regard to case), or whose class is muted, are kept out of the log, of the errors-logged
// count and of the verdicts (the summary table still counts them).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "analysis/LogError.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor {

class FindingMute {
  public:
    FindingMute() = default;
    explicit FindingMute(std::vector<std::string> patterns, ClassSet classes = {});

    // True when a pattern matches the whole text; "*" also matches "/" and spaces.
    bool mutes(const char* reason) const;
    bool mutes(const std::string& reason) const { return mutes(reason.c_str()); }
    bool empty() const { return patterns_.empty() && classes_.empty(); }
    // One flag per finding, set where a pattern matches or the class is muted; empty when
    // nothing is muted. May be called on several threads at once.
    std::vector<bool> flags(const std::vector<LogError>& findings) const;

    // The patterns that have matched no finding so far (in every copy of this mute).
    std::vector<std::string> unusedPatterns() const;

  private:
    bool matches(size_t pattern, const char* reason) const;

    std::vector<std::string> patterns_;
    ClassSet classes_;
    // One flag per pattern, shared by the copies: set once the pattern has matched.
    std::shared_ptr<std::vector<std::atomic<bool>>> used_;
};

}  // namespace vellicor
