/*
 * Keeps the user's patterns and matches finding texts against them with fnmatch; one match is
 * enough to mute.
 */
#include "scan/FindingMute.h"

#include <fnmatch.h>

namespace vellicor {

FindingMute::FindingMute(std::vector<std::string> patterns) {
    for (auto& p : patterns)
        if (!p.empty()) patterns_.push_back(std::move(p));
}

bool FindingMute::mutes(const char* reason) const {
    for (const auto& p : patterns_)
        if (::fnmatch(p.c_str(), reason, 0) == 0) return true;
    return false;
}

std::vector<bool> FindingMute::flags(const std::vector<LogError>& findings) const {
    std::vector<bool> muted;
    // No flags at all means nothing is muted, so a caller must check for that before indexing.
    if (patterns_.empty()) return muted;
    muted.reserve(findings.size());
    for (const auto& f : findings) muted.push_back(mutes(f.reason.c_str()));
    return muted;
}

}  // namespace vellicor
