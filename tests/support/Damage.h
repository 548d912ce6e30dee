// Damage for robustness tests: random edits, runs of zeros or 0xFF, and cuts at every
// length. Whatever the bytes say, an analysis must end without reading outside a buffer
// (the asan preset shows it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vellicor::test {

// A well-formed file that robustness tests damage: its name (whose extension picks the
// analyser) and its bytes.
struct NamedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Applies 1 to `maxEdits` random edits to `bytes`: a random byte, 0x00, 0xFF or one flipped
// bit; with `mayCut`, an edit may instead cut the bytes short after its position. How many
// numbers it draws depends on the generator only, never on the bytes.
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

// The damaged copies of one file: cuts at evenly spread and at random places, single-byte
// edits (random byte, zero, 0xFF, a flipped bit) at up to four places, and runs of zeros or
// 0xFF of up to 64 bytes.
inline std::vector<std::vector<uint8_t>> damagedCopies(const std::vector<uint8_t>& file,
                                                       std::mt19937& rng) {
    std::vector<std::vector<uint8_t>> copies;
    if (file.empty()) return copies;
    for (size_t cut = 0; cut < 48; ++cut) {
        const size_t at = cut < 24 ? file.size() * cut / 24 : rng() % file.size();
        copies.emplace_back(file.begin(), file.begin() + ptrdiff_t(at));
    }
    for (int i = 0; i < 96; ++i) {
        copies.push_back(file);
        damageBytes(copies.back(), rng, 4, false);
    }
    for (int i = 0; i < 48; ++i) {
        copies.push_back(file);
        const size_t at = rng() % file.size();
        const size_t length = std::min<size_t>(1 + rng() % 64, file.size() - at);
        std::fill_n(copies.back().begin() + ptrdiff_t(at), length, i % 2 ? 0xFF : 0x00);
    }
    return copies;
}

// The file at `path`, which holds `size` bytes, cut at every length from `size - 1` down
// to 1, `atEachCut(length)` called after each cut. The file is written once and shortened,
// so a cut costs no write.
template <typename AtEachCut>
void cutFromTheEnd(const std::string& path, uint64_t size, AtEachCut atEachCut) {
    if (size == 0) return;
    for (uint64_t at = size - 1; at > 0; --at) {
        std::filesystem::resize_file(path, at);
        atEachCut(at);
    }
}

}  // namespace vellicor::test
