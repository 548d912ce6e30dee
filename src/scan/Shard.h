// One of N equal ranges of the ordered list of files a scan analyses, so that N machines
// can share a collection: the shard logs, without their header lines and joined in shard
// order, are the body of the one-machine log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

struct Shard {
    uint64_t index = 1;  // K, from 1
    uint64_t count = 1;  // N

    // "K/N" with 1 <= K <= N; none with `error` saying why.
    static std::optional<Shard> parse(std::string_view text, std::string* error);

    // The positions [first, last) of this shard in a list of `total` files: the K-th of N
    // ranges whose sizes differ by at most one.
    uint64_t first(uint64_t total) const { return boundary(total, index - 1); }
    uint64_t last(uint64_t total) const { return boundary(total, index); }

  private:
    uint64_t boundary(uint64_t total, uint64_t k) const {
        return uint64_t((unsigned __int128)total * k / count);
    }
};

}  // namespace vellicor
