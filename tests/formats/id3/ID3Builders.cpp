/*
 * Assembles the bytes of ID3v2 tags and MPEG audio frames for the tests, and looks up what the
 * analyser recorded from them. Frames are built first and joined into a body, the body is wrapped
 * by `tag`, and audio frames are appended so that the result resembles an MP3 file. The builders
 * do not check their input, which lets a test write wrong sizes, flags or identifiers on purpose.
 * `cleanMp3Files` runs the whole chain for the three tag versions.
 */
#include "formats/id3/ID3Builders.h"

#include "fields/FieldTable.h"

namespace vellicor::test {

// Spreads the low 28 bits over four bytes of 7 bits each, leaving the top bit of each byte clear;
// higher bits are dropped. 300 becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300.
ByteVec synchsafe(uint64_t v) {
    return {uint8_t((v >> 21) & 0x7f), uint8_t((v >> 14) & 0x7f), uint8_t((v >> 7) & 0x7f),
            uint8_t(v & 0x7f)};
}

// The identifier is written as given, so the caller must pass three characters for version 2 and
// four for the others, or the fields behind it shift.
ByteVec frame(int version, const FrameLayout& layout) {
    ByteVec out = bytesOf(layout.id);
    const uint64_t n = layout.data.size();
    if (version == 2) {
        out = out + ByteVec{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    } else {
        // Below 128 the two encodings are the same bytes; `plainSize` makes a difference from 128
        // on.
        out = out + (version == 4 && !layout.plainSize ? synchsafe(n) : beBytes(n, 4));
        out = out + ByteVec{uint8_t(layout.flags >> 8), uint8_t(layout.flags)};
    }
    return out + layout.data;
}

ByteVec frame(int version, const std::string& id, const ByteVec& data) {
    return frame(version, FrameLayout{id, data});
}

// The text is not converted: its bytes must already suit `encoding`.
ByteVec textFrame(int version, const std::string& id, const std::string& text, uint8_t encoding) {
    return frame(version, id, ByteVec{encoding} + bytesOf(text));
}

ByteVec unsynchronise(const ByteVec& bytes) {
    ByteVec out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // The test looks at the input, not at the zero just inserted: FF FE becomes FF 00 FE, FF
        // 00 becomes FF 00 00, and FF 10 stays. An FF at the very end also gets a zero, so that it
        // cannot form a sync pattern with what follows the body.
        if (bytes[i] == 0xFF &&
            (i + 1 == bytes.size() || bytes[i + 1] == 0 || bytes[i + 1] >= 0xE0))
            out.push_back(0);
    }
    return out;
}

ByteVec tag(const TagLayout& layout) {
    ByteVec body = layout.unsync ? unsynchronise(layout.body) : layout.body;
    uint8_t flags = layout.flags;
    if (layout.unsync) flags |= 0x80;
    if (layout.footer) flags |= 0x10;
    // The size is taken after unsynchronisation, so it counts the inserted zeros, but neither the
    // header nor the footer. A negative override means none.
    const uint64_t size = layout.sizeOverride >= 0 ? uint64_t(layout.sizeOverride) : body.size();
    ByteVec header = bytesOf("ID3") +
                     ByteVec{uint8_t(layout.version), uint8_t(layout.revision), flags} +
                     synchsafe(size);
    ByteVec out = header + body;
    if (layout.footer) {
        // `out` already holds its own copy of the header, so turning this one into the footer
        // leaves the start of the tag alone.
        header[0] = '3';
        header[1] = 'D';
        header[2] = 'I';
        out = out + header;
    }
    return out;
}

ByteVec mpegHeader(int versionBits, int layer, int bitrateIndex, int rateIndex, int padding,
                   int channelMode, int emphasis) {
    const uint8_t layerBits = uint8_t(4 - layer);
    return {0xFF, uint8_t(0xE0 | versionBits << 3 | layerBits << 1 | 1),
            uint8_t(bitrateIndex << 4 | rateIndex << 2 | padding << 1),
            uint8_t(channelMode << 6 | emphasis)};
}

ByteVec mpegFrame(uint8_t fill) {
    ByteVec out = mpegHeader(3, 3, 9, 0);
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without padding. The four header
    // bytes count towards it.
    out.resize(417, fill);
    return out;
}

ByteVec mpegFrames(int count) {
    ByteVec out;
    for (int i = 0; i < count; ++i) out = out + mpegFrame();
    return out;
}

ByteVec xingFrame(uint32_t frames, const char* marker) {
    ByteVec out = mpegFrame();
    const ByteVec fields = bytesOf(marker) + beBytes(3, 4) + beBytes(frames, 4) + beBytes(0, 4);
    // Offset 36 is the 4-byte header plus the 32 bytes of side information of an MPEG-1 stereo
    // frame. The flags value 3 announces a frame count and a byte count; the latter is written as
    // 0.
    std::copy(fields.begin(), fields.end(), out.begin() + 36);
    return out;
}

namespace {

ByteVec richFrames(int version) {
    const bool v2 = version == 2;
    auto id = [&](const char* four, const char* three) { return std::string(v2 ? three : four); };
    ByteVec png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    // The 2.2 form has a three-letter format without terminator where the later one has a MIME
    // type ended by a nil. The FF FE mark of the description also gives `unsynchronise` something
    // to change.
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

}  // namespace

std::vector<NamedFile> cleanMp3Files() {
    std::vector<ByteVec> tags;
    for (int version : {2, 3, 4}) {
        tags.push_back(tag({version, 0, 0, richFrames(version) + ByteVec(16, 0)}));
        tags.push_back(tag({version, 0, 0, richFrames(version), true}));
    }
    // The extended header's size of 6 includes its own four bytes, then one byte for the number of
    // flag bytes and one for the flags.
    tags.push_back(tag({4, 0, 0x40, synchsafe(6) + ByteVec{1, 0} + richFrames(4), false, true}));
    tags.push_back(mpegFrames(2) + tag({4, 0, 0, richFrames(4), false, true}));
    std::vector<NamedFile> files;
    for (const ByteVec& t : tags) files.push_back({"m.mp3", t + mpegFrames(2)});
    return files;
}

const TagItem* fieldItem(const Tag& tag, uint64_t index) {
    const auto& values = tag.values();
    // The field's key is tried first, then its number in decimal. The returned pointer belongs to
    // `tag` and is valid no longer than it.
    auto it = values.find(std::string(fieldEntry(index).fieldKey));
    if (it == values.end()) it = values.find(std::to_string(index));
    return it == values.end() ? nullptr : it->second.get();
}

}  // namespace vellicor::test
