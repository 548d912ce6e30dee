// The 32-byte header that starts every WavPack block (numbers little-endian): "wvpk",
// the block size (bytes after the first 8), version, block index and total sample count
// (40 bits each, split over two fields), samples in the block, flags and checksum.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/ByteOrder.h"

namespace vellicor {

struct WvBlockHeader {
    static constexpr uint64_t kSize = 32;
    static constexpr uint32_t kFinalBlock = 0x1000;  // last block of a frame
    // Flag bits 23-26: index into the standard sample-rate table; 15 is a rate not in it.
    static constexpr uint32_t kUnknownRateIndex = 15;
    static constexpr uint16_t kFirstVersion = 0x402;
    static constexpr uint16_t kLastVersion = 0x410;

    uint32_t blockSize = 0;
    uint16_t version = 0;
    uint64_t blockIndex = 0;
    uint64_t totalSamples = 0;  // 0xFFFFFFFF when unknown
    uint32_t flags = 0;

    static bool hasMarker(const uint8_t* bytes) { return std::memcmp(bytes, "wvpk", 4) == 0; }

    // The fields of the 32 bytes at `b`.
    static WvBlockHeader decode(const uint8_t* b) {
        return {le32(b + 4), le16(b + 8), uint64_t(b[10]) << 32 | le32(b + 16),
                uint64_t(b[11]) << 32 | le32(b + 12), le32(b + 24)};
    }

    bool isFinal() const { return (flags & kFinalBlock) != 0; }
    bool hasKnownVersion() const { return version >= kFirstVersion && version <= kLastVersion; }
    static uint32_t sampleRateIndex(uint32_t flags) { return (flags >> 23) & 0xF; }
    // Where the block after this one, at `offset`, starts.
    uint64_t nextOffset(uint64_t offset) const { return addSat(offset, uint64_t(blockSize) + 8); }
};

}  // namespace vellicor
