// Builders for FLAC metadata blocks and Ogg pages, correct by default (lengths filled in,
// page CRCs computed), with overrides for the one thing a case breaks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/Crc.h"
#include "fields/ImageFixtures.h"
#include "formats/flac_ogg/OggCRC.h"
#include "formats/id3/ID3Builders.h"
#include "support/ByteWriters.h"
#include "support/Damage.h"

namespace vellicor::test {

// --- FLAC ---

// A metadata block header and its data; `lengthOverride` replaces the 24-bit length.
inline ByteVec flacBlock(int type, const ByteVec& data, bool last = false,
                         int64_t lengthOverride = -1) {
    const uint64_t n = lengthOverride >= 0 ? uint64_t(lengthOverride) : data.size();
    return ByteVec{uint8_t((last ? 0x80 : 0) | type)} + beBytes(n, 3) + data;
}

// STREAMINFO data (34 bytes) with the given sample rate, stereo 16-bit.
inline ByteVec streamInfo(uint32_t sampleRate = 44100) {
    ByteVec d(34, 0);
    d[0] = 0x10;  // minimum block size 4096
    d[2] = 0x10;  // maximum block size 4096
    d[10] = uint8_t(sampleRate >> 12);
    d[11] = uint8_t(sampleRate >> 4);
    d[12] = uint8_t((sampleRate & 0xF) << 4 | 1 << 1);  // 2 channels
    d[13] = 0xF0;                                       // 16 bits per sample
    return d;
}

// Vorbis comment data: vendor, then each comment as its length and text.
inline ByteVec vorbisComment(const std::vector<std::string>& comments,
                             const std::string& vendor = "vendor", int64_t countOverride = -1) {
    ByteVec out = leBytes(vendor.size(), 4) + bytesOf(vendor) +
                  leBytes(countOverride >= 0 ? uint64_t(countOverride) : comments.size(), 4);
    for (const auto& c : comments) out = out + leBytes(c.size(), 4) + bytesOf(c);
    return out;
}

// PICTURE data with the given fields.
inline ByteVec pictureData(uint32_t type, const std::string& mime, const ByteVec& image,
                           const std::string& description = "") {
    return beBytes(type, 4) + beBytes(mime.size(), 4) + bytesOf(mime) +
           beBytes(description.size(), 4) + bytesOf(description) + ByteVec(16, 0) +
           beBytes(image.size(), 4) + image;
}

// One whole frame of one sample (header with its CRC-8, silence, CRC-16), 64 bytes, so
// that the last block does not end the file and the stream's end checks out.
inline ByteVec flacFrames() {
    ByteVec frame = {0xFF, 0xF8, 0x69, 0x08, 0x00, 0x00};
    frame.push_back(crc8(0, frame.data(), frame.size()));
    frame.resize(62, 0);
    const uint16_t crc = crc16(0, frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc));
    return frame;
}

// "fLaC", STREAMINFO, the given further blocks (the last one flagged), then frames.
inline ByteVec flacFile(std::vector<ByteVec> blocks = {}) {
    ByteVec out = bytesOf("fLaC");
    if (blocks.empty()) return out + flacBlock(0, streamInfo(), true) + flacFrames();
    out = out + flacBlock(0, streamInfo());
    for (auto& b : blocks) out = out + b;
    return out + flacFrames();
}

// --- Ogg ---

struct PageLayout {
    uint8_t flags = 0;
    uint32_t serial = 0x1234;
    uint32_t sequence = 0;
    ByteVec lacing;
    ByteVec body;
    uint64_t granule = 0;
    bool badCRC = false;
};

inline ByteVec oggPage(const PageLayout& l) {
    ByteVec out = bytesOf("OggS") + ByteVec{0, l.flags} + leBytes(l.granule, 8) +
                  leBytes(l.serial, 4) + leBytes(l.sequence, 4) + ByteVec(4, 0) +
                  ByteVec{uint8_t(l.lacing.size())} + l.lacing + l.body;
    uint32_t crc = oggPageCRC(out.data(), out.size());
    if (l.badCRC) crc ^= 1;
    for (int i = 0; i < 4; ++i) out[22 + i] = uint8_t(crc >> (8 * i));
    return out;
}

// Lacing values of one whole packet of `size` bytes.
inline ByteVec lacingFor(size_t size) {
    ByteVec out(size / 255, 255);
    out.push_back(uint8_t(size % 255));
    return out;
}

// A Vorbis identification packet (30 bytes) with the framing flag in byte 29.
inline ByteVec vorbisIdentification(uint8_t framing = 1) {
    ByteVec p = ByteVec{1} + bytesOf("vorbis") + leBytes(0, 4) + ByteVec{2} + leBytes(44100, 4) +
                leBytes(0, 4) + leBytes(128000, 4) + leBytes(0, 4) + ByteVec{0xB8, framing};
    return p;
}
inline ByteVec opusHead() {
    return bytesOf("OpusHead") + ByteVec{1, 2, 0x38, 1} + leBytes(48000, 4) + ByteVec{0, 0, 0};
}
inline ByteVec vorbisCommentPacket(const ByteVec& comments) {
    return ByteVec{3} + bytesOf("vorbis") + comments + ByteVec{1};
}
inline ByteVec opusTags(const ByteVec& comments) {
    return bytesOf("OpusTags") + comments;
}

