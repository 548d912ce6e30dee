// The check of an MPEG audio stream's end (CheckAudioEnds): streams of 417-byte frames,
// with and without a Xing header that counts their bytes, whole and cut at every kind
// of place, shorter and longer than the window it reads, before tags.
#include <gtest/gtest.h>

#include "formats/id3/ID3Builders.h"
#include "support/FileCase.h"

namespace vellicor::test {
namespace {

constexpr uint64_t kFrame = 417;

Findings audioOnly(const ByteVec& bytes) {
    return audioFindings(bytes, Settings{}, "t.mp3");
}

// A Xing frame counting `frames` frames and the bytes of the whole stream, then the frames.
ByteVec xingStream(int frames) {
    ByteVec first = xingFrame(uint32_t(frames));
    const uint64_t bytes = uint64_t(frames + 1) * kFrame;
    for (int i = 0; i < 4; ++i) first[36 + 12 + i] = uint8_t(bytes >> (24 - 8 * i));
    return first + mpegFrames(frames);
}

TEST(MpegStreamEnd, WholeAndCutStreams) {
    ByteVec v1(128, ' ');
    std::copy_n("TAG", 3, v1.begin());
    // 12 frames fit the window; 400 (some 163 KiB) do not.
    for (const int frames : {12, 400}) {
        const ByteVec plain = mpegFrames(frames), xing = xingStream(frames);
        const uint64_t last = uint64_t(frames - 1) * kFrame, lastOfXing = uint64_t(frames) * kFrame;
        const std::string bytesText = "The stream holds " + std::to_string(lastOfXing) +
                                      " bytes, its Xing header says " +
                                      std::to_string(lastOfXing + kFrame);
        const FileCase cases[] = {
            {"whole", plain, {}},
            {"whole, Xing", xing, {}},
            {"whole, ID3v1 tag", plain + v1, {}},
            {"cut inside the last frame",
             cutTo(plain, last + 100),
             {finding("Audio", last, "Last frame truncated: 317 bytes missing")}},
            {"cut inside the last frame, ID3v1 tag",
             cutTo(plain, last + 100) + v1,
             {finding("Audio", last, "Last frame truncated: 317 bytes missing")}},
            {"cut inside a frame header",
             cutTo(plain, last + 2),
             {finding("Audio", last, "2 bytes after the last frame are no known tag")}},
            // A stream that states no length is whole at every frame.
            {"cut at the end of a frame", cutTo(plain, last), {}},
            // The analysis takes no Xing header that counts less than a second.
            {"cut at the end of a frame, Xing", cutTo(xing, lastOfXing),
             frames * 1152 >= 44100 ? Findings{"Audio@0: " + bytesText} : Findings{}},
            {"bytes after the last frame",
             plain + ByteVec(30, 0x11),
             {finding("Audio", plain.size(), "30 bytes after the last frame are no known tag")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frames) + " frames");
            EXPECT_EQ(audioOnly(c.file), c.expected);
        }
    }
}

}  // namespace
}  // namespace vellicor::test
