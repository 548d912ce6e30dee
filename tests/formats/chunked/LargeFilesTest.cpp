// Sound data of 4 GiB, a hole in a sparse file: the analysers read chunk headers and the
// tag after the data, never the data itself.
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/chunked/ChunkBuilder.h"
#include "support/ReadCounter.h"
#include "support/SparseFile.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;

void putLE(ByteVec& bytes, size_t at, uint64_t value) {
    const ByteVec v = leBytes(value, 8);
    std::copy(v.begin(), v.end(), bytes.begin() + long(at));
}

// `head`, then `hole` bytes never written, then `tail`.
struct Large {
    const char* name;
    ByteVec head;
    uint64_t hole;
    ByteVec tail;
};

std::vector<Large> largeFiles() {
    const uint64_t big = (uint64_t(1) << 32) + 16;
    const ByteVec title = tag({3, 0, 0, textFrame(3, "TIT2", "Big")});
    std::vector<Large> files;

    // RF64: ds64 (36 bytes), fmt (24), the data header (8), the data, an id3 chunk.
    const ByteVec id3 = riffChunk("id3 ", title);
    const uint64_t wavTotal = 12 + 36 + 24 + 8 + big + id3.size();
    files.push_back({"big.wav",
                     wavFile(ds64(wavTotal - 8, big) + wavFmt() + riffChunk("data", {}, 0xFFFFFFFF),
                             0xFFFFFFFF, "RF64"),
                     big, id3});

    // DSF: the tag right after the data chunk, which the pointer designates.
    DsfLayout layout;
    layout.audio.clear();
    ByteVec dsf = dsfFile(layout);
    const uint64_t dsfTagAt = dsf.size() + big;
    putLE(dsf, 12, dsfTagAt + title.size());
    putLE(dsf, 20, dsfTagAt);
    putLE(dsf, 28 + 52 + 4, 12 + big);
    files.push_back({"big.dsf", dsf, big, title});

    // DSDIFF: a DSD sound chunk of 4 GiB, then an ID3 chunk.
    const ByteVec dffID3 = dffChunk("ID3 ", title);
    const ByteVec dffHead = dffFile(dffProps(), dffChunk("DSD ", {}, true, big));
    files.push_back({"big.dff",
                     dffFile(dffProps(), dffChunk("DSD ", {}, true, big),
                             dffHead.size() - 12 + big + dffID3.size()),
                     big, dffID3});

    // DSDIFF with a PROP chunk of 4 GiB, most of it one property: the properties are read
    // one by one, never the PROP data whole.
    const ByteVec props = dffProps() + bytesOf("FILL") + beBytes(big, 8);
    const ByteVec propHead = bytesOf("PROP") + beBytes(4 + props.size() + big, 8) + bytesOf("SND ");
    const ByteVec after = dffSound() + dffID3;
    const ByteVec form =
        bytesOf("DSD ") + dffChunk("FVER", beBytes(0x01050000, 4)) + propHead + props;
    files.push_back({"big-prop.dff",
                     bytesOf("FRM8") + beBytes(form.size() + big + after.size(), 8) + form, big,
                     after});

    // AIFF: sizes are 32-bit, so the sound data stays just below 4 GiB.
    const uint64_t ssnd = 0xFFFF0000;
    const ByteVec aiffID3 = aiffChunk("ID3 ", title);
    files.push_back({"big.aiff",
                     aiffFile(aiffComm() + aiffChunk("SSND", {}, int64_t(ssnd)),
                              int64_t(4 + 26 + 8 + ssnd + aiffID3.size())),
                     ssnd, aiffID3});
    return files;
}

TEST(ChunkedLargeFiles, SoundDataIsNotRead) {
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io";
    for (const auto& f : largeFiles()) {
        TempDir dir;
        const std::string path = dir.path() + "/" + f.name;
        const uint64_t tailAt = f.head.size() + f.hole;
        if (!writeSparseFile(path, tailAt + f.tail.size(), {{0, f.head}, {tailAt, f.tail}}))
            GTEST_SKIP() << "no sparse files here";
        const uint64_t before = bytesReadSoFar();
        Settings settings;
        Tag tag(path, settings);
        const uint64_t read = bytesReadSoFar() - before;
        EXPECT_EQ(findingsOf(tag), std::vector<std::string>{}) << f.name;
        const TagItem* title = fieldItem(tag, field::title);
        EXPECT_TRUE(title && title->value == "Big") << f.name;
        // The headers and the tag: two windows of the file reader's read-ahead at most.
        EXPECT_LT(read, 256u * 1024) << f.name << ": bytes read: " << read;
    }
}

}  // namespace
}  // namespace vellicor
