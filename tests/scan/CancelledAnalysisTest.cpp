// A record whose scan is cancelled stops its long loops (over the comments in memory, the
// frames of a tag, the fields, the blocks read from the file) instead of going through
// them, and says it was interrupted.
#include <gtest/gtest.h>

#include <atomic>

#include "analysis/Tag.h"
#include "formats/flac_ogg/FlacOggBuilders.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::ByteVec;

constexpr size_t kItems = 2000;

ByteVec manyComments() {
    return test::flacFile({test::flacBlock(
        4, test::vorbisComment(std::vector<std::string>(kItems, "TITLE=a\x01")), true)});
}

ByteVec manyPictures() {
    const ByteVec notAnImage(300, 0x5A);
    std::vector<ByteVec> blocks;
    for (size_t i = 0; i < kItems; ++i)
        blocks.push_back(
            test::flacBlock(6, test::pictureData(3, "image/png", notAnImage), i + 1 == kItems));
    return test::flacFile(blocks);
}

ByteVec manyFrames() {
    ByteVec frames;
    for (size_t i = 0; i < kItems; ++i) {
        const ByteVec f = test::textFrame(3, "TXXX", "d" + std::to_string(i) + '\0' + "a\x01");
        frames.insert(frames.end(), f.begin(), f.end());
    }
    ByteVec file = test::tag({.body = frames});
    const ByteVec audio = test::mpegFrames(4);
    file.insert(file.end(), audio.begin(), audio.end());
    return file;
}

TEST(CancelledAnalysis, LongLoopsStopAndTheRecordIsInterrupted) {
    test::TempDir dir;
    Settings settings;
    const struct {
        const char* name;
        ByteVec bytes;
    } cases[] = {
        {"comments.flac", manyComments()},
        {"pictures.flac", manyPictures()},
        {"frames.mp3", manyFrames()},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.name, c.bytes);
        std::atomic<bool> cancelled{false};
        {
            Tag whole(path, settings, nullptr, &cancelled);
            EXPECT_FALSE(whole.interrupted()) << c.name;
            EXPECT_GE(whole.errorCount(), kItems) << c.name;
        }
        cancelled = true;
        Tag cut(path, settings, nullptr, &cancelled);
        EXPECT_TRUE(cut.interrupted()) << c.name;
        EXPECT_LT(cut.errorCount(), 10u) << c.name;
    }
}

}  // namespace
}  // namespace vellicor
