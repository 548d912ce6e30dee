// Builds MPEG-4 atoms in memory for tests: type + payload -> bytes, with 32- or 64-bit
// sizes, nested freely, and a small well-formed AAC file to vary.
#pragma once

#include <cstdint>
#include <string>

#include "support/ByteWriters.h"
#include "support/Damage.h"

namespace vellicor::test::mp4 {

inline ByteVec zeros(size_t n) {
    return ByteVec(n, 0);
}

// A four-character type; "\xA9nam" style strings give the © codes.
inline ByteVec type4(const std::string& t) {
    return bytesOf(t.substr(0, 4));
}

// An atom with a 32-bit size. `sizeOverride` writes another size than the real one.
inline ByteVec box(const std::string& type, const ByteVec& payload, int64_t sizeOverride = -1) {
    const uint32_t size = sizeOverride >= 0 ? uint32_t(sizeOverride) : uint32_t(8 + payload.size());
    return cat({beBytes(size, 4), type4(type), payload});
}
// An atom with a 64-bit size (size field 1, then the 64-bit size).
inline ByteVec box64(const std::string& type, const ByteVec& payload, uint64_t sizeOverride = 0) {
    const uint64_t size = sizeOverride ? sizeOverride : 16 + payload.size();
    return cat({beBytes(1, 4), type4(type), beBytes(size, 8), payload});
}

// A "data" value atom: type indicator, locale, value.
inline ByteVec data(uint32_t indicator, const ByteVec& value) {
    return box("data", cat({beBytes(indicator, 4), beBytes(0, 4), value}));
}
inline ByteVec data64(uint32_t indicator, const ByteVec& value) {
    return box64("data", cat({beBytes(indicator, 4), beBytes(0, 4), value}));
}
inline ByteVec textItem(const std::string& type, const std::string& text, uint32_t indicator = 1) {
    return box(type, data(indicator, bytesOf(text)));
}
// "mean" and "name" children of a free-form item: version and flags, then the text.
inline ByteVec mean(const std::string& text) {
    return box("mean", cat({beBytes(0, 4), bytesOf(text)}));
}
inline ByteVec name(const std::string& text) {
    return box("name", cat({beBytes(0, 4), bytesOf(text)}));
}
inline ByteVec freeForm(const std::string& meanText, const std::string& nameText,
                        const std::string& value) {
    return box("----", cat({mean(meanText), name(nameText), data(1, bytesOf(value))}));
}

inline ByteVec ftyp() {
    return box("ftyp", cat({bytesOf("M4A "), beBytes(0x200, 4), bytesOf("M4A mp42isom")}));
}

inline ByteVec hdlr(const std::string& handler) {
    return box("hdlr", cat({beBytes(0, 4), beBytes(0, 4), type4(handler), zeros(12), ByteVec{0}}));
}
inline ByteVec mdhd() {
    return box("mdhd", cat({beBytes(0, 4), beBytes(0, 4), beBytes(0, 4), beBytes(44100, 4),
                            beBytes(44100, 4), beBytes(0x55c4, 2), beBytes(0, 2)}));
}

// An elementary-stream descriptor whose length is written in `lengthBytes` bytes, followed
// by a descriptor with tag `configTag`.
inline ByteVec esds(int lengthBytes = 1, uint8_t configTag = 4) {
    const ByteVec config =
        ByteVec{configTag, 17, 0x40, 0x15} + zeros(11) + ByteVec{5, 2, 0x12, 0x10, 6, 1, 2};
    const uint8_t len = uint8_t(3 + config.size());
    ByteVec length;
    for (int i = 1; i < lengthBytes; ++i) length.push_back(0x80);
    length.push_back(len);
    return box("esds", cat({beBytes(0, 4), ByteVec{3}, length, beBytes(1, 2), ByteVec{0}, config}));
}
// An audio sample entry: 28 bytes of fixed fields, then its children.
inline ByteVec sampleEntry(const std::string& format, const ByteVec& children) {
    return box(format, cat({zeros(6), beBytes(1, 2), zeros(8), beBytes(2, 2), beBytes(16, 2),
                            zeros(4), beBytes(44100, 2), beBytes(0, 2), children}));
}
inline ByteVec stsd(const ByteVec& entries, uint32_t count = 1) {
    return box("stsd", cat({beBytes(0, 4), beBytes(count, 4), entries}));
}
inline ByteVec stco() {
    return box("stco", cat({beBytes(0, 4), beBytes(1, 4), beBytes(0, 4)}));
}

inline ByteVec track(const std::string& handler, const ByteVec& stblChildren) {
    return box("trak",
               box("mdia", cat({mdhd(), hdlr(handler), box("minf", box("stbl", stblChildren))})));
}
inline ByteVec aacTrack(const ByteVec& entryChildren = esds()) {
    return track("soun", cat({stsd(sampleEntry("mp4a", entryChildren)), stco()}));
}
// "udta" / "meta" (version, flags, handler) / "ilst" with the given items.
inline ByteVec udtaWithItems(const ByteVec& items) {
    return box("udta", box("meta", cat({beBytes(0, 4), hdlr("mdir"), box("ilst", items)})));
}
inline ByteVec mdat(size_t n = 16) {
    return box("mdat", ByteVec(n, 0x21));
}

// ftyp, moov (the given tracks and udta), mdat.
inline ByteVec m4a(const ByteVec& moovChildren, const ByteVec& tail = mdat()) {
    return cat({ftyp(), box("moov", moovChildren), tail});
}
inline ByteVec m4aWithItems(const ByteVec& items) {
    return m4a(cat({aacTrack(), udtaWithItems(items)}));
}

// --- Files to damage ---

// A tagged file: a text item, a free-form item, artwork and a track number.
inline std::vector<NamedFile> cleanMp4Files() {
    return {{"d.m4a",
             m4aWithItems(
                 cat({textItem("\xA9nam", "Title"), freeForm("com.apple.iTunes", "MOOD", "calm"),
                      box("covr", data(14, zeros(40))), box("trkn", data(0, zeros(8)))}))}};
}

}  // namespace vellicor::test::mp4
