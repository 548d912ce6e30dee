// The FLAC analyser over built files: the marker, the block walk, STREAMINFO, Vorbis
// comments, pictures and APPLICATION blocks, each finding with its type and file offset.
#include <gtest/gtest.h>

#include "FlacOggBuilders.h"
#include "fields/FieldTable.h"
#include "fields/ImageFixtures.h"
#include "formats/flac_ogg/FlacTag.h"
#include "support/FileCase.h"
#include "support/SparseFile.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// Runs a scan under a fixed .flac name, so a table row only has to supply bytes, expected findings
// and, where it matters, its own settings. Leaving the settings out means the defaults.
Findings flacFindings(const ByteVec& bytes, const Settings& settings = {}) {
    return scanFindings(bytes, settings, "a.flac");
}

// "fLaC" (4) + STREAMINFO (4 + 34): the second block's header is at 42, its data at 46.
constexpr uint64_t kSecondBlock = 42;
// A comment block's first text lies 18 bytes after this offset when the vendor string has 6 bytes:
// vendor length (4), vendor (6), comment count (4), first comment length (4). That puts it at 46 +
// 18 = 64, and the expected offsets below are built on this sum.
constexpr uint64_t kSecondData = 46;

// The rows probe the limits of the block walk. A file of 41 bytes is refused by size, while 42
// bytes (marker plus STREAMINFO) get as far as the walk. There a last block that ends exactly at
// the end of the file still counts as overflowing, and one byte after it is enough to pass.
// Findings about a block as a whole point at its 4-byte header (4 or 42), findings about its data
// at the byte after that header (8 for STREAMINFO).
TEST(FlacTag, StructureFindings) {
    // Closes the block list, so that the comment block before it can stay unflagged and the walk
    // has to step over it to reach the last block.
    const ByteVec padding = flacBlock(1, ByteVec(10, 0), true);
    // In the row on structure before content, the comment block holds 4 + 6 + 4 + 4 + 2 = 20
    // bytes, so the invalid block's header is at 42 + 4 + 20 = 66. Its comment "=x" would give a
    // finding of its own at 64; that the list lacks it shows that contents are looked at after the
    // walk has succeeded.
    const FileCase cases[] = {
        {"clean", flacFile({flacBlock(4, vorbisComment({"TITLE=x", "ARTIST=y"})), padding}), {}},
        {"one byte after the last block, no frame",
         bytesOf("fLaC") + flacBlock(0, streamInfo(), true) + ByteVec{0},
         {finding("Audio", kSecondBlock, "Last frame truncated or damaged")}},
        {"41 bytes", ByteVec(41, 0), {finding("Fatal", 0, "Invalid file size for FLAC file")}},
        {"no marker",
         ByteVec{'f', 'L', 'a', 'X'} + ByteVec(60, 0),
         {finding("Fatal", 0, "Invalid FLAC header")}},
        {"only block ends the file",
         bytesOf("fLaC") + flacBlock(0, streamInfo(), true) + ByteVec{},
         {finding("Fatal", 4, "Metadata block overflows")}},
        {"block past the end",
         bytesOf("fLaC") + flacBlock(0, streamInfo(), true, 5000),
         {finding("Fatal", 4, "Metadata block overflows")}},
        {"invalid block type",
         flacFile({flacBlock(127, ByteVec(4, 0), true)}),
         {finding("Fatal", kSecondBlock, "Invalid metadata block type")}},
        {"no last block before the end",
         bytesOf("fLaC") + flacBlock(0, streamInfo()) + ByteVec{1, 0},
         {finding("File", kSecondBlock, "Read error")}},
        {"first block not STREAMINFO",
         bytesOf("fLaC") + flacBlock(1, ByteVec(34, 0), true) + flacFrames(),
         {finding("Fatal", 0, "Missing StreamInfo metadatablock")}},
        {"short STREAMINFO",
         bytesOf("fLaC") + flacBlock(0, ByteVec(17, 1), true) + flacFrames(),
         {finding("Fatal", 8, "Invalid STREAMINFO - insufficient data")}},
        {"sample rate 0 goes on to the comments",
         bytesOf("fLaC") + flacBlock(0, streamInfo(0)) + flacBlock(4, vorbisComment({"x"}), true) +
             flacFrames(),
         {finding("Container", 8, "STREAMINFO frame sample rate is 0"),
          finding("Tag", kSecondData + 18, "Missing = in FLAC Comment")}},
        {"APPLICATION of 0 and 4 bytes",
         flacFile({flacBlock(2, {}), flacBlock(2, bytesOf("abcd"), true)}),
         {finding("Container", kSecondBlock, "Invalid length for APPLICATION block")}},
        // A structural finding anywhere leaves every block's content unchecked.
        {"structure before content",
         flacFile({flacBlock(4, vorbisComment({"=x"})), flacBlock(127, {}, true)}),
         {finding("Fatal", kSecondBlock + 4 + 20, "Invalid metadata block type")}},
    };
    // The whole list is compared, so an unexpected extra finding fails a row just as a missing one
    // does.
    for (const auto& c : cases) EXPECT_EQ(flacFindings(c.file), c.expected) << c.name;
}

