// Byte-order helpers: unsigned integers assembled from consecutive bytes.
// Callers check the length of the span before reading; these never bounds-check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellicor {

inline uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[1] << 8 | p[0]);
}
inline uint32_t le24(const uint8_t* p) {
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p + 4)) << 32 | le32(p);
}

// A four-character code (atom type, chunk or frame identifier) as a number, first
// character in bits 31-24.
constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// Sum of an offset and a size that saturates instead of wrapping: a sum past the
// largest 64-bit value counts as beyond the end of any file.
inline uint64_t addSat(uint64_t a, uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// True when [offset, offset + length) lies inside a region of `size` bytes.
inline bool fitsIn(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace vellicor
