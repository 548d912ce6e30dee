// Table-driven CRCs of the audio streams, most significant bit first: CRC-8 with the
// polynomial x^8+x^2+x+1 (FLAC frame headers) and CRC-16 with x^16+x^15+x^2+1 (FLAC frames,
// MPEG audio frames, which start from 0xFFFF).
#pragma once

#include <array>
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

inline constexpr auto kCrc8 = makeTable<uint8_t, 0x07>();
inline constexpr auto kCrc16 = makeTable<uint16_t, 0x8005>();

// kCrc16Slices[k][x]: the CRC-16 of the byte x followed by k zero bytes, so that sixteen
// bytes go through the register with sixteen independent lookups.
constexpr std::array<std::array<uint16_t, 256>, 16> makeCrc16Slices() {
    std::array<std::array<uint16_t, 256>, 16> t{};
    t[0] = kCrc16;
    for (int k = 1; k < 16; ++k)
        for (unsigned x = 0; x < 256; ++x)
            t[k][x] = uint16_t(t[k - 1][x] << 8) ^ kCrc16[t[k - 1][x] >> 8];
    return t;
}
inline constexpr auto kCrc16Slices = makeCrc16Slices();

}  // namespace crcdetail

inline uint8_t crc8(uint8_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = crcdetail::kCrc8[crc ^ *p++];
    return crc;
}

// The CRC-16 by table, sixteen bytes a step.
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

}  // namespace vellicor
