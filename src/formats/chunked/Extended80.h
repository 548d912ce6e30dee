// The 80-bit IEEE 754 extended-precision number of an AIFF COMM chunk (sign bit, 15-bit
// exponent biased by 16383, 64-bit significand with an explicit integer bit), converted
// to a double.
#pragma once

#include <cstdint>

namespace vellicor {

// The 10 big-endian bytes at `b` as a double, rounded once to nearest, ties to even:
// values below the normal range become denormals or zero, values above it infinity; an
// exponent of all ones gives an infinity (no fraction bits) or a NaN, as the sign says.
double x80tod(const uint8_t* b);

// A double truncated toward zero into an unsigned 64-bit number: NaN and anything below
// 1 give 0, anything at or above 2^64 the largest value.
uint64_t truncatedUnsigned(double value);

}  // namespace vellicor
