/*
 * Walks text that may hold bytes that are not UTF-8, to display, escape or compare it.
 * nextCodePoint turns such a byte into a lone surrogate carrying its value, so a walk always
 * advances and loses nothing. lossyUTF8 and escapeName detect that case with
 * steppedOverIllFormedByte and write a replacement character or a hex escape; comparison uses the
 * value as it is. unescapeName reverses escapeName byte by byte, without decoding.
 */
#include "base/Utf8.h"

#include <utf8proc.h>

#include <cstring>

namespace vellicor {

// `pos` must be below text.size(): the failure path reads the byte there.
char32_t nextCodePoint(std::string_view text, size_t& pos) {
    // ASCII is its own code point; only a multibyte sequence needs the decoder.
    if (pos < text.size() && uint8_t(text[pos]) < 0x80) return char32_t(text[pos++]);
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              utf8proc_ssize_t(text.size() - pos), &cp);
    // Only one byte is skipped on failure, so decoding resumes at the next one. A cut-off E2 82
    // gives 0xDCE2, then 0xDC82.
    if (n <= 0 || cp < 0) {
        char32_t lone = 0xDC00 + uint8_t(text[pos]);
        ++pos;
        return lone;
    }
    pos += size_t(n);
    return char32_t(cp);
}

void appendUTF8(std::string& out, char32_t cp) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(utf8proc_int32_t(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), size_t(n));
}

namespace {

// True when nextCodePoint stepped over one byte that is no part of valid UTF-8.
bool steppedOverIllFormedByte(std::string_view text, size_t start, size_t pos, char32_t cp) {
    // Valid UTF-8 cannot encode a surrogate, so a value in this range marks a failed byte.
    return cp >= 0xDC80 && cp <= 0xDCFF && pos == start + 1 && uint8_t(text[start]) >= 0x80;
}

}  // namespace

size_t asciiPrefix(std::string_view text) {
    size_t n = 0;
    for (; n + 8 <= text.size(); n += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + n, 8);
        // Tests the top bit of eight bytes at once, in whatever byte order. The loop below then
        // finds the exact byte, and handles a tail shorter than eight.
        if (w & 0x8080808080808080) break;
    }
    while (n < text.size() && uint8_t(text[n]) < 0x80) ++n;
    return n;
}

std::string lossyUTF8(std::string_view text) {
    // Log lines are nearly always ASCII: runs of it are copied as they are.
    size_t pos = asciiPrefix(text);
    if (pos == text.size()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, pos));
    while (pos < text.size()) {
        const size_t run = asciiPrefix(text.substr(pos));
        out.append(text.substr(pos, run));
        pos += run;
        if (pos == text.size()) break;
        size_t start = pos;
        char32_t cp = nextCodePoint(text, pos);
        // Each bad byte becomes its own U+FFFD, three bytes long, so the result can outgrow the
        // reserved size.
        if (steppedOverIllFormedByte(text, start, pos, cp))
            appendUTF8(out, 0xFFFD);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

namespace {

void appendHexEscape(std::string& out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The C escape letter of a control character, or 0 when it has none.
char cEscapeLetter(char32_t cp) {
    switch (cp) {
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\v':
            return 'v';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return 0;
    }
}

}  // namespace

bool isControlCharacter(char32_t cp) {
    // Besides the C0 and C1 controls and DEL, these are the invisible direction marks, which can
    // reorder the text displayed around them.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string escapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        const size_t start = pos;
        const char32_t cp = nextCodePoint(name, pos);
        const bool illFormed = steppedOverIllFormedByte(name, start, pos, cp);
        const bool control = isControlCharacter(cp);
        // Doubling the backslash keeps a name that really contains \n as two characters distinct
        // from one with a line feed.
        if (cp == '\\') {
            out += "\\\\";
        } else if (control && cEscapeLetter(cp)) {
            out += '\\';
            out += cEscapeLetter(cp);
        } else if (control || illFormed) {
            // Escapes every byte of the sequence: U+202E becomes \xe2\x80\xae.
            for (size_t i = start; i < pos; ++i) appendHexEscape(out, uint8_t(name[i]));
        } else {
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

std::string unescapeName(std::string_view shown) {
    // The two strings run in parallel: the letter at an index stands for the control character at
    // the same index.
    static constexpr std::string_view kLetters = "abtnvfr", kControls = "\a\b\t\n\v\f\r";
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\' || i + 1 == shown.size()) {
            out += shown[i];
            continue;
        }
        const char next = shown[i + 1];
        if (next == '\\') {
            out += '\\';
            ++i;
        } else if (const size_t letter = kLetters.find(next); letter != std::string_view::npos) {
            out += kControls[letter];
            ++i;
        } else if (next == 'x' && i + 3 < shown.size() && hexValue(shown[i + 2]) >= 0 &&
                   hexValue(shown[i + 3]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, an 'A'. Skipping 3, plus the loop's own step, passes all
            // four characters.
            out += char(hexValue(shown[i + 2]) * 16 + hexValue(shown[i + 3]));
            i += 3;
        } else {
            // An unknown or incomplete escape keeps its backslash, and the next character is read
            // in its own turn.
            out += shown[i];
        }
    }
    return out;
}

// Orders by lower-cased code point, not by language: "Z" comes before "é". Names differing only in
// case return 0.
int compareCaseInsensitive(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // ASCII fast path: most names are plain ASCII.
        unsigned char ca = uint8_t(a[i]), cb = uint8_t(b[j]);
        char32_t x, y;
        if (ca < 0x80 && cb < 0x80) {
            x = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
            y = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
            ++i, ++j;
        } else {
            // One non-ASCII side sends both through the decoder, since each must advance by a
            // whole character. Lower-casing is one to one, so "ß" does not equal "ss".
            x = char32_t(utf8proc_tolower(utf8proc_int32_t(nextCodePoint(a, i))));
            y = char32_t(utf8proc_tolower(utf8proc_int32_t(nextCodePoint(b, j))));
        }
        if (x != y) return x < y ? -1 : 1;
    }
    // One name is a prefix of the other here, and the shorter sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace vellicor
