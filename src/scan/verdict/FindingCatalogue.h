// The catalogue of findings: every text the analysers, the field checks and the audio
// checks can write, as a pattern, with its verdict class and one plain sentence for the
// user (what it means, what to do). `*` in a pattern stands for any run of characters
// (a number, a name, a quoted identifier); every other character stands for itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/LogError.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor {

struct CatalogueEntry {
    int32_t logtype;  // the finding's type (LogType)
    std::string_view pattern;
    FindingClass findingClass;
    std::string_view sentence;
    // The file could not be read at all (opened, closed, its attributes queried): the
    // scan is not complete for it, whatever the class.
    bool unreadable = false;
};

// Every entry, grouped by analyser, in the order `vellicor explain` shows them.
std::span<const CatalogueEntry> findingCatalogue();

// The entry whose type and pattern match the finding; null for a text the catalogue does
// not know. An Audio finding's count (" (N times)") is not part of its pattern.
const CatalogueEntry* catalogueEntryFor(int32_t logtype, std::string_view text);

struct Classification {
    FindingClass findingClass;
    std::string_view sentence;
    bool unreadable;
    const CatalogueEntry* entry;  // null when the text is not in the catalogue
};
// The class of a finding. A text the catalogue does not know (none should exist: a test
// holds the catalogue to the sources) is classed by its type alone.
Classification classify(int32_t logtype, std::string_view text);
inline Classification classify(const LogError& finding) {
    return classify(finding.logtype, finding.reason.view());
}

// True when `text` matches the catalogue pattern `pattern` as a whole.
bool matchesPattern(std::string_view pattern, std::string_view text);

}  // namespace vellicor
