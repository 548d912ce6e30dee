// The deep check of a Monkey's Audio seek table (CheckAudio): offsets must increase and lie
// inside the audio data, behind a leading ID3v2 tag too.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/FileCase.h"

namespace vellicor::test {
namespace {

// The descriptor layout with a 24-byte header of `frames` frames and a seek table of those
// offsets (from the "MAC " header), then 400 bytes of audio.
ByteVec macWithSeekTable(std::vector<uint32_t> offsets) {
    ByteVec file = macNew();
    const ByteVec headerBytes = leBytes(24, 4), tableBytes = leBytes(4 * offsets.size(), 4);
    std::copy(headerBytes.begin(), headerBytes.end(), file.begin() + 12);
    std::copy(tableBytes.begin(), tableBytes.end(), file.begin() + 16);
    const ByteVec frames = leBytes(offsets.size(), 4);
    std::copy(frames.begin(), frames.end(), file.begin() + 52 + 12);
    for (uint32_t o : offsets) file = file + leBytes(o, 4);
    return file + ByteVec(400, 0x55);
}

TEST(MonkeySeekTableCheck, Offsets) {
    const ByteVec id3 = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});  // 25 bytes
    const FileCase cases[] = {
        {"increasing", macWithSeekTable({92, 200, 300, 400}), {}},
        {"behind an ID3v2 tag", id3 + macWithSeekTable({92, 200, 300, 400}), {}},
        {"two that go back",
         macWithSeekTable({92, 300, 200, 100}),
         {"Audio@84: A seek table offset does not increase (2 times)"}},
        {"past the audio",
         macWithSeekTable({92, 200, 300, 900}),
         {"Audio@88: A seek table offset lies past the audio data"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanFindings(c.file, {}, "t.ape"), Findings{}) << c.name;
        EXPECT_EQ(audioFindings(c.file, "t.ape"), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vellicor::test
