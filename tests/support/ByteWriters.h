// Numbers written as bytes in either byte order, for fixtures built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellicor::test {

// The low `width` bytes of `v`, least significant first.
inline std::vector<uint8_t> leBytes(uint64_t v, int width) {
    std::vector<uint8_t> out;
    for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// The low `width` bytes of `v`, most significant first.
inline std::vector<uint8_t> beBytes(uint64_t v, int width) {
    std::vector<uint8_t> out;
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

}  // namespace vellicor::test
