// The tag header, footer and extended header checks, whole-tag unsynchronisation and the
// frame walk, seen through the findings of an MP3 file.
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/id3/ID3Builders.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// The default gives a 2.3 frame of 15 bytes: a 10-byte frame header, the encoding byte and "Song".
// Version 2.2 needs its own id because its frame ids have three letters, not four.
ByteVec title(int version = 3) {
    return textFrame(version, version == 2 ? "TT2" : "TIT2", "Song");
}

// The layout is filled by position: version, revision, flags, body, then optionally
// unsynchronisation, footer and a false size for the header. A case without the placeholder in
// `expected` also claims that the tag was accepted, since a refused tag's bytes would be reported
// as garbage.
struct HeaderCase {
    const char* name;
    TagLayout layout;
    Findings expected;  // "%GARBAGE%" stands for the garbage finding of a refused tag
};

std::string garbage(uint64_t n) {
    return finding(
        "Container", n,
        std::to_string(n) + " bytes of garbage data before the actual start of the audio stream");
}

// GoogleTest finds this by argument-dependent lookup and prints the case name when a case fails,
// instead of a dump of the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTable, Findings) {
    const HeaderCase& c = GetParam();
    const ByteVec tagBytes = tag(c.layout);
    Findings expected;
    // The placeholder can only be resolved here, because the length of the tag is known once the
    // builder has run.
    for (const auto& e : c.expected)
        expected.push_back(e == "%GARBAGE%" ? garbage(tagBytes.size()) : e);
    // Real frames must follow the tag; without them every case would also report that no audio was
    // located.
    EXPECT_EQ(scanFindings(tagBytes + mpegFrames(4)), expected);
}

const ByteVec kExtended6 = beBytes(6, 4) + ByteVec(6, 0);

