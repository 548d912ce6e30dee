// File-name tests: which audio formats a name's extension selects, and whether a
// dropped item may be examined at all. The extensions are those of the dispatch table.
#pragma once

#include <string_view>

namespace vellicor {

// True when `name` ends with `extension` (given with its dot), compared case-insensitively.
// A suffix test on the whole string, not a parse of the last path component.
bool isFileWithExtension(std::string_view name, std::string_view extension);

// Whether the name's extension selects a format of the dispatch table.
bool isAudioFile(std::string_view name);

}  // namespace vellicor
