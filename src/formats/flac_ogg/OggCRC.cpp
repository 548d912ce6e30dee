#include "formats/flac_ogg/OggCRC.h"

#include <array>

#include "scan/ByteOrder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellicor {

namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7;  // with its x^32 term

// tables[k][b]: the register after byte b followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ uint32_t(kPolynomial) : r << 1;
        t[0][b] = r;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = makeTables();

#if defined(__x86_64__)
// x^n mod P, the folding constants.
constexpr uint64_t xPowerModP(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32)) r ^= kPolynomial;
    }
    return r;
}

// Sixteen bytes as one number, the first byte highest.
__attribute__((target("ssse3"))) inline __m128i loadReversed(const uint8_t* at, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// A block (or the register) read as a polynomial moves n bits on, staying congruent
// modulo P, as its upper half times x^(n+64) mod P plus its lower half times x^n mod P;
// `k` holds those two constants.
__attribute__((target("pclmul"))) inline __m128i fold(__m128i r, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x11), _mm_clmulepi64_si128(r, k, 0x00));
}

inline __m128i foldConstants(unsigned n) {
    return _mm_set_epi64x(int64_t(xPowerModP(n + 64)), int64_t(xPowerModP(n)));
}

// Four registers, each folded on by 512 bits per 64 bytes, so that four multiplications
// are in flight; then folded into one, whose 128 bits the tables reduce. `blocks` (of 16
// bytes) is a multiple of 4, at least 4.
__attribute__((target("pclmul,ssse3"))) uint32_t foldedCRC(uint32_t crc, const uint8_t* p,
                                                           size_t blocks) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    static const __m128i k512 = foldConstants(512), k384 = foldConstants(384),
                         k256 = foldConstants(256), k128 = foldConstants(128);
    // The register continues the CRC as if XORed into the first four bytes.
    __m128i r0 = _mm_xor_si128(loadReversed(p, reverse), _mm_set_epi32(int(crc), 0, 0, 0));
    __m128i r1 = loadReversed(p + 16, reverse);
    __m128i r2 = loadReversed(p + 32, reverse);
    __m128i r3 = loadReversed(p + 48, reverse);
    for (size_t i = 4; i < blocks; i += 4) {
        const uint8_t* q = p + 16 * i;
        r0 = _mm_xor_si128(fold(r0, k512), loadReversed(q, reverse));
        r1 = _mm_xor_si128(fold(r1, k512), loadReversed(q + 16, reverse));
        r2 = _mm_xor_si128(fold(r2, k512), loadReversed(q + 32, reverse));
        r3 = _mm_xor_si128(fold(r3, k512), loadReversed(q + 48, reverse));
    }
    const __m128i r = _mm_xor_si128(_mm_xor_si128(fold(r0, k384), fold(r1, k256)),
                                    _mm_xor_si128(fold(r2, k128), r3));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(r, reverse));
    return oggCRCByTables(0, rest, 16);
}

bool haveCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

uint32_t oggCRCByTables(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        crc ^= be32(p);
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^
              t[4][crc & 0xFF] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
    return crc;
}

uint32_t oggCRC(uint32_t crc, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (n >= 64 && haveCarrylessMultiply()) {
        const size_t blocks = n / 64 * 4;
        crc = foldedCRC(crc, p, blocks);
        p += blocks * 16;
        n -= blocks * 16;
    }
#endif
    return oggCRCByTables(crc, p, n);
}

uint32_t oggPageCRC(const uint8_t* page, size_t size) {
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = oggCRC(0, page, 22);
    crc = oggCRC(crc, kZeros, 4);
    return oggCRC(crc, page + 26, size - 26);
}

}  // namespace vellicor
