// Frame configuration and decoding: one table row per behaviour, each a tag with one
// frame at offset 10, checked by its findings and the field it records.
#include <gtest/gtest.h>

#include <optional>

#include "base/ByteOrder.h"
#include "fields/FieldTable.h"
#include "formats/id3/ID3Builders.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// The frame under test directly follows the 10-byte tag header, so its findings carry offset 10.
std::string f(const std::string& id, const std::string& text) {
    return "Framing@10: ID3 '" + id + "' frame: " + text;
}

// What the field should hold after reading. An optional left empty is compared too: it demands
// that the item has no such value, which differs from an empty string.
struct Recorded {
    // With this default the test demands that no field at all was recorded.
    uint64_t index = UINT64_MAX;  // none expected
    std::optional<std::string> value = {};
    std::optional<std::string> desc = {};
    std::optional<std::string> lang = {};
    uint64_t fourCC = 0;  // checked when not 0
};

// `version` is the one written in the tag header; `frame` must have been built for the same
// version, as nothing here compares the two.
struct FrameCase {
    const char* name;
    int version;
    ByteVec frame;
    Findings expected;
    Recorded recorded = {};
};

// Relies on the list fields being numbered from kFirstListField upwards, behind the single ones.
bool isList(uint64_t index) {
    return index >= kFirstListField;
}

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of a
// dump of the struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// Shared by the five tables below. Each has its own prefix, and a row's name must be unique in its
// table and made of letters and digits, because it becomes part of the test's name.
class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, Decodes) {
    const FrameCase& c = GetParam();
    TempDir dir;
    // Eight zero bytes of padding separate the frame from the audio, and the three MPEG frames
    // give the file valid sound, so the findings expected concern the tag's frame alone.
    const ByteVec file = tag({c.version, 0, 0, c.frame + ByteVec(8, 0)}) + mpegFrames(3);
    Tag t(dir.write("f.mp3", file), Settings{});
    EXPECT_EQ(findingsOf(t), c.expected);
    const Recorded& r = c.recorded;
    if (r.index == UINT64_MAX) {
        // Checks the whole collection, so a refused frame may not leave a value under another
        // field either.
        EXPECT_TRUE(t.values().empty());
        return;
    }
    const TagItem* item = fieldItem(t, r.index);
    ASSERT_NE(item, nullptr);
    // Declared outside the branch because `item` points to it until the end of the test.
    TagItem occurrence;
    if (isList(r.index)) {
        // List fields keep their texts in the single occurrences, so the row is compared with the
        // one entry and not with the item that holds the list. A size other than 1 stops the test
        // before the entry is read.
        ASSERT_TRUE(item->items && item->items->size() == 1);
        occurrence = item->items->item(0, item->tagIndex);
        item = &occurrence;
    }
    EXPECT_EQ(item->value, r.value);
    EXPECT_EQ(item->desc, r.desc);
    EXPECT_EQ(item->lang, r.lang);
    // The offset recorded is that of the frame's header, not of its data.
    EXPECT_EQ(item->offset, 10u);
    // Rows that do not name a code leave it unchecked.
    if (r.fourCC) {
        EXPECT_EQ(item->fourCC, r.fourCC);
    }
}

// A literal passed here ends at its first nil, as it is turned into a std::string. Text with a nil
// in it needs a std::string built with its length, as in the rows with "A\0B\0" and 4.
ByteVec b(const std::string& s) {
    return bytesOf(s);
}
ByteVec u16le(const std::u16string& s, bool bom = true) {
    ByteVec out;
    if (bom) out = {0xFF, 0xFE};
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}
// The first bytes of a JPEG file, enough to be told from other data but no picture that could be
// decoded.
const ByteVec kJPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
// The eight signature bytes of PNG and two more; the length of 10 enters the offset checked in the
// last test.
const ByteVec kPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
// Three middle dots (U+00B7) in UTF-8, expected between the strings of a frame that holds several.
const std::string kSep = "\xC2\xB7\xC2\xB7\xC2\xB7";

