// Damaged tags and frames: byte mutations of well-formed tags of every version must neither
// crash nor read outside a buffer (run under the asan preset), and every finding must
// point inside the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/id3/ID3Builders.h"
#include "support/Damage.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// Builds one frame for each of many content layouts, so that damage can hit the different frame
// parsers. The ids switch to three letters for 2.2.
ByteVec richFrames(int version) {
    const bool v2 = version == 2;
    auto id = [&](const char* four, const char* three) { return std::string(v2 ? three : four); };
    ByteVec png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    // A 2.2 picture names its format in exactly three letters with no terminator, while later
    // versions use a zero-terminated MIME type. The description is UTF-16 and so ends in two zero
    // bytes.
    ByteVec pic =
        v2 ? ByteVec{1} + bytesOf("PNG") + ByteVec{3, 0xFF, 0xFE, 'd', 0, 0, 0} + png
           : ByteVec{1} + bytesOf("image/png") + ByteVec{0, 3, 0xFF, 0xFE, 'd', 0, 0, 0} + png;
    ByteVec out =
        textFrame(version, id("TIT2", "TT2"), "Title") +
        frame(version, id("TPE1", "TP1"), ByteVec{1, 0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}) +
        frame(version, id("COMM", "COM"), ByteVec{0} + bytesOf("eng") + ByteVec{0} + bytesOf("c")) +
        frame(version, id("TXXX", "TXX"), ByteVec{0, 'k', 0, 'v'}) +
        frame(version, id("WXXX", "WXX"), ByteVec{1, 0xFF, 0xFE, 'h', 0, 0, 0, 'u'}) +
        textFrame(version, id("TCON", "TCO"), "(17)") + frame(version, id("APIC", "PIC"), pic);
    // These frames are built for 2.3 and 2.4 only. The flags on TALB are set just for 2.4, because
    // 2.3 assigns its flag bits differently.
    if (!v2)
        out = out +
              frame(version, "OWNE",
                    ByteVec{0} + bytesOf("USD1") + ByteVec{0} + bytesOf("20200101S")) +
              frame(version, "GEOB", ByteVec{0, 'm', 0, 'f', 0, 'd', 0, 1}) +
              frame(version, "POPM", ByteVec{'e', 0, 1}) +
              frame(version, "PRIV", ByteVec{'o', 0, 1}) +
              frame(version, "EQU2", ByteVec{1, 'e', 0}) +
              frame(version, FrameLayout{"TALB", ByteVec{0, 0, 0, 2, 0, 'x'},
                                         uint16_t(version == 4 ? 0x0043 : 0)});
    return out;
}

TEST(ID3Robustness, MutatedTagsStayInBounds) {
    std::vector<ByteVec> bases;
    for (int version : {2, 3, 4}) {
        bases.push_back(tag({version, 0, 0, richFrames(version) + ByteVec(16, 0)}));
        // With unsynchronisation the damage can also hit the inserted bytes.
        bases.push_back(tag({version, 0, 0, richFrames(version), true}));
    }
    bases.push_back(tag({4, 0, 0x40, synchsafe(6) + ByteVec{1, 0} + richFrames(4), false, true}));
    bases.push_back(mpegFrames(2) + tag({4, 0, 0, richFrames(4), false, true}));

    TempDir dir;
    const std::string path = dir.path() + "/m.mp3";
    // A fixed seed repeats the same sequence of damage on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(2024);
    int scanned = 0;
    for (const ByteVec& base : bases) {
        for (int round = 0; round < 150; ++round) {
            ByteVec file = base + mpegFrames(2);
            damageBytes(file, rng, 4, false);
            // Every tenth round also truncates. The new length lies between 1 and the current
            // size, so the file never becomes empty.
            if (round % 10 == 9) file.resize(rng() % file.size() + 1);  // cut short
            dir.write("m.mp3", file);
            Tag t(path, Settings{});
            if (const auto* errors = t.errors()) {
                // An offset equal to the size is allowed: a finding may point at the end of the
                // file, as when a tag of 11 bytes is followed by no audio.
                for (const auto& finding : *errors) EXPECT_LE(finding.offset, file.size());
            }
            ++scanned;
        }
    }
    // Eight bases with 150 rounds each make 1200 scans.
    EXPECT_EQ(scanned, int(bases.size()) * 150);
}

}  // namespace
}  // namespace vellicor::test
