// Character classes of the field checks, from the Unicode tables of libutf8proc. Each block
// of a set is worked out the first time one of its code points is looked up (thread-safe).
#pragma once

#include <string>
#include <string_view>

namespace vellicor {

// Makes the sets now rather than on first use (their blocks are still worked out as they
// are met).
void prepareCharacterSets();

// Unwanted characters: general categories Cc and Cf, except line feed, carriage return
// and tab.
bool isUnwantedCharacter(char32_t cp);
// Line breaks: U+000A to U+000D, U+0085 and the separators U+2028 and U+2029.
bool isLineBreak(char32_t cp);
// Space separators (general category Zs) and the tab: what `trim` removes.
bool isTrimmedSpace(char32_t cp);

// Whether a UTF-8 text holds an unwanted character or a line break.
bool containsUnwantedCharacter(std::string_view text);
bool containsLineBreak(std::string_view text);

// The text without leading and trailing space separators and tabs; line ends stay.
std::string trim(std::string_view text);

}  // namespace vellicor
