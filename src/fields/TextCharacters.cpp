/*
 * Classifies code points as unwanted, line breaks or trimmable space, and searches or trims UTF-8
 * text by those classes. The first two classes are range sets built from utf8proc categories on
 * first use and only read afterwards; prepareCharacterSets makes that cost fall at a chosen
 * moment. Searches decode the text one code point at a time and stop at the first match.
 */
#include "fields/TextCharacters.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "scan/Utf8.h"

namespace vellicor {

namespace {

// Code point ranges [first, last] in ascending order.
class CharacterSet {
  public:
    // Only planes 0, 1 and 14 hold control or format characters and line separators; the
    // others hold letters, private-use characters or nothing yet.
    template <typename Pred>
    explicit CharacterSet(Pred member) {
        const std::pair<char32_t, char32_t> planes[] = {{0, 0x1FFFF}, {0xE0000, 0xEFFFF}};
        for (auto [first, last] : planes)
            for (char32_t cp = first; cp <= last; ++cp) {
                if (!member(cp)) continue;
                // Merging works because code points arrive in ascending order: 0 to 8 grow into
                // one unwanted range, tab and line feed are left out, and 0x0B starts the next.
                if (!ranges_.empty() && ranges_.back().second + 1 == cp)
                    ranges_.back().second = cp;
                else
                    ranges_.emplace_back(cp, cp);
            }
    }
    bool contains(char32_t cp) const {
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                                   [](char32_t c, const auto& r) { return c < r.first; });
        // Only the last range starting at or before cp can hold it; when there is none, the first
        // test keeps std::prev from stepping before the beginning.
        return it != ranges_.begin() && cp <= std::prev(it)->second;
    }

  private:
    std::vector<std::pair<char32_t, char32_t>> ranges_;
};

utf8proc_category_t category(char32_t cp) {
    return utf8proc_category(utf8proc_int32_t(cp));
}

const CharacterSet& unwantedSet() {
    static const CharacterSet set([](char32_t cp) {
        if (cp == '\n' || cp == '\r' || cp == '\t') return false;
        auto c = category(cp);
        return c == UTF8PROC_CATEGORY_CC || c == UTF8PROC_CATEGORY_CF;
    });
    return set;
}

const CharacterSet& lineBreakSet() {
    static const CharacterSet set([](char32_t cp) {
        // These are control characters by category, so the separator categories below would miss
        // them.
        if ((cp >= 0x0A && cp <= 0x0D) || cp == 0x85) return true;
        auto c = category(cp);
        return c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
    });
    return set;
}

template <typename Pred>
bool containsAny(std::string_view text, Pred member) {
    for (size_t pos = 0; pos < text.size();)
        if (member(nextCodePoint(text, pos))) return true;
    return false;
}

}  // namespace

void prepareCharacterSets() {
    unwantedSet();
    lineBreakSet();
}

bool isUnwantedCharacter(char32_t cp) {
    return unwantedSet().contains(cp);
}
bool isLineBreak(char32_t cp) {
    return lineBreakSet().contains(cp);
}
// Tab is a control character, not a space separator, so it is named here. Line breaks are not
// trimmed.
bool isTrimmedSpace(char32_t cp) {
    return cp == '\t' || category(cp) == UTF8PROC_CATEGORY_ZS;
}

bool containsUnwantedCharacter(std::string_view text) {
    return containsAny(text, isUnwantedCharacter);
}
bool containsLineBreak(std::string_view text) {
    return containsAny(text, isLineBreak);
}

std::string trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        size_t pos = begin;
        if (!isTrimmedSpace(nextCodePoint(text, pos))) break;
        begin = pos;
    }
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (uint8_t(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        size_t pos = start;
        char32_t cp = nextCodePoint(text, pos);
        // The decoded character must end exactly at end: for a space followed by a stray 0x80
        // byte, decoding stops one byte short and trimming ends, keeping both.
        if (pos != end || !isTrimmedSpace(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace vellicor
