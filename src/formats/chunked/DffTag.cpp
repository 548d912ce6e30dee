/*
 * Checks a DSDIFF file from front to back while the constructor runs: the fixed 44-byte head, the
 * properties inside PROP, the chunks after it, and last the ID3v2 tag. Each stage relies on the
 * one before: the properties supply the compression type that the sound chunk is compared with,
 * and foffset carries the end of PROP into the chunk walk. The head and the properties share
 * buffer_, so the getBE offsets count from the start of the latest read, not of the file. Most
 * failed checks log a finding and end the walk.
 */
#include "formats/chunked/DffTag.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/chunked/ChunkHeader.h"

namespace vellicor {

namespace {

constexpr uint64_t kMinimumSize = 128;
// Follows from the layout before it: 12 bytes of FRM8 header, 4 of form type, 12 of FVER header
// and 4 of FVER data make 32. The PROP header takes 12 more, so its data starts at 44.
constexpr uint64_t kPropOffset = 32;
constexpr uint64_t kPropData = 44;
// A property chunk's 12-byte header and the 4 bytes of the longest value examined.
constexpr uint64_t kPropertyWindow = 16;
constexpr uint32_t kFRM8 = fourCC("FRM8");
constexpr uint32_t kDSD = fourCC("DSD ");
constexpr uint32_t kDST = fourCC("DST ");
constexpr uint32_t kFVER = fourCC("FVER");
constexpr uint32_t kPROP = fourCC("PROP");
constexpr uint32_t kSND = fourCC("SND ");
constexpr uint32_t kFS = fourCC("FS  ");
constexpr uint32_t kCHNL = fourCC("CHNL");
constexpr uint32_t kCMPR = fourCC("CMPR");
constexpr uint32_t kFRTE = fourCC("FRTE");

}  // namespace

// finishInit has to be called here and not in a base constructor, since the virtual spanFile
// reaches this class only once its bases are built.
DffTag::DffTag(const std::string& path, Tag& tag) : ChunkedAnalyser(path, tag) {
    finishInit();
    closeTheFile();
}

// Replaces buffer_, so numbers from the previous read are gone. `offset` must not exceed
// `propSize`, or the subtraction wraps. Near the end of PROP the buffer is shorter than 16 bytes,
// and the getBE readers then give 0 for a value that is cut off.
bool DffTag::readProp(uint64_t offset, uint64_t propSize) {
    // A property's header and the value after it, as far as the PROP data holds them.
    buffer_.resize(std::min<uint64_t>(kPropertyWindow, propSize - offset));
    return handle()->readInto(kPropData + offset, buffer_);
}

bool DffTag::spanFile() {
    Tag& tag = record();
    if (fileSize < kMinimumSize) {
        tag.logError(kFatal, 0, "Insufficient data to contain a valid DFF file");
        return false;
    }
    auto head = handle()->readDataAtOffset(0, kPropData);
    if (!head) {
        tag.logError(kFile, 0, "Read error");
        return false;
    }
    buffer_ = std::move(*head);
    const uint64_t formSize = getBE64(4);
    // The declared size leaves out the 12-byte FRM8 header. One byte more in the file is
    // tolerated: a file of 1000 bytes may declare 988 or 987. Other sizes are logged, but the walk
    // goes on.
    const uint64_t adjusted = addSat(formSize, 12);
    if (adjusted != fileSize && adjusted != fileSize - 1)
        tag.logError(kContainer, 0,
                     fmt::format("The contained file size of {} does not represent the adjusted "
                                 "file size of {}",
                                 formSize, fileSize - 12));
    if (getBE32(0) != kFRM8 || getBE32(12) != kDSD) {
        tag.logError(kFatal, 0, "Invalid DFF signature");
        return false;
    }
    if (getBE32(16) != kFVER) {
        tag.logError(kFatal, 0, "Missing FVER chunk");
        return false;
    }
    // PROP is looked for at a fixed offset, which holds only when FVER has exactly 4 data bytes.
    if (getBE64(20) != 4) {
        tag.logError(kFatal, 0, "Missing FVER chunk size");
        return false;
    }
    if (getBE32(kPropOffset) != kPROP) {
        tag.logError(kFatal, 36, "Missing PROP chunk");
        return false;
    }
    const uint64_t propSize = paddedSize(getBE64(36));

    // The PROP data is read property by property, through the reader's read-ahead, so
    // that a damaged size spanning the sound data costs no memory. It must lie in the file.
    if (!fitsIn(kPropData, propSize, fileSize) || !readProp(0, propSize)) {
        tag.logError(kFile, kPropData, "Read error");
        return false;
    }
    // The buffer now starts at the PROP data, so offset 0 is byte 44 of the file.
    if (getBE32(0) != kSND) {
        tag.logError(kFile, kPropData, "Read error");
        return false;
    }
    // The 4-byte type and one 12-byte property header need 16 bytes. walkProperties reads its
    // first property before testing for the end, so it depends on this check.
    if (propSize < 16) {
        tag.logError(kFatal, kPropData, "Missing FS property");
        return false;
    }
    if (!walkProperties(propSize)) return false;
    if (!haveFS_) {
        tag.logError(kFatal, kPropData, "Missing FS property");
        return false;
    }
    if (!haveChannels_) {
        tag.logError(kFatal, kPropData, "Missing CHNL property");
        return false;
    }
    if (!haveCompression_) {
        tag.logError(kFatal, kPropData, "Missing CMPR property");
        return false;
    }
    foffset = addSat(kPropData, propSize);
    if (!walkChunksAfterProp()) return false;
    if (!soundChunk_) {
        tag.logError(kFatal, 0, "Missing DSD or DST sound chunk");
        return false;
    }
    // The region may come from PROP or from a later chunk, which replaces it. A file without an
    // ID3 chunk is complete at this point.
    return lastID3Chunk ? decodeID3(lastID3Chunk->offset()) : true;
}

bool DffTag::walkProperties(uint64_t propSize) {
    Tag& tag = record();
    // The properties follow the four bytes of the "SND " type; a property is walked while
    // its header lies in the PROP data.
    ChunkIterator property(*handle(), ChunkSizeField::be64, kPropData + 4, kPropData + propSize);
    // The end test leaves at least 12 bytes for each further header, which keeps the subtraction
    // in readProp from wrapping. A size running past PROP moves the offset beyond the end and
    // finishes the loop.
    do {
        const uint64_t at = property.offset();
        if (!readProp(at - kPropData, propSize)) {
            tag.logError(kFile, kPropData, "Read error");
            return false;
        }
        const uint32_t id = uint32_t(getBE32(0));
        const uint64_t size = paddedSize(getBE64(4));
        // Marks a property as seen; false (with the finding) when it was seen before.
        auto first = [&](bool& seen, const char* name) {
            if (seen) tag.logError(kFatal, at, fmt::format("Duplicate {} property", name));
            // exchange sets the flag and returns its old value, so the first sighting gives true
            // and a repeat false.
            return !std::exchange(seen, true);
        };
        if (id == kCHNL) {
            if (!first(haveChannels_, "CHNL")) return false;
            // The value follows the 12-byte property header. If PROP ends right after that header,
            // this reads 0 and the range check refuses it.
            channels_ = getBE16(12);
            if (channels_ < 1 || channels_ > 6) {
                tag.logError(kFatal, at, fmt::format("Invalid number of channels ({})", channels_));
                return false;
            }
        } else if (id == kCMPR) {
            if (!first(haveCompression_, "CMPR")) return false;
            compression_ = getBE32(12);
        } else if (id == kFS) {
            if (!first(haveFS_, "FS")) return false;
            sampleRate_ = getBE32(12);
        } else if (isID3Chunk(id)) {
            lastID3Chunk = ChunkRegion(at, size, id);
        }
        property.next(size);
    } while (!property.atEnd());
    return true;
}

bool DffTag::walkChunksAfterProp() {
    Tag& tag = record();
    for (ChunkIterator chunk(*handle(), ChunkSizeField::be64, foffset, fileSize); !chunk.atEnd();) {
        // checkSoundChunk and the findings below take the chunk's place from foffset, so it must
        // be set before either.
        foffset = chunk.offset();
        auto header = chunkHeaderAt(chunk);
        if (!header) return false;
        const uint32_t id = header->id;
        const uint64_t size = header->size;
        // The size is tested without its pad byte, so an odd last chunk may end the file unpadded.
        // With a header at 100 and size 5, the data ends at 117 and the next header is due at 118.
        if (!chunk.holds(size)) {
            tag.logError(kFatal, foffset,
                         fmt::format("Chunk overflows. size={}, next offset={}, file size={}", size,
                                     chunk.dataEnd(size), fileSize));
            return false;
        }
        const ChunkRegion region(foffset, size, id);
        if (id == kDSD || id == kDST) {
            if (!checkSoundChunk(id, size)) return false;
            soundChunk_ = region;
        } else if (isID3Chunk(id)) {
            // Only chunks after PROP are held to this order; an ID3 chunk among the properties is
            // accepted earlier.
            if (!soundChunk_) {
                tag.logError(kFatal, foffset, "ID3 tag precedes sound chunk");
                return false;
            }
            lastID3Chunk = region;
        }
        chunk.next(size);
    }
    return true;
}

bool DffTag::checkSoundChunk(uint32_t id, uint64_t size) {
    Tag& tag = record();
    if (soundChunk_) {
        tag.logError(kFatal, foffset, "File contains more than one sound chunk");
        return false;
    }
    // Both sides are four-character codes, so a CMPR value of DST admits only a DST chunk.
    if (compression_ != id) {
        tag.logError(kFatal, foffset, "Sound chunk does not match compression type");
        return false;
    }
    if (id != kDST) return true;
    // The data must hold the whole FRTE chunk (header, frame count and rate); the pad
    // byte of an odd size is no part of it.
    if (size < 18) {
        tag.logError(kFatal, foffset, "DST chunk too small");
        return false;
    }
    uint8_t frte[18];
    if (!handle()->readInto(foffset + 12, frte)) {
        tag.logError(kFile, foffset + 12, "Read error");
        return false;
    }
    if (be32(frte) != kFRTE) {
        tag.logError(kFatal, foffset + 12, "Missing DST-FRTE chunk");
        return false;
    }
    return true;
}

// Hides the base method of the same name: this one takes the offset of the chunk's header and
// skips its 12 bytes to reach the tag.
bool DffTag::decodeID3(uint64_t chunkOffset) {
    return ChunkedAnalyser::decodeID3(chunkOffset + 12);
}

}  // namespace vellicor
