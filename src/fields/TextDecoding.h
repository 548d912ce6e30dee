// Decoders from the byte encodings of tag texts to UTF-8. Each gives none when the bytes
// are not a valid text in its encoding, and "" for no bytes. U+0000 decodes like any other
// character (several values of one ID3 text are separated by it), so callers split on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vellicor {

// ISO 8859-1: every byte is a character, so it never fails.
std::optional<std::string> decodeLatin1(std::span<const uint8_t> bytes);

// UTF-8: fails on any ill-formed sequence (overlong forms, surrogates, beyond U+10FFFF,
// cut-off sequences); a leading byte-order mark is kept as U+FEFF.
std::optional<std::string> decodeUTF8(std::span<const uint8_t> bytes);

// UTF-16 whose first two bytes may be a byte-order mark (FE FF big-endian, FF FE
// little-endian), which is removed; without one the text is read as big-endian. Fails
// on an odd byte count and on an unpaired surrogate. A mark right after a U+0000 begins
// the next string of a multi-string text: it sets that string's byte order and is
// removed too. Marks anywhere else stay as U+FEFF.
std::optional<std::string> decodeUTF16WithBOM(std::span<const uint8_t> bytes);

// UTF-16 big-endian without byte-order mark handling (FE FF stays as U+FEFF). Fails on an
// odd byte count and on an unpaired surrogate.
std::optional<std::string> decodeUTF16BE(std::span<const uint8_t> bytes);

// 7-bit ASCII: fails on any byte above 0x7F.
std::optional<std::string> decodeASCII(std::span<const uint8_t> bytes);

}  // namespace vellicor
