// The digest the deep check's reads feed is the digest of the whole file, however the
// reads jump about.
#include <gtest/gtest.h>

#include <random>

#include "analysis/ContentDigest.h"
#include "analysis/FileHandle.h"
#include "analysis/Tag.h"
#include "support/CleanAudio.h"
#include "support/ReadCounter.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

TEST(ContentDigest, ReadsInAnyOrderFeedTheWholeFileOnce) {
    TempDir dir;
    std::vector<uint8_t> bytes(3 << 20);
    std::mt19937 rng(7);
    for (auto& b : bytes) b = uint8_t(rng());
    const std::string path = dir.write("f.bin", bytes);
    const auto whole = ContentDigest::ofFile(path);
    ASSERT_TRUE(whole);
    ContentDigest reference;
    reference.update(bytes.data(), bytes.size());
    EXPECT_EQ(*whole, reference.value());

    // Small buffered reads, a jump forward, a read of bytes fed already, a large direct
    // read across the end of the bytes fed, and the rest left to finishDigest.
    auto file = FileHandle::openForReading(path, nullptr);
    ASSERT_TRUE(file);
    ContentDigest tapped;
    file->tapDigest(&tapped);
    ASSERT_TRUE(file->readDataAtOffset(10, 100));
    ASSERT_TRUE(file->readDataAtOffset(1 << 20, 50));
    ASSERT_TRUE(file->readDataAtOffset(0, 4000));
    ASSERT_TRUE(file->readDataAtOffset((1 << 20) + 10, 1 << 20));
    EXPECT_TRUE(file->finishDigest());
    EXPECT_EQ(tapped.length(), bytes.size());
    EXPECT_EQ(tapped.value(), *whole);

    EXPECT_FALSE(ContentDigest::ofFile(dir.path() + "/missing"));
}

TEST(ContentDigest, WithoutEveryGapOnlySmallGapsAreReadForIt) {
    TempDir dir;
    const std::string path = dir.write("f.bin", std::vector<uint8_t>(16 << 20, 0x5a));
    // A header and the last bytes read, the samples between them skipped, as a deep check
    // of PCM does: the digest is given up instead of reading the 16 MiB between.
    auto skipping = FileHandle::openForReading(path, nullptr);
    ASSERT_TRUE(skipping);
    ContentDigest partial;
    partial.setFillsEveryGap(false);
    skipping->tapDigest(&partial);
    ASSERT_TRUE(skipping->readDataAtOffset(0, 100));
    const uint64_t before = test::bytesReadSoFar();
    ASSERT_TRUE(skipping->readDataAtOffset((16 << 20) - 100, 100));
    EXPECT_FALSE(skipping->finishDigest());
    if (before) {
        EXPECT_LT(test::bytesReadSoFar() - before, uint64_t(2) << 20);
    }

    // A gap within the allowance (a trailing tag the walk left) is still read.
    auto nearly = FileHandle::openForReading(path, nullptr);
    ASSERT_TRUE(nearly);
    ContentDigest whole;
    whole.setFillsEveryGap(false);
    nearly->tapDigest(&whole);
    ASSERT_TRUE(nearly->readDataAtOffset(0, (16 << 20) - 1000));
    EXPECT_TRUE(nearly->finishDigest());
    EXPECT_EQ(whole.value(), *ContentDigest::ofFile(path));
}

TEST(ContentDigest, TheDeepCheckDigestsTheFileItReads) {
    TempDir dir;
    const std::string path = dir.write("a.mp3", test::cleanMP3());
    Settings settings;
    settings.CheckAudio = true;
    ContentDigest digest;
    Tag record(path, settings, &digest);
    EXPECT_TRUE(record.digestComplete());
    EXPECT_EQ(digest.value(), *ContentDigest::ofFile(path));
    // Without the deep check no byte passes for it: no digest.
    ContentDigest none;
    Tag plain(path, Settings{}, &none);
    EXPECT_FALSE(plain.digestComplete());
}

}  // namespace
}  // namespace vellicor
