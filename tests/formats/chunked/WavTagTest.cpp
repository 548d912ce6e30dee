/*
 * Builds small WAV and RF64 files in memory, has them analysed and compares the outcome. A table
 * pairs malformed, borderline and clean files with the findings expected of them, through a helper
 * that scans the bytes under a .wav name. Two further tests look past the findings, at the title
 * decoded from repeated ID3 chunks and at the region list kept for a file full of surplus fmt
 * chunks. Expected offsets are absolute file positions added up from chunk sizes, so a change to
 * the builders' layout shifts them.
 */
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/chunked/ChunkBuilder.h"
#include "formats/chunked/WavTag.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;
// The .wav name matters, because the extension decides which analyser reads the bytes.
Findings wavFindings(const ByteVec& bytes) {
    return scanFindings(bytes, {}, "t.wav");
}

// One table row. The name only labels a failure, and an empty findings list means that the file
// must pass without any report.
struct WavCase {
    const char* name;
    ByteVec file;
    // Each entry reads kind@offset: text. The offset is where the fault starts: 52 for a bad chunk
    // after data, but 60 for a tag refused inside such a chunk, past the 8-byte chunk header.
    Findings findings;
};

// Wraps an ID3v2.3.0 tag with a single TIT2 frame in a chunk. The id is a parameter so that a file
// can mix the spellings ID3 and id3.
ByteVec id3Chunk(const std::string& id, const std::string& title) {
    return riffChunk(id, tag({3, 0, 0, textFrame(3, "TIT2", title)}));
}

// fmt at 12 (24 bytes), data at 36 (16 bytes): 52 bytes in all.
TEST(WavTag, Findings) {
    // Whatever follows wavFmt() and this chunk starts at 12 + 24 + 16 = 52, the offset several
    // cases expect.
    const ByteVec data8 = riffChunk("data", ByteVec(8, 0));
    // Chosen so that a 64-bit chunk end wraps: with data at 48, 48 + 8 + big comes to 51, which
    // would seem to fit in the 64-byte file. The expected message shows the end held at 2^64 - 1
    // instead.
    const uint64_t big = UINT64_MAX - 4;
    // With 957 data bytes and no pad the file has 12 + 24 + 8 + 957 = 1001 bytes, 993 after the
    // first 8; a declared 992 passes and 991 is reported. A chunk that overruns the file is fatal
    // while fmt or data has yet to be found, and the message ends with the missing one. Its
    // numbers are offset, size, end and file size: an fmt at 12 claiming 100 bytes ends at 120 in
    // a file of 52. Once both chunks are known, an overrun is only a Framing finding.
    const std::vector<WavCase> cases = {
        {"clean", cleanWAV(), {}},
        {"11 bytes", bytesOf("RIFF") + ByteVec(7, 0), {"Fatal@0: File too small for header"}},
        {"no RIFF id", bytesOf("RIFX") + ByteVec(48, 0), {"Fatal@0: Missing RIFF id"}},
        {"not WAVE",
         bytesOf("RIFF") + leBytes(40, 4) + bytesOf("AVI ") + wavFmt() + data8,
         {"Fatal@0: The file is not marked as WAVE"}},
        // Below 20 bytes the chunks are not walked, so the bad header is not seen.
        {"header and 4 bytes", wavFile({1, 2, 3, 4}), {}},
        {"declared size one short of the file (odd data, no pad)",
         wavFile(wavFmt() + riffChunk("data", ByteVec(957, 0), kNoOverride, false), 992),
         {}},
        {"declared size two short",
         wavFile(wavFmt() + riffChunk("data", ByteVec(957, 0), kNoOverride, false), 991),
         {"Container@0: The RIFF contained file size of 991 does not represent the adjusted "
          "file size of 993"}},
        {"four spaces are a valid identifier",
         wavFile(wavFmt() + data8 + riffChunk("    ", {})),
         {}},
        {"bad identifier after fmt and data",
         wavFile(wavFmt() + data8 +
                 riffChunk("\x01"
                           "abc",
                           {1, 2})),
         {"Framing@52: Invalid chunk header"}},
        {"bad identifier before data",
         wavFile(wavFmt() + riffChunk("da\x7f"
                                      "a",
                                      ByteVec(8, 0))),
         {"Framing@36: Invalid chunk header", "Framing@36: The file was truncated due to overflow",
          "Fatal@36: Unrecoverable chunk error:\n\n0000000036 0000000008 0000000052 0000000052  "
          "0x64 0x61 0x7f 0x61 -data"}},
        {"data overflows after fmt",
         wavFile(wavFmt() + riffChunk("data", ByteVec(8, 0), 100)),
         {"Framing@36: The file was truncated due to overflow. Sufficient data to recover"}},
        {"fmt overflows before data",
         wavFile(riffChunk("fmt ", ByteVec(16, 0), 100) + data8),
         {"Fatal@12: Unrecoverable chunk error:\n\n0000000012 0000000100 0000000120 0000000052  "
          "0x66 0x6d 0x74 0x20 -data"}},
        {"an odd chunk overflows by its pad byte only",
         wavFile(wavFmt() + data8 + riffChunk("junk", {1}, kNoOverride, false)),
         {}},
        {"two data chunks",
         wavFile(wavFmt() + data8 + data8),
         {"Fatal@52: The file contains more than one data chunk"}},
        {"an empty data chunk and another", wavFile(wavFmt() + riffChunk("data", {}) + data8), {}},
        {"ds64 in a RIFF file",
         wavFile(wavFmt() + data8 + ds64(0, 0)),
         {"Fatal@52: Invalid ds64 chunk data"}},
        {"two ds64 chunks",
         wavFile(wavFmt() + data8 + ds64(0, 0) + ds64(0, 0)),
         {"Fatal@52: Invalid ds64 chunk data", "Framing@88: More than one ds64 chunk"}},
        {"short fmt",
         wavFile(riffChunk("fmt ", ByteVec(14, 0)) + data8),
         {"Fatal@12: Invalid fmt chunk data"}},
        {"LIST chunks",
         wavFile(wavFmt() + data8 +
                 riffChunk("LIST", bytesOf("INFOISFT") + riffChunk("ISFT", {'x'})) +
                 riffChunk("LIST", bytesOf("adtl"))),
         {}},
        // RF64: ds64 at 12 (36 bytes), then fmt at 48 and data at 72.
        {"RF64 without ds64",
         wavFile(wavFmt() + data8, kNoOverride, "RF64"),
         {"File@12: Missing ds64 chunk for WAV-RF64 file"}},
        {"RF64 with extended data",
         wavFile(ds64(80, 8) + wavFmt() + riffChunk("data", ByteVec(8, 0), 0xFFFFFFFF), 0xFFFFFFFF,
                 "RF64"),
         {}},
        {"RF64 with a wrong ds64 RIFF size",
         wavFile(ds64(1000, 8) + wavFmt() + riffChunk("data", ByteVec(8, 0), 0xFFFFFFFF),
                 0xFFFFFFFF, "RF64"),
         {"Container@0: The RF64 contained file size of 1000 does not represent the adjusted "
          "file size of 80"}},
        // The ds64 RIFF size stands in only for a header size of all ones.
        {"RF64 whose header holds the size",
         wavFile(ds64(1000, 8) + wavFmt() + data8, kNoOverride, "RF64"),
         {}},
        {"RF64 extended fmt",
         wavFile(ds64(80, 8) + riffChunk("fmt ", ByteVec(16, 0), 0xFFFFFFFF), 0xFFFFFFFF, "RF64"),
         {"File@48: WAV-RF64 file only extended 'data' chunks can be processed"}},
        {"RF64 data size near 2^64 before fmt",
         wavFile(ds64(64, big) + riffChunk("data", ByteVec(8, 0), 0xFFFFFFFF), 0xFFFFFFFF, "RF64"),
         {"Fatal@48: Unrecoverable chunk error:\n\n0000000048 18446744073709551611 "
          "18446744073709551615 0000000064  0x64 0x61 0x74 0x61 -fmt"}},
        {"RF64 data size near 2^64 after fmt",
         wavFile(ds64(80, big) + wavFmt() + riffChunk("data", ByteVec(8, 0), 0xFFFFFFFF),
                 0xFFFFFFFF, "RF64"),
         {"Framing@72: The file was truncated due to overflow. Sufficient data to recover"}},
        {"id3 chunk without an ID3v2 header",
         wavFile(wavFmt() + data8 + riffChunk("id3 ", {9})),
         {}},
        {"refused tag",
         wavFile(wavFmt() + data8 + riffChunk("id3 ", tag({3, 1, 0, textFrame(3, "TIT2", "x")}))),
         {"Framing@60: Invalid ID3 version 2.3.1"}},
    };
    // Whole lists are compared, so a surplus finding fails a case just as a missing one does.
    for (const auto& c : cases) EXPECT_EQ(wavFindings(c.file), c.findings) << c.name;
}

