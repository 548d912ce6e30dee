/*
 * Reduces a file's findings to one class and sums those classes over a scan. verdictFor folds the
 * class of each unmuted finding into the most severe one, and VerdictTally counts the result under
 * the numeric value of its FindingClass. Paths are chosen at the moment of add, so setListed must
 * come before the files it should cover.
 */
#include "scan/verdict/Verdict.h"

#include "scan/verdict/FindingCatalogue.h"

namespace vellicor {

FileVerdict verdictFor(const std::vector<LogError>& findings, const std::vector<bool>& muted) {
    FileVerdict out;
    // A flood of one finding shares one text buffer: it is classified once.
    const FindingText* last = nullptr;
    int32_t lastType = 0;
    for (size_t i = 0; i < findings.size(); ++i) {
        // A non-empty `muted` runs parallel to `findings` and must be at least as long, since it
        // is indexed without a check.
        if (!muted.empty() && muted[i]) continue;
        const LogError& f = findings[i];
        if (last && f.logtype == lastType && f.reason.sharesBufferWith(*last)) continue;
        last = &f.reason;
        lastType = f.logtype;
        const Classification c = classify(f);
        out.verdict = moreSevere(out.verdict, c.findingClass);
        // Kept apart from the class: a damaged finding outranks not checked, yet the file still
        // counts as unreadable.
        out.unreadable = out.unreadable || c.unreadable;
    }
    return out;
}

void VerdictTally::add(const FileVerdict& verdict, const std::string& path) {
    ++counts_[size_t(verdict.verdict)];
    if (verdict.unreadable) ++unreadable_;
    if (listed_.has(verdict.verdict)) paths_.push_back(path);
}

void VerdictTally::addUnreadable(uint64_t count) {
    counts_[size_t(FindingClass::kNotChecked)] += count;
    unreadable_ += count;
}

bool VerdictTally::anyAtOrAbove(FindingClass threshold) const {
    // Clean files have a counter too, so a threshold of kClean is met by any counted file.
    for (size_t i = 0; i < kFindingClassCount; ++i)
        if (counts_[i] > 0 && atOrAbove(FindingClass(i), threshold)) return true;
    return false;
}

std::string VerdictTally::line() const {
    auto part = [&](FindingClass c, const char* name) {
        return std::to_string(count(c)) + " " + name;
    };
    std::string text = "Verdicts: " + part(FindingClass::kDamaged, "damaged") + ", " +
                       part(FindingClass::kWrongName, "wrong name") + ", " +
                       part(FindingClass::kSuspect, "suspect") + ", " +
                       part(FindingClass::kNotChecked, "not checked") + ", " +
                       part(FindingClass::kCosmetic, "cosmetic only") + ", ";
    if (count(FindingClass::kPrivacy) > 0)
        text += part(FindingClass::kPrivacy, "privacy only") + ", ";
    return text + part(FindingClass::kClean, "clean") + ".";
}

}  // namespace vellicor
