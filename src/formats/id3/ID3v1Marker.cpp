#include "formats/id3/ID3v1Marker.h"

#include <cstring>

namespace vellicor {

ID3v1Marker probeID3v1(FileHandle& file, uint64_t fileSize) {
    if (fileSize <= 128) return ID3v1Marker::None;
    uint8_t marker[3];
    if (!file.readInto(fileSize - 128, marker)) return ID3v1Marker::Unreadable;
    if (std::memcmp(marker, "TAG", 3) != 0) return ID3v1Marker::None;
    // An APE tag of 131 bytes with a header, the last thing in the file, puts the
    // "TAG" of its "APETAGEX" exactly here: that is no ID3v1 tag.
    if (fileSize >= 131) {
        uint8_t ape[8];
        if (!file.readInto(fileSize - 131, ape)) return ID3v1Marker::Unreadable;
        if (std::memcmp(ape, "APETAGEX", 8) == 0) return ID3v1Marker::None;
    }
    return ID3v1Marker::Present;
}

}  // namespace vellicor
