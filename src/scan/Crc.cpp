#include "scan/Crc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellicor {

namespace {

// x^n mod the CRC-16 polynomial x^16 + x^15 + x^2 + 1.
constexpr uint64_t xPowerMod(unsigned n) {
    uint32_t r = 1;
    while (n--) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

#if defined(__x86_64__)
// Folds the message 16 bytes at a time into a 128-bit remainder that is congruent to it
// modulo the polynomial: with a zero start a CRC depends only on that class, so the CRC of
// the 16 remainder bytes is the CRC of everything folded. The bytes are reversed so that
// the first byte holds the highest powers, as the CRC reads them.
#define VELLICOR_CLMUL __attribute__((target("pclmul,ssse3")))

VELLICOR_CLMUL inline __m128i loadReversed(const uint8_t* q, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), reverse);
}

// a * x^D + b, for `by` holding x^(D+64) and x^D.
VELLICOR_CLMUL inline __m128i fold(__m128i a, __m128i by, __m128i b) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x11), _mm_clmulepi64_si128(a, by, 0x00)), b);
}

VELLICOR_CLMUL uint16_t crc16Folded(uint16_t crc, const uint8_t* p, size_t n) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Moving a remainder D bits on: its upper 64 bits by x^(D+64), its lower by x^D.
    const __m128i by128 = _mm_set_epi64x(int64_t(xPowerMod(192)), int64_t(xPowerMod(128)));
    const __m128i by512 = _mm_set_epi64x(int64_t(xPowerMod(576)), int64_t(xPowerMod(512)));
    auto load = [&](const uint8_t* q) { return loadReversed(q, reverse); };
    uint8_t first[16];
    for (int i = 0; i < 16; ++i) first[i] = p[i];
    first[0] ^= uint8_t(crc >> 8);  // the register meets the next two bytes
    first[1] ^= uint8_t(crc);
    // Four remainders 64 bytes apart keep the multiplier busy; then they fold into one.
    __m128i a0 = load(first), a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        a0 = fold(a0, by512, load(p));
        a1 = fold(a1, by512, load(p + 16));
        a2 = fold(a2, by512, load(p + 32));
        a3 = fold(a3, by512, load(p + 48));
    }
    __m128i a = fold(fold(fold(a0, by128, a1), by128, a2), by128, a3);
    for (; n >= 16; n -= 16, p += 16) a = fold(a, by128, load(p));
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    return crc16Tables(crc16Tables(0, rest, 16), p, n);
}

bool haveCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (n >= 64 && haveCarrylessMultiply()) return crc16Folded(crc, p, n);
#endif
    return crc16Tables(crc, p, n);
}

}  // namespace vellicor
