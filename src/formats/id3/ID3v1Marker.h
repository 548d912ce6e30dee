// Whether an ID3v1 tag ("TAG") occupies the last 128 bytes of a file. The MP3 analyser
// and the Monkey's Audio analyser probe the same bytes and report what they find in
// their own words.
#pragma once

#include <cstdint>

#include "analysis/FileHandle.h"

namespace vellicor {

enum class ID3v1Marker {
    None,        // the file is 128 bytes or smaller, the bytes are not "TAG", or they are
                 // the middle of an "APETAGEX" that begins 3 bytes earlier
    Present,     // "TAG" at the file size - 128
    Unreadable,  // the 3 bytes at the file size - 128 could not be read
};

// Where an ID3v1 tag would begin: the file size - 128 (the file size for smaller files).
inline uint64_t id3v1Offset(uint64_t fileSize) {
    return fileSize > 128 ? fileSize - 128 : fileSize;
}

ID3v1Marker probeID3v1(FileHandle& file, uint64_t fileSize);

}  // namespace vellicor
