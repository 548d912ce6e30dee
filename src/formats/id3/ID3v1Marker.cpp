#include "formats/id3/ID3v1Marker.h"

#include <cstring>

namespace vellicor {

ID3v1Marker probeID3v1(FileHandle& file, uint64_t fileSize) {
    if (fileSize <= 128) return ID3v1Marker::None;
    uint8_t marker[3];
    if (!file.readInto(fileSize - 128, marker)) return ID3v1Marker::Unreadable;
    return std::memcmp(marker, "TAG", 3) == 0 ? ID3v1Marker::Present : ID3v1Marker::None;
}

}  // namespace vellicor
