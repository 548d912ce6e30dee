/*
 * Walks the chunks of a RIFF or RF64 WAVE file once, collecting the format, the place of the sound
 * data and the regions worth keeping, and then decodes the last ID3 chunk. spanFile sets the
 * order: file header, chunk walk, declared size, tag. For each chunk the walk settles the size
 * first, lets processChunk read it, and then has markRegion record it. The haveFormat_ and
 * haveData_ flags decide whether a damaged chunk ends the analysis or only the walk. In RF64 the
 * ds64 chunk must be read before the sizes that defer to it are used.
 */
#include "formats/chunked/WavTag.h"

#include <fmt/format.h>

#include <algorithm>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/chunked/ChunkHeader.h"

namespace vellicor {

namespace {

constexpr uint32_t kRIFF = fourCC("RIFF");
constexpr uint32_t kRF64 = fourCC("RF64");
constexpr uint32_t kWAVE = fourCC("WAVE");
constexpr uint32_t kDS64 = fourCC("ds64");
constexpr uint32_t kData = fourCC("data");
constexpr uint32_t kFmt = fourCC("fmt ");
constexpr uint32_t kList = fourCC("LIST");
constexpr uint32_t kInfo = fourCC("INFO");
// In RF64 a 32-bit size of all ones defers to the ds64 chunk.
constexpr uint64_t kDeferredSize = 0xFFFFFFFF;

// The bytes a chunk occupies: its header, its data and the pad byte of an odd size.
uint64_t occupied(uint64_t size) {
    // A chunk of 5 data bytes occupies 14: 8 of header, 5 of data and 1 of padding.
    return addSat(8, paddedSize(size));
}

}  // namespace

WavTag::WavTag(const std::string& path, Tag& tag) : ChunkedAnalyser(path, tag) {
    finishInit();
    closeTheFile();
}

bool WavTag::spanFile() {
    uint64_t riffSize = 0;
    if (!readFileHeader(riffSize)) return false;
    keepRegions.reserve(2);
    removeRegions.reserve(2);
    markRegion(ChunkRegion(0, 12, ChunkRegion::kFileHeader), true);
    if (!walkChunks()) return false;
    // Has to follow the walk, because an RF64 file may keep its real size in the ds64 chunk.
    checkDeclaredSize(riffSize);
    // A file without an ID3 chunk succeeds here. Otherwise the tag starts 8 bytes into the region,
    // after the chunk header.
    return removeRegions.empty() || decodeID3(removeRegions.back().offset() + 8);
}

bool WavTag::readFileHeader(uint64_t& riffSize) {
    Tag& tag = record();
    if (fileSize < 12) {
        tag.logError(kFatal, 0, "File too small for header");
        return false;
    }
    uint8_t head[12];
    if (!handle()->readInto(0, head)) {
        tag.logError(kFile, 0, "Read error");
        return false;
    }
    const uint32_t riffId = be32(head);
    if (riffId == kRF64) {
        isRF64 = true;
    } else if (riffId != kRIFF) {
        tag.logError(kFatal, 0, "Missing RIFF id");
        return false;
    }
    riffSize = le32(head + 4);
    if (be32(head + 8) != kWAVE) {
        tag.logError(kFatal, 0, "The file is not marked as WAVE");
        return false;
    }
    return true;
}

bool WavTag::walkChunks() {
    Tag& tag = record();
    bool first = true;
    bool truncation = false;
    for (ChunkIterator chunk(*handle(), ChunkSizeField::le32, 12, fileSize); !chunk.atEnd();) {
        const uint64_t position = chunk.offset();
        auto header = chunkHeaderAt(chunk);
        if (!header) return false;
        const uint32_t id = header->id;
        uint64_t size = header->size;
        // May replace size, so it comes before the overflow test below: a deferred size taken
        // literally would be about 4 GiB.
        if (isRF64 && !applyRF64Rules(id, size, first, position)) return false;
        first = false;

        // Once fmt and data have been seen, an unreadable id ends the walk but not the analysis:
        // the rest is noted as one faulty region and an ID3 chunk found earlier is still decoded.
        if (!validateChunkHeader(id, position)) {
            if (!haveFormat_ || !haveData_) {
                tag.logError(kFraming, position, "The file was truncated due to overflow");
                unrecoverableChunkError(position, id, size);
                return false;
            }
            ChunkRegion bad(position, addSat(size, 8), id);
            bad.setOddSize(size & 1);
            bad.setFault(true);
            markRegion(bad, true);
            return true;
        }

        // The overflowing chunk itself counts as seen, so a data chunk that runs past the end is
        // recoverable if fmt came before it. In a file of 1000 bytes, a data chunk at 36 that
        // claims 5000 bytes is cut to 1000 - 44 = 956.
        if (!chunk.holds(size)) {
            if (id == kData) haveData_ = true;
            if (id == kFmt) haveFormat_ = true;
            if (!haveFormat_ || !haveData_) {
                unrecoverableChunkError(position, id, size);
                return false;
            }
            size = fileSize - chunk.dataOffset();
            truncation = true;
            tag.logError(kFraming, position,
                         "The file was truncated due to overflow. Sufficient data to recover");
        }

        if (!processChunk(id, position, size)) return false;
        ChunkRegion region(position, occupied(size), id);
        region.setOddSize(size & 1);
        region.setTruncated(truncation);
        // keepRegion was set by processChunk for this very chunk, so the two calls must stay in
        // this order.
        markRegion(region, keepRegion);
        chunk.next(size);
    }
    return true;
}

bool WavTag::applyRF64Rules(uint32_t id, uint64_t& size, bool first, uint64_t position) {
    if (first && id != kDS64) {
        record().logError(kFile, position, "Missing ds64 chunk for WAV-RF64 file");
        return false;
    }
    if (size == kDeferredSize) {
        if (id != kData) {
            record().logError(kFile, position,
                              "WAV-RF64 file only extended 'data' chunks can be processed");
            return false;
        }
        // The ds64 chunk has been read by now, since the walk stops if the first chunk is anything
        // else.
        size = rf64_data_size;
    }
    return true;
}

bool WavTag::processChunk(uint32_t id, uint64_t position, uint64_t size) {
    // Reset for each chunk, or the answer for the previous one would carry over. Ids not handled
    // below succeed unread.
    keepRegion = true;
    if (isID3Chunk(id)) {
        keepRegion = false;
        return true;
    }
    if (id == kList) return processLISTChunkAtOffset(position, size);
    if (id == kData) return processDataChunkWithSize(size, position);
    if (id == kDS64) return processDS64ChunkAtOffset(position, size);
    if (id == kFmt) return processFormatChunkAtOffset(position, size);
    return true;
}

void WavTag::checkDeclaredSize(uint64_t riffSize) {
    const uint64_t declared = isRF64 && riffSize == kDeferredSize ? rf64_riff_size : riffSize;
    const uint64_t adjusted = addSat(declared, 8);
    // One byte less than the file is accepted too: with 1001 bytes, declared sizes of 993 and 992
    // both pass. readFileHeader has refused files under 12 bytes, so the subtractions cannot wrap.
    if (adjusted != fileSize && adjusted != fileSize - 1)
        record().logError(kContainer, 0,
                          fmt::format("The {} contained file size of {} does not represent the "
                                      "adjusted file size of {}",
                                      isRF64 ? "RF64" : "RIFF", declared, fileSize - 8));
}

bool WavTag::validateChunkHeader(uint32_t id, uint64_t offset) {
    // Tests the four id bytes from the first to the last. A space is allowed, as "fmt " needs it,
    // while an id of zero bytes fails at once.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t c = uint8_t(id >> shift);
        if (c < 0x20 || c > 0x7E) {
            record().logError(kFraming, offset, "Invalid chunk header");
            return false;
        }
    }
    return true;
}

