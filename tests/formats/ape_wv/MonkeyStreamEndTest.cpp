// The check of a Monkey's Audio stream's end (CheckAudioEnds): the frame data the
// descriptor declares against the audio data, whole and cut, with tags after it; the
// full check gives the same findings.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/FileCase.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// Descriptor (52 bytes), header (24), a seek table of one entry, a stored WAV header of
// 44 bytes, `frames` bytes of frame data and 8 bytes of WAV data after them.
ByteVec monkey(uint64_t frames) {
    ByteVec out = bytesOf("MAC ") + leBytes(3990, 2) + ByteVec(2, 0) + leBytes(52, 4) +
                  leBytes(24, 4) + leBytes(4, 4) + leBytes(44, 4) + leBytes(frames, 4) +
                  leBytes(0, 4) + leBytes(8, 4) + ByteVec(16, 0);
    out = out + leBytes(2000, 2) + ByteVec(2, 0) + leBytes(73728, 4) + leBytes(100, 4) +
          leBytes(1, 4) + leBytes(16, 2) + leBytes(2, 2) + leBytes(44100, 4);
    out = out + leBytes(52 + 24 + 4 + 44, 4) + ByteVec(44, 0x44);
    out.resize(out.size() + frames, 0x55);
    return out + ByteVec(8, 0x66);
}

TEST(MonkeyStreamEnd, FrameDataAgainstTheFile) {
    const ByteVec whole = monkey(5000);
    const uint64_t n = whole.size();
    const ByteVec tag = apeTag({apeItem("Title", "x")});
    const std::string missing = "The sound data reaches past the end of the file: ";
    const FileCase cases[] = {
        {"whole", whole, {}},
        {"whole, APE tag and ID3v1 tag", whole + tag + id3v1Tag(), {}},
        {"cut inside the frames",
         ByteVec(whole.begin(), whole.end() - 1000),
         {finding("Audio", n - 1000, missing + "1000 bytes missing")}},
        {"cut inside the frames, APE tag",
         ByteVec(whole.begin(), whole.end() - 8) + tag,
         {finding("Audio", n - 8, missing + "8 bytes missing")}},
        {"cut inside the APE tag",
         whole + ByteVec(tag.begin(), tag.end() - 10),
         {finding(
             "Audio", n,
             std::to_string(tag.size() - 10) + " bytes after the last frame are no known tag")}},
    };
    Settings full;
    full.CheckAudio = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Settings& settings : {Settings{}, full}) {
            EXPECT_EQ(audioFindings(c.file, settings, "t.ape"), c.expected)
                << (settings.CheckAudio ? "full check" : "by default");
        }
    }
}

}  // namespace
}  // namespace vellicor::test
