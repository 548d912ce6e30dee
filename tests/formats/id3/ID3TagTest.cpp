// The MP3 analyser: ID3v1 and APE footers, leading, footer-located and multiple tags, the
// audio region and the search for the first MPEG audio frame.
#include <gtest/gtest.h>

#include "formats/id3/ID3Builders.h"
#include "formats/id3/ID3Tag.h"

namespace vellicor::test {
namespace {

std::string garbage(uint64_t count, uint64_t at) {
    return finding("Container", at,
                   std::to_string(count) +
                       " bytes of garbage data before the actual start of the audio stream");
}

ByteVec id3v1() {
    ByteVec t = bytesOf("TAG");
    t.resize(128, 0);
    return t;
}

// An APEv2 footer (and header when `withHeader`) around `items` bytes of items (the bytes
// `content` when given).
ByteVec apeTag(uint32_t items, bool withHeader, uint32_t sizeField = 0, ByteVec content = {}) {
    auto le = [](uint32_t v) {
        return ByteVec{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const uint32_t size = sizeField ? sizeField : items + 32;
    auto block = [&](uint32_t flags) {
        return bytesOf("APETAGEX") + le(2000) + le(size) + le(1) + le(flags) + ByteVec(8, 0);
    };
    ByteVec out;
    if (withHeader) out = block(0xA0000000u);
    out = out + (content.empty() ? ByteVec(items, 'i') : content);
    return out + block(withHeader ? 0x80000000u : 0);
}

Settings logTags() {
    Settings s;
    s.LogID3v1 = true;
    return s;
}

const ByteVec kTitleTag = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});  // 25 bytes

TEST(ID3Tag, SmallFiles) {
    EXPECT_EQ(scanFindings(ByteVec(10, 0xFF)), Findings{"Fatal@0: Invalid file size"});
    // Too small for an APE footer: no read error, and the search finds nothing.
    EXPECT_EQ(scanFindings(ByteVec(20, 'x')), Findings{"Container@0: No audio data located"});
    // A tag alone in a file too small for an APE footer is still read.
    EXPECT_EQ(scanFindings(tag({3, 0, 0, ByteVec{0}})),
              Findings{"Container@11: No audio data located"});
}

TEST(ID3Tag, ID3v1AndAPEFooters) {
    const ByteVec audio = mpegFrames(3);
    const ByteVec withV1 = kTitleTag + audio + id3v1();
    const uint64_t v1 = withV1.size() - 128;
    EXPECT_EQ(scanFindings(withV1, logTags()),
              Findings{finding("Container", v1, "ID3 v1.0 tag present")});
    EXPECT_EQ(scanFindings(withV1), Findings{});

    const ByteVec withAPE = kTitleTag + audio + apeTag(40, true) + id3v1();
    EXPECT_EQ(scanFindings(withAPE, logTags()),
              (Findings{finding("Container", withAPE.size() - 128, "ID3 v1.0 tag present"),
                        finding("Container", withAPE.size() - 128, "APE tag present")}));
    const ByteVec apeOnly = kTitleTag + audio + apeTag(40, false);
    EXPECT_EQ(scanFindings(apeOnly, logTags()),
              Findings{finding("Container", apeOnly.size() - 128, "APE tag present")});
    // A 131-byte tag with a header puts the "TAG" of its "APETAGEX" where an ID3v1 tag
    // would begin: it is the APE tag alone.
    const ByteVec apeOf131 = kTitleTag + audio + apeTag(67, true);
    EXPECT_EQ(scanFindings(apeOf131, logTags()),
              Findings{finding("Container", apeOf131.size() - 128, "APE tag present")});

    // A size field below 64 is no usable APE tag: no APE finding, and the ID3v2 tag is
    // still read, so its frames are checked and its bytes are not taken for garbage. Its
    // bytes end the audio stream wrongly.
    const auto junkAfter = [](const ByteVec& file, uint64_t n) {
        return finding("Audio", file.size() - n,
                       std::to_string(n) + " bytes after the last frame are no known tag");
    };
    const ByteVec smallAPE = kTitleTag + audio + apeTag(8, false, 40);
    EXPECT_EQ(scanFindings(smallAPE, logTags()), Findings{junkAfter(smallAPE, 40)});
    const ByteVec twoTitles =
        tag({3, 0, 0, textFrame(3, "TIT2", "Song") + textFrame(3, "TIT2", "Song")});
    const ByteVec twoTitlesAPE = twoTitles + audio + apeTag(8, false, 40);
    EXPECT_EQ(scanFindings(twoTitlesAPE),
              (Findings{"Tag@10: 'TIT2' (Title) found 2 times", junkAfter(twoTitlesAPE, 40)}));
    // So is a footer whose size reaches back past the start of the file: the audio is
    // still searched, and garbage before it reported.
    const ByteVec zeros(417, 0);
    const ByteVec farAPE = kTitleTag + audio + apeTag(8, false, 1u << 20);
    EXPECT_EQ(scanFindings(farAPE, logTags()), Findings{junkAfter(farAPE, 40)});
    const ByteVec farAPEAfterZeros = kTitleTag + zeros + audio + apeTag(8, false, 1u << 20);
    EXPECT_EQ(scanFindings(farAPEAfterZeros),
              (Findings{garbage(417, 25 + 417), junkAfter(farAPEAfterZeros, 40)}));
}

// The APE items are not searched for audio (the region ends the items' size before the
// end of the file, the footer's 32 bytes being left in).
TEST(ID3Tag, APETagShortensAudio) {
    const ByteVec items = ByteVec(40, 'j') + mpegFrames(2);
    const ByteVec file = ByteVec(100, 0) + apeTag(uint32_t(items.size()), false, 0, items);
    EXPECT_EQ(scanFindings(file), Findings{"Container@0: No audio data located"});
}

TEST(ID3Tag, GarbageAndXing) {
    const ByteVec zeros(417, 0);
    EXPECT_EQ(scanFindings(kTitleTag + zeros + mpegFrames(3)), Findings{garbage(417, 25 + 417)});
    EXPECT_EQ(scanFindings(kTitleTag + zeros + xingFrame(100) + mpegFrames(3)), Findings{});
    EXPECT_EQ(scanFindings(kTitleTag + zeros + xingFrame(100, "Info") + mpegFrames(3)), Findings{});
    // Too few frames for one second: not a usable header, so the garbage is reported.
    EXPECT_EQ(scanFindings(kTitleTag + zeros + xingFrame(10) + mpegFrames(3)),
              Findings{garbage(417, 25 + 417)});
    // A Xing frame at the start of the audio: no search, so later garbage goes unseen.
    EXPECT_EQ(scanFindings(kTitleTag + xingFrame(100) + zeros), Findings{});
}

TEST(ID3Tag, GarbageBetweenFramesIsNotReported) {
    EXPECT_EQ(scanFindings(mpegFrames(2) + ByteVec(300, 7) + mpegFrames(2)), Findings{});
}

TEST(ID3Tag, NoAudio) {
    EXPECT_EQ(scanFindings(bytesOf(std::string(500, 'a'))),
              Findings{"Container@0: No audio data located"});
    EXPECT_EQ(scanFindings(kTitleTag + bytesOf(std::string(500, 'a'))),
              Findings{"Container@25: No audio data located"});
    // Free-format frames (bit-rate index 0) are not audio.
    ByteVec free;
    for (int i = 0; i < 4; ++i) free = free + mpegHeader(3, 3, 0, 0) + ByteVec(200, 0);
    EXPECT_EQ(scanFindings(free), Findings{"Container@0: No audio data located"});
}

TEST(ID3Tag, HeaderTests) {
    struct Case {
        ByteVec header;
        bool valid;
        uint64_t length;
    } cases[] = {
        {mpegHeader(3, 3, 9, 0), true, 417},     // MPEG-1 Layer III 128k 44.1k
        {mpegHeader(3, 3, 9, 0, 1), true, 418},  // padded
        {mpegHeader(3, 2, 12, 1), true, 768},    // Layer II 256k 48k
        {mpegHeader(3, 1, 1, 0), true, 32},      // Layer I 32k 44.1k: (12000*32/44100)*4
        {mpegHeader(2, 3, 8, 0), true, 208},     // MPEG-2 Layer III 64k 22.05k
        {mpegHeader(0, 3, 8, 2), true, 576},     // MPEG-2.5 Layer III 64k 8k
        {mpegHeader(2, 1, 2, 0), true, (12000 * 48 / 22050) * 4},
        {mpegHeader(1, 3, 9, 0), false, 0},           // reserved version
        {mpegHeader(3, 3, 15, 0), false, 0},          // bad bit rate
        {mpegHeader(3, 3, 9, 3), false, 0},           // reserved sampling rate
        {mpegHeader(3, 3, 9, 0, 0, 0, 2), false, 0},  // reserved emphasis
        {ByteVec{0xFF, 0xF9, 0x90, 0}, false, 0},     // layer bits 00
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ID3Tag::isValidHeader(c.header.data()), c.valid);
        if (c.valid) {
            EXPECT_EQ(ID3Tag::frameLength(c.header.data()), c.length);
        }
    }
}

TEST(ID3Tag, MultipleTags) {
    const ByteVec lead = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    const ByteVec audio = mpegFrames(3);
    const ByteVec trailer = tag({4, 0, 0, textFrame(4, "TPE1", "Band"), false, true});
    const ByteVec file = lead + audio + trailer;
    // The audio search starts at 0, so the leading tag counts as garbage.
    EXPECT_EQ(scanFindings(file),
              (Findings{finding("Container", file.size() - 128, "Has multiple ID3v2.x tags"),
                        garbage(lead.size(), lead.size())}));

    // With an ID3v1 tag after the footer tag.
    const ByteVec withV1 = audio + trailer + id3v1();
    EXPECT_EQ(scanFindings(withV1),
              Findings{finding("Container", audio.size(), "The ID3 tag is a footer tag")});
}

TEST(ID3Tag, OverlappingTags) {
    // A 2.4 tag with a footer that also starts the file: its header lies inside itself.
    ByteVec lead = tag({4, 0, 0, textFrame(4, "TIT2", "Song") + mpegFrames(1), false, true});
    EXPECT_EQ(scanFindings(lead), Findings{"Fatal@0: Overlapping multiple tags"});
}

TEST(ID3Tag, FooterTagErrors) {
    const ByteVec audio = mpegFrames(3);
    ByteVec trailer = tag({4, 0, 0, textFrame(4, "TIT2", "Song"), false, true});
    ByteVec v3 = trailer;
    v3[v3.size() - 7] = 3;  // the footer's version
    const uint64_t footer = audio.size() + trailer.size() - 10;
    EXPECT_EQ(scanFindings(audio + v3),
              Findings{finding("Framing", footer, "Invalid ID3 version 2.3 footer tag")});
    ByteVec noFlag = trailer;
    noFlag[noFlag.size() - 5] = 0;
    EXPECT_EQ(
        scanFindings(audio + noFlag),
        Findings{finding("Framing", footer, "Required ID3 footer flag not set in version 2.4")});
    ByteVec tooLarge = trailer;
    tooLarge[tooLarge.size() - 3] = 0x7f;  // size far beyond the footer's offset
    EXPECT_EQ(
        scanFindings(ByteVec(20, 0) + tooLarge),
        (Findings{finding("Framing", 20 + trailer.size() - 10, "Invalid size for ID3 footer tag"),
                  "Container@0: No audio data located"}));
    // Past the footer check the findings carry the header's offset.
    const ByteVec badExtended =
        tag({4, 0, 0x40, synchsafe(2) + textFrame(4, "TIT2", "Song"), false, true});
    EXPECT_EQ(scanFindings(audio + badExtended),
              Findings{finding("Framing", audio.size(), "Invalid extended header size")});
}

// The search reads the audio in windows: garbage and frames across window boundaries give
// the findings of a whole read.
TEST(ID3Tag, SearchAcrossWindows) {
    const uint64_t w = ID3Tag::kSearchWindow;
    for (uint64_t gap : {w - 20, w - 3, w, w + 1}) {
        const ByteVec file = ByteVec(gap, 0) + mpegFrames(3);
        EXPECT_EQ(scanFindings(file), Findings{garbage(gap, gap)}) << gap;
    }
    // Frames walked across a boundary, then garbage, then frames: nothing to report.
    const ByteVec walked = mpegFrames(int(w / 417 + 3)) + ByteVec(1000, 1) + mpegFrames(2);
    EXPECT_EQ(scanFindings(walked), Findings{});
    // Runs of 0xFF (no header position among them) are skipped many bytes at a time: the
    // first frame is still found exactly, whatever the run's length and alignment.
    for (uint64_t run : {uint64_t(1), uint64_t(15), uint64_t(16), uint64_t(17), uint64_t(35),
                         w - 20, w - 3, w + 1}) {
        EXPECT_EQ(scanFindings(ByteVec(run, 0xFF) + mpegFrames(3)), Findings{garbage(run, run)})
            << run;
        // The last two bytes of the run begin a header with the bit-rate byte after it.
        if (run >= 2) {
            EXPECT_EQ(scanFindings(ByteVec(run, 0xFF) + ByteVec{0x55, 0x55} + ByteVec(500, 0)),
                      Findings{garbage(run - 2, run - 2)})
                << run;
        }
        EXPECT_EQ(scanFindings(ByteVec(run, 0xFF) + ByteVec(3, 0) + mpegFrames(3)),
                  Findings{garbage(run + 3, run + 3)})
            << run;
    }
    // No frame at all in more than one window.
    EXPECT_EQ(scanFindings(ByteVec(w + 5000, 'z')), Findings{"Container@0: No audio data located"});
}

}  // namespace
}  // namespace vellicor::test
