// The CRCs against a bit-by-bit reference: every length and start value, so that the
// folded path for long runs and its table tail agree with the definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/Crc.h"

namespace vellicor {
namespace {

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
        const uint8_t* p = bytes.data() + rng() % 100;
        ASSERT_EQ(crc16(start, p, n), bitwise<uint16_t>(start, 0x8005, p, n)) << n;
        ASSERT_EQ(crc8(uint8_t(start), p, n), bitwise<uint8_t>(uint8_t(start), 0x07, p, n)) << n;
    }
    EXPECT_EQ(crc16(0xFFFF, bytes.data(), 4999),
              bitwise<uint16_t>(0xFFFF, 0x8005, bytes.data(), 4999));
}

}  // namespace
}  // namespace vellicor
