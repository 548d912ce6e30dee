// The digest the deep check's reads feed is the digest of the whole file, however the
// reads jump about.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "analysis/ContentDigest.h"
#include "analysis/FileHandle.h"
#include "analysis/Tag.h"
#include "formats/flac_ogg/FlacOggBuilders.h"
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

// The deep check reads through the analysis' handle, whose windows were filled before the
// digest was tapped: the digest is still of the whole file, for every format's seeds and
// whether or not it may read every gap; and a deep check that skips most of a large file
// (WAV's samples) still leaves no digest unless it may, while one that reads nearly all
// of it (MPEG audio) still leaves one.
TEST(ContentDigest, TheDeepCheckThroughTheAnalysisHandleDigestsTheWholeFile) {
    Settings settings;
    settings.CheckAudio = true;
    auto digestOf = [&](const std::string& path, bool everyGap) -> std::optional<Digest128> {
        ContentDigest digest;
        digest.setFillsEveryGap(everyGap);
        Tag record(path, settings, &digest);
        if (!record.digestComplete()) return std::nullopt;
        return digest.value();
    };
    int seeds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS)) {
        if (!entry.is_regular_file() || !entry.path().has_extension()) continue;
        const std::string path = entry.path().string();
        const auto whole = ContentDigest::ofFile(path);
        Tag probe(path, settings);
        if (probe.errorCount() > 0) continue;  // a seed with a Fatal finding has no deep check
        for (bool everyGap : {true, false}) EXPECT_EQ(digestOf(path, everyGap), whole) << path;
        ++seeds;
    }
    EXPECT_GT(seeds, 10);

    TempDir dir;
    std::vector<uint8_t> wav = test::cleanWAV();
    const uint32_t samples = 16 << 20;
    wav.resize(wav.size() - 4 + samples, 0);
    wav[4] = uint8_t((wav.size() - 8) & 0xff), wav[5] = uint8_t((wav.size() - 8) >> 8),
    wav[6] = uint8_t((wav.size() - 8) >> 16), wav[7] = uint8_t((wav.size() - 8) >> 24);
    wav[40] = uint8_t(samples), wav[41] = uint8_t(samples >> 8), wav[42] = uint8_t(samples >> 16),
    wav[43] = uint8_t(samples >> 24);
    const std::string large = dir.write("large.wav", wav);
    EXPECT_FALSE(digestOf(large, false));
    EXPECT_EQ(digestOf(large, true), ContentDigest::ofFile(large));

    std::vector<uint8_t> mp3;
    while (mp3.size() < (4u << 20)) {
        const auto frames = test::cleanMP3();
        mp3.insert(mp3.end(), frames.begin(), frames.end());
    }
    const std::string stream = dir.write("long.mp3", mp3);
    EXPECT_EQ(digestOf(stream, false), ContentDigest::ofFile(stream));

    // An Ogg stream, which the analysis walks whole and the deep check does not read again:
    // 4 MiB of audio pages.
    std::vector<test::ByteVec> packets = {test::vorbisIdentification(),
                                          test::vorbisCommentPacket(test::vorbisComment({"A=b"})),
                                          test::kVorbisSetup};
    packets.resize(packets.size() + 70, test::ByteVec(60000, 0x11));
    const std::string oggPath = dir.write("long.ogg", test::oggStream(packets));
    EXPECT_EQ(digestOf(oggPath, false), ContentDigest::ofFile(oggPath));
}

}  // namespace
}  // namespace vellicor
