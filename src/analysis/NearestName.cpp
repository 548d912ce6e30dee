/*
 * Suggests a known name for a mistyped word in two passes: a sole candidate that the word begins
 * wins outright, otherwise the one at the smallest edit distance, if that is close enough. Case is
 * ignored throughout.
 */
#include "analysis/NearestName.h"

#include <algorithm>
#include <cctype>

namespace vellicor {

namespace {

char lower(char c) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Insertions, deletions, substitutions and swaps of neighbours that turn `a` into `b`,
// ignoring case.
size_t editDistance(std::string_view a, std::string_view b) {
    const size_t width = b.size() + 1;
    // d[i * width + j] is the distance between the first i letters of `a` and the first j of `b`.
    std::vector<size_t> d((a.size() + 1) * width);
    for (size_t i = 0; i <= a.size(); ++i) d[i * width] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            size_t best = std::min({d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1,
                                    d[(i - 1) * width + j - 1] + cost});
            // Swapped neighbours cost one edit, not two: "Lgo" to "Log" is 1.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                best = std::min(best, d[(i - 2) * width + j - 2] + 1);
            d[i * width + j] = best;
        }
    }
    return d[a.size() * width + b.size()];
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> nearestName(std::string_view word,
                                       const std::vector<std::string>& candidates) {
    if (word.empty() || word.size() > 256) return std::nullopt;  // no quadratic work on junk
    std::optional<std::string> prefixed;
    size_t prefixes = 0;
    for (const auto& c : candidates)
        if (word.size() >= 2 && c.size() > word.size() &&
            equalsIgnoringCase(std::string_view(c).substr(0, word.size()), word))
            prefixed = c, ++prefixes;
    // Several names with this beginning are ambiguous, so edits decide: "Log" starts both LogPriv
    // and LogDups.
    if (prefixes == 1) return prefixed;
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const auto& c : candidates) {
        const size_t d = editDistance(word, c);
        // Strictly less, so of equally near names the first in the list stays.
        if (!best || d < bestDistance) best = c, bestDistance = d;
    }
    // One edit in three letters at most, and never more than two.
    if (best && bestDistance <= 2 && bestDistance * 3 <= word.size()) return best;
    return std::nullopt;
}

}  // namespace vellicor
