// UTF-8 helpers for text that may come from outside (file names, decoded tag bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellicor {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossyUTF8(std::string_view text);

// Decodes one code point at `pos`, advancing it; an ill-formed byte gives 0xDC00 + byte
// (a lone surrogate, which no valid text holds) and advances one byte.
char32_t nextCodePoint(std::string_view text, size_t& pos);

// The length of the run of ASCII bytes at the start of `text`, eight bytes at a time.
size_t asciiPrefix(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUTF8(std::string& out, char32_t cp);

// The characters that act on a terminal or on the order text is shown in rather than
// showing themselves: C0, DEL, C1 and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which can show a name reversed.
bool isControlCharacter(char32_t cp);

// A file name as the log and the terminal show it: a backslash as "\\", the usual C
// escapes (\n, \t, \r ...) for their control characters, and every other control
// character (isControlCharacter) and every byte that is not part of valid UTF-8 as \xHH, one per
// byte. The result holds no control character and is valid UTF-8; unescaping the \xHH
// and C forms gives back the exact bytes. A name without such characters is unchanged.
std::string escapeName(std::string_view name);
// The bytes of a name escapeName gave (the log's form): "\\", the C escapes and \xHH undone.
std::string unescapeName(std::string_view shown);

// Case-insensitive order of two texts: code points compared after folding letters to
// lower case; other characters keep their code order. Texts equal but for case compare
// equal here.
int compareCaseInsensitive(std::string_view a, std::string_view b);

}  // namespace vellicor
