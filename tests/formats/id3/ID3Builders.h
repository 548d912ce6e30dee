// Builders for ID3v2 tags, their frames and MPEG audio frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Tag.h"
#include "support/ByteWriters.h"
#include "support/Damage.h"
#include "support/Findings.h"

namespace vellicor::test {

ByteVec synchsafe(uint64_t v);

// One frame of a tag of `version` (2, 3 or 4). The size field is synchsafe in 2.4 unless
// `plainSize`; flags are the two header bytes as written (none in 2.2).
struct FrameLayout {
    std::string id;
    ByteVec data;
    uint16_t flags = 0;
    bool plainSize = false;
};
ByteVec frame(int version, const FrameLayout& layout);
ByteVec frame(int version, const std::string& id, const ByteVec& data);
// A text frame: encoding byte then the text's bytes.
ByteVec textFrame(int version, const std::string& id, const std::string& text,
                  uint8_t encoding = 0);

// A whole tag. `body` is everything after the 10-byte header (extended header, frames,
// padding); with `unsync` it is unsynchronised (0xFF followed by 0x00 or >= 0xE0 gets a
// 0x00 inserted) before the size is computed. `sizeOverride` replaces the size field.
struct TagLayout {
    int version = 3;
    int revision = 0;
    uint8_t flags = 0;
    ByteVec body;
    bool unsync = false;
    bool footer = false;  // appends a "3DI" footer (and sets flag 0x10)
    int64_t sizeOverride = -1;
};
ByteVec tag(const TagLayout& layout);
ByteVec unsynchronise(const ByteVec& bytes);

// An MPEG-1 Layer III frame (128 kbit/s, 44.1 kHz, stereo: 417 bytes) whose data is
// zeros, or `fill` when given.
ByteVec mpegFrame(uint8_t fill = 0);
// A 4-byte header: version bits (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer (1-3),
// bit-rate index, sampling-rate index, padding, channel mode, emphasis.
ByteVec mpegHeader(int versionBits, int layer, int bitrateIndex, int rateIndex, int padding = 0,
                   int channelMode = 0, int emphasis = 0);
// `count` frames in a row.
ByteVec mpegFrames(int count);
// A first frame carrying a Xing (or "Info") header with the given frame count.
ByteVec xingFrame(uint32_t frames, const char* marker = "Xing");

// Tags of versions 2.2 to 2.4 holding frames of every kind (text, comment, URL, picture,
// owner, object, counter, private, equalisation; compressed, unsynchronised, extended
// header, footer, after audio), each before two MPEG frames.
std::vector<NamedFile> cleanMp3Files();

// The collected item of a field, or null.
const TagItem* fieldItem(const Tag& tag, uint64_t index);

}  // namespace vellicor::test
