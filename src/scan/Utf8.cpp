/*
 * Steps through UTF-8 with utf8proc and builds lossy cleaning and case-blind comparison on that
 * step. Bytes that do not decode become lone surrogates, so both callers get past damaged text.
 */
#include "scan/Utf8.h"

#include <utf8proc.h>

namespace vellicor {

char32_t nextCodePoint(std::string_view text, size_t& pos) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              utf8proc_ssize_t(text.size() - pos), &cp);
    if (n <= 0 || cp < 0) {
        // An invalid byte 0xFF gives 0xDCFF, a value valid UTF-8 never decodes to. Moving on by
        // one byte keeps the callers' loops going; `pos` must be inside the text.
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

std::string lossyUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        char32_t cp = nextCodePoint(text, pos);
        if (cp >= 0xDC80 && cp <= 0xDCFF && pos == start + 1 && uint8_t(text[start]) >= 0x80)
            appendUTF8(out, 0xFFFD);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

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
            // Taken when either side is not ASCII, so both positions advance by one whole
            // character, whatever their lengths in bytes.
            x = char32_t(utf8proc_tolower(utf8proc_int32_t(nextCodePoint(a, i))));
            y = char32_t(utf8proc_tolower(utf8proc_int32_t(nextCodePoint(b, j))));
        }
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace vellicor
