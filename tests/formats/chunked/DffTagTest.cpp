/*
 * Builds DSDIFF files in memory, most with one fault, and checks the exact findings, then the
 * title and offset read from an embedded ID3 tag. The builders of ChunkBuilder.h supply the
 * chunks; small helpers here cut, rename or wrap them. Most expected offsets are sums of the chunk
 * lengths in front, so a change to a builder's default length shifts them. The cases also fix
 * which faults end the analysis and which odd files pass without a finding.
 */
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/chunked/ChunkBuilder.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;
// One row of the findings table. Each finding reads as group, absolute file offset and message,
// and an empty list means that the file must pass.
struct DffCase {
    const char* name;
    ByteVec file;
    Findings findings;
};

// Shortens a built file without correcting the sizes in its headers. A size above the present
// length would append zeros instead; the one caller keeps 127 of the 146 bytes of cleanDff().
ByteVec cut(ByteVec bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites an ID in place, so that the sizes and the offsets of later chunks stay as built. The
// range from `at` to `at` + id.size() must lie inside the bytes, since std::copy does not extend
// them.
ByteVec renamed(ByteVec bytes, size_t at, const std::string& id) {
    std::copy(id.begin(), id.end(), bytes.begin() + long(at));
    return bytes;
}

// The chunk length follows the title: "Prop" gives a tag of 25 bytes, padded to 26, and 38 with
// the 12-byte chunk header. The offsets expected in LastID3ChunkIsDecoded rest on this.
ByteVec titleChunk(const std::string& id, const std::string& title) {
    return dffChunk(id, tag({3, 0, 0, textFrame(3, "TIT2", title)}));
}

// With the default properties the chunks after PROP begin at 118 (114 with the DST ones);
// the DSD chunk takes 28.
TEST(DffTag, Findings) {
    const ByteVec props = dffProps(), sound = dffSound();
    // Without its pad byte this chunk takes 12 + 15 = 27 bytes and ends the file at 118 + 27 =
    // 145. After the FRM8 header that leaves 133 bytes: a form size of 132, one short, is
    // accepted, while 131 is reported.
    const ByteVec odd = dffChunk("DSD ", ByteVec(15, 0), false, 0, false);  // 145 bytes in all
    // PROP data starts at 12 + 4 + 16 + 12 = 44 and the first property at 48, after "SND "; a
    // second FS is thus at 48 + 16 = 64. Faults of a single chunk point at its header, missing
    // properties at 44. The 30 zeros in "no CHNL" and "no CMPR" are needed because those files
    // would have only 124 and 114 bytes and be refused as too short before the properties are
    // looked at. Fewer than 12 bytes at the end cannot hold a chunk header and are passed over.
    const std::vector<DffCase> cases = {
        {"clean", cleanDff(), {}},
        {"DST", dffFile(dffProps("DST "), dffDst()), {}},
        {"127 bytes",
         cut(cleanDff(), 127),
         {"Fatal@0: Insufficient data to contain a valid DFF file"}},
        {"final pad byte missing", dffFile(props, odd, 145 - 13), {}},
        {"form size two short",
         dffFile(props, odd, 145 - 14),
         {"Container@0: The contained file size of 131 does not represent the adjusted file size "
          "of 133"}},
        {"form size near 2^64",
         dffFile(props, sound, UINT64_MAX),
         {"Container@0: The contained file size of 18446744073709551615 does not represent the "
          "adjusted file size of 134"}},
        {"no FRM8", renamed(cleanDff(), 0, "FORM"), {"Fatal@0: Invalid DFF signature"}},
        {"no FVER",
         bytesOf("FRM8") + beBytes(134, 8) + bytesOf("DSD ") + dffChunk("FVEX", {0, 0, 0, 0}) +
             dffChunk("PROP", bytesOf("SND ") + props) + sound,
         {"Fatal@0: Missing FVER chunk"}},
        {"FVER of 8 bytes",
         bytesOf("FRM8") + beBytes(138, 8) + bytesOf("DSD ") + dffChunk("FVER", ByteVec(8, 0)) +
             dffChunk("PROP", bytesOf("SND ") + props) + sound,
         {"Fatal@0: Missing FVER chunk size"}},
        {"no PROP",
         bytesOf("FRM8") + beBytes(134, 8) + bytesOf("DSD ") + dffChunk("FVER", {0, 0, 0, 0}) +
             dffChunk("PROQ", bytesOf("SND ") + props) + sound,
         {"Fatal@36: Missing PROP chunk"}},
        {"PROP of another type", dffFile(props, sound, {}, "SNX "), {"File@44: Read error"}},
        {"PROP beyond the file",
         bytesOf("FRM8") + beBytes(134, 8) + bytesOf("DSD ") + dffChunk("FVER", {0, 0, 0, 0}) +
             dffChunk("PROP", bytesOf("SND ") + props + sound, true, 1000),
         {"File@44: Read error"}},
        {"PROP data of 14 bytes",
         dffFile(ByteVec(10, 0), ByteVec(100, 0)),
         {"Fatal@44: Missing FS property"}},
        {"two FS",
         dffFile(dffFS() + dffFS() + dffCHNL() + dffCMPR(), sound),
         {"Fatal@64: Duplicate FS property"}},
        {"two CHNL", dffFile(dffCHNL() + props, sound), {"Fatal@86: Duplicate CHNL property"}},
        {"two CMPR", dffFile(dffCMPR() + props, sound), {"Fatal@118: Duplicate CMPR property"}},
        {"0 channels",
         dffFile(dffFS() + dffCHNL(0) + dffCMPR(), sound),
         {"Fatal@64: Invalid number of channels (0)"}},
        {"7 channels",
         dffFile(dffFS() + dffCHNL(7) + dffCMPR(), sound),
         {"Fatal@64: Invalid number of channels (7)"}},
        // The property walk needs only the 12-byte header in the PROP data; a value beyond
        // it reads as 0.
        {"CHNL value past the PROP data",
         dffFile(dffFS() + dffCMPR() + dffChunk("CHNL", {}), sound),
         {"Fatal@96: Invalid number of channels (0)"}},
        {"no FS", dffFile(dffCHNL() + dffCMPR(), sound), {"Fatal@44: Missing FS property"}},
        {"no CHNL",
         dffFile(dffFS() + dffCMPR(), sound + ByteVec(30, 0)),
         {"Fatal@44: Missing CHNL property"}},
        {"no CMPR",
         dffFile(dffFS() + dffCHNL(), sound + ByteVec(30, 0)),
         {"Fatal@44: Missing CMPR property"}},
        {"property size near 2^64 ends the walk",
         dffFile(props + dffChunk("ABCD", {}, true, UINT64_MAX - 1), sound),
         {}},
        {"property size near 2^64 first",
         dffFile(dffChunk("ABCD", {}, true, UINT64_MAX) + props, sound),
         {"Fatal@44: Missing FS property"}},
        {"nothing after PROP",
         dffFile(props, ByteVec(11, 0)),
         {"Fatal@0: Missing DSD or DST sound chunk"}},
        {"no sound chunk",
         dffFile(props, dffChunk("COMT", ByteVec(20, 0))),
         {"Fatal@0: Missing DSD or DST sound chunk"}},
        {"a tail of 11 bytes", dffFile(props, sound + ByteVec(11, 0xFF)), {}},
        {"a last header ending at the end", dffFile(props, sound + dffChunk("DIIN", {})), {}},
        {"sound chunk overflows",
         dffFile(props, dffChunk("DSD ", ByteVec(16, 0), true, 1000)),
         {"Fatal@118: Chunk overflows. size=1000, next offset=1130, file size=146"}},
        {"chunk size near 2^64",
         dffFile(props, sound + dffChunk("DIIN", {}, true, UINT64_MAX)),
         {"Fatal@146: Chunk overflows. size=18446744073709551615, next offset="
          "18446744073709551615, file size=158"}},
        {"two sound chunks",
         dffFile(props, sound + sound),
         {"Fatal@146: File contains more than one sound chunk"}},
        {"DST sound, DSD stated",
         dffFile(props, dffDst()),
         {"Fatal@118: Sound chunk does not match compression type"}},
        {"DSD sound, DST stated",
         dffFile(dffProps("DST "), sound),
         {"Fatal@114: Sound chunk does not match compression type"}},
        // 17 bytes and a pad byte cannot hold the 18-byte FRTE chunk.
        {"DST of 17 bytes",
         dffFile(dffProps("DST "), dffChunk("DST ", ByteVec(17, 0))),
         {"Fatal@114: DST chunk too small"}},
        {"DST without FRTE",
         dffFile(dffProps("DST "), dffChunk("DST ", ByteVec(18, 0))),
         {"Fatal@126: Missing DST-FRTE chunk"}},
        {"ID3 before the sound chunk",
         dffFile(props, titleChunk("ID3 ", "x") + sound),
         {"Fatal@118: ID3 tag precedes sound chunk"}},
        {"refused tag",
         dffFile(props, sound + dffChunk("ID3 ", tag({3, 1, 0, textFrame(3, "TIT2", "x")}))),
         {"Framing@158: Invalid ID3 version 2.3.1"}},
    };
    // The name gives the file its .dff extension. EXPECT lets the remaining rows run after a
    // failure, and c.name tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(scanFindings(c.file, {}, "t.dff"), c.findings) << c.name;
}

// Completes the table above, where 0 and 7 channels are refused. Each channel adds a 4-byte ID, so
// CHNL data is 2 + 4n bytes, even for every n, and needs no pad byte.
TEST(DffTag, ChannelCountsOneToSixAreAccepted) {
    for (uint16_t n = 1; n <= 6; ++n)
        EXPECT_EQ(scanFindings(dffFile(dffFS() + dffCHNL(n) + dffCMPR(), dffSound()), {}, "t.dff"),
                  Findings{})
            << n;
}

// The last ID3 chunk, among the properties or after PROP, gives the fields.
TEST(DffTag, LastID3ChunkIsDecoded) {
    // The offset is that of the title frame: chunk start, 12 bytes of chunk header, 10 of tag
    // header. In the first file the property chunk is at 118, giving 140. In the second the 38
    // bytes of that chunk and the 28 of the sound chunk come before the top-level one, giving 206.
    struct Case {
        ByteVec file;
        const char* title;
        uint64_t offset;
    } cases[] = {
        {dffFile(dffProps() + titleChunk("id3 ", "Prop"), dffSound()), "Prop", 118 + 12 + 10},
        {dffFile(dffProps() + titleChunk("id3 ", "Prop"), dffSound() + titleChunk("ID3 ", "Top")),
         "Top", 118 + 28 + 38 + 12 + 10},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Settings settings;
        Tag tag(dir.write("t.dff", c.file), settings);
        // Two ID3 chunks in one file are no fault in themselves: the second case must pass without
        // a finding too.
        EXPECT_EQ(findingsOf(tag), Findings{});
        const TagItem* title = fieldItem(tag, field::title);
        // Must stop the test on failure, as the next lines dereference the pointer.
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->value, c.title);
        EXPECT_EQ(title->offset, c.offset);
    }
}

}  // namespace
}  // namespace vellicor
