#include "scan/FindingMute.h"

#include <fnmatch.h>

#include "scan/verdict/FindingCatalogue.h"

namespace vellicor {

FindingMute::FindingMute(std::vector<std::string> patterns, ClassSet classes) : classes_(classes) {
    for (auto& p : patterns)
        if (!p.empty()) patterns_.push_back(std::move(p));
    used_ = std::make_shared<std::vector<std::atomic<bool>>>(patterns_.size());
}

bool FindingMute::matches(size_t pattern, const char* reason) const {
    if (::fnmatch(patterns_[pattern].c_str(), reason, FNM_CASEFOLD) != 0) return false;
    std::atomic<bool>& used = (*used_)[pattern];
    if (!used.load(std::memory_order_relaxed)) used.store(true, std::memory_order_relaxed);
    return true;
}

bool FindingMute::mutes(const char* reason) const {
    bool muted = false;
    // Past the first match, only the patterns not yet used are tried, so that a pattern
    // another one shadows is not reported as muting nothing.
    for (size_t i = 0; i < patterns_.size(); ++i)
        if ((!muted || !(*used_)[i].load(std::memory_order_relaxed)) && matches(i, reason))
            muted = true;
    return muted;
}

std::vector<bool> FindingMute::flags(const std::vector<LogError>& findings) const {
    std::vector<bool> muted;
    if (empty()) return muted;
    muted.reserve(findings.size());
    // A flood of one finding shares one text buffer: its class is looked up once.
    const LogError* last = nullptr;
    bool lastClassMuted = false;
    for (const auto& f : findings) {
        bool classMuted = false;
        if (!classes_.empty()) {
            if (!last || last->logtype != f.logtype || !f.reason.sharesBufferWith(last->reason))
                lastClassMuted = classes_.has(classify(f).findingClass);
            last = &f;
            classMuted = lastClassMuted;
        }
        const bool byPattern = !patterns_.empty() && mutes(f.reason.c_str());
        muted.push_back(classMuted || byPattern);
    }
    return muted;
}

std::vector<std::string> FindingMute::unusedPatterns() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < patterns_.size(); ++i)
        if (!(*used_)[i].load(std::memory_order_relaxed)) out.push_back(patterns_[i]);
    return out;
}

}  // namespace vellicor
