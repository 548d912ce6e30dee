// The check of one WavPack block by its own structure and checksum: its sub-blocks (an id
// byte, a size in 16-bit words of one or three bytes) fill the block exactly, and a
// checksum sub-block, where there is one, holds the block's checksum up to it: starting
// from all ones, three times the sum so far plus each little-endian 16-bit word. A block
// whose flags say it has a checksum must hold one. The verdict is the WavPack library's
// (WavpackVerifySingleBlock with its checksum on), for a fraction of its time: the words
// are summed many at a time rather than one after another.
#pragma once

#include <cstdint>
#include <span>

namespace vellicor {

// Whether `block`, one whole block (its header's size plus 8 bytes), holds.
bool wavPackBlockHolds(std::span<const uint8_t> block);

// The checksum of the `words` little-endian 16-bit words at `bytes`.
uint32_t wavPackChecksum(const uint8_t* bytes, uint64_t words);

}  // namespace vellicor
