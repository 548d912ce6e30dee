#include "formats/flac_ogg/MetadataBlock.h"

#include "analysis/Tag.h"
#include "base/ByteOrder.h"

namespace vellicor {

bool MetadataBlock::getBlock(FileHandle& file, uint64_t at, uint64_t fileSize, Tag& tag) {
    offset = at;
    uint8_t h[4];
    if (!fitsIn(at, 4, fileSize) || !file.readInto(at, h)) {
        tag.logError(kFile, at, "Read error");
        return false;
    }
    isLastBlock = (h[0] & 0x80) != 0;
    blockType = h[0] & 0x7F;
    length = be24(h + 1);
    dataOffset = at + 4;
    if (blockType == flac::kInvalidType) {
        tag.logError(kFatal, at, "Invalid metadata block type");
        return false;
    }
    // The header lies inside the file, so this sum stays far below the 64-bit limit.
    if (nextOffset() >= fileSize) {
        tag.logError(kFatal, at, "Metadata block overflows");
        return false;
    }
    return true;
}

}  // namespace vellicor
