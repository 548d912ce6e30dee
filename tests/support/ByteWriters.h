// The bytes of fixtures built in code: numbers in either byte order, text, joins and cuts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellicor::test {

using ByteVec = std::vector<uint8_t>;

// The low `width` bytes of `v`, least significant first.
inline ByteVec leBytes(uint64_t v, int width) {
    ByteVec out;
    for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// The low `width` bytes of `v`, most significant first.
inline ByteVec beBytes(uint64_t v, int width) {
    ByteVec out;
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// The characters of `s` as bytes, without a terminator.
inline ByteVec bytesOf(const std::string& s) {
    return ByteVec(s.begin(), s.end());
}

inline ByteVec operator+(ByteVec a, const ByteVec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline ByteVec cat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first `size` bytes (a file cut short); all of them when there are fewer.
inline ByteVec cutTo(const ByteVec& bytes, uint64_t size) {
    return ByteVec(bytes.begin(), bytes.begin() + long(std::min<uint64_t>(size, bytes.size())));
}

}  // namespace vellicor::test
