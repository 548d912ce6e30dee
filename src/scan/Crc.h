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

}  // namespace crcdetail

inline uint8_t crc8(uint8_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = crcdetail::kCrc8[crc ^ *p++];
    return crc;
}

inline uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = uint16_t(crc << 8) ^ crcdetail::kCrc16[(crc >> 8) ^ *p++];
    return crc;
}

}  // namespace vellicor
