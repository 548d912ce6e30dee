/*
 * Computes a page's checksum by carrying one register through three runs: the bytes before the CRC
 * field, four zeros, and the rest. Each run folds its bulk if it can and leaves the remainder to
 * the tables.
 */
#include "formats/flac_ogg/OggCRC.h"

#include "analysis/Crc.h"
#include "base/ByteOrder.h"

namespace vellicor {

namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7;  // with its x^32 term

// kTables[k][b]: the register after byte b followed by k zero bytes.
constexpr auto kTables = crcdetail::makeSlices<uint32_t, uint32_t(kPolynomial), 8>();

}  // namespace

uint32_t oggCRCByTables(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        crc ^= be32(p);
        // p[0], now mixed into the top byte, has seven bytes after it and takes t[7]; p[7] has
        // none and takes t[0].
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^
              t[4][crc & 0xFF] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
    return crc;
}

uint32_t oggCRC(uint32_t crc, const uint8_t* p, size_t n) {
    static constexpr crcdetail::FoldConstants kFold = crcdetail::foldConstants(kPolynomial);
    if (n >= 64) {
        uint8_t rest[16];
        // A result of 0 leaves the whole run to the tables. Otherwise the 16 bytes in rest stand
        // for everything folded, crc included, so their register starts at 0.
        if (const size_t folded = crcdetail::foldBlocks(crc, 32, kFold, p, n, rest))
            return oggCRCByTables(oggCRCByTables(0, rest, 16), p + folded, n - folded);
    }
    return oggCRCByTables(crc, p, n);
}

uint32_t oggPageCRC(const uint8_t* page, size_t size) {
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = oggCRC(0, page, 22);
    crc = oggCRC(crc, kZeros, 4);
    // A size below 26 would wrap the unsigned length.
    return oggCRC(crc, page + 26, size - 26);
}

}  // namespace vellicor