// Only the last id3 or ID3 chunk is decoded, and its frames carry file offsets.
TEST(WavTag, LastID3ChunkIsDecoded) {
    // The two titles differ, so the decoded value tells which chunk was used.
    const ByteVec first = id3Chunk("ID3 ", "One");
    const ByteVec file =
        wavFile(wavFmt() + first + riffChunk("data", ByteVec(8, 0)) + id3Chunk("id3 ", "Two"));
    TempDir dir;
    Settings settings;
    Tag tag(dir.write("t.wav", file), settings);
    // The chunk that is passed over must not give a finding either.
    EXPECT_EQ(findingsOf(tag), Findings{});
    const TagItem* title = fieldItem(tag, field::title);
    // Stops the test here if there is no title, since the next checks dereference it.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->value, "Two");
    // RIFF header, fmt, the first tag's chunk, data, the chunk header, the tag header.
    EXPECT_EQ(title->offset, 12u + 24 + first.size() + 16 + 8 + 10);
}

// Lets the test read keepRegions directly and inherits the constructors, so it is built from a
// path and a Tag just as WavTag is.
struct WavRegions : WavTag {
    using WavTag::keepRegions;
    using WavTag::WavTag;
};

// A file may repeat a chunk without end: the map keeps the first of each kind it needs.
TEST(WavTag, RegionMapStaysSmall) {
    // The chunks worth keeping come first, fmt at 12 and data at 36; the thousand repeats start at
    // 52.
    ByteVec chunks = wavFmt() + riffChunk("data", ByteVec(8, 0));
    for (int i = 0; i < 1000; ++i) {
        const ByteVec fmt = wavFmt();
        chunks.insert(chunks.end(), fmt.begin(), fmt.end());
    }
    TempDir dir;
    Settings settings;
    // With this extension, creating the Tag does not run the WAV analyser, so the object built by
    // hand below does the only walk.
    const std::string path = dir.write("t.nodispatch", wavFile(chunks));
    Tag tag(path, settings);
    const WavRegions wav(path, tag);
    ASSERT_EQ(wav.keepRegions.size(), 3u);  // the file header, fmt and data
    // Index 0 is the file header. Offset 12 proves that the first fmt was kept and not replaced by
    // a later one, which the count alone would not show.
    EXPECT_EQ(wav.keepRegions[1].offset(), 12u);
}

}  // namespace
}  // namespace vellicor