// Findings about a comment point at its text, not at its length field. After "TITLE=x" the next
// text is therefore at 18 + 7 + 4 = 29 in the block. An overflow is reported where reading had to
// stop: before the length if its 4 bytes are not there (14 + 7 = 21 with two bytes left), after it
// if the text does not fit (18).
TEST(FlacTag, CommentFindings) {
    // The accepted texts mark the borders of the rules: a name ends at the first equals sign, may
    // hold a space or a closing brace but not a tilde, and its value may be empty or hold tab,
    // line feed and carriage return.
    struct Case {
        const char* name;
        // The data of the comment block alone, without its header; the loop below wraps it. Rows
        // can thus hold broken lengths inside a block whose own length is right.
        ByteVec data;
        // A vendor string that overflows can give two findings: one after its length at +4, then
        // one at the end of the data for the missing count, such as 4 + 2 = 6 or 4 + 6 = 10. With
        // nothing after the length, the first stands alone.
        Findings expected;
    } cases[] = {
        {"accepted texts",
         vorbisComment({"MY=NAME=x", "TITLE=a\tb\nc\r", "T=\xE9t\xE9", " }=v", "E="}),
         {}},
        {"tilde in a name",
         vorbisComment({"~=v"}),
         {finding("Tag", kSecondData + 18, "FLAC Comment name contains invalid characters")}},
        {"no equals sign",
         vorbisComment({"ARTIST"}),
         {finding("Tag", kSecondData + 18, "Missing = in FLAC Comment")}},
        {"equals sign first",
         vorbisComment({"TITLE=x", "=value"}),
         {finding("Tag", kSecondData + 18 + 7 + 4, "Missing = in FLAC Comment")}},
        {"UTF-8 name",
         vorbisComment({"\xC3\x84rtist=x"}),
         {finding("Tag", kSecondData + 18, "FLAC Comment name contains invalid characters")}},
        {"ISO 8859-1 name",
         vorbisComment({"\xC4rtist=x"}),
         {finding("Tag", kSecondData + 18, "FLAC Comment name contains invalid characters")}},
        {"control character in a name",
         vorbisComment({"A\x01=x"}),
         {finding("Tag", kSecondData + 18, "FLAC Comment name contains invalid characters")}},
        {"bell in a value",
         vorbisComment({"TITLE=a\x07"}),
         {finding("Tag", kSecondData + 18,
                  "FLAC value for Comment 'TITLE' contains control characters")}},
        // Not UTF-8, so read as ISO 8859-1: 0x85 is the control character U+0085.
        {"C1 control in an ISO 8859-1 value",
         vorbisComment({"TITLE=a\x85"}),
         {finding("Tag", kSecondData + 18,
                  "FLAC value for Comment 'TITLE' contains control characters")}},
        {"zero-width space in a value",
         vorbisComment({"A=b", "TITLE=\xE2\x80\x8B"}),
         {finding("Tag", kSecondData + 18 + 3 + 4,
                  "FLAC value for Comment 'TITLE' contains control characters")}},
        {"empty block", {}, {finding("Framing", kSecondData, "Missing Vendor string")}},
        {"vendor overflows, 4 bytes",
         leBytes(1, 4),
         {finding("Framing", kSecondData + 4, "The Vendor string overflows")}},
        {"vendor overflows",
         leBytes(9, 4) + bytesOf("ab"),
         {finding("Framing", kSecondData + 4, "The Vendor string overflows"),
          finding("Framing", kSecondData + 6, "Missing count of FLAC Comments")}},
        {"no count",
         leBytes(2, 4) + bytesOf("ab") + ByteVec{0, 0},
         {finding("Framing", kSecondData + 6, "Missing count of FLAC Comments")}},
        {"count 0 with bytes after it", vorbisComment({}) + bytesOf("junk"), {}},
        {"more counted than held",
         vorbisComment({"A=b", "C=d"}, "vendor", 3),
         {finding("Framing", kSecondData + 28, "FLAC Comment overflows")}},
        {"too short for the next length",
         vorbisComment({"A=b"}, "vendor", 2) + ByteVec{1, 0},
         {finding("Framing", kSecondData + 21, "FLAC Comment overflows")}},
        {"length past the end",
         vorbisComment({"A=b"}) + leBytes(100, 4),
         {}},  // bytes after the counted comments are not read
        {"comment length past the end",
         vorbisComment({}, "vendor", 1) + leBytes(100, 4) + bytesOf("A=b"),
         {finding("Framing", kSecondData + 18, "FLAC Comment overflows")}},
        // Lengths near 2^32 must not wrap the sums that bound them.
        {"largest vendor length",
         leBytes(0xFFFFFFFF, 4) + bytesOf("abcdef"),
         {finding("Framing", kSecondData + 4, "The Vendor string overflows"),
          finding("Framing", kSecondData + 10, "Missing count of FLAC Comments")}},
        {"largest comment length",
         vorbisComment({}, "vendor", 1) + leBytes(0xFFFFFFFF, 4) + bytesOf("A=b"),
         {finding("Framing", kSecondData + 18, "FLAC Comment overflows")}},
        {"stops at the counted comments", vorbisComment({"A=b", "=bad"}, "vendor", 1), {}},
    };
    // The block is the second and last one, so its data begins at kSecondData and a comment length
    // can run past the block while the file still goes on behind it.
    for (const auto& c : cases)
        EXPECT_EQ(flacFindings(flacFile({flacBlock(4, c.data, true)})), c.expected) << c.name;
}

