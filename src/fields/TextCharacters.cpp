#include "fields/TextCharacters.h"

#include <utf8proc.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/Utf8.h"

namespace vellicor {

namespace {

// A set of code points, each 256-point block of it worked out from the Unicode tables the
// first time a code point of that block is looked up: working out every block at once
// asks the tables about 400,000 code points, a millisecond that every scan would pay
// before its first text check (and its other workers would wait for). Threads that meet
// a new block at once each work it out, to the same bits, so no lock is needed.
class CharacterSet {
  public:
    using Member = bool (*)(char32_t);
    explicit CharacterSet(Member member) : member_(member) {}
    bool contains(char32_t cp) const {
        const size_t block = blockOf(cp);
        if (block == kNoBlock) return false;
        const Block& b = blocks_[block];
        if (!b.known.load(std::memory_order_acquire)) workOut(block);
        return (b.bits[(cp & 0xFF) >> 6].load(std::memory_order_relaxed) >> (cp & 63)) & 1;
    }

  private:
    // Only planes 0, 1 and 14 hold control or format characters and line separators; the
    // others hold letters, private-use characters or nothing yet.
    static constexpr size_t kNoBlock = SIZE_MAX;
    static constexpr size_t kBlocks = 3 * 256;  // planes 0 and 1, then plane 14
    static size_t blockOf(char32_t cp) {
        if (cp <= 0x1FFFF) return cp >> 8;
        if (cp >= 0xE0000 && cp <= 0xEFFFF) return 512 + ((cp - 0xE0000) >> 8);
        return kNoBlock;
    }
    static char32_t firstOf(size_t block) {
        return block < 512 ? char32_t(block << 8) : char32_t(0xE0000 + ((block - 512) << 8));
    }
    struct Block {
        std::atomic<uint64_t> bits[4] = {};
        std::atomic<bool> known{false};
    };
    void workOut(size_t block) const {
        const char32_t first = firstOf(block);
        Block& b = blocks_[block];
        for (size_t word = 0; word < 4; ++word) {
            uint64_t bits = 0;
            for (unsigned bit = 0; bit < 64; ++bit)
                if (member_(first + char32_t(word * 64 + bit))) bits |= uint64_t(1) << bit;
            b.bits[word].store(bits, std::memory_order_relaxed);
        }
        b.known.store(true, std::memory_order_release);
    }

    const Member member_;
    mutable Block blocks_[kBlocks];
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
        // The decoded character must end exactly at end: for a space followed by a stray 0x80
        // byte, decoding stops one byte short and trimming ends, keeping both.
        if (pos != end || !isTrimmedSpace(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace vellicor
