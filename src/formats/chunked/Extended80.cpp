#include "formats/chunked/Extended80.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/ByteOrder.h"

namespace vellicor {

double x80tod(const uint8_t* b) {
    const bool negative = b[0] & 0x80;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const uint64_t significand = be64(b + 2);
    const double sign = negative ? -1.0 : 1.0;
    if (exponent == 0x7FFF) {
        // The integer bit is not looked at: only the fraction tells infinity from NaN.
        if ((significand << 1) == 0) return sign * std::numeric_limits<double>::infinity();
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    if (significand == 0) return std::copysign(0.0, sign);

    // value = significand * 2^e. Keep the 53 bits a double holds (fewer where the result
    // is a denormal, whose last bit weighs 2^-1074) and round the rest away once.
    const int e = exponent - 16383 - 63;
    const int top = 63 - std::countl_zero(significand);  // the highest bit set
    const int lsb = std::max(top + e - 52, -1074);       // weight of the last bit kept
    const int drop = lsb - e;
    uint64_t kept = significand;
    if (drop > 0) {
        if (drop > 64) return std::copysign(0.0, sign);  // below half the smallest denormal
        const uint64_t rest = drop == 64 ? significand : significand & ((uint64_t(1) << drop) - 1);
        const uint64_t half = uint64_t(1) << (drop - 1);
        kept = drop == 64 ? 0 : significand >> drop;
        if (rest > half || (rest == half && (kept & 1))) ++kept;
        // kept * 2^lsb is exact; ldexp gives infinity only past the largest double.
        return sign * std::ldexp(double(kept), lsb);
    }
    return sign * std::ldexp(double(kept), e);
}

uint64_t truncatedUnsigned(double value) {
    if (!(value >= 1.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(value);
}

}  // namespace vellicor
