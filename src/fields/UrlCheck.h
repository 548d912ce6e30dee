// The URL check of the URL fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

// The text with every character that may not stand in a URL percent-encoded as UTF-8;
// the characters RFC 2396 allows (letters, digits, -_.!~*'() and ;/?:@&=+$,) and "%" and
// "#" stay as they are. None when the text is not valid UTF-8.
std::optional<std::string> percentEncodeURL(std::string_view text);

// Whether the text is accepted as an RFC 3986 URI reference (absolute or relative).
bool parsesAsURIReference(const std::string& text);

enum class UrlCheck { Valid, Invalid, EncodingFailed };
// Percent-encodes the text and parses the result.
UrlCheck checkURL(std::string_view text);

}  // namespace vellicor
