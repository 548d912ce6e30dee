// The check of a FLAC stream's end (CheckAudioEnds) on streams of fixed-size frames, whole
// and cut at every kind of place, in files shorter and longer than the window it reads.
#include <gtest/gtest.h>

#include "FlacOggBuilders.h"

namespace vellicor::test {
namespace {

constexpr uint64_t kBlock = 192;
constexpr uint64_t kPayload = 150;

// STREAMINFO data: fixed 192-sample blocks, the given total (0: not known).
ByteVec fixedStreamInfo(uint64_t total) {
    ByteVec d = streamInfo();
    d[0] = d[2] = 0;
    d[1] = d[3] = uint8_t(kBlock);
    d[9] = 200;  // largest frame size
    d[13] = uint8_t(0xF0 | (total >> 32));
    for (int i = 0; i < 4; ++i) d[14 + i] = uint8_t(total >> (24 - 8 * i));
    return d;
}

// Frame `k`: its header (frame number in the UTF-8-like code), bytes, CRC-16.
ByteVec frame(uint64_t k) {
    ByteVec f = {0xFF, 0xF8, 0x19, 0x08};
    if (k < 128) {
        f.push_back(uint8_t(k));
    } else {
        f.push_back(uint8_t(0xC0 | k >> 6));
        f.push_back(uint8_t(0x80 | (k & 0x3F)));
    }
    f.push_back(crc8(0, f.data(), f.size()));
    for (uint64_t i = 0; i < kPayload; ++i) f.push_back(uint8_t(k * 31 + i * 7));
    const uint16_t crc = crc16(0, f.data(), f.size());
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

struct Stream {
    ByteVec bytes;
    std::vector<uint64_t> frameAt;  // offset of each frame
};

Stream stream(uint64_t frames, bool totalKnown = true) {
    Stream s;
    s.bytes =
        bytesOf("fLaC") + flacBlock(0, fixedStreamInfo(totalKnown ? frames * kBlock : 0), true);
    for (uint64_t k = 0; k < frames; ++k) {
        s.frameAt.push_back(s.bytes.size());
        s.bytes = s.bytes + frame(k);
    }
    return s;
}

std::string audio(uint64_t offset, const std::string& text) {
    return finding("Audio", offset, text);
}

TEST(FlacStreamEnd, WholeAndCutStreams) {
    // 20 frames fit the window many times over; 600 frames (some 95 KiB) do not.
    for (const uint64_t frames : {20, 600}) {
        const Stream s = stream(frames);
        const Stream unknown = stream(frames, false);
        const uint64_t last = s.frameAt.back(), tenth = s.frameAt[frames - 10];
        ByteVec v1(128, ' ');
        std::copy_n("TAG", 3, v1.begin());
        // An ID3v2 tag of padding after the frames (as some taggers leave one, with art).
        auto id3v2 = [](uint64_t size) {
            ByteVec t = {'I', 'D', '3', 3, 0, 0};
            for (int shift = 21; shift >= 0; shift -= 7)
                t.push_back(uint8_t((size >> shift) & 0x7F));
            t.resize(10 + size, 0);
            return t;
        };
        struct Case {
            const char* name;
            ByteVec bytes;
            std::vector<std::string> expected;
        } cases[] = {
            {"whole", s.bytes, {}},
            {"ID3v1 tag after the last frame", s.bytes + v1, {}},
            {"ID3v2 tag of 30 KiB after the last frame", s.bytes + id3v2(30 << 10), {}},
            {"ID3v2 tag larger than the window after the last frame",
             s.bytes + id3v2(100 << 10),
             {}},
            {"cut at the end of a frame",
             cutTo(s.bytes, tenth),
             {audio(s.frameAt[frames - 11],
                    "The frames hold " + std::to_string((frames - 10) * kBlock) +
                        " samples, STREAMINFO says " + std::to_string(frames * kBlock))}},
            {"cut inside the last frame",
             cutTo(s.bytes, last + 80),
             {audio(last, "Last frame truncated or damaged")}},
            {"cut inside a frame header",
             cutTo(s.bytes, tenth + 3),
             {audio(tenth, "3 bytes after the last frame are no known tag")}},
            {"cut one byte short",
             cutTo(s.bytes, s.bytes.size() - 1),
             {audio(last, "Last frame truncated or damaged")}},
            {"bytes after the last frame",
             s.bytes + ByteVec(40, 0x11),
             {audio(s.bytes.size(), "40 bytes after the last frame are no known tag")}},
            {"no total: a cut at a frame's end cannot be seen", cutTo(unknown.bytes, tenth), {}},
            {"no total: cut inside a frame",
             cutTo(unknown.bytes, tenth + 20),
             {audio(tenth, "Last frame truncated or damaged")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frames) + " frames");
            EXPECT_EQ(audioFindings(c.bytes, Settings{}, "a.flac"), c.expected);
        }
    }
}

}  // namespace
}  // namespace vellicor::test
