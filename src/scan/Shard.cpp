/*
 * Reads a shard given as K/N and accepts only two plain decimal numbers in range.
 */
#include "scan/Shard.h"

#include <charconv>

#include "base/Utf8.h"

namespace vellicor {

namespace {

std::optional<uint64_t> parseCount(std::string_view text) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars() stops at the first character that is no digit, so `end` must be the end of the
    // text: "2x" is refused, and so is an overflowing number.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

std::optional<Shard> Shard::parse(std::string_view text, std::string* error) {
    const size_t slash = text.find('/');
    std::optional<uint64_t> k, n;
    if (slash != std::string_view::npos) {
        k = parseCount(text.substr(0, slash));
        n = parseCount(text.substr(slash + 1));
    }
    if (!k || !n || *k < 1 || *k > *n) {
        if (error)
            *error = "bad shard \"" + escapeName(text) +
                     "\" (expected K/N with 1 <= K <= N, such as 2/8)";
        return std::nullopt;
    }
    return Shard{*k, *n};
}

}  // namespace vellicor
