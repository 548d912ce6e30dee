#include "formats/flac_ogg/OggCRC.h"

#include <array>

#include "scan/ByteOrder.h"

namespace vellicor {

namespace {

// tables[k][b]: the register after byte b followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t[0][b] = r;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

uint32_t oggCRC(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        crc ^= be32(p);
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^
              t[4][crc & 0xFF] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
    return crc;
}

uint32_t oggPageCRC(const uint8_t* page, size_t size) {
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = oggCRC(0, page, 22);
    crc = oggCRC(crc, kZeros, 4);
    return oggCRC(crc, page + 26, size - 26);
}

}  // namespace vellicor
