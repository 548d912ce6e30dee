// Table-driven CRCs, most significant bit first: CRC-8 with the polynomial x^8+x^2+x+1
// (FLAC frame headers), CRC-16 with x^16+x^15+x^2+1 (FLAC frames, MPEG audio frames, which
// start from 0xFFFF), and the folding by carry-less multiplication that long runs of any
// of these CRCs share (CRC-16 here, the Ogg page CRC-32 in OggCRC.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vellicor {

namespace crcdetail {

template <class T, T Poly>
constexpr std::array<T, 256> makeTable() {
    constexpr int kTop = int(sizeof(T)) * 8 - 8;
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T r = T(i << kTop);
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> (kTop + 7)) & 1 ? T(T(r << 1) ^ Poly) : T(r << 1);
        table[i] = r;
    }
    return table;
}

// slices[k][x]: the CRC of the byte x followed by k zero bytes, so that K bytes go through
// the register with K independent lookups.
template <class T, T Poly, size_t K>
constexpr std::array<std::array<T, 256>, K> makeSlices() {
    constexpr int kTop = int(sizeof(T)) * 8 - 8;
    std::array<std::array<T, 256>, K> t{};
    t[0] = makeTable<T, Poly>();
    for (size_t k = 1; k < K; ++k)
        for (unsigned x = 0; x < 256; ++x)
            t[k][x] = T(t[k - 1][x] << 8) ^ t[0][t[k - 1][x] >> kTop];
    return t;
}

inline constexpr auto kCrc8 = makeTable<uint8_t, 0x07>();
inline constexpr auto kCrc16Slices = makeSlices<uint16_t, 0x8005, 8>();
inline constexpr auto& kCrc16 = kCrc16Slices[0];

// x^n mod `poly`, given with its top term.
constexpr uint64_t xPowerMod(uint64_t poly, unsigned n) {
    const uint64_t top = std::bit_floor(poly);
    uint64_t r = 1;
    while (n--) {
        r <<= 1;
        if (r & top) r ^= poly;
    }
    return r;
}

// What moves a 128-bit remainder 128, 512 and 2048 bits on: its upper 64 bits times
// x^(D+64) mod P, its lower times x^D mod P.
struct FoldConstants {
    uint64_t by128High, by128Low, by512High, by512Low, by2048High, by2048Low;
};

constexpr FoldConstants foldConstants(uint64_t poly) {
    return {xPowerMod(poly, 192), xPowerMod(poly, 128),  xPowerMod(poly, 576),
            xPowerMod(poly, 512), xPowerMod(poly, 2112), xPowerMod(poly, 2048)};
}

// Folds the whole 16-byte blocks of the `n` bytes at `p` (`n` at least 64), the register
// `crc` of `width` bits meeting the first bytes, into the 16 bytes at `rest`, whose CRC
// from a zero register is the CRC after those blocks. Returns the bytes folded, or 0 where
// the processor lacks carry-less multiplication.
size_t foldBlocks(uint32_t crc, unsigned width, const FoldConstants& k, const uint8_t* p, size_t n,
                  uint8_t rest[16]);

}  // namespace crcdetail

inline uint8_t crc8(uint8_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = crcdetail::kCrc8[crc ^ *p++];
    return crc;
}

// The CRC-16 by table, eight bytes a step.
inline uint16_t crc16Tables(uint16_t crc, const uint8_t* p, size_t n) {
    const auto& t = crcdetail::kCrc16Slices;
    for (; n >= 8; n -= 8, p += 8) {
        const uint16_t r = crc ^ uint16_t(p[0] << 8 | p[1]);
        crc = t[7][r >> 8] ^ t[6][r & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
              t[1][p[6]] ^ t[0][p[7]];
    }
    while (n--) crc = uint16_t(crc << 8) ^ crcdetail::kCrc16[(crc >> 8) ^ *p++];
    return crc;
}

// The CRC-16 of `n` bytes after `crc`: by carry-less multiplication where the processor
// has it (long runs, Crc.cpp), else by table.
uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n);

// The CRC-16 of `n` zero bytes after `crc`, without reading them: each zero byte multiplies
// the register by x^8, so the result is the register times x^(8n) mod the polynomial.
uint16_t crc16Zeros(uint16_t crc, uint64_t n);

// Whether the `n` bytes at `p` are all zero (true for none).
bool allZero(const uint8_t* p, size_t n);

}  // namespace vellicor
