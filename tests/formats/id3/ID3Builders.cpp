#include "formats/id3/ID3Builders.h"

#include "fields/FieldTable.h"

namespace vellicor::test {

ByteVec synchsafe(uint64_t v) {
    return {uint8_t((v >> 21) & 0x7f), uint8_t((v >> 14) & 0x7f), uint8_t((v >> 7) & 0x7f),
            uint8_t(v & 0x7f)};
}

ByteVec frame(int version, const FrameLayout& layout) {
    ByteVec out = bytesOf(layout.id);
    const uint64_t n = layout.data.size();
    if (version == 2) {
        out = out + ByteVec{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    } else {
        out = out + (version == 4 && !layout.plainSize ? synchsafe(n) : beBytes(n, 4));
        out = out + ByteVec{uint8_t(layout.flags >> 8), uint8_t(layout.flags)};
    }
    return out + layout.data;
}

ByteVec frame(int version, const std::string& id, const ByteVec& data) {
    return frame(version, FrameLayout{id, data});
}

ByteVec textFrame(int version, const std::string& id, const std::string& text, uint8_t encoding) {
    return frame(version, id, ByteVec{encoding} + bytesOf(text));
}

ByteVec unsynchronise(const ByteVec& bytes) {
    ByteVec out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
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
    const uint64_t size = layout.sizeOverride >= 0 ? uint64_t(layout.sizeOverride) : body.size();
    ByteVec header = bytesOf("ID3") +
                     ByteVec{uint8_t(layout.version), uint8_t(layout.revision), flags} +
                     synchsafe(size);
    ByteVec out = header + body;
    if (layout.footer) {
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
    std::copy(fields.begin(), fields.end(), out.begin() + 36);
    return out;
}

const TagItem* fieldItem(const Tag& tag, uint64_t index) {
    const auto& values = tag.values();
    auto it = values.find(std::string(fieldEntry(index).fieldKey));
    if (it == values.end()) it = values.find(std::to_string(index));
    return it == values.end() ? nullptr : it->second.get();
}

}  // namespace vellicor::test
