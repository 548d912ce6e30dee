// The WavPack analyser: the first block, the walk over the first frame's blocks, the
// search for the final block at the end of the audio data and the APE tag.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/FileCase.h"
#include "support/SparseFile.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// The analyser's own findings: the blocks here are headers over filler, whose ends the
// stream-end check (WavPackStreamEndTest) would report as well.
Findings scanWv(const ByteVec& bytes) {
    Settings settings;
    settings.CheckAudioEnds = false;
    return scanFindings(bytes, settings, "t.wv");
}

constexpr uint64_t kUnknown = 0xFFFFFFFF;
constexpr uint32_t kRate44k = 9u << 23;
constexpr uint32_t kRateUnknown = 15u << 23;

// A block of a frame with more channels: not the final one.
WvBlockLayout firstOfFrame(uint32_t blockSize = 64) {
    WvBlockLayout b;
    b.blockSize = blockSize;
    b.flags = kWvInitial | kRate44k;
    return b;
}

WvBlockLayout lastOfFrame() {
    WvBlockLayout b;
    b.flags = kWvFinal | kRate44k;
    return b;
}

WvBlockLayout withTotal(WvBlockLayout b, uint64_t total, uint64_t index = 0) {
    b.totalSamples = total;
    b.blockIndex = index;
    return b;
}

const uint64_t kBlock = wvBlock({}).size();  // 72 bytes
const std::string kNoInfo = "Cannot locate audio information";
const std::string kDamaged = "The audio stream appears to be damaged";
const ByteVec kEmptyKeyItem = apeItem("", "x");

class BlockWalkTable : public testing::TestWithParam<FileCase> {};

