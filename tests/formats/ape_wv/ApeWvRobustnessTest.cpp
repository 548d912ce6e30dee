// Damaged Monkey's Audio and WavPack files: random byte damage and cuts of well-formed
// files must neither crash nor read outside a buffer (run under the asan preset).
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/Damage.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

ByteVec richApeTag(uint32_t version) {
    const ByteVec items = apeItem("Title", "Song") + apeItem("Artist", std::string("One\0Two", 7)) +
                          apeItem("Cover Art (Front)",
                                  bytesOf("c.png") + ByteVec{0, 0x89, 'P', 'N', 'G'}, kApeBinary) +
                          apeItem("Artwork-Back", bytesOf("no prefix"), kApeBinary) +
                          apeItem("Locked", "x", kApeReadOnly) + apeItem("Notes", "Caf\xE9");
    return apeTag({items, 6, version, version == 2000});
}

TEST(ApeWvRobustness, DamagedFilesStayInBounds) {
    const ByteVec leading = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    WvBlockLayout first;
    first.flags = kWvInitial | (9u << 23);
    first.totalSamples = 0xFFFFFFFF;
    const ByteVec frame = wvBlock(first) + wvBlock(first) + wvBlock({});
    const struct {
        const char* name;
        ByteVec file;
    } bases[] = {
        {"t.ape", leading + cleanApe() + richApeTag(2000) + id3v1Tag()},
        {"t.ape", ByteVec(20, 'j') + macOld() + ByteVec(100, 0) + richApeTag(1000)},
        {"t.wv", frame + richApeTag(2000)},
        {"t.wv", frame + frame + richApeTag(1000)},
    };
    TempDir dir;
    std::mt19937 rng(2026);
    for (const auto& base : bases) {
        for (int round = 0; round < 200; ++round) {
            ByteVec file = base.file;
            damageBytes(file, rng, 4, round % 10 == 9);
            const std::string path = dir.write(base.name, file);
            Tag t(path, Settings{});
            // Only the damaged-stream finding names a block that may lie past the end.
            if (!t.errors()) continue;
            for (const auto& finding : *t.errors()) {
                if (finding.reason == "The audio stream appears to be damaged") continue;
                EXPECT_LE(finding.offset, file.size()) << finding.reason;
            }
        }
    }
}

}  // namespace
}  // namespace vellicor::test