// The rows follow the order of a picture block's fields: type, media type, description, four
// 4-byte image properties, data. Each length is a big-endian number that may claim more than the
// block holds. Type 20 is accepted and 25 is not, and a wrong type does not stop the image itself
// from being checked, so one block can give two findings.
TEST(FlacTag, PictureFindings) {
    // A real image, so that rows using it can fail only through the field they change.
    const ByteVec png = makePNG(2, 2);
    const ByteVec padding = flacBlock(1, ByteVec(4, 0), true);
    // One row keeps the first 24 bytes of this: type 4, length 4, "image/png" 9, length 4,
    // description 1, and 2 of the width's 4 bytes. Both texts are then complete and the cut falls
    // in the fixed-size fields.
    const ByteVec cut = pictureData(3, "image/png", {}, "d");
    // Picture findings carry the offset where the block's data begins, whichever field is at
    // fault.
    const auto report = [](const char* label, const std::string& text) {
        return finding(label, kSecondData, text);
    };
    // In the row with huge lengths, a 32-bit sum of the 8 bytes read so far and 0xFFFFFFFF would
    // wrap to 7, which is less than the 16 bytes present, and the block would seem to fit. The
    // expected overflow requires a comparison that cannot wrap.
    struct Case {
        const char* name;
        ByteVec data;
        Findings expected;
    } cases[] = {
        {"PNG", pictureData(3, "image/png", png, "front"), {}},
        {"type 20", pictureData(20, "image/png", png), {}},
        {"type 25 and a broken image",
         pictureData(25, "image/png", ByteVec(20, 7)),
         {report("Framing", "Artwork block contains invalid picture type"),
          report("Framing", "Artwork data cannot be represented as an image")}},
        {"JPEG type for PNG data",
         pictureData(3, "image/jpeg", png),
         {report("Framing",
                 "Artwork mime type is image/jpeg but the data does not represent a jpeg image")}},
        {"under 8 bytes", ByteVec(7, 0), {report("Framing", "Artwork block overflows")}},
        {"media type past the end",
         beBytes(3, 4) + beBytes(100, 4) + bytesOf("image"),
         {report("Framing", "Artwork block overflows")}},
        {"no description length",
         beBytes(3, 4) + beBytes(3, 4) + bytesOf("abc") + ByteVec{0},
         {report("Framing", "Artwork block overflows")}},
        {"ends two bytes into the width",
         ByteVec(cut.begin(), cut.begin() + 4 + 4 + 9 + 4 + 1 + 2),
         {report("Framing", "Artwork block overflows")}},
        {"data length past the end",
         beBytes(3, 4) + beBytes(0, 4) + beBytes(0, 4) + ByteVec(16, 0) + beBytes(5, 4) +
             ByteVec(4, 0),
         {report("Framing", "Artwork block overflows")}},
        {"indirect reference",
         pictureData(3, "-->", bytesOf("http://x")),
         {report("Framing", "Artwork block mime type is an indirect reference")}},
        {"huge lengths do not wrap",
         beBytes(3, 4) + beBytes(0xFFFFFFFF, 4) + ByteVec(8, 0xFF),
         {report("Framing", "Artwork block overflows")}},
    };
    // The picture block is not flagged as last; the padding after it ends the list.
    for (const auto& c : cases)
        EXPECT_EQ(flacFindings(flacFile({flacBlock(6, c.data), padding})), c.expected) << c.name;

    // A media type that is not ASCII ends the content checks: the comment after it is not
    // parsed. Other picture findings let the walk go on to it.
    const ByteVec badComment = flacBlock(4, vorbisComment({"=x"}), true);
    // The byte 0xE9 lies outside ASCII, while the image data is intact, so the media type alone
    // decides the outcome.
    const ByteVec nonAscii = pictureData(3, "image/p\xE9g", png);
    // The comment block would add a finding for "=x" if it were parsed; the single expected entry
    // shows that it was not.
    EXPECT_EQ(
        flacFindings(flacFile({flacBlock(6, nonAscii), badComment})),
        Findings{report("Framing", "Artwork block mime type cannot be represented as ASCII")});
    // One byte less than the type and the media type's length need together.
    const ByteVec overflowing = ByteVec(7, 0);
    // The comment block's header follows the 7 bytes of picture data at 46 + 7 = 53, its data
    // begins at 57, and the text "=x" is at 57 + 18 = 75.
    EXPECT_EQ(flacFindings(flacFile({flacBlock(6, overflowing), badComment})),
              (Findings{report("Framing", "Artwork block overflows"),
                        finding("Tag", kSecondData + 7 + 4 + 18, "Missing = in FLAC Comment")}));
}