TEST_P(BlockWalkTable, Findings) {
    EXPECT_EQ(scanWv(GetParam().file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WVTag, BlockWalkTable,
    testing::Values(
        FileCase{"OneBlock", cleanWv(), {}},
        FileCase{"Frame", wvBlock(firstOfFrame()) + wvBlock(lastOfFrame()), {}},
        FileCase{"FrameOfThree",
                 wvBlock(firstOfFrame()) + wvBlock(firstOfFrame()) + wvBlock(lastOfFrame()),
                 {}},
        // The total is unknown, or the first block is not the stream's first: the final
        // block at the end gives the count.
        FileCase{"UnknownTotal",
                 wvBlock(withTotal({}, kUnknown)) + wvBlock(withTotal({}, kUnknown, 1000)),
                 {}},
        FileCase{"LaterFirstBlock", wvBlock(withTotal({}, 1000, 5)), {}},
        FileCase{"NoCountAtEnd",
                 wvBlock(withTotal({}, kUnknown)) + wvBlock(withTotal({}, 0, 0)),
                 {finding("File", 0, kNoInfo)}},
        FileCase{"LastBlockNotFinal",
                 wvBlock(withTotal({}, kUnknown)) + wvBlock(withTotal(firstOfFrame(), 0, 1000)),
                 {finding("File", 0, kNoInfo)}},
        // A "wvpk" in the data after the last block is taken for it.
        FileCase{"MarkerInTrailingData",
                 wvBlock(withTotal({}, kUnknown)) + bytesOf("xxwvpk") + ByteVec(40, 0),
                 {finding("File", 0, kNoInfo)}},
        // A header across the boundary of two search windows is found in the second.
        // (Should the search miss it, the earlier final block without a count is found.)
        FileCase{"FinalBlockAcrossWindows",
                 wvBlock(withTotal(firstOfFrame(), kUnknown)) + wvBlock(withTotal({}, 0)) +
                     ByteVec(20000, 0) + wvBlock(withTotal({}, kUnknown, 1000)) +
                     ByteVec(10240 - 16 - 40, 0),
                 {}},
        // The same across the second and third windows (which start 10208 and 20416
        // bytes before the end of the first).
        FileCase{"FinalBlockAcrossLaterWindows",
                 wvBlock(withTotal(firstOfFrame(), kUnknown)) + wvBlock(withTotal({}, 0)) +
                     ByteVec(40000, 0) + wvBlock(withTotal({}, kUnknown, 1000)) +
                     ByteVec(20448 + 16 - 32 - 40, 0),
                 {}},
        FileCase{"FinalBlockFarFromEnd",
                 wvBlock(withTotal({}, kUnknown)) + wvBlock(withTotal({}, kUnknown, 1000)) +
                     ByteVec(50000, 0),
                 {}},
        // Versions and sample rates.
        FileCase{"FirstVersion",
                 wvBlock([] {
                     WvBlockLayout b;
                     b.version = 0x402;
                     return b;
                 }()),
                 {}},
        // A refused first block still gets the search, which finds it at the end.
        FileCase{"OldVersion",
                 wvBlock([] {
                     WvBlockLayout b;
                     b.version = 0x401;
                     return b;
                 }()),
                 {finding("File", 0, "Invalid codec version")}},
        FileCase{"VersionOfLaterBlock",
                 wvBlock(firstOfFrame()) + wvBlock([] {
                     WvBlockLayout b = lastOfFrame();
                     b.version = 0x411;
                     return b;
                 }()),
                 {finding("File", kBlock, "Invalid codec version")}},
        FileCase{"UnknownRate",
                 wvBlock([] {
                     WvBlockLayout b;
                     b.flags = kWvFinal | kRateUnknown;
                     return b;
                 }()),
                 {finding("File", 0, "The sample rate is unknown")}},
        // A block without flags keeps the previous block's, final bit included.
        FileCase{"FlagsCarriedOver",
                 wvBlock([] {
                     WvBlockLayout b;
                     b.flags = kWvInitial | kRateUnknown;
                     return b;
                 }()) +
                     wvBlock([] {
                         WvBlockLayout b;
                         b.flags = 0;
                         return b;
                     }()) +
                     wvBlock(lastOfFrame()),
                 {finding("File", 0, "The sample rate is unknown"),
                  finding("File", kBlock, "The sample rate is unknown")}},
        // Chaining.
        FileCase{"NextBlockPastEnd",
                 wvBlock(firstOfFrame()) + ByteVec(31, 0),
                 {finding("File", kBlock, kDamaged)}},
        FileCase{"HugeBlockSize",
                 wvBlock([] {
                     WvBlockLayout b = firstOfFrame(UINT32_MAX);
                     b.dataSize = 40;
                     return b;
                 }()),
                 {finding("File", uint64_t(UINT32_MAX) + 8, kDamaged)}},
        // A bad later block ends the walk without the search at the end.
        FileCase{"NextBlockNotABlock",
                 wvBlock(withTotal(firstOfFrame(), kUnknown)) + ByteVec(40, 'x'),
                 {finding("File", kBlock, "Missing 'wvpk' header")}},
        // The file must start with a block.
        FileCase{"LeadingID3v2",
                 tag({3, 0, 0, textFrame(3, "TIT2", "Song")}) + cleanWv() + apeTag({kEmptyKeyItem}),
                 {finding("File", 0, "Missing 'wvpk' header")}},
        FileCase{
            "TooSmall", ByteVec(41, 0), {finding("File", 0, "Invalid file size for APE file")}},
        FileCase{"TooSmallBlock",
                 cutTo(cleanWv(), 41),
                 {finding("File", 0, "Invalid file size for APE file")}}),
    caseName);

TEST(WVTag, APETag) {
    const ByteVec ape = apeTag({kEmptyKeyItem});
    const std::string empty = "Tag Item key is empty";
    EXPECT_EQ(scanWv(cleanWv() + ape), Findings{finding("File", kBlock + 32, empty)});
    // No ID3v1 test: an APE tag before one is not found.
    EXPECT_EQ(scanWv(cleanWv() + ape + id3v1Tag()), Findings{});

    // The audio data ends at the APE tag, or at its header when it has one: here the
    // second block's header is one byte short of fitting.
    const ByteVec audio = cutTo(wvBlock(firstOfFrame()) + wvBlock(lastOfFrame()), kBlock + 31);
    EXPECT_EQ(scanWv(audio + apeTag({kEmptyKeyItem, 0, 2000, false})),
              Findings{finding("File", kBlock, kDamaged)});
    EXPECT_EQ(scanWv(audio + apeTag({kEmptyKeyItem, 0, 2000, true})),
              Findings{finding("File", kBlock, kDamaged)});
    // The header flag without a header before the items: those bytes are audio data.
    ByteVec notAHeader = apeTag({kEmptyKeyItem, 0, 2000, true});
    notAHeader[7] = 'Y';
    EXPECT_EQ(scanWv(audio + notAHeader), Findings{});

    // Audio data shorter than a header before the tag: nothing to search.
    ByteVec small = wvBlock(withTotal({}, 1000, 5));
    small.resize(32);
    EXPECT_EQ(scanWv(small + apeTag({{}, 0, 2000, false, 48})),
              Findings{finding("File", 0, kNoInfo)});
}

TEST(WVTag, DamagedFooterKeepsTheAudioEnd) {
    // A tag size beyond the file is refused before it moves the end of the audio data,
    // so the search at the end still finds the final block.
    const ByteVec file = wvBlock(withTotal({}, kUnknown)) + wvBlock(withTotal({}, kUnknown, 9));
    for (int64_t size : {int64_t(0), int64_t(UINT32_MAX)}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(scanWv(file + apeTag({kEmptyKeyItem, 1, 2000, true, size})),
                  Findings{finding("File", 0, "Read error")});
    }
}

}  // namespace
}  // namespace vellicor::test

namespace vellicor::test {
namespace {

// A 2 GiB stream (a hole in a sparse file) of a six-channel frame whose second block
// lies near the end, before an APE tag: only around the block headers, the last search
// window and the tag is anything read.
TEST(WVTag, TwoGigabyteStreamIsNotRead) {
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io";
    TempDir dir;
    const std::string path = dir.path() + "/big.wv";
    const uint64_t second = uint64_t(2) << 30;
    WvBlockLayout first = withTotal(firstOfFrame(uint32_t(second - 8)), kUnknown);
    first.dataSize = 0;
    const ByteVec last = wvBlock(withTotal(lastOfFrame(), kUnknown, 0));
    const ByteVec ape = apeTag({kEmptyKeyItem});
    const uint64_t tagAt = second + last.size();
    if (!writeSparseFile(path, tagAt + ape.size(),
                         {{0, wvBlock(first)}, {second, last}, {tagAt, ape}}))
        GTEST_SKIP() << "no sparse files here";

    const uint64_t before = bytesReadSoFar();
    Tag tag(path, Settings{});
    const uint64_t read = bytesReadSoFar() - before;
    EXPECT_EQ(findingsOf(tag), Findings{finding("File", tagAt + 32, "Tag Item key is empty")});
    // A few 64 KiB read-ahead windows at most, nothing like the 2 GiB between them.
    EXPECT_LT(read, 256u * 1024) << "bytes read: " << read;
}

}  // namespace
}  // namespace vellicor::test
