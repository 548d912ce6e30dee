// Muting: findings whose text matches one of the user's shell-style patterns are kept out
// of the log and of the errors-logged count (the summary table still counts them).
#pragma once

#include <string>
#include <vector>

#include "scan/LogError.h"

namespace vellicor {

class FindingMute {
  public:
    FindingMute() = default;
    explicit FindingMute(std::vector<std::string> patterns);

    // True when a pattern matches the whole text; "*" also matches "/" and spaces.
    bool mutes(const char* reason) const;
    bool mutes(const std::string& reason) const { return mutes(reason.c_str()); }
    bool empty() const { return patterns_.empty(); }
    // One flag per finding, set where a pattern matches; empty when there is no pattern.
    std::vector<bool> flags(const std::vector<LogError>& findings) const;

  private:
    std::vector<std::string> patterns_;
};

}  // namespace vellicor