// An accepted tag is skipped and the marker is searched for behind it, across any gap. A tag that
// is refused or overflows the file starts no such search: its own finding is followed by the one
// for the missing marker, although in one of those rows a good stream comes right after the tag.
TEST(FlacTag, LeadingID3Tag) {
    const ByteVec id3 = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    // Serves as a probe: its finding appears only if the marker was found and the blocks were
    // walked to the comments, and its offset shows where the walk began.
    const ByteVec badComment = flacBlock(4, vorbisComment({"=x"}), true);
    const ByteVec flac = flacFile({badComment});
    // The sum of the tag, the gap of 100 bytes, the 46 bytes up to the comment data and the 18
    // bytes up to the text.
    const uint64_t commentAt = id3.size() + 100 + kSecondData + 18;
    Settings logTags;
    // With this set, the leading tag is itself a finding, and the bad comment behind it goes
    // unreported.
    logTags.LogID3v1 = true;
    // The gap of 10238 bytes puts the marker's four bytes at 10238 to 10241 after the tag, two on
    // either side of 10240. A search that handles its windows separately would miss it there.
    struct Case {
        const char* name;
        ByteVec bytes;
        Settings settings;
        Findings expected;
    } cases[] = {
        // Block offsets count from the start of the file, past the tag and the gap.
        {"tag, gap, marker",
         id3 + ByteVec(100, 0) + flac,
         {},
         {finding("Tag", commentAt, "Missing = in FLAC Comment")}},
        {"reported tag leaves the contents unchecked",
         id3 + ByteVec(100, 0) + flac,
         logTags,
         {finding("Container", 0, "File contains an ID3 tag")}},
        {"marker across a search window",
         id3 + ByteVec(10238, 0) + flac,
         {},
         {finding("Tag", id3.size() + 10238 + kSecondData + 18, "Missing = in FLAC Comment")}},
        // The search begins after the tag: a marker inside a frame is not taken.
        {"marker inside the tag",
         tag({3, 0, 0, textFrame(3, "TIT2", "fLaC")}) + flac,
         {},
         {finding("Tag", tag({3, 0, 0, textFrame(3, "TIT2", "fLaC")}).size() + kSecondData + 18,
                  "Missing = in FLAC Comment")}},
        {"no marker after the tag",
         id3 + ByteVec(200, 0),
         {},
         {finding("Fatal", 0, "Invalid FLAC header")}},
        {"refused tag",
         tag({5, 0, 0, textFrame(3, "TIT2", "Song")}) + flac,
         {},
         {finding("Framing", 0, "Invalid ID3 version 2.5.0"),
          finding("Fatal", 0, "Invalid FLAC header")}},
        {"tag past the end",
         tag({3, 0, 0, ByteVec(20, 0), false, false, 5000}) + flac,
         {},
         {finding("Framing", 0, "ID3 tag overflows the file"),
          finding("Fatal", 0, "Invalid FLAC header")}},
    };
    // Settings vary by row here, since the same bytes give different findings depending on whether
    // tags are reported.
    for (const auto& c : cases) EXPECT_EQ(flacFindings(c.bytes, c.settings), c.expected) << c.name;

    // The tag's frames are the file's only fields.
    TempDir dir;
    // Default settings, so the leading tag is read without being reported and the error count can
    // be zero.
    Settings settings;
    // Constructing the record analyses the file, so fields and error count can be read straight
    // away.
    Tag record(dir.write("t.flac", id3 + flacFile()), settings);
    EXPECT_EQ(record.errorCount(), 0u);
    // An assertion that stops the test, because the next line dereferences the field.
    ASSERT_NE(fieldItem(record, field::title), nullptr);
    EXPECT_EQ(fieldItem(record, field::title)->value, "Song");
}

