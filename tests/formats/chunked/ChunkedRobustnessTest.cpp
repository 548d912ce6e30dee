// Damaged WAV, RF64, AIFF, DSF and DSDIFF files: random damage and hostile sizes written
// anywhere in the headers must neither crash, hang nor read outside a buffer (run under
// the asan preset), and every finding must point inside the file (or at its end).
#include <gtest/gtest.h>

#include "formats/chunked/ChunkBuilder.h"
#include "support/Damage.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;

struct Base {
    const char* name;
    ByteVec bytes;
};

std::vector<Base> bases() {
    const ByteVec title = tag({3, 0, 0, textFrame(3, "TIT2", "Title") + textFrame(3, "TPE1", "A")});
    const ByteVec data = riffChunk("data", ByteVec(10, 1));
    DsfLayout dsf;
    dsf.tail = title;
    return {
        {"t.wav",
         wavFile(wavFmt() + riffChunk("LIST", bytesOf("INFOISFT") + riffChunk("ISFT", {'x'})) +
                 data + riffChunk("id3 ", title))},
        {"t.wav", wavFile(ds64(0, 10) + wavFmt() + riffChunk("data", ByteVec(10, 1), 0xFFFFFFFF) +
                              riffChunk("ID3 ", title),
                          0xFFFFFFFF, "RF64")},
        {"t.aiff", aiffFile(aiffComm() + aiffChunk("ID3 ", title) + aiffSsnd())},
        {"t.dsf", dsfFile(dsf)},
        {"t.dff",
         dffFile(dffProps() + dffChunk("id3 ", title), dffSound() + dffChunk("ID3 ", title))},
        {"t.dff", dffFile(dffProps("DST "), dffDst() + dffChunk("ID3 ", title))},
    };
}

void expectInside(const Tag& tag, size_t size, const char* name) {
    if (const auto* errors = tag.errors()) {
        for (const auto& finding : *errors)
            EXPECT_LE(finding.offset, size) << name << ": " << finding.reason;
    }
}

TEST(ChunkedRobustness, RandomDamage) {
    TempDir dir;
    std::mt19937 rng(10);
    for (const auto& base : bases()) {
        for (int round = 0; round < 300; ++round) {
            ByteVec file = base.bytes;
            damageBytes(file, rng, 4, true);
            const std::string path = dir.write(base.name, file);
            Tag tag(path, Settings{});
            expectInside(tag, file.size(), base.name);
        }
    }
}

// Sizes of 0, all ones and just below the largest 64-bit value, in either byte order and
// width, at every offset of the headers.
TEST(ChunkedRobustness, HostileSizes) {
    TempDir dir;
    const ByteVec values[] = {
        leBytes(0xFFFFFFFF, 4), beBytes(0xFFFFFFFF, 4),      leBytes(UINT64_MAX, 8),
        beBytes(UINT64_MAX, 8), leBytes(UINT64_MAX - 11, 8), beBytes(UINT64_MAX - 11, 8),
        ByteVec(8, 0)};
    for (const auto& base : bases()) {
        for (size_t at = 4; at + 8 <= std::min<size_t>(base.bytes.size(), 160); ++at) {
            for (const auto& v : values) {
                ByteVec file = base.bytes;
                std::copy(v.begin(), v.end(), file.begin() + long(at));
                const std::string path = dir.write(base.name, file);
                Tag tag(path, Settings{});
                expectInside(tag, file.size(), base.name);
            }
        }
    }
}

}  // namespace
}  // namespace vellicor
