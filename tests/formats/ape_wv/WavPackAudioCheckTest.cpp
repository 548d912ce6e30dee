// The deep check of WavPack files (CheckAudio): every mode of the encoder passes; damage
// shows at the block it hits, a flipped bit through the block checksum and the decoded
// samples' CRC.
#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include "base/ByteOrder.h"
#include "formats/ape_wv/ApeBuilders.h"
#include "formats/ape_wv/WvBlockChecksum.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// Follows the chain from offset 0: the size at +4 leaves out a block's first 8 bytes, so a block
// at 0 with size 64 puts the next at 72. The walk ends silently at the first place without 32
// bytes or the marker, so call it on the undamaged file.
std::vector<size_t> blockOffsets(const ByteVec& b) {
    std::vector<size_t> out;
    for (size_t p = 0;
         p + 32 <= b.size() && std::equal(b.begin() + long(p), b.begin() + long(p) + 4, "wvpk");
         p += 8 + size_t(le32(&b[p + 4])))
        out.push_back(p);
    return out;
}

class WavPackAudioCheck : public ::testing::Test {
  protected:
    // A skip or failure here keeps the test body from running, so the tests can rely on the WAV
    // file. -R makes the noise repeatable.
    void SetUp() override {
        if (!haveTool("wavpack") || !haveTool("sox")) GTEST_SKIP() << "wavpack or sox missing";
        wav = dir.path() + "/n.wav";
        ASSERT_TRUE(runQuietly("sox -R -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                               " synth 3 pinknoise vol 0.3"));
    }
    // Each call overwrites out.wv but returns its bytes, so earlier results stay usable. EXPECT is
    // needed because a gtest ASSERT cannot return from a function with a value.
    ByteVec encode(const std::string& options, const std::string& input = "") {
        const std::string out = dir.path() + "/out.wv";
        EXPECT_TRUE(runQuietly("wavpack -q -y " + options + " " +
                               shellQuote(input.empty() ? wav : input) + " -o " + shellQuote(out)));
        const std::string s = readFile(out);
        return ByteVec(s.begin(), s.end());
    }
    TempDir dir;
    std::string wav;
};

TEST_F(WavPackAudioCheck, EveryModePasses) {
    const std::string six = dir.path() + "/six.wav";
    ASSERT_TRUE(
        runQuietly("sox " + shellQuote(wav) + " " + shellQuote(six) + " remix 1 2 1 2 1 2"));
    // "-b256 -c" also writes a correction file, but only the .wv bytes reach the check.
    for (const char* options : {"", "-f", "-h", "-hh -x3", "-b256", "-b256 -c", "-j0", "-i"})
        EXPECT_EQ(audioFindings(encode(options), "t.wv"), Findings{}) << options;
    EXPECT_EQ(audioFindings(encode("", six), "t.wv"), Findings{}) << "six channels";
    if (haveTool("ffmpeg")) {
        const std::string out = dir.path() + "/ff.wv";
        ASSERT_TRUE(runQuietly("ffmpeg -nostdin -loglevel error -y -i " + shellQuote(wav) + " " +
                               shellQuote(out)));
        Tag tag(out, withAudioCheck());
        EXPECT_EQ(findingsOf(tag), Findings{});
    }
}

TEST_F(WavPackAudioCheck, Damage) {
    const ByteVec clean = encode("");
    const auto blocks = blockOffsets(clean);
    ASSERT_GE(blocks.size(), 5u);
    const std::string total = std::to_string(44100 * 3);
    auto at = [](size_t offset, const std::string& text) { return finding("Audio", offset, text); };
    ByteVec flipped = clean;
    flipped[(blocks[2] + blocks[3]) / 2] ^= 0x08;
    EXPECT_EQ(audioFindings(flipped, "t.wv"),
              (Findings{at(blocks[2], "Block checksum fails"),
                        at(blocks[2], "Decoded samples fail the block CRC")}));

    const ByteVec cut(clean.begin(), clean.begin() + long(blocks[3] + 100));
    const Findings cutFindings = audioFindings(cut, "t.wv");
    ASSERT_EQ(cutFindings.size(), 2u);
    EXPECT_EQ(cutFindings[0].rfind(at(blocks[3], "Last block truncated: "), 0), 0u);

    ByteVec appended = clean;
    appended.insert(appended.end(), 40, 'x');
    EXPECT_EQ(audioFindings(appended, "t.wv"),
              Findings{at(clean.size(), "40 bytes after the last block are no known tag")});

    // Junk after the blocks leaves them unproved by decoding only when every block's
    // checksum holds.
    ByteVec both = flipped;
    both.insert(both.end(), 40, 'x');
    EXPECT_EQ(audioFindings(both, "t.wv"),
              (Findings{at(blocks[2], "Block checksum fails"),
                        at(blocks[2], "Decoded samples fail the block CRC"),
                        at(clean.size(), "40 bytes after the last block are no known tag")}));

    ByteVec zeroed = clean;  // the header of block 2 and part of its data
    std::fill_n(zeroed.begin() + long(blocks[2]), 64, 0);
    const Findings z = audioFindings(zeroed, "t.wv");
    ASSERT_FALSE(z.empty());
    EXPECT_EQ(z[0], at(blocks[2], "Lost block sync: " + std::to_string(blocks[3] - blocks[2]) +
                                      " bytes skipped"));
}

// The block check gives the WavPack library's verdict: on every block of each mode of the
// encoder, and with one bit flipped anywhere in them (the sub-block sizes, the checksum
// and the words it covers).
TEST_F(WavPackAudioCheck, BlockCheckAgreesWithTheLibrary) {
    size_t checked = 0;
    for (const char* options : {"", "-hh -x3", "-b256", "-b256 -c", "-i"}) {
        const ByteVec file = encode(options);
        for (size_t offset : blockOffsets(file)) {
            const ByteVec block(file.begin() + long(offset),
                                file.begin() + long(offset + 8 + le32(&file[offset + 4])));
            for (size_t bit = 0; bit <= 8 * block.size(); bit += 8 * block.size() / 97 + 1) {
                ByteVec changed = block;
                if (bit < 8 * block.size() && bit >= 64) changed[bit / 8] ^= uint8_t(1 << bit % 8);
                ByteVec forLibrary = changed;  // the library may change it while it reads
                EXPECT_EQ(wavPackBlockHolds(changed),
                          WavpackVerifySingleBlock(forLibrary.data(), 1) != 0)
                    << options << " block at " << offset << " bit " << bit;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

// The checksum taken many words at a time equals the checksum taken word by word, for
// lengths around the chunks it is taken in.
TEST(WavPackChecksum, EqualsTheWordByWordSum) {
    ByteVec bytes(2 * 2100);
    uint32_t seed = 1;
    for (auto& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    for (uint64_t words : {0, 1, 7, 15, 16, 17, 511, 512, 513, 1024, 1500, 2100}) {
        uint32_t sum = 0xFFFFFFFF;
        for (uint64_t i = 0; i < words; ++i) sum = sum * 3 + le16(&bytes[2 * i]);
        EXPECT_EQ(wavPackChecksum(bytes.data(), words), sum) << words;
    }
}

// Blocks without a checksum (the FFmpeg encoder writes none) are proved by decoding them:
// damage inside their samples still shows, through the samples' CRC alone.
TEST_F(WavPackAudioCheck, BlocksWithoutChecksumAreDecoded) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string out = dir.path() + "/ff.wv";
    ASSERT_TRUE(runQuietly("ffmpeg -nostdin -loglevel error -y -i " + shellQuote(wav) + " " +
                           shellQuote(out)));
    const std::string s = readFile(out);
    ByteVec bytes(s.begin(), s.end());
    const auto blocks = blockOffsets(bytes);
    ASSERT_GE(blocks.size(), 3u);
    ASSERT_EQ(le32(&bytes[blocks[1] + 24]) & 0x10000000, 0u) << "the block carries a checksum";
    EXPECT_EQ(audioFindings(bytes, "t.wv"), Findings{});
    bytes[(blocks[1] + blocks[2]) / 2] ^= 0x08;
    const Findings found = audioFindings(bytes, "t.wv");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(": Decoded samples fail the block CRC"), std::string::npos) << found[0];
}

}  // namespace
}  // namespace vellicor::test