// Where the audio begins is kept for a later look at the frames.
TEST(FlacTag, FirstFrameOffset) {
    // The analyser is built directly here instead of being reached through a scan, because the
    // offset is a property of the analyser object and not a finding.
    TempDir dir;
    Settings settings;
    // With a padding block of 10 bytes, the metadata takes 4 + 38 + 14 = 56 bytes, and the frames
    // begin there.
    const ByteVec file = flacFile({flacBlock(1, ByteVec(10, 0), true)});
    const std::string path = dir.write("x.nodispatch", file);
    Tag record(path, settings);
    // The constructor does the whole analysis and needs the record to report to; the offset is
    // valid as soon as it returns.
    FlacTag analyser(path, record);
    // Expected value computed from the end of the file, so it does not depend on the sizes of the
    // blocks in front.
    EXPECT_EQ(analyser.firstFrameOffset(), file.size() - flacFrames().size());
}

// The frames are never read: a 4 GiB sparse file costs its metadata blocks only.
TEST(FlacTag, FramesAreNotRead) {
    // A process that has already run this far has read something, so a count of zero means that
    // the counter is not available.
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io";
    TempDir dir;
    const std::string path = dir.path() + "/big.flac";
    // The list has to end with a block flagged as last, or the walk would go on into the zeros
    // behind it.
    const ByteVec head = bytesOf("fLaC") + flacBlock(0, streamInfo()) +
                         flacBlock(4, vorbisComment({"TITLE=x"})) +
                         flacBlock(1, ByteVec(100, 0), true);
    // Just the metadata is written at offset 0; the rest of the 4 GiB is a hole that takes no disk
    // space and reads as zeros.
    if (!writeSparseFile(path, uint64_t(4) << 30, {{0, head}}))
        GTEST_SKIP() << "no sparse files here";
    Settings settings;
    // The counter covers the whole process, so it is read right before the analysis and the
    // difference is what counts.
    const uint64_t before = bytesReadSoFar();
    Tag record(path, settings);
    EXPECT_EQ(record.errorCount(), 0u);
    // The limit of 256 KiB is 1/16384 of the file: ample for buffered reads of the blocks, far too
    // little for a pass over the frames.
    EXPECT_LT(bytesReadSoFar() - before, uint64_t(256) << 10);
}

}  // namespace
}  // namespace vellicor::test