INSTANTIATE_TEST_SUITE_P(
    ID3Header, HeaderTable,
    ::testing::Values(
        HeaderCase{"Plain23", {3, 0, 0, title() + ByteVec(20, 0)}, {}},
        HeaderCase{"Plain24", {4, 0, 0, title(4)}, {}},
        HeaderCase{"Plain22", {2, 0, 0, title(2)}, {}},
        HeaderCase{"Revision22Is", {2, 5, 0, title(2)}, {}},
        HeaderCase{"NonStandard221", {2, 1, 0, title(2)}, {"Tag@0: Non standard ID3 version 2.1"}},
        HeaderCase{"Revision23",
                   {3, 1, 0, title()},
                   {"Framing@0: Invalid ID3 version 2.3.1", "%GARBAGE%"}},
        HeaderCase{
            "Version5", {5, 0, 0, title()}, {"Framing@0: Invalid ID3 version 2.5.0", "%GARBAGE%"}},
        HeaderCase{"Compression22",
                   {2, 0, 0x40, title(2)},
                   {"Framing@0: Compression not supported in ID3 version 2.2", "%GARBAGE%"}},
        // Flag 0x10 is undefined before 2.4: reported, and it adds no footer to the tag.
        HeaderCase{
            "FooterBit23", {3, 0, 0x10, title()}, {"Framing@0: Invalid flag bits in ID3 header"}},
        HeaderCase{
            "FooterBit22", {2, 0, 0x10, title(2)}, {"Framing@0: Invalid flag bits in ID3 header"}},
        HeaderCase{"UndefinedBit24",
                   {4, 0, 0x01, title(4)},
                   {"Framing@0: Invalid flag bits in ID3 header"}},
        HeaderCase{"Experimental23",
                   {3, 0, 0x20, title()},
                   {"Tag@0: Experimental bit is set in the tag header"}},
        HeaderCase{"Experimental22IsUndefined",
                   {2, 0, 0x20, title(2)},
                   {"Framing@0: Invalid flag bits in ID3 header"}},
        HeaderCase{"Footer24", {4, 0, 0, title(4), false, true}, {}},
        HeaderCase{"SizeZero", {3, 0, 0, {}}, {"Framing@0: Invalid ID3 tag size of 0"}},
        HeaderCase{"OverflowsFile",
                   {3, 0, 0, title(), false, false, 1 << 20},
                   {"Framing@0: ID3 tag overflows the file", "%GARBAGE%"}},
        HeaderCase{"Extended23", {3, 0, 0x40, kExtended6 + title()}, {}},
        // A size field that is neither 6 nor 10 (here the bytes "TIT2"): reported, and the
        // frames are walked from byte 10 as if there were no extended header.
        HeaderCase{"Extended23BadSize",
                   {3, 0, 0x40, title()},
                   {"Framing@0: Invalid extended header size"}},
        HeaderCase{"Extended23TooLarge",
                   {3, 0, 0x40, beBytes(10, 4) + ByteVec(2, 0)},
                   {"Framing@0: Invalid extended header size", "%GARBAGE%"}},
        HeaderCase{"Extended24", {4, 0, 0x40, synchsafe(6) + ByteVec{1, 0} + title(4)}, {}},
        HeaderCase{"Extended24TooSmall",
                   {4, 0, 0x40, synchsafe(5) + ByteVec{1} + title(4)},
                   {"Framing@0: Invalid extended header size", "%GARBAGE%"}},
        HeaderCase{
            "Unsync23", {3, 0, 0, textFrame(3, "TIT2", "A\xFF\xE0 B") + ByteVec(4, 0), true}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Refusals without a finding: the file is read as having no tag at offset 0.
TEST(ID3Header, SilentRefusals) {
    ByteVec bit7 = tag({3, 0, 0, title()});
    // Byte 9 is the last of the four synchsafe size bytes, whose top bit must be clear.
    bit7[9] |= 0x80;
    ByteVec ffRevision = tag({3, 0, 0, title()});
    // Byte 4 is the revision, and 0xFF is a value the format never allows there.
    ffRevision[4] = 0xFF;
    ByteVec notID3 = tag({3, 0, 0, title()});
    notID3[0] = 'X';
    // Each change keeps the tag's length, so all three files must report the same 25 bytes of
    // garbage ahead of the first frame.
    for (const ByteVec& t : {bit7, ffRevision, notID3})
        EXPECT_EQ(scanFindings(t + mpegFrames(3)), Findings{garbage(t.size())});
}

// The 0x10 bit of a 2.3 tag must not move the audio 10 bytes on: a Xing frame right after
// the tag is still found at the start of the audio.
TEST(ID3Header, FooterBitOf23KeepsAudioInPlace) {
    const ByteVec t = tag({3, 0, 0x10, title()});
    // If ten bytes were added for a footer, the audio would start inside the Xing frame. The
    // search would then run on to a later frame and add a garbage finding, so the single expected
    // finding proves the position.
    EXPECT_EQ(scanFindings(t + xingFrame(100) + mpegFrames(2)),
              Findings{"Framing@0: Invalid flag bits in ID3 header"});
}

TEST(ID3Header, UnsynchronisedTagIsDecoded) {
    TempDir dir;
    // The three 0xFF bytes make the builder insert 0x00 bytes, so in the file TPE1 sits at 28,
    // while after decoding it is at 10 + 10 + 5 = 25. A reader that skipped the decoding would
    // look for the second frame in the wrong place.
    const ByteVec body = textFrame(3, "TIT2", "\xFF\xFF\xFFZ") + textFrame(3, "TPE1", "Band");
    const std::string path = dir.write("u.mp3", tag({3, 0, 0, body, true}) + mpegFrames(3));
    Tag t(path, Settings{});
    EXPECT_EQ(findingsOf(t), Findings{});
    const TagItem* artist = fieldItem(t, field::artist);
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->value, "Band");
    // Positions are those of the de-unsynchronised bytes: TIT2 lost its three 0x00.
    EXPECT_EQ(artist->offset, 10u + 10 + 5);
    const TagItem* song = fieldItem(t, field::title);
    ASSERT_NE(song, nullptr);
    // The frame's text is Latin-1 and the item's value is UTF-8, so each 0xFF byte comes back as
    // the two bytes C3 BF.
    EXPECT_EQ(song->value, "\xC3\xBF\xC3\xBF\xC3\xBFZ");
}

// --- The frame walk ---

struct WalkCase {
    const char* name;
    int version;
    ByteVec body;
    Findings expected;
    // No case in the table below sets this; at -1 the tag header carries the real size of the
    // body.
    int64_t sizeOverride = -1;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class WalkTable : public ::testing::TestWithParam<WalkCase> {};

// Unlike the header table there is no placeholder here, so a case writes its offsets out in full.
// They count from the start of the file: byte 0 of `body` is offset 10.
TEST_P(WalkTable, Findings) {
    const WalkCase& c = GetParam();
    TagLayout layout{c.version, 0, 0, c.body};
    layout.sizeOverride = c.sizeOverride;
    EXPECT_EQ(scanFindings(tag(layout) + mpegFrames(4)), c.expected);
}

// A frame placed after this one in a tag at the start of the file begins at offset 10 + 15 = 25,
// the number that recurs in the findings below.
const ByteVec kTitle3 = textFrame(3, "TIT2", "Song");  // 15 bytes

INSTANTIATE_TEST_SUITE_P(
    ID3Walk, WalkTable,
    ::testing::Values(
        WalkCase{
            "PaddingEndsWalk", 3, kTitle3 + ByteVec{0, 'J', 'U', 'N', 'K'} + ByteVec(10, 1), {}},
        WalkCase{"FrameOverrun", 3, kTitle3 + bytesOf("ABCDE"), {"Framing@25: Frame overrun"}},
        WalkCase{"InvalidFirstFrame",
                 4,
                 frame(4, FrameLayout{"TIT2", ByteVec{0, 0, 0, 0, 0, 'x'}, 0x0001}),
                 {"Framing@10: Invalid frame"}},
        WalkCase{"InvalidLaterFrame",
                 4,
                 textFrame(4, "TIT2", "Song") +
                     frame(4, FrameLayout{"TPE1", ByteVec{0x80, 0, 0, 1, 0, 'x'}, 0x0001}),
                 {"Framing@25: Invalid frame. Previous frame at 10"}},
        // A 2.4 tag with plain 32-bit sizes of 128 bytes or more.
        WalkCase{"PlainSizes24",
                 4,
                 frame(4, FrameLayout{"TIT2", ByteVec{0} + ByteVec(255, 'a'), 0, true}) +
                     frame(4, FrameLayout{"TPE1", ByteVec{0} + ByteVec(299, 'b'), 0, true}) +
                     textFrame(4, "TALB", "Album"),
                 {}},
        WalkCase{"SizeByteWithBit7",
                 4,
                 frame(4, FrameLayout{"TIT2", ByteVec{0} + ByteVec(0x80, 'a'), 0, true}) +
                     textFrame(4, "TALB", "Album"),
                 {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ID3Walk, InvalidFrameSize) {
    ByteVec body = kTitle3 + textFrame(3, "TPE1", "Band");
    // TPE1 starts at body offset 15 and its size field takes bytes 4 to 7 of the frame header, so
    // this is the lowest size byte. Only 5 bytes follow the header, and the finding is placed at
    // the frame's start, 10 + 15 = 25.
    body[15 + 7] = 100;  // TPE1 claims 100 bytes
    EXPECT_EQ(scanFindings(tag({3, 0, 0, body}) + mpegFrames(4)),
              Findings{"Framing@25: Invalid frame size"});
}

// The tag's size reaches into the first MPEG frame: the walk meets its sync bytes.
TEST(ID3Walk, OverflowIntoAudio) {
    const ByteVec body = kTitle3;
    TagLayout layout{3, 0, 0, body};
    layout.sizeOverride = int64_t(body.size() + 6);
    const ByteVec file = tag(layout) + mpegFrames(4);
    const uint64_t audio = 10 + body.size();
    EXPECT_EQ(scanFindings(file),
              (Findings{finding("Framing", audio, "The ID3 tag overflows into the audio stream"),
                        finding("Container", audio + 417,
                                "411 bytes of garbage data "
                                "before the actual start of "
                                "the audio stream")}));
}

// A tag found through its footer after the audio: the walk's findings carry file offsets.
TEST(ID3Walk, FooterTagFindingsAtFileOffsets) {
    const ByteVec audio = mpegFrames(5);
    const ByteVec body = kTitle3 + bytesOf("ABCDE");
    const ByteVec file = audio + tag({4, 0, 0, body, false, true});
    const uint64_t header = audio.size();
    EXPECT_EQ(scanFindings(file),
              (Findings{finding("Framing", header + 25, "Frame overrun"),
                        finding("Container", header, "The ID3 tag is a footer tag")}));
}

TEST(ID3Walk, PlainSizes24AreRecorded) {
    TempDir dir;
    // The frame holds 300 bytes, stored as 00 00 01 2C, which would read as 172 if taken as
    // synchsafe. The artist behind it is reached only when the size is read as a plain number.
    const ByteVec body = frame(4, FrameLayout{"TIT2", ByteVec{0} + ByteVec(299, 'a'), 0, true}) +
                         textFrame(4, "TPE1", "Band");
    Tag t(dir.write("p.mp3", tag({4, 0, 0, body}) + mpegFrames(3)), Settings{});
    EXPECT_EQ(findingsOf(t), Findings{});
    ASSERT_NE(fieldItem(t, field::artist), nullptr);
    EXPECT_EQ(fieldItem(t, field::artist)->value, "Band");
    EXPECT_EQ(fieldItem(t, field::title)->value, std::string(299, 'a'));
}

}  // namespace
}  // namespace vellicor::test