// Builds a 2.3 picture frame with encoding byte 0, so the description ends in a single nil. Apart
// from the texts and the image, the data has four bytes: the encoding, the nil after the MIME
// type, the picture type and the nil after the description.
ByteVec apic(const std::string& mime, uint8_t type, const std::string& desc, const ByteVec& img) {
    return frame(3, "APIC", ByteVec{0} + b(mime) + ByteVec{0, type} + b(desc) + ByteVec{0} + img);
}

// Identifiers and frame flags. Older identifiers are recorded under their 2.4 code, as TYER is
// under TDRC, and a 2.2 identifier without a counterpart is reported with a leading space.
// Grouping is flag 0x40 in 2.4 but 0x20 in 2.3, and costs one byte before the encoding: in {7, 0,
// Song} the 7 is the group. The length indicator costs four bytes; its 5 is the encoding byte plus
// four letters. If these bytes use up the data, the frame is refused. In FrameUnsync, FF 00
// shrinks to FF, which is C3 BF in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    ID3FrameConfigure, FrameTable,
    ::testing::Values(
        FrameCase{"YearFromTYER",
                  3,
                  textFrame(3, "TYER", "2001"),
                  {},
                  {field::year, "2001", {}, {}, fourCC("TDRC")}},
        FrameCase{
            "DroppedTDAT", 3, textFrame(3, "TDAT", "0101"), {f("TDAT", "Dropped ID3 v2.3 frame")}},
        FrameCase{
            "DroppedTIME", 3, textFrame(3, "TIME", "1200"), {f("TIME", "Dropped ID3 v2.3 frame")}},
        FrameCase{"RenamedIPLS",
                  3,
                  textFrame(3, "IPLS", "a"),
                  {},
                  {field::involvedpeople, "a", {}, {}, fourCC("TIPL")}},
        FrameCase{"MappedTT2",
                  2,
                  textFrame(2, "TT2", "Song"),
                  {},
                  {field::title, "Song", {}, {}, fourCC("TIT2")}},
        FrameCase{"DroppedV22", 2, textFrame(2, "XYZ", "x"), {f(" XYZ", "Dropped ID3 v2.2 frame")}},
        FrameCase{"LowerCaseID",
                  4,
                  textFrame(4, "Tabc", "x"),
                  {f("Tabc", "Invalid ID3 frame type")},
                  {field::unhandled, {}, {}, {}, fourCC("Tabc")}},
        FrameCase{"UnknownTextFrame", 4, textFrame(4, "TZZZ", "x"), {}, {field::unhandled}},
        FrameCase{"GroupByteOnly",
                  4,
                  frame(4, FrameLayout{"TIT2", {1}, 0x0040}),
                  {f("TIT2", "Insufficient data for ID3 frame")}},
        FrameCase{"GroupByte",
                  4,
                  frame(4, FrameLayout{"TIT2", ByteVec{7, 0} + b("Song"), 0x0040}),
                  {},
                  {field::title, "Song"}},
        FrameCase{"GroupByte23",
                  3,
                  frame(3, FrameLayout{"TIT2", ByteVec{7, 0} + b("Song"), 0x0020}),
                  {},
                  {field::title, "Song"}},
        FrameCase{
            "NoData", 3, frame(3, "TIT2", {}), {f("TIT2", "Insufficient data for ID3 frame")}},
        FrameCase{"LengthIndicatorOnly",
                  4,
                  frame(4, FrameLayout{"TIT2", {0, 0, 0, 5}, 0x0001}),
                  {f("TIT2", "Insufficient data for ID3 frame")}},
        FrameCase{"LengthIndicator",
                  4,
                  frame(4, FrameLayout{"TIT2", ByteVec{0, 0, 0, 5, 0} + b("Song"), 0x0001}),
                  {},
                  {field::title, "Song"}},
        FrameCase{"FrameUnsync",
                  4,
                  frame(4, FrameLayout{"TIT2", ByteVec{0, 'A', 0xFF, 0x00, 'B'}, 0x0002}),
                  {},
                  {field::title,
                   "A\xC3\xBF"
                   "B"}},
        FrameCase{"Compressed23",
                  3,
                  frame(3, FrameLayout{"TIT2", ByteVec{0, 0, 0, 9, 0}, 0x0080}),
                  {f("TIT2", "frame is compressed or encrypted")}},
        FrameCase{"Encrypted24",
                  4,
                  frame(4, FrameLayout{"TIT2", ByteVec{1, 0}, 0x0004}),
                  {f("TIT2", "frame is compressed or encrypted")}},
        FrameCase{"Ignored", 4, frame(4, "ENCR", b("x\0y")), {}},
        FrameCase{"NotDecoded", 4, frame(4, "MCDI", b("xyz")), {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Strings and terminators. A trailing nil is reported for TPE1, but TIPL holds pairs, so there it
// stays as a last separator. Each UTF-16 string follows its own mark: FF FE 41 00 and FE FF 00 42
// read as A and B in one frame. Encoding byte 2 means big-endian UTF-16 in 2.4, while in 2.3 the
// text is read as Latin-1. Malformed UTF-8 still records an empty title. A description without
// terminator gives two findings and no field, an empty value is accepted, and nils inside a
// comment are removed, so a, nil, b, nil becomes ab.
INSTANTIATE_TEST_SUITE_P(
    ID3FrameText, FrameTable,
    ::testing::Values(
        FrameCase{"TrailingNils",
                  4,
                  textFrame(4, "TPE1", std::string("A\0B\0", 4)),
                  {f("TPE1", "text string contains redundant trailing nil(s)")},
                  {field::artist, "A" + kSep + "B"}},
        FrameCase{"UTF16EachStringWithItsMark",
                  4,
                  frame(4, "TPE1", ByteVec{1, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B'}),
                  {},
                  {field::artist, "A" + kSep + "B"}},
        FrameCase{"PairsKeepTrailing",
                  4,
                  textFrame(4, "TIPL", std::string("a\0b\0", 4)),
                  {},
                  {field::involvedpeople, "a" + kSep + "b" + kSep}},
        FrameCase{"UrlCutAtNil",
                  4,
                  frame(4, "WOAF", b(std::string("http://x.org/\0junk", 18))),
                  {},
                  {field::officialaudiofileurl, "http://x.org/"}},
        FrameCase{"MalformedUTF8",
                  4,
                  frame(4, "TIT2", ByteVec{3, 0xC3, 0x28}),
                  {f("TIT2", "Malformed text string")},
                  {field::title, ""}},
        FrameCase{"UTF16WithBOM",
                  3,
                  frame(3, "TIT2", ByteVec{1} + u16le(u"S\u00e9")),
                  {},
                  {field::title, "S\xC3\xA9"}},
        FrameCase{
            "UTF16BE", 4, frame(4, "TIT2", ByteVec{2, 0, 'O', 0, 'K'}), {}, {field::title, "OK"}},
        FrameCase{
            "Latin1Byte2In23", 3, frame(3, "TIT2", ByteVec{2, 'O', 'K'}), {}, {field::title, "OK"}},
        FrameCase{"UserTextEmptyValue",
                  3,
                  frame(3, "TXXX", ByteVec{0} + b("desc") + ByteVec{0}),
                  {},
                  {field::userdefinedlist, "", "desc"}},
        FrameCase{"UserTextNoDescription",
                  3,
                  frame(3, "TXXX", ByteVec{0} + b("desc")),
                  {f("TXXX", "text string not properly terminated"),
                   f("TXXX", "missing Description field")}},
        // The URL of a WXXX is ISO-8859-1 whatever the encoding byte says.
        FrameCase{"UserURLUTF16Description",
                  3,
                  frame(3, "WXXX", ByteVec{1} + u16le(u"Home") + ByteVec{0, 0} + b("http://a.b/")),
                  {},
                  {field::userdefurllist, "http://a.b/", "Home"}},
        FrameCase{"UserURLNils",
                  4,
                  frame(4, "WXXX", ByteVec{0, 'd', 0} + b(std::string("http://a.b/\0", 12))),
                  {f("WXXX", "text string contains redundant nil(s)")},
                  {field::userdefurllist, "http://a.b/", "d"}},
        FrameCase{"CommercialURL",
                  3,
                  frame(3, "WCOM", b("http://shop.example/")),
                  {},
                  {field::commercialinfourl, "http://shop.example/"}},
        FrameCase{"Comment",
                  3,
                  frame(3, "COMM", ByteVec{0} + b("eng") + b(" note ") + ByteVec{0} + b("hello")),
                  {},
                  {field::commentlist, "hello", "note", "eng"}},
        FrameCase{
            "CommentUTF16",
            3,
            frame(3, "COMM", ByteVec{1} + b("eng") + u16le(u"") + ByteVec{0, 0} + u16le(u"hi")),
            {},
            {field::commentlist, "hi", "", "eng"}},
        FrameCase{"CommentTooShort",
                  3,
                  frame(3, "COMM", ByteVec{0, 'e', 'n'}),
                  {f("COMM", "insufficient data for frame")}},
        FrameCase{"CommentNoDescription",
                  3,
                  frame(3, "COMM", ByteVec{0} + b("engnote")),
                  {f("COMM", "text string not properly terminated"),
                   f("COMM", "missing description field")}},
        FrameCase{
            "CommentNils",
            3,
            frame(3, "COMM", ByteVec{0} + b("eng") + ByteVec{0} + b(std::string("a\0b\0", 4))),
            {f("COMM", "text string contains redundant nil(s)")},
            {field::commentlist, "ab", "", "eng"}},
        FrameCase{"Lyrics",
                  3,
                  frame(3, "USLT", ByteVec{0} + b("deu") + ByteVec{0} + b("la")),
                  {},
                  {field::lyricslist, "la", "", "deu"}},
        FrameCase{"TermsOfUse",
                  4,
                  frame(4, "USER", ByteVec{0} + b("engFree")),
                  {},
                  {field::termsofuselist, "Free", {}, "eng"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// How a genre text is interpreted. A number counts if it stands in parentheses or alone, blanks
// around it being ignored: "(17)Rock" and " 17 " are both recorded as "#", and the Rock behind the
// parentheses is dropped. 148 is out of range and keeps its text, parentheses included. "17 Rock"
// is neither form and is kept whole. RX and CR become Remix and Cover; one row has the parentheses
// and the other does without them. A plain name passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    ID3FrameGenre, FrameTable,
    ::testing::Values(
        FrameCase{"NumberInParentheses",
                  3,
                  textFrame(3, "TCON", "(17)Rock"),
                  {},
                  {field::genre, "#", {}, {}, fourCC("TCON")}},
        FrameCase{"NumberAlone", 3, textFrame(3, "TCON", " 17 "), {}, {field::genre, "#"}},
        FrameCase{"OutOfRange", 3, textFrame(3, "TCON", "(148)"), {}, {field::genre, "(148)"}},
        FrameCase{
            "NumberThenText", 3, textFrame(3, "TCON", "17 Rock"), {}, {field::genre, "17 Rock"}},
        FrameCase{"Remix", 3, textFrame(3, "TCON", "(RX)"), {}, {field::genre, "Remix"}},
        FrameCase{"Cover", 3, textFrame(3, "TCON", "CR"), {}, {field::genre, "Cover"}},
        FrameCase{"Name", 4, textFrame(4, "TCON", "Jazz"), {}, {field::genre, "Jazz"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Frames with several fields in fixed order. A field that lacks its nil gives two findings, the
// second naming the field, and nothing is recorded; the GEOB rows stop at the MIME type and at the
// file name in turn. In OWNE the price ends in a nil, then come exactly eight characters of date,
// and the rest is the seller: "20200131Shop" gives Shop. A blank or invalid date is reported but
// the price is kept, whereas "2020" is too short for a date and the frame is refused. For POPM,
// PRIV, UFID, RVA2 and EQU2 the owner or identifier is recorded as the description.
INSTANTIATE_TEST_SUITE_P(
    ID3FrameOther, FrameTable,
    ::testing::Values(
        FrameCase{"Rating",
                  3,
                  frame(3, "POPM", b("a@b.c") + ByteVec{0, 196}),
                  {},
                  {field::ratinglist, {}, "a@b.c", {}, fourCC("POPM")}},
        FrameCase{"RatingNoEmail",
                  3,
                  frame(3, "POPM", b("a@b.c")),
                  {f("POPM", "text string not properly terminated"),
                   f("POPM", "missing description field")}},
        FrameCase{"PlayCount",
                  3,
                  frame(3, "PCNT", ByteVec{0, 0, 0, 9}),
                  {},
                  {field::playcount, "1", {}, {}, fourCC("PCNT")}},
        FrameCase{"Ownership",
                  3,
                  frame(3, "OWNE", ByteVec{0} + b("USD1.00") + ByteVec{0} + b("20200131Shop")),
                  {},
                  {field::seller, "Shop", {}, {}, fourCC("OWNE")}},
        FrameCase{"OwnershipBlankDate",
                  3,
                  frame(3, "OWNE", ByteVec{0} + b("USD1.00") + ByteVec{0} + b("        Shop")),
                  {f("OWNE", "empty purchase date field")},
                  {field::pricepaid, "USD1.00"}},
        FrameCase{"OwnershipBadDate",
                  3,
                  frame(3, "OWNE", ByteVec{0} + b("USD1.00") + ByteVec{0} + b("0999abcd")),
                  {f("OWNE", "invalid purchase date field")},
                  {field::pricepaid, "USD1.00"}},
        FrameCase{"OwnershipShort",
                  3,
                  frame(3, "OWNE", ByteVec{0} + b("USD1") + ByteVec{0} + b("2020")),
                  {f("OWNE", "frame overflows")}},
        FrameCase{
            "OwnershipNoPrice",
            3,
            frame(3, "OWNE", ByteVec{0} + b("USD1")),
            {f("OWNE", "text string not properly terminated"), f("OWNE", "missing price field")}},
        FrameCase{"Private",
                  4,
                  frame(4, "PRIV", b("owner") + ByteVec{0, 1, 2}),
                  {},
                  {field::priv, {}, "owner", {}, fourCC("PRIV")}},
        FrameCase{"UniqueFileID",
                  3,
                  frame(3, "UFID", b("http://id") + ByteVec{0, 'x'}),
                  {},
                  {field::ufid, {}, "http://id", {}, fourCC("UFID")}},
        FrameCase{"Object",
                  3,
                  frame(3, "GEOB",
                        ByteVec{0} + b("text/plain") + ByteVec{0} + b("a.txt") + ByteVec{0} +
                            b("notes") + ByteVec{0} + b("data")),
                  {},
                  {field::genencapobj, {}, "notes"}},
        FrameCase{"ObjectNoFilename",
                  3,
                  frame(3, "GEOB", ByteVec{0} + b("text/plain") + ByteVec{0}),
                  {f("GEOB", "text string not properly terminated"),
                   f("GEOB", "missing filename field")}},
        FrameCase{"ObjectNoMime",
                  3,
                  frame(3, "GEOB", ByteVec{0} + b("text")),
                  {f("GEOB", "text string not properly terminated"),
                   f("GEOB", "missing mime type field")}},
        FrameCase{"VolumeAdjustment",
                  4,
                  frame(4, "RVA2", b("track") + ByteVec{0, 1, 0, 0}),
                  {},
                  {field::relativevolumeadjlist, {}, "track"}},
        FrameCase{"Equalisation",
                  4,
                  frame(4, "EQU2", ByteVec{1} + b("eq") + ByteVec{0, 1}),
                  {},
                  {field::equalizationlist, {}, "eq"}},
        FrameCase{"EqualisationNoID",
                  4,
                  frame(4, "EQU2", ByteVec{1}),
                  {f("EQU2", "text string not properly terminated"),
                   f("EQU2", "missing description field")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The description recorded is the picture type, a hyphen and the text, so type 3 with "cover" is
// "3-cover" and an empty text leaves "3-". The kind of image is judged by its first bytes: a MIME
// type that disagrees is reported, yet the picture is recorded, and so is one that is neither JPEG
// nor PNG. Type 21 lies just past the last defined one, 20, and is recorded with a finding. An
// external reference or a frame that ends before the image is not recorded. The 2.2 format must be
// in upper case, and its findings name the frame APIC.
INSTANTIATE_TEST_SUITE_P(
    ID3FramePicture, FrameTable,
    ::testing::Values(
        FrameCase{"Jpeg",
                  3,
                  apic("image/jpeg", 3, "cover", kJPEG),
                  {},
                  {field::artworklist, {}, "3-cover", {}, fourCC("APIC")}},
        FrameCase{"JpgMime",
                  3,
                  apic("image/jpg", 3, "", kJPEG),
                  {f("APIC", "artwork mime type entered as image/jpg (should be image/jpeg)")},
                  {field::artworklist, {}, "3-"}},
        FrameCase{"GifMimePngData",
                  3,
                  apic("image/gif", 0, "", kPNG),
                  {f("APIC", "artwork mime type incorrect for png data")},
                  {field::artworklist, {}, "0-"}},
        FrameCase{"OtherMimeJpegData",
                  3,
                  apic("image/x", 0, "", kJPEG),
                  {f("APIC", "artwork mime type incorrect for jpeg data")},
                  {field::artworklist, {}, "0-"}},
        FrameCase{"NotAnImage",
                  3,
                  apic("image/gif", 0, "", b("GIF89a")),
                  {f("APIC", "artwork not jpeg or png")},
                  {field::artworklist, {}, "0-"}},
        FrameCase{"BadPictureType",
                  3,
                  apic("image/png", 21, "", kPNG),
                  {f("APIC", "artwork contains an invalid picture code")},
                  {field::artworklist, {}, "21-"}},
        FrameCase{"ExternalReference",
                  3,
                  apic("-->", 3, "", b("http://x")),
                  {f("APIC", "artwork contains external --> reference")}},
        FrameCase{
            "OneByte", 3, frame(3, "APIC", ByteVec{0}), {f("APIC", "artwork frame overflows")}},
        FrameCase{"MimeUnterminated",
                  3,
                  frame(3, "APIC", ByteVec{0} + b("image/png")),
                  {f("APIC", "text string not properly terminated"),
                   f("APIC", "cannot extract mime type in artwork")}},
        FrameCase{"NoPictureType",
                  3,
                  frame(3, "APIC", ByteVec{0} + b("image/png") + ByteVec{0}),
                  {f("APIC", "artwork overflows frame")}},
        FrameCase{"NoDescription",
                  3,
                  frame(3, "APIC", ByteVec{0} + b("image/png") + ByteVec{0, 3} + b("cover")),
                  {f("APIC", "text string not properly terminated"),
                   f("APIC", "artwork missing description field")}},
        FrameCase{"NoImage",
                  3,
                  apic("image/png", 3, "cover", {}),
                  {f("APIC", "artwork overflows frame")}},
        FrameCase{"V22Png",
                  2,
                  frame(2, "PIC", ByteVec{0} + b("PNG") + ByteVec{3, 0} + kPNG),
                  {},
                  {field::artworklist, {}, "3-", {}, fourCC("APIC")}},
        FrameCase{"V22LowerCaseFormat",
                  2,
                  frame(2, "PIC", ByteVec{0} + b("png") + ByteVec{3, 0} + kPNG),
                  {"Framing@10: ID3 'APIC' frame: artwork mime type incorrect for png data"},
                  {field::artworklist, {}, "3-"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Two pictures with the same type and description are one duplicate; a second title frame
// only raises the count of the first.
TEST(ID3Frame, RepeatsAreCollected) {
    TempDir dir;
    // The pictures share description and data but have types 3 and 4, so they count as different
    // and both are kept.
    const ByteVec body = textFrame(3, "TIT2", "One") + textFrame(3, "TIT2", "Two") +
                         apic("image/png", 3, "c", kPNG) + apic("image/png", 4, "c", kPNG);
    Tag t(dir.write("r.mp3", tag({3, 0, 0, body}) + mpegFrames(3)), Settings{});
    const TagItem* title = fieldItem(t, field::title);
    ASSERT_NE(title, nullptr);
    // The value of the first title stays; the second shows up in the count alone.
    EXPECT_EQ(title->value, "One");
    EXPECT_EQ(title->count(), 2u);
    const TagItem* art = fieldItem(t, field::artworklist);
    // Stops here if there are not two entries, since the lines below index the second one.
    ASSERT_TRUE(art && art->items && art->items->size() == 2);
    EXPECT_EQ((*art->items)[1].desc, "4-c");
    // The second picture starts behind the 10-byte tag header, two title frames of 14 (10 for the
    // header, 1 for the encoding, 3 letters) and the first picture of 34. That one is a header of
    // 10 and data of 24: four single bytes, 9 for image/png, 1 for the description and 10 of
    // image. The sum is 72.
    EXPECT_EQ((*art->items)[1].offset, 10u + 14 + 14 + 34);
}

}  // namespace
}  // namespace vellicor::test
