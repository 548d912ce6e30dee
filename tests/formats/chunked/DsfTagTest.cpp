/*
 * Varies one well-formed DSF file through DsfLayout and checks the findings together with the
 * title read from the ID3 tag. Each case changes a few fields, dsfFile turns the layout into
 * bytes, and a Tag is opened on the written file. Checking the title as well shows whether the
 * analysis went on to the tag after a finding or ended before it. A last test cuts the file around
 * 128 bytes, the least length that is analysed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fields/FieldTable.h"
#include "formats/chunked/ChunkBuilder.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;
struct DsfCase {
    const char* name;
    DsfLayout layout;
    Findings findings;
    // Left null, it demands that no title is read, even where the file holds a tag, as with
    // pointer 0.
    const char* title = nullptr;  // the title the tag gives, when one is read
};

// The tag is set before `change` runs, so a case can clear or replace it. dsfFile derives the
// metadata pointer and total size from the final tail unless the case sets them.
DsfLayout with(std::function<void(DsfLayout&)> change) {
    DsfLayout l;
    l.tail = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    change(l);
    return l;
}

// Without changes: fmt at 28, data at 80, the audio at 92 and the tag at 156.
TEST(DsfTag, Findings) {
    // The tag takes 25 bytes, so the file ends at 181 and a pointer of 182 is past it. A fmt chunk
    // of 88 bytes puts the end of the data header at 28 + 88 + 12 = 128, the limit; 89 goes beyond
    // it. With fmt size 0 only the field changes, so the data chunk is looked for in the wrong
    // place and a second finding follows.
    const std::vector<DsfCase> cases = {
        {"clean", with([](DsfLayout&) {}), {}, "Song"},
        {"no tag", with([](DsfLayout& l) { l.tail.clear(); }), {}},
        {"bad signature",
         with([](DsfLayout& l) { l.dsdSize = 0x20; }),
         {"Fatal@0: Invalid size in DSD chunk"}},
        {"wrong total size",
         with([](DsfLayout& l) { l.totalSize = 1000; }),
         {"Container@0: The contained file size of 1000 does not match the actual file size of "
          "181"},
         "Song"},
        {"pointer past the end",
         with([](DsfLayout& l) { l.pointer = 182; }),
         {"Fatal@0: ID3 tag offset is past the end of the file"}},
        {"pointer 0", with([](DsfLayout& l) { l.pointer = 0; }), {}},
        {"header checks that go on",
         with([](DsfLayout& l) {
             // Three faults in one header: each must be reported and the title still read, so none
             // of these Fatal findings ends the analysis.
             l.fmtId = "fmt_";
             l.version = 2;
             l.bits = 4;
         }),
         {"Fatal@0: Invalid fmt signature", "Fatal@0: File format is not 1",
          "Fatal@0: Invalid bits per sample"},
         "Song"},
        {"fmt size 0",
         with([](DsfLayout& l) { l.fmtSize = 0; }),
         {"Fatal@0: Invalid fmt chunk size", "Fatal@0: Invalid data signature"}},
        {"fmt size 88", with([](DsfLayout& l) { l.fmtSize = 88; }), {}, "Song"},
        {"fmt size 89",
         with([](DsfLayout& l) { l.fmtSize = 89; }),
         {"Fatal@0: Unexpected fmt chunk size"}},
        {"fmt size near 2^64",
         with([](DsfLayout& l) { l.fmtSize = UINT64_MAX - 20; }),
         {"Fatal@0: Unexpected fmt chunk size"}},
        {"no data chunk",
         with([](DsfLayout& l) { l.dataId = "atad"; }),
         {"Fatal@0: Invalid data signature"}},
        {"sample rate 0",
         with([](DsfLayout& l) { l.sampleRate = 0; }),
         {"Container@0: Frame Sample Rate is 0"},
         "Song"},
        {"40 samples",
         with([](DsfLayout& l) { l.samples = 40; }),
         {"Container@0: Duration is 0"},
         "Song"},
        {"pointer inside the audio",
         with([](DsfLayout& l) { l.pointer = 100; }),
         {"Container@0: ID3 tag offset is inside audio data"},
         "Song"},
        {"pointer inside the audio, nothing after it",
         with([](DsfLayout& l) {
             l.pointer = 100;
             // Zeros take the place of the tag at 156. In the case before, the title was still
             // found there although the pointer said 100; here there is none to find.
             l.tail = ByteVec(20, 0);
         }),
         {"Container@0: ID3 tag offset is inside audio data"}},
        // Data size and pointer both 2^64 - 1: the audio would end past 2^64, after it.
        {"pointer inside audio that ends past 2^64",
         with([](DsfLayout& l) {
             // The data chunk starts at 80, so its end, 80 + 2^64 - 1, would wrap to 79 in 64 bits
             // and make the pointer seem to lie after the audio.
             l.pointer = UINT64_MAX;
             l.dataSize = UINT64_MAX;
         }),
         {"Fatal@0: ID3 tag offset is past the end of the file",
          "Container@0: ID3 tag offset is inside audio data"}},
        {"no tag at the pointer",
         with([](DsfLayout& l) { l.tail = bytesOf("TAG0123456789"); }),
         {"Container@0: ID3 tag not at specified address"}},
        {"refused tag",
         with([](DsfLayout& l) {
             l.tail = tag({3, 1, 0, textFrame(3, "TIT2", "x")});
         }),
         {"Framing@156: Invalid ID3 version 2.3.1"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Settings settings;
        Tag tag(dir.write("t.dsf", dsfFile(c.layout)), settings);
        EXPECT_EQ(findingsOf(tag), c.findings) << c.name;
        const TagItem* title = fieldItem(tag, field::title);
        // A missing title compares as an empty string, so a title that no case expects fails as
        // well.
        EXPECT_EQ(title ? title->value : "", c.title ? c.title : "") << c.name;
    }
}

TEST(DsfTag, HeaderBlockSize) {
    // The default layout has no tag: 28 + 52 + 12 + 64 = 156 bytes, the total that its header goes
    // on stating after the cuts.
    ByteVec file = dsfFile({});
    ASSERT_GE(file.size(), 128u);
    file.resize(128);
    EXPECT_EQ(scanFindings(file, {}, "t.dsf"),
              Findings{"Container@0: The contained file size of 156 does not match the actual "
                       "file size of 128"});
    file.resize(127);
    EXPECT_EQ(scanFindings(file, {}, "t.dsf"),
              Findings{"Fatal@0: Insufficient data to contain a valid DSF file"});
    // 4 + 124 = 128 bytes, just enough to pass the length check and reach the signature.
    file = bytesOf("DSF ") + ByteVec(124, 0);
    EXPECT_EQ(scanFindings(file, {}, "t.dsf"), Findings{"Fatal@0: Invalid DSF file signature"});
}

}  // namespace
}  // namespace vellicor
