// Random damage for robustness tests: whatever the bytes say, an analysis must end
// without reading outside a buffer (the asan preset shows it).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace vellicor::test {

// Applies 1 to `maxEdits` random edits to `bytes`: a random byte, 0x00, 0xFF or one flipped
// bit; with `mayCut`, an edit may instead cut the bytes short after its position.
inline void damageBytes(std::vector<uint8_t>& bytes, std::mt19937& rng, int maxEdits, bool mayCut) {
    for (int edits = 1 + int(rng() % unsigned(maxEdits)); edits > 0 && !bytes.empty(); --edits) {
        const size_t at = rng() % bytes.size();
        switch (rng() % (mayCut ? 5 : 4)) {
            case 0:
                bytes[at] = uint8_t(rng());
                break;
            case 1:
                bytes[at] = 0;
                break;
            case 2:
                bytes[at] = 0xFF;
                break;
            case 3:
                bytes[at] ^= uint8_t(1u << (rng() % 8));
                break;
            default:
                bytes.resize(at + 1);
                break;
        }
    }
}

}  // namespace vellicor::test
