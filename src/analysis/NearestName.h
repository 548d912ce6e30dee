// The name a user most likely meant by a word that names nothing: for "did you mean".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

// True when `a` and `b` are the same but for the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The one candidate that `word` starts, or else the candidate nearest to it by edits
// (ignoring case) when the edits are few for its length; none when nothing is close.
std::optional<std::string> nearestName(std::string_view word,
                                       const std::vector<std::string>& candidates);

}  // namespace vellicor
