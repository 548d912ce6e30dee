/*
 * Decides whether one WavPack block holds by stepping through its sub-blocks and comparing each
 * stored checksum with one computed from the bytes before it. The computed sum goes through the
 * block in chunks of 512 words, joined by powers of three from a table built on first use, with a
 * shorter remainder at the end. The AVX2 loop and the plain loop give the same result because
 * unsigned arithmetic wraps modulo 2^32 in both, whatever the order of the additions.
 */
#include "formats/ape_wv/WvBlockChecksum.h"

#include <wavpack/wavpack.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/ByteOrder.h"
#include "formats/ape_wv/WvBlockHeader.h"

namespace vellicor {

namespace {

// 3^n modulo 2^32.
uint32_t powerOfThree(uint64_t n) {
    uint32_t result = 1, base = 3;
    // Repeated squaring: base runs through 3, 9, 81 while the bits of n pick the factors. For n =
    // 5 that is 3 * 81 = 243; n = 0 gives 1.
    for (; n; n >>= 1, base *= base)
        if (n & 1) result *= base;
    return result;
}

// The sum runs over chunks of kChunk words: over a chunk, sum(n + C) = 3^C sum(n) + the
// sum over i of 3^(C-1-i) word(n + i), modulo 2^32, and those products have no chain
// between them, so they are taken many at a time.
constexpr size_t kChunk = 512;

struct Weights {
    uint32_t of[kChunk];  // of[i] = 3^(kChunk-1-i)
    uint32_t ofChunk;     // 3^kChunk
    Weights() {
        uint32_t w = 1;
        // Filled from the back: of[511] = 1, of[510] = 3, and w ends one power above of[0].
        for (size_t i = kChunk; i-- > 0; w *= 3) of[i] = w;
        ofChunk = w;
    }
};

uint32_t weighedPlain(const uint8_t* bytes, const uint32_t* weights, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += le16(bytes + 2 * i) * weights[i];
    return sum;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint32_t weighedWide(const uint8_t* bytes, const uint32_t* weights,
                                                     size_t n) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    size_t i = 0;
    // Sixteen words a turn, eight to each accumulator. With n = 20 the last four are left to
    // weighedPlain.
    for (; i + 16 <= n; i += 16) {
        const __m256i w0 =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i)));
        const __m256i w1 = _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16)));
        a = _mm256_add_epi32(
            a, _mm256_mullo_epi32(
                   w0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i))));
        b = _mm256_add_epi32(
            b, _mm256_mullo_epi32(
                   w1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i + 8))));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(a, b));
    uint32_t sum = 0;
    for (uint32_t lane : lanes) sum += lane;
    return sum + weighedPlain(bytes + 2 * i, weights + i, n - i);
}
#endif

// The sum over i < n of word(i) * weights[i], modulo 2^32.
uint32_t weighed(const uint8_t* bytes, const uint32_t* weights, size_t n) {
#if defined(__x86_64__)
    // weighedWide is built with AVX2 instructions, so it must not run on a processor without them.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return weighedWide(bytes, weights, n);
#endif
    return weighedPlain(bytes, weights, n);
}

}  // namespace

uint32_t wavPackChecksum(const uint8_t* bytes, uint64_t words) {
    static const Weights weights;
    uint32_t sum = 0xFFFFFFFFu;
    uint64_t i = 0;
    for (; i + kChunk <= words; i += kChunk)
        sum = sum * weights.ofChunk + weighed(bytes + 2 * i, weights.of, kChunk);
    const size_t rest = size_t(words - i);  // weighed by the chunk's last weights
    // With rest = 3 the old sum is scaled by 27 and the words weigh 9, 3 and 1. With rest = 0 the
    // sum stays as it is.
    return sum * powerOfThree(rest) + weighed(bytes + 2 * i, weights.of + kChunk - rest, rest);
}

bool wavPackBlockHolds(std::span<const uint8_t> block) {
    if (block.size() < WvBlockHeader::kSize || !WvBlockHeader::hasMarker(block.data()))
        return false;
    const WvBlockHeader header = WvBlockHeader::decode(block.data());
    if (uint64_t(header.blockSize) + 8 < WvBlockHeader::kSize ||
        uint64_t(header.blockSize) + 8 > block.size())
        return false;
    uint64_t left = uint64_t(header.blockSize) + 8 - WvBlockHeader::kSize;
    uint64_t at = WvBlockHeader::kSize;
    bool checksumHeld = false;
    while (left >= 2) {
        const uint8_t id = block[at];
        uint64_t size = uint64_t(block[at + 1]) << 1;
        at += 2;
        left -= 2;
        if (id & ID_LARGE) {
            if (left < 2) return false;
            // The two extra bytes extend the word count upwards, here already doubled to bytes:
            // size bytes 1, 2, 0 give 2 + 1024 = 1026.
            size += uint64_t(block[at]) << 9 | uint64_t(block[at + 1]) << 17;
            at += 2;
            left -= 2;
        }
        if (left < size) return false;
        if ((id & ID_UNIQUE) == ID_BLOCK_CHECKSUM) {
            if ((id & ID_ODD_SIZE) || size < 2 || size > 4) return false;
            // The words before the sub-block's first two header bytes.
            uint32_t sum = wavPackChecksum(block.data(), (at - 2) >> 1);
            if (size == 4) {
                if (le32(block.data() + at) != sum) return false;
            } else {
                // A two-byte checksum is the sum's halves folded together: 0x12345678 is stored as
                // 0x444C.
                sum ^= sum >> 16;
                if (le16(block.data() + at) != uint16_t(sum)) return false;
            }
            checksumHeld = true;
        }
        left -= size;
        at += size;
    }
    // A single byte left over cannot start a sub-block, so it fails the block.
    return left == 0 && (!(header.flags & HAS_CHECKSUM) || checksumHeld);
}

}  // namespace vellicor
