#include "fields/TextCharacters.h"

#include <utf8proc.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

#include "base/Utf8.h"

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
                if (cp < 0x80) ascii_.set(cp);
                if (!ranges_.empty() && ranges_.back().second + 1 == cp)
                    ranges_.back().second = cp;
                else
                    ranges_.emplace_back(cp, cp);
            }
    }
    bool contains(char32_t cp) const {
        if (cp < 0x80) return ascii_.test(cp);
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                                   [](char32_t c, const auto& r) { return c < r.first; });
        return it != ranges_.begin() && cp <= std::prev(it)->second;
    }

  private:
    std::vector<std::pair<char32_t, char32_t>> ranges_;
    std::bitset<0x80> ascii_;  // the members below U+0080, looked up without a search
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
        if ((cp >= 0x0A && cp <= 0x0D) || cp == 0x85) return true;
        auto c = category(cp);
        return c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
    });
    return set;
}

// The length of the run of printable ASCII (U+0020 to U+007E) at the start of `text`,
// eight bytes at a time. Neither set has a member there, and nearly every tag value (and
// every base64 picture) is such a run.
size_t printableAsciiPrefix(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    size_t n = 0;
    for (; n + 8 <= text.size(); n += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + n, 8);
        // A byte at or above 0x80, below 0x20 (after the high bits are known clear), or 0x7F.
        const uint64_t del = w ^ (kOnes * 0x7F);
        if ((w | ((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHigh) break;
    }
    while (n < text.size() && uint8_t(text[n]) >= 0x20 && uint8_t(text[n]) < 0x7F) ++n;
    return n;
}

bool containsAny(std::string_view text, const CharacterSet& set) {
    for (size_t pos = 0; pos < text.size();) {
        pos += printableAsciiPrefix(text.substr(pos));
        if (pos == text.size()) break;
        const uint8_t b = uint8_t(text[pos]);
        // Other ASCII is looked up directly; only a multibyte sequence needs decoding.
        const char32_t cp = b < 0x80 ? char32_t(text[pos++]) : nextCodePoint(text, pos);
        if (set.contains(cp)) return true;
    }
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
bool isTrimmedSpace(char32_t cp) {
    // U+0020 is the only space separator below U+0080.
    if (cp < 0x80) return cp == '\t' || cp == ' ';
    return category(cp) == UTF8PROC_CATEGORY_ZS;
}

bool containsUnwantedCharacter(std::string_view text) {
    return containsAny(text, unwantedSet());
}
bool containsLineBreak(std::string_view text) {
    return containsAny(text, lineBreakSet());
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
        if (pos != end || !isTrimmedSpace(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace vellicor
