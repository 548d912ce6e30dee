// Stand-ins for the shared text decoders until they are available.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scan/Utf8.h"

namespace vellicor {

inline std::optional<std::string> decodeUTF8(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The loop header has no increment, so it ends only because nextCodePoint moves pos forward.
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = nextCodePoint(text, pos);
        // A single surrogate, such as U+D800, rejects the whole text.
        if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    }
    return std::string(text);
}

inline std::optional<std::string> decodeLatin1(std::span<const uint8_t> bytes) {
    std::string out;
    // Latin-1 byte values equal their code points, so 0xE9 becomes U+00E9; no input yields
    // nullopt.
    for (uint8_t b : bytes) appendUTF8(out, b);
    return out;
}

}  // namespace vellicor
