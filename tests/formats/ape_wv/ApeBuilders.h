// Builders for Monkey's Audio headers, APE tags and WavPack blocks. Each is correct by
// default (sizes and counts match what follows), so a case breaks one thing on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/id3/ID3Builders.h"
#include "support/ByteWriters.h"
#include "support/Damage.h"

namespace vellicor::test {

// --- APE tags ---

// One item: value size, flags, the key with its 0 byte, the value.
inline ByteVec apeItem(const std::string& key, const ByteVec& value, uint32_t flags = 0) {
    return leBytes(value.size(), 4) + leBytes(flags, 4) + bytesOf(key) + ByteVec{0} + value;
}
inline ByteVec apeItem(const std::string& key, const std::string& value, uint32_t flags = 0) {
    return apeItem(key, bytesOf(value), flags);
}
constexpr uint32_t kApeBinary = 1u << 1;
constexpr uint32_t kApeReadOnly = 1u;

struct ApeTagLayout {
    ByteVec items;
    uint32_t count = 1;
    uint32_t version = 2000;
    bool header = true;         // an APEv2 header before the items (flag bit 31)
    int64_t sizeOverride = -1;  // replaces the footer's tag size field
};

// A footer or header of the tag: `isHeader` sets flag bit 29.
inline ByteVec apeFooter(const ApeTagLayout& t, bool isHeader) {
    const uint64_t size = t.sizeOverride >= 0 ? uint64_t(t.sizeOverride) : t.items.size() + 32;
    uint32_t flags = t.header ? 0x80000000u : 0;
    if (isHeader) flags |= 0x20000000u;
    return bytesOf("APETAGEX") + leBytes(t.version, 4) + leBytes(size, 4) + leBytes(t.count, 4) +
           leBytes(flags, 4) + ByteVec(8, 0);
}

inline ByteVec apeTag(const ApeTagLayout& t) {
    ByteVec out = t.header ? apeFooter(t, true) : ByteVec{};
    return out + t.items + apeFooter(t, false);
}

inline ByteVec id3v1Tag() {
    ByteVec t = bytesOf("TAG");
    t.resize(128, 0);
    return t;
}

// --- Monkey's Audio ---

// The descriptor layout (version 3980 on): "MAC ", version, descriptor size at 8, the
// rest of the descriptor, then the 24-byte header.
inline ByteVec macNew(uint16_t version = 3990, uint32_t descriptorSize = 52) {
    ByteVec out =
        bytesOf("MAC ") + leBytes(version, 2) + ByteVec(2, 0) + leBytes(descriptorSize, 4);
    out.resize(descriptorSize >= 12 ? descriptorSize : 12, 0);
    return out + ByteVec(24, 0);
}

// The old layout: "MAC ", version, header fields, and the stored WAV header whose
// "WAVEfmt " lies at 48 (`wave` replaces it).
inline ByteVec macOld(uint16_t version = 3970, const std::string& wave = "WAVEfmt ") {
    ByteVec out = bytesOf("MAC ") + leBytes(version, 2);
    out.resize(40, 0);
    out = out + bytesOf("RIFF") + leBytes(1000, 4) + bytesOf(wave);
    out.resize(76, 0);
    return out;
}

// Header and some audio: a file without findings.
inline ByteVec cleanApe() {
    return macNew() + ByteVec(200, 0x55);
}

// --- WavPack ---

struct WvBlockLayout {
    uint32_t blockSize = 24 + 40;  // bytes after the first 8; the block's data follows
    uint16_t version = 0x410;
    uint64_t blockIndex = 0;
    uint64_t totalSamples = 1000;  // 40 bits; 0xFFFFFFFF is "unknown"
    uint32_t samples = 1000;
    uint32_t flags = 0x1800 | (9u << 23);  // initial and final block, 44.1 kHz
    int64_t dataSize = -1;                 // bytes after the header; blockSize - 24 unless set
};
constexpr uint32_t kWvFinal = 0x1000;
constexpr uint32_t kWvInitial = 0x800;

// A block: its 32-byte header and its data.
inline ByteVec wvBlock(const WvBlockLayout& b) {
    ByteVec out = bytesOf("wvpk") + leBytes(b.blockSize, 4) + leBytes(b.version, 2) +
                  ByteVec{uint8_t(b.blockIndex >> 32), uint8_t(b.totalSamples >> 32)} +
                  leBytes(b.totalSamples, 4) + leBytes(b.blockIndex, 4) + leBytes(b.samples, 4) +
                  leBytes(b.flags, 4) + leBytes(0, 4);
    const uint64_t data = b.dataSize >= 0    ? uint64_t(b.dataSize)
                          : b.blockSize > 24 ? b.blockSize - 24
                                             : 0;
    out.resize(out.size() + data, 0x33);
    return out;
}

// A stereo file of one block: no findings.
inline ByteVec cleanWv() {
    return wvBlock({});
}

// --- Files to damage ---

// An APE tag of `version` (1000 or 2000, the latter with a header) with text, list,
// binary, read-only and Latin-1 items.
inline ByteVec richApeTag(uint32_t version) {
    const ByteVec items = apeItem("Title", "Song") + apeItem("Artist", std::string("One\0Two", 7)) +
                          apeItem("Cover Art (Front)",
                                  bytesOf("c.png") + ByteVec{0, 0x89, 'P', 'N', 'G'}, kApeBinary) +
                          apeItem("Artwork-Back", bytesOf("no prefix"), kApeBinary) +
                          apeItem("Locked", "x", kApeReadOnly) + apeItem("Notes", "Caf\xE9");
    return apeTag({items, 6, version, version == 2000});
}

// Monkey's Audio files of both header layouts and WavPack files of one and two frames,
// each with a rich APE tag (and ID3 tags around the first).
inline std::vector<NamedFile> cleanApeWvFiles() {
    const ByteVec leading = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    WvBlockLayout first;
    first.flags = kWvInitial | (9u << 23);
    first.totalSamples = 0xFFFFFFFF;
    const ByteVec frame = wvBlock(first) + wvBlock(first) + wvBlock({});
    return {
        {"t.ape", leading + cleanApe() + richApeTag(2000) + id3v1Tag()},
        {"t.ape", ByteVec(20, 'j') + macOld() + ByteVec(100, 0) + richApeTag(1000)},
        {"t.wv", frame + richApeTag(2000)},
        {"t.wv", frame + frame + richApeTag(1000)},
    };
}

}  // namespace vellicor::test
