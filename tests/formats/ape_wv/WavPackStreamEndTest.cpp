// The check of a WavPack stream's end (CheckAudioEnds): stereo streams of single-block
// frames, whole and cut at every kind of place, shorter and longer than the window it
// reads, with and without an APE tag after them.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/FileCase.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

constexpr uint32_t kSamples = 1000;
constexpr uint32_t kBlockSize = 24 + 600;  // 632 bytes a block

struct Stream {
    ByteVec bytes;
    std::vector<uint64_t> blockAt;
};

Stream stream(uint64_t blocks, bool totalKnown = true) {
    Stream s;
    for (uint64_t k = 0; k < blocks; ++k) {
        WvBlockLayout b;
        b.blockSize = kBlockSize;
        b.blockIndex = k * kSamples;
        b.samples = kSamples;
        b.totalSamples = k == 0 ? (totalKnown ? blocks * kSamples : 0xFFFFFFFF) : 0;
        s.blockAt.push_back(s.bytes.size());
        s.bytes = s.bytes + wvBlock(b);
    }
    return s;
}

std::string audio(uint64_t offset, const std::string& text) {
    return finding("Audio", offset, text);
}

Findings audioFindingsOf(const ByteVec& bytes) {
    return audioFindings(bytes, Settings{}, "t.wv");
}

TEST(WavPackStreamEnd, WholeAndCutStreams) {
    const ByteVec tag = apeTag({apeItem("Title", "x")});
    // 10 blocks fit the window; 200 (some 123 KiB) do not.
    for (const uint64_t blocks : {10, 200}) {
        const Stream s = stream(blocks);
        const uint64_t last = s.blockAt.back(), fifth = s.blockAt[blocks - 5];
        const std::string heldText = "The blocks hold " + std::to_string((blocks - 5) * kSamples) +
                                     " samples, the first block says " +
                                     std::to_string(blocks * kSamples);
        const FileCase cases[] = {
            {"whole", s.bytes, {}},
            {"whole, APE tag", s.bytes + tag, {}},
            {"whole, ID3v1 tag", s.bytes + id3v1Tag(), {}},
            {"cut at the end of a block",
             cutTo(s.bytes, fifth),
             {audio(s.blockAt[blocks - 6], heldText)}},
            {"cut at the end of a block, APE tag",
             cutTo(s.bytes, fifth) + tag,
             {audio(s.blockAt[blocks - 6], heldText)}},
            {"cut inside the last block",
             cutTo(s.bytes, last + 100),
             {audio(last, "Last block truncated: 532 bytes missing")}},
            {"cut inside a block header",
             cutTo(s.bytes, fifth + 20),
             {audio(fifth, "20 bytes after the last block are no known tag")}},
            {"bytes after the last block",
             s.bytes + ByteVec(50, 0),
             {audio(s.bytes.size(), "50 bytes after the last block are no known tag")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(blocks) + " blocks");
            EXPECT_EQ(audioFindingsOf(c.file), c.expected);
        }
    }
    // Without a stated total a cut between blocks cannot be seen; one inside a block can.
    const Stream unknown = stream(10, false);
    EXPECT_EQ(audioFindingsOf(cutTo(unknown.bytes, unknown.blockAt[5] + 40)),
              Findings{audio(unknown.blockAt[5], "Last block truncated: 592 bytes missing")});
}

}  // namespace
}  // namespace vellicor::test
