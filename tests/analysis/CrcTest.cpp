// The CRCs against a bit-by-bit reference: every length and start value, so that the
// folded path for long runs and its table tail agree with the definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/Crc.h"

namespace vellicor {
namespace {

// Feeds each byte in at the register's top, highest bit first, without reflection or a final XOR.
// With T = uint8_t, start 0, polynomial 0x07 and the byte 0x01, seven shifts give 0x80; the eighth
// pushes the top bit out and leaves 0x07.
template <class T>
T bitwise(T crc, T poly, const uint8_t* p, size_t n) {
    constexpr int kTop = int(sizeof(T)) * 8 - 1;
    for (size_t i = 0; i < n; ++i) {
        crc = T(crc ^ (T(p[i]) << (kTop - 7)));
        for (int b = 0; b < 8; ++b) crc = (crc >> kTop) & 1 ? T(T(crc << 1) ^ poly) : T(crc << 1);
    }
    return crc;
}

TEST(Crc, AgreesWithTheBitwiseDefinition) {
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(5000);
    for (auto& b : bytes) b = uint8_t(rng());
    for (size_t n = 0; n < 1200; ++n) {
        const uint16_t start = uint16_t(rng());
        // The varying start exercises different alignments; the furthest byte read lies below 99 +
        // 1199 = 1298, well inside the buffer.
        const uint8_t* p = bytes.data() + rng() % 100;
        ASSERT_EQ(crc16(start, p, n), bitwise<uint16_t>(start, 0x8005, p, n)) << n;
        ASSERT_EQ(crc8(uint8_t(start), p, n), bitwise<uint8_t>(uint8_t(start), 0x07, p, n)) << n;
    }
    EXPECT_EQ(crc16(0xFFFF, bytes.data(), 4999),
              bitwise<uint16_t>(0xFFFF, 0x8005, bytes.data(), 4999));
}

TEST(Crc, ZeroRunsWithoutReadingThem) {
    const std::vector<uint8_t> zeros(70000, 0);
    std::mt19937 rng(3);
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(15), size_t(64), size_t(255),
                     size_t(4096), size_t(65537), size_t(70000)}) {
        const uint16_t start = uint16_t(rng());
        EXPECT_EQ(crc16Zeros(start, n), crc16(start, zeros.data(), n)) << n;
    }
    // The count is 2^33, so a length cut to 32 bits would become 0 and the nonzero start below
    // would come back unchanged.
    EXPECT_EQ(crc16Zeros(0, uint64_t(8) << 30), 0);
    EXPECT_NE(crc16Zeros(1, uint64_t(8) << 30), 0);  // x is prime to the polynomial

    std::vector<uint8_t> bytes(300, 0);
    EXPECT_TRUE(allZero(bytes.data(), 0));
    EXPECT_TRUE(allZero(bytes.data(), bytes.size()));
    for (size_t at : {size_t(0), size_t(1), size_t(150), size_t(299)}) {
        bytes[at] = 0x40;
        EXPECT_FALSE(allZero(bytes.data(), bytes.size())) << at;
        // Restored so that each pass has exactly one nonzero byte, at the first, second, middle or
        // last position.
        bytes[at] = 0;
    }
}

}  // namespace
}  // namespace vellicor
