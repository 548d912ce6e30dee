// Shards: "K/N" and the ranges that cover the ordered files exactly once.
#include <gtest/gtest.h>

#include "scan/Shard.h"

namespace vellicor {
namespace {

TEST(Shard, ParseTakesKOfN) {
    std::string error;
    auto s = Shard::parse("2/8", &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->index, 2u);
    EXPECT_EQ(s->count, 8u);
    // K counts from 1 up to N, so 0/3 and 4/3 are refused, as are signs, spaces, trailing
    // characters and a count too large for 64 bits. The error repeats the refused text.
    for (const char* bad : {"0/3", "4/3", "1/0", "3", "/3", "1/", "a/3", "1/3x", "-1/3", " 1/3",
                            "1/99999999999999999999"}) {
        EXPECT_FALSE(Shard::parse(bad, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(Shard, RangesAreContiguousAndEven) {
    for (uint64_t total : {0u, 1u, 2u, 7u, 1000u, 1001u}) {
        for (uint64_t n : {1u, 2u, 3u, 8u, 1500u}) {
            uint64_t next = 0;
            for (uint64_t k = 1; k <= n; ++k) {
                // Ranges are half-open: each shard starts where the one before ended. With 7 files
                // in 3 shards none may exceed 7 / 3 + 1 = 3 files; with more shards than files
                // some are empty.
                const Shard s{k, n};
                ASSERT_EQ(s.first(total), next) << total << " " << k << "/" << n;
                ASSERT_LE(s.last(total) - s.first(total), total / n + 1);
                next = s.last(total);
            }
            EXPECT_EQ(next, total);
        }
    }
    // No overflow for the largest counts.
    const Shard last{UINT64_MAX, UINT64_MAX};
    // Multiplying index by total in 64 bits would wrap here.
    EXPECT_EQ(last.last(UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace vellicor