// A stream whose packets each get whole pages of their own (the first page flagged as
// the beginning of the stream, the last as its end), numbered from `sequence`. The last
// page after the two header packets ends one second of audio at 48 kHz.
inline ByteVec oggStream(const std::vector<ByteVec>& packets, uint32_t serial = 0x1234,
                         uint32_t sequence = 0) {
    ByteVec out;
    for (size_t i = 0; i < packets.size(); ++i) {
        uint8_t flags = i == 0 ? 0x02 : 0;
        if (i + 1 == packets.size()) flags |= 0x04;
        const uint64_t granule = i + 1 == packets.size() && i >= 2 ? 48000 : 0;
        out = out + oggPage({flags, serial, uint32_t(sequence + i), lacingFor(packets[i].size()),
                             packets[i], granule});
    }
    return out;
}

// A clean Vorbis file: identification, comments, setup and one audio packet.
inline ByteVec vorbisFile(const std::vector<std::string>& comments = {"TITLE=x"},
                          uint32_t serial = 0x1234) {
    return oggStream({vorbisIdentification(), vorbisCommentPacket(vorbisComment(comments)),
                      ByteVec{5} + bytesOf("vorbis") + ByteVec(40, 0), ByteVec(100, 0)},
                     serial);
}

// A page of whole packets (or pieces of packets), the last of which runs on to the next
// page when `runsOn` (its size must then be a multiple of 255, as a continued segment
// list ends with 255).
// A Vorbis setup packet (type 5) and an audio packet, to follow the header packets.
inline const ByteVec kVorbisSetup = ByteVec{5} + bytesOf("vorbis") + ByteVec(40, 0);
inline const ByteVec kOggAudio = ByteVec(100, 0);

// The bytes `from` to `to` (a packet split over pages).
inline ByteVec slice(const ByteVec& b, size_t from, size_t to) {
    return ByteVec(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

inline ByteVec packetPage(const std::vector<ByteVec>& pieces, uint32_t sequence, uint8_t flags = 0,
                          bool runsOn = false, uint32_t serial = 0x1234) {
    PageLayout layout{flags, serial, sequence, {}, {}};
    for (size_t i = 0; i < pieces.size(); ++i) {
        ByteVec lacing = lacingFor(pieces[i].size());
        if (runsOn && i + 1 == pieces.size()) lacing.pop_back();  // no closing value
        layout.lacing = layout.lacing + lacing;
        layout.body = layout.body + pieces[i];
    }
    return oggPage(layout);
}

// Offset of the first occurrence of `text` in the bytes.
inline uint64_t offsetOf(const ByteVec& bytes, const std::string& text, size_t from = 0) {
    const ByteVec t = bytesOf(text);
    auto it = std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), t.begin(), t.end());
    return it == bytes.end() ? UINT64_MAX : uint64_t(it - bytes.begin());
}

// Gives every whole page from the start of the bytes its correct CRC again, so that damage
// to lengths and comments reaches the checks a CRC error would otherwise suppress.
inline void resealPages(ByteVec& bytes) {
    for (uint64_t p = 0; p + 27 <= bytes.size() && std::memcmp(&bytes[p], "OggS", 4) == 0;) {
        const uint64_t s = bytes[p + 26];
        if (p + 27 + s > bytes.size()) return;
        uint64_t total = 27 + s;
        for (uint64_t i = 0; i < s; ++i) total += bytes[p + 27 + i];
        if (p + total > bytes.size()) return;
        const uint32_t crc = oggPageCRC(bytes.data() + p, total);
        for (int i = 0; i < 4; ++i) bytes[p + 22 + i] = uint8_t(crc >> (8 * i));
        p += total;
    }
}

// --- Files to damage ---

// A FLAC file after an ID3v2 tag, with comment, application, picture and padding blocks.
inline std::vector<NamedFile> cleanFlacFiles() {
    return {{"d.flac", tag({3, 0, 0, textFrame(3, "TIT2", "Song")}) +
                           flacFile({flacBlock(4, vorbisComment({"TITLE=x", "ARTIST=y"})),
                                     flacBlock(2, bytesOf("abcdef")),
                                     flacBlock(6, pictureData(3, "image/png", makePNG(2, 2))),
                                     flacBlock(1, ByteVec(8, 0), true)})}};
}

// A Vorbis and an Opus file whose comment packets span two pages.
inline std::vector<NamedFile> cleanOggFiles() {
    const ByteVec comments = vorbisComment({"TITLE=x", "PAD=" + std::string(600, 'p')});
    const ByteVec vorbis = vorbisCommentPacket(comments), opus = opusTags(comments);
    return {{"d.ogg", packetPage({vorbisIdentification(), slice(vorbis, 0, 510)}, 0, 2, true) +
                          packetPage({slice(vorbis, 510, vorbis.size()), kVorbisSetup}, 1) +
                          packetPage({kOggAudio}, 2, 4)},
            {"d.ogg",
             packetPage({opusHead()}, 0, 2) + packetPage({slice(opus, 0, 255)}, 1, 0, true) +
                 packetPage({slice(opus, 255, opus.size())}, 2) + packetPage({kOggAudio}, 3, 4)}};
}

}  // namespace vellicor::test
