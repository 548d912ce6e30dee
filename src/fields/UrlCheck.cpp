/*
 * Judges a URL in two steps: the text is percent-encoded first, then the result goes to uriparser.
 * Text that is not UTF-8 stops before parsing and gets its own result.
 */
#include "fields/UrlCheck.h"

#include <uriparser/Uri.h>

#include <cstring>

#include "fields/TextDecoding.h"

namespace vellicor {

namespace {

bool staysUnencoded(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also matches the terminating 0 of its string, so a 0 byte must be excluded first.
    return c != 0 && std::strchr("-_.!~*'();/?:@&=+$,%#", c) != nullptr;
}

}  // namespace

std::optional<std::string> percentEncodeURL(std::string_view text) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Only success matters here; the loop below encodes the original bytes, so é (C3 A9) becomes
    // %C3%A9.
    if (!decodeUTF8(bytes)) return std::nullopt;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (uint8_t c : bytes) {
        if (staysUnencoded(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

bool parsesAsURIReference(const std::string& text) {
    UriUriA uri;
    const char* errorPos = nullptr;
    const bool ok = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) ==
                    URI_SUCCESS;
    // A successful parse allocates members that must be released; only the verdict is kept.
    if (ok) uriFreeUriMembersA(&uri);
    return ok;
}

UrlCheck checkURL(std::string_view text) {
    auto encoded = percentEncodeURL(text);
    if (!encoded) return UrlCheck::EncodingFailed;
    return parsesAsURIReference(*encoded) ? UrlCheck::Valid : UrlCheck::Invalid;
}

}  // namespace vellicor
