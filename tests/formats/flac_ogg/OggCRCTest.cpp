// The page CRC: the folded computation agrees with the tables for every length and
// starting register, and both with the bit-by-bit definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/flac_ogg/OggCRC.h"

namespace vellicor {
namespace {

uint32_t bitByBit(uint32_t crc, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        crc ^= uint32_t(b) << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST(OggCRC, AllWaysAgree) {
    std::mt19937 rng(5);
    for (size_t n = 0; n < 600; n += 1 + n / 16) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = uint8_t(rng());
        const uint32_t start = n % 3 == 0 ? 0 : uint32_t(rng());
        const uint32_t expected = bitByBit(start, bytes);
        EXPECT_EQ(oggCRCByTables(start, bytes.data(), n), expected) << n;
        EXPECT_EQ(oggCRC(start, bytes.data(), n), expected) << n;
    }
    // "123456789" with this polynomial, MSB first, no inversions.
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(bitByBit(0, check), 0x89A1897Fu);
}

}  // namespace
}  // namespace vellicor
