// The header every chunk of a RIFF, AIFF or DSDIFF file begins with: a four-character
// identifier and the size of the data that follows, in the byte order and width of the
// format. The data is followed by a pad byte when its size is odd.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/FileHandle.h"
#include "base/ByteOrder.h"

namespace vellicor {

enum class ChunkSizeField {
    le32,  // RIFF and RF64
    be32,  // AIFF and AIFC
    be64,  // DSDIFF
};

struct ChunkHeader {
    uint32_t id = 0;
    uint64_t size = 0;
};

constexpr uint64_t chunkHeaderLength(ChunkSizeField field) {
    return field == ChunkSizeField::be64 ? 12 : 8;
}

// The header at `offset`, or none when the file does not hold all of it.
inline std::optional<ChunkHeader> readChunkHeader(FileHandle& file, uint64_t offset,
                                                  ChunkSizeField field) {
    uint8_t b[12];
    if (!file.readInto(offset, std::span<uint8_t>(b, chunkHeaderLength(field)))) return {};
    switch (field) {
        case ChunkSizeField::le32:
            return ChunkHeader{be32(b), le32(b + 4)};
        case ChunkSizeField::be32:
            return ChunkHeader{be32(b), be32(b + 4)};
        case ChunkSizeField::be64:
            break;
    }
    return ChunkHeader{be32(b), be64(b + 4)};
}

// The identifiers of chunks that hold an ID3v2 tag in RIFF and DSDIFF files.
constexpr bool isID3Chunk(uint64_t id) {
    return id == fourCC("ID3 ") || id == fourCC("id3 ");
}

// A data size with its pad byte: rounded up to even, without wrapping.
inline uint64_t paddedSize(uint64_t size) {
    return addSat(size, size & 1);
}

}  // namespace vellicor
