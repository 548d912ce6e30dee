// File-name tests: which audio formats a name's extension selects, and whether a
// dropped item may be examined at all.
#pragma once

#include <string_view>

namespace vellicor {

// True when `name` ends with `extension` (given with its dot), compared case-insensitively.
// A suffix test on the whole string, not a parse of the last path component.
bool isFileWithExtension(std::string_view name, std::string_view extension);

bool isMP3File(std::string_view name);   // .mp3 .mp2
bool isM4AFile(std::string_view name);   // .m4a .mp4 .m4v .m4b
bool isFlacFile(std::string_view name);  // .flac
bool isWavFile(std::string_view name);   // .wav
bool isDsfFile(std::string_view name);   // .dsf
bool isDffFile(std::string_view name);   // .dff
bool isAiffFile(std::string_view name);  // .aiff .aifc .aif
bool isOGG(std::string_view name);       // .ogg .oga .opus
bool isAPE(std::string_view name);       // .ape
bool isWV(std::string_view name);        // .wv
bool isAudioFile(std::string_view name);

}  // namespace vellicor