void WavTag::unrecoverableChunkError(uint64_t offset, uint32_t id, uint64_t size) {
    // Saturating sums keep the reported end from wrapping to a small number when the size is huge.
    const uint64_t end = addSat(addSat(offset, 8), size);
    record().logError(
        kFatal, offset,
        fmt::format("Unrecoverable chunk error:\n\n{:010} {:010} {:010} {:010}  0x{:02x} 0x{:02x} "
                    "0x{:02x} 0x{:02x}{}{}",
                    offset, size, end, fileSize, id >> 24, (id >> 16) & 0xFF, (id >> 8) & 0xFF,
                    id & 0xFF, haveData_ ? "" : " -data", haveFormat_ ? "" : " -fmt"));
}

bool WavTag::processFormatChunkAtOffset(uint64_t offset, uint64_t size) {
    if (size < 16) {
        record().logError(kFatal, offset, "Invalid fmt chunk data");
        return false;
    }
    uint8_t b[40];
    // A 40-byte chunk is read whole, so it must be readable to its end, but the fields come from
    // the first 16 bytes in either case.
    if (!handle()->readInto(offset + 8, std::span<uint8_t>(b, size == 40 ? 40 : 16))) {
        record().logError(kFile, offset, "Read error");
        return false;
    }
    // The first fmt chunk wins; a later one is still read and can still fail the walk.
    if (!format_)
        format_ =
            WavFormat{le16(b), le16(b + 2), le32(b + 4), le32(b + 8), le16(b + 12), le16(b + 14)};
    haveFormat_ = true;
    return true;
}

