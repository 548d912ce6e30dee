// The walk over FLAC frames: streams of every flac level pass; each kind of damage is
// seen at the frame it hits.
#include <gtest/gtest.h>

#include "analysis/AudioProblems.h"
#include "analysis/Crc.h"
#include "base/ByteOrder.h"
#include "formats/flac_ogg/FlacFrameWalk.h"
#include "support/ByteWriters.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::ByteVec;
using Texts = std::vector<std::string>;

// Where the frames of a native FLAC stream start, and its STREAMINFO.
struct Located {
    uint64_t audioStart = 0;
    FlacStreamInfo info;
};

Located locate(const ByteVec& f) {
    Located l;
    uint64_t p = 4;  // "fLaC"
    for (bool last = false; !last && p + 4 <= f.size();) {
        last = f[p] & 0x80;
        const uint64_t size = be24(&f[p + 1]);
        if ((f[p] & 0x7F) == 0) {
            const uint8_t* si = &f[p + 4];
            l.info.maxFrameSize = be24(si + 7);
            l.info.totalSamples = uint64_t(si[13] & 0x0F) << 32 | be32(si + 14);
        }
        p += 4 + size;
    }
    l.audioStart = p;
    return l;
}

Texts walk(const test::TempDir& dir, const ByteVec& bytes) {
    const std::string path = dir.write("walk.flac", bytes);
    auto file = FileHandle::openForReading(path, nullptr);
    const Located l = locate(bytes);
    AudioProblems problems;
    walkFlacFrames(*file, l.audioStart, bytes.size(), l.info, problems);
    return problems.texts();
}

class FlacFrameWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::haveTool("flac") || !test::haveTool("sox"))
            GTEST_SKIP() << "flac or sox missing";
        noise = dir.path() + "/noise.wav";
        ASSERT_TRUE(test::runQuietly("sox -R -n -r 44100 -c 2 -b 16 " + test::shellQuote(noise) +
                                     " synth 2 pinknoise vol 0.3"));
    }
    ByteVec encode(const std::string& options) {
        const std::string out = dir.path() + "/out.flac";
        EXPECT_TRUE(test::runQuietly("flac -s -f " + options + " -o " + test::shellQuote(out) +
                                     " " + test::shellQuote(noise)));
        return test::readBytes(out);
    }
    test::TempDir dir;
    std::string noise;
};

TEST_F(FlacFrameWalk, EveryLevelPasses) {
    for (const char* options : {"-0", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8",
                                "-8 --blocksize=1152", "--lax -5 --blocksize=16384"})
        EXPECT_EQ(walk(dir, encode(options)), Texts{}) << options;
}

TEST_F(FlacFrameWalk, Damage) {
    const ByteVec clean = encode("-5");
    const uint64_t start = locate(clean).audioStart;
    const uint64_t middle = start + (clean.size() - start) / 2;
    auto edited = [&](auto edit) {
        ByteVec b = clean;
        edit(b);
        return walk(dir, b);
    };
    auto has = [](const Texts& texts, const std::string& part) {
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    };
    // A flipped bit inside a frame fails its CRC-16.
    EXPECT_EQ(edited([&](ByteVec& b) { b[middle] ^= 0x10; }), Texts{"Frame CRC mismatch"});
    // A zeroed run that takes a frame header: the frame before fails, the numbers jump.
    const Texts zeroed =
        edited([&](ByteVec& b) { std::fill_n(b.begin() + long(middle), 9000, 0); });
    EXPECT_TRUE(has(zeroed, "Frame CRC mismatch")) << zeroed.size();
    EXPECT_TRUE(has(zeroed, "Frame or sample number does not follow on"));
    EXPECT_TRUE(has(zeroed, "The frames hold "));
    // Cut short: the last frame and the sample total.
    const Texts cut = edited([&](ByteVec& b) { b.resize(middle); });
    EXPECT_TRUE(has(cut, "Last frame truncated or damaged") ||
                has(cut, "bytes after the last frame"))
        << cut.front();
    EXPECT_TRUE(has(cut, "The frames hold "));
    // Bytes appended: the last frame's CRC holds before them (and, once in 65536 bytes, by
    // chance earlier, which only moves the count); an ID3v1 tag is known.
    const Texts appended = edited([&](ByteVec& b) { b.insert(b.end(), 300, 0x5A); });
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_TRUE(has(appended, " bytes after the last frame are no known tag")) << appended[0];
    ByteVec v1(128, ' ');
    std::copy_n("TAG", 3, v1.begin());
    EXPECT_EQ(edited([&](ByteVec& b) { b.insert(b.end(), v1.begin(), v1.end()); }), Texts{});
    // Garbage before the first frame.
    EXPECT_EQ(edited([&](ByteVec& b) { b.insert(b.begin() + long(start), 100, 0x11); }),
              Texts{"Lost frame sync: 100 bytes skipped"});
}

// A stretch of valid frame headers whose frames all fail: each one would send the walk
// back to search the largest frame reach again. The walk ends, having read a few times
// the file, with the faults it met.
TEST(FlacFrameWalkBounds, HeadersThatNeverCheckOut) {
    const ByteVec header = {0xFF, 0xF8, 0xC9, 0x18, 0x00};
    ByteVec frame = header;
    frame.resize(16, 0);
    frame[header.size()] = crc8(0, header.data(), header.size());
    ByteVec file = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    file.resize(file.size() + 34, 0);  // STREAMINFO without a largest frame size
    for (int i = 0; i < (2 << 20) / 16; ++i) file.insert(file.end(), frame.begin(), frame.end());
    test::TempDir dir;
    const Texts texts = walk(dir, file);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind("Frame CRC mismatch", 0), 0u) << texts[0];
    // Where it stopped is said, not left silent.
    EXPECT_EQ(texts.back().rfind("Frame walk stopped at its read budget: ", 0), 0u) << texts.back();
}

// Metadata followed by bytes without a single frame header: silent only when STREAMINFO
// promises no samples and nothing but tags follows.
TEST(FlacFrameWalkBounds, NoFrameAfterTheMetadata) {
    auto file = [](uint64_t totalSamples, const ByteVec& audio) {
        ByteVec f = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
        f.resize(f.size() + 34, 0);
        f[8 + 13] = uint8_t(totalSamples >> 32 & 0x0F);
        for (int i = 0; i < 4; ++i) f[8 + 14 + i] = uint8_t(totalSamples >> (24 - 8 * i));
        f.insert(f.end(), audio.begin(), audio.end());
        return f;
    };
    ByteVec noise(8192);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + (i >> 5));
    test::TempDir dir;
    const Texts promised = {"No frames follow the metadata, STREAMINFO says 441000 samples"};
    EXPECT_EQ(walk(dir, file(441000, ByteVec(8192, 0))), promised);
    EXPECT_EQ(walk(dir, file(441000, noise)), promised);
    EXPECT_EQ(walk(dir, file(441000, {})), promised);
    EXPECT_EQ(walk(dir, file(0, ByteVec(8192, 0))),
              Texts{"No frames follow the metadata: 8192 bytes are no audio"});
    ByteVec v1(128, ' ');
    std::copy_n("TAG", 3, v1.begin());
    EXPECT_EQ(walk(dir, file(0, v1)), Texts{});
    EXPECT_EQ(walk(dir, file(0, {})), Texts{});
}

}  // namespace
}  // namespace vellicor
