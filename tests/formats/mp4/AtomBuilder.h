// Builds MPEG-4 atoms in memory for tests: type + payload -> bytes, with 32- or 64-bit
// sizes, nested freely, and a small well-formed AAC file to vary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellicor::test::mp4 {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes u8(uint8_t v) {
    return {v};
}
inline Bytes u16(uint16_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes u32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes u64(uint64_t v) {
    return cat({u32(uint32_t(v >> 32)), u32(uint32_t(v))});
}
inline Bytes str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

// A four-character type; "\xA9nam" style strings give the © codes.
inline Bytes type4(const std::string& t) {
    return str(t.substr(0, 4));
}

// An atom with a 32-bit size. `sizeOverride` writes another size than the real one.
inline Bytes box(const std::string& type, const Bytes& payload, int64_t sizeOverride = -1) {
    const uint32_t size = sizeOverride >= 0 ? uint32_t(sizeOverride) : uint32_t(8 + payload.size());
    return cat({u32(size), type4(type), payload});
}
// An atom with a 64-bit size (size field 1, then the 64-bit size).
inline Bytes box64(const std::string& type, const Bytes& payload, uint64_t sizeOverride = 0) {
    const uint64_t size = sizeOverride ? sizeOverride : 16 + payload.size();
    return cat({u32(1), type4(type), u64(size), payload});
}

// A "data" value atom: type indicator, locale, value.
inline Bytes data(uint32_t indicator, const Bytes& value) {
    return box("data", cat({u32(indicator), u32(0), value}));
}
inline Bytes data64(uint32_t indicator, const Bytes& value) {
    return box64("data", cat({u32(indicator), u32(0), value}));
}
inline Bytes textItem(const std::string& type, const std::string& text, uint32_t indicator = 1) {
    return box(type, data(indicator, str(text)));
}
// "mean" and "name" children of a free-form item: version and flags, then the text.
inline Bytes mean(const std::string& text) {
    return box("mean", cat({u32(0), str(text)}));
}
inline Bytes name(const std::string& text) {
    return box("name", cat({u32(0), str(text)}));
}
inline Bytes freeForm(const std::string& meanText, const std::string& nameText,
                      const std::string& value) {
    return box("----", cat({mean(meanText), name(nameText), data(1, str(value))}));
}

inline Bytes ftyp() {
    return box("ftyp", cat({str("M4A "), u32(0x200), str("M4A mp42isom")}));
}

inline Bytes hdlr(const std::string& handler) {
    return box("hdlr", cat({u32(0), u32(0), type4(handler), zeros(12), u8(0)}));
}
inline Bytes mdhd() {
    return box("mdhd", cat({u32(0), u32(0), u32(0), u32(44100), u32(44100), u16(0x55c4), u16(0)}));
}

// An elementary-stream descriptor whose length is written in `lengthBytes` bytes, followed
// by a descriptor with tag `configTag`.
inline Bytes esds(int lengthBytes = 1, uint8_t configTag = 4) {
    Bytes config = cat({u8(configTag), u8(17), u8(0x40), u8(0x15), zeros(11), u8(5), u8(2),
                        u8(0x12), u8(0x10), u8(6), u8(1), u8(2)});
    const uint8_t len = uint8_t(3 + config.size());
    Bytes length;
    for (int i = 1; i < lengthBytes; ++i) length.push_back(0x80);
    length.push_back(len);
    return box("esds", cat({u32(0), u8(3), length, u16(1), u8(0), config}));
}
// An audio sample entry: 28 bytes of fixed fields, then its children.
inline Bytes sampleEntry(const std::string& format, const Bytes& children) {
    return box(format, cat({zeros(6), u16(1), zeros(8), u16(2), u16(16), zeros(4), u16(44100),
                            u16(0), children}));
}
inline Bytes stsd(const Bytes& entries, uint32_t count = 1) {
    return box("stsd", cat({u32(0), u32(count), entries}));
}
inline Bytes stco() {
    return box("stco", cat({u32(0), u32(1), u32(0)}));
}

inline Bytes track(const std::string& handler, const Bytes& stblChildren) {
    return box("trak",
               box("mdia", cat({mdhd(), hdlr(handler), box("minf", box("stbl", stblChildren))})));
}
inline Bytes aacTrack(const Bytes& entryChildren = esds()) {
    return track("soun", cat({stsd(sampleEntry("mp4a", entryChildren)), stco()}));
}
// "udta" / "meta" (version, flags, handler) / "ilst" with the given items.
inline Bytes udtaWithItems(const Bytes& items) {
    return box("udta", box("meta", cat({u32(0), hdlr("mdir"), box("ilst", items)})));
}
inline Bytes mdat(size_t n = 16) {
    return box("mdat", Bytes(n, 0x21));
}

// ftyp, moov (the given tracks and udta), mdat.
inline Bytes m4a(const Bytes& moovChildren, const Bytes& tail = mdat()) {
    return cat({ftyp(), box("moov", moovChildren), tail});
}
inline Bytes m4aWithItems(const Bytes& items) {
    return m4a(cat({aacTrack(), udtaWithItems(items)}));
}

}  // namespace vellicor::test::mp4