bool WavTag::processDataChunkWithSize(uint64_t size, uint64_t offset) {
    // dataSize doubles as the flag, so an empty first data chunk lets a later one count.
    if (dataSize != 0) {
        record().logError(kFatal, offset, "The file contains more than one data chunk");
        return false;
    }
    // The size arrives already resolved from ds64 or cut back to the file, so it can differ from
    // the one in the chunk header.
    dataSize = size;
    dataOffset_ = offset + 8;
    haveData_ = true;
    return true;
}

bool WavTag::processDS64ChunkAtOffset(uint64_t offset, uint64_t) {
    if (haveDS64_) {
        record().logError(kFraming, offset, "More than one ds64 chunk");
        return false;
    }
    if (isRF64) {
        uint8_t b[16];
        if (!handle()->readInto(offset + 8, b)) {
            record().logError(kFile, offset, "Read error");
            return false;
        }
        // The chunk's data opens with two 64-bit sizes, RIFF first and data second. They stay 0 in
        // a plain RIFF file, where this branch is not taken.
        rf64_riff_size = le64(b);
        rf64_data_size = le64(b + 8);
    } else {
        record().logError(kFatal, offset, "Invalid ds64 chunk data");
    }
    haveDS64_ = true;
    return true;
}

bool WavTag::processLISTChunkAtOffset(uint64_t offset, uint64_t size) {
    // Too short for the 4-byte list type and one 8-byte subchunk header, so there is nothing to
    // look at.
    if (size < 12) return true;
    uint8_t type[4];
    if (!handle()->readInto(offset + 8, type)) {
        record().logError(kFile, offset, "Read error");
        return false;
    }
    if (be32(type) == kInfo) keepRegion = false;
    return true;
}

void WavTag::markRegion(const ChunkRegion& region, bool keep) {
    const uint64_t chunkType = region.chunkType();
    if (keep) {
        // Kept chunks of other types are dropped here. Matching on type and fault together lets a
        // faulty region be stored beside the sound ones.
        const bool read = chunkType == ChunkRegion::kFileHeader || chunkType == kDS64 ||
                          chunkType == kFmt || chunkType == kData || region.fault();
        // The first of each: a file may repeat its fmt chunk without end.
        const bool kept = std::any_of(keepRegions.begin(), keepRegions.end(), [&](const auto& r) {
            return r.chunkType() == chunkType && r.fault() == region.fault();
        });
        if (read && !kept) keepRegions.push_back(region);
    } else if (isID3Chunk(chunkType)) {
        // Only the last ID3 chunk is decoded.
        removeRegions.assign(1, region);
    }
}

}  // namespace vellicor
