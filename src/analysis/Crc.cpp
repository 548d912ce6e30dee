#include "analysis/Crc.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellicor {

namespace crcdetail {

#if defined(__x86_64__)
namespace {

// The first bytes of the message as the fold takes them: the register of `width` bits
// meets the first width/8 of them.
template <size_t N>
void firstBytes(uint8_t (&first)[N], const uint8_t* p, uint32_t crc, unsigned width) {
    std::memcpy(first, p, N);
    for (unsigned i = 0; i < width / 8; ++i) first[i] ^= uint8_t(crc >> (width - 8 - 8 * i));
}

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

VELLICOR_CLMUL size_t foldWithCarrylessMultiply(uint32_t crc, unsigned width,
                                                const FoldConstants& k, const uint8_t* p, size_t n,
                                                uint8_t rest[16]) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i by128 = _mm_set_epi64x(int64_t(k.by128High), int64_t(k.by128Low));
    const __m128i by512 = _mm_set_epi64x(int64_t(k.by512High), int64_t(k.by512Low));
    auto load = [&](const uint8_t* q) { return loadReversed(q, reverse); };
    const uint8_t* const start = p;
    uint8_t first[16];
    firstBytes(first, p, crc, width);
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    return size_t(p - start);
}

// GCC 12's AVX-512 headers start some results from an undefined register, which its own
// warning takes for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same with four remainders to a 512-bit register, sixteen in all 256 bytes apart, for
// processors that multiply all four lanes of a register at once.
#define VELLICOR_WIDE_CLMUL __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))

VELLICOR_WIDE_CLMUL inline __m512i fold4(__m512i a, __m512i by, __m512i b) {
    return _mm512_xor_si512(_mm512_xor_si512(_mm512_clmulepi64_epi128(a, by, 0x11),
                                             _mm512_clmulepi64_epi128(a, by, 0x00)),
                            b);
}

VELLICOR_WIDE_CLMUL inline __m512i loadReversed4(const uint8_t* q, __m512i reverse) {
    return _mm512_shuffle_epi8(_mm512_loadu_si512(q), reverse);
}

// The pair of multipliers in every lane.
VELLICOR_WIDE_CLMUL inline __m512i inEveryLane(uint64_t high, uint64_t low) {
    return _mm512_broadcast_i32x4(_mm_set_epi64x(int64_t(high), int64_t(low)));
}

VELLICOR_WIDE_CLMUL size_t foldWideWithCarrylessMultiply(uint32_t crc, unsigned width,
                                                         const FoldConstants& k, const uint8_t* p,
                                                         size_t n, uint8_t rest[16]) {
    const __m128i reverse16 = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i reverse = _mm512_broadcast_i32x4(reverse16);
    const __m512i by512 = inEveryLane(k.by512High, k.by512Low);
    const __m512i by2048 = inEveryLane(k.by2048High, k.by2048Low);
    const uint8_t* const start = p;
    uint8_t first[64];
    firstBytes(first, p, crc, width);
    __m512i z0 = loadReversed4(first, reverse), z1 = loadReversed4(p + 64, reverse);
    __m512i z2 = loadReversed4(p + 128, reverse), z3 = loadReversed4(p + 192, reverse);
    p += 256;
    n -= 256;
    for (; n >= 256; n -= 256, p += 256) {
        z0 = fold4(z0, by2048, loadReversed4(p, reverse));
        z1 = fold4(z1, by2048, loadReversed4(p + 64, reverse));
        z2 = fold4(z2, by2048, loadReversed4(p + 128, reverse));
        z3 = fold4(z3, by2048, loadReversed4(p + 192, reverse));
    }
    __m512i z = fold4(fold4(fold4(z0, by512, z1), by512, z2), by512, z3);
    for (; n >= 64; n -= 64, p += 64) z = fold4(z, by512, loadReversed4(p, reverse));
    // The four lanes, 16 bytes apart, into one remainder, then the 16-byte blocks left.
    const __m128i by128 = _mm_set_epi64x(int64_t(k.by128High), int64_t(k.by128Low));
    __m128i a =
        fold(fold(fold(_mm512_extracti32x4_epi32(z, 0), by128, _mm512_extracti32x4_epi32(z, 1)),
                  by128, _mm512_extracti32x4_epi32(z, 2)),
             by128, _mm512_extracti32x4_epi32(z, 3));
    for (; n >= 16; n -= 16, p += 16) a = fold(a, by128, loadReversed(p, reverse16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse16));
    return size_t(p - start);
}

#pragma GCC diagnostic pop

bool haveWideCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("vpclmulqdq") &&
                             __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw");
    return have;
}

bool haveCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}

}  // namespace
#endif

size_t foldBlocks(uint32_t crc, unsigned width, const FoldConstants& k, const uint8_t* p, size_t n,
                  uint8_t rest[16]) {
#if defined(__x86_64__)
    if (n >= 256 && haveWideCarrylessMultiply())
        return foldWideWithCarrylessMultiply(crc, width, k, p, n, rest);
    if (haveCarrylessMultiply()) return foldWithCarrylessMultiply(crc, width, k, p, n, rest);
#endif
    (void)crc, (void)width, (void)k, (void)p, (void)n, (void)rest;
    return 0;
}

}  // namespace crcdetail

uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n) {
    static constexpr crcdetail::FoldConstants kFold = crcdetail::foldConstants(0x18005);
    if (n >= 64) {
        uint8_t rest[16];
        if (const size_t folded = crcdetail::foldBlocks(crc, 16, kFold, p, n, rest))
            return crc16Tables(crc16Tables(0, rest, 16), p + folded, n - folded);
    }
    return crc16Tables(crc, p, n);
}

namespace {

// a * b mod x^16+x^15+x^2+1, both of degree below 16.
uint16_t mulMod16(uint16_t a, uint16_t b) {
    uint16_t r = 0;
    for (int bit = 15; bit >= 0; --bit) {
        r = r & 0x8000 ? uint16_t(r << 1) ^ 0x8005 : uint16_t(r << 1);
        if ((b >> bit) & 1) r ^= a;
    }
    return r;
}

}  // namespace

uint16_t crc16Zeros(uint16_t crc, uint64_t n) {
    // x^8 raised to n by squaring, one factor per set bit of n.
    uint16_t power = 0x0100;
    for (; n && crc; n >>= 1) {
        if (n & 1) crc = mulMod16(crc, power);
        power = mulMod16(power, power);
    }
    return crc;
}

bool allZero(const uint8_t* p, size_t n) {
    // Equal to its neighbour everywhere and zero at the start: the library's comparison
    // runs at memory speed and stops at the first byte that differs.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace vellicor
