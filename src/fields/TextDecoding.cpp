/*
 * Checks the byte texts of tags and hands them back as UTF-8, keeping no state between calls.
 * UTF-8 and ASCII input is only validated and copied byte for byte, while Latin-1 and UTF-16 are
 * rebuilt character by character. Both UTF-16 entry points share one loop and differ in the
 * starting byte order and in whether marks are honoured. The first fault found drops the whole
 * result, so no caller gets a partial text.
 */
#include "fields/TextDecoding.h"

#include <utf8proc.h>

#include "base/Utf8.h"

namespace vellicor {

namespace {

// `marksAfterNil`: a byte-order mark right after a U+0000 starts the next string of a
// multi-string text (each ID3v2.4 string carries its own mark) and sets its byte order.
std::optional<std::string> decodeUTF16(std::span<const uint8_t> bytes, bool bigEndian,
                                       bool marksAfterNil = false) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    // A two-byte unit becomes at most three UTF-8 bytes and a four-byte surrogate pair becomes
    // four, so this is always enough.
    out.reserve(bytes.size() + bytes.size() / 2);
    // Captures by reference, so a change of `bigEndian` in the loop applies to the units read
    // after it.
    auto unit = [&](size_t i) -> char32_t {
        return bigEndian ? char32_t(bytes[i] << 8 | bytes[i + 1])
                         : char32_t(bytes[i + 1] << 8 | bytes[i]);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step below passes the
            // low half.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, u);
        if (u == 0 && marksAfterNil && i + 3 < bytes.size()) {
            if (bytes[i + 2] == 0xFE && bytes[i + 3] == 0xFF)
                bigEndian = true, i += 2;
            else if (bytes[i + 2] == 0xFF && bytes[i + 3] == 0xFE)
                bigEndian = false, i += 2;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> decodeLatin1(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b < 0x80) {
            out += char(b);
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // second.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> decodeUTF8(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        pos += asciiPrefix(text.substr(pos));  // ASCII needs no table
        if (pos == bytes.size()) break;
        utf8proc_int32_t cp = -1;
        auto n = utf8proc_iterate(bytes.data() + pos, utf8proc_ssize_t(bytes.size() - pos), &cp);
        if (n <= 0 || cp < 0) return std::nullopt;
        pos += size_t(n);
    }
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> decodeUTF16WithBOM(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return decodeUTF16(bytes.subspan(2), false, true);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return decodeUTF16(bytes.subspan(2), true, true);
    return decodeUTF16(bytes, true, true);
}

std::optional<std::string> decodeUTF16BE(std::span<const uint8_t> bytes) {
    return decodeUTF16(bytes, true);
}

std::optional<std::string> decodeASCII(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (b > 0x7F) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace vellicor
