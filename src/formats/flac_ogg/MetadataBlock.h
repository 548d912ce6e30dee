// One FLAC metadata block header: a last-block flag, a type and a 24-bit data length.
#pragma once

#include <cstdint>

#include "analysis/FileHandle.h"

namespace vellicor {

class Tag;

namespace flac {
inline constexpr uint64_t kStreamInfo = 0;
inline constexpr uint64_t kApplication = 2;
inline constexpr uint64_t kVorbisComment = 4;
inline constexpr uint64_t kPicture = 6;
inline constexpr uint64_t kInvalidType = 127;
}  // namespace flac

struct MetadataBlock {
    uint64_t offset = 0;  // file offset of the block header
    bool isLastBlock = false;
    uint64_t blockType = 0;
    uint64_t dataOffset = 0;  // offset + 4
    uint64_t length = 0;

    uint64_t nextOffset() const { return dataOffset + length; }

    // Reads the header at `at` of `file`. False, with the finding reported, when it cannot
    // be read, is of the invalid type, or its data reaches the end of the file (a block
    // must be followed by something).
    bool getBlock(FileHandle& file, uint64_t at, uint64_t fileSize, Tag& tag);
};

}  // namespace vellicor
