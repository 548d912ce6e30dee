// Builders for RIFF/RF64, AIFF, DSF and DSDIFF files: one function per chunk with its
// size filled in (and an override), and a minimal clean file of each format that analyses
// without a finding, for cases to vary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/id3/ID3Builders.h"
#include "support/ByteWriters.h"
#include "support/CleanAudio.h"
#include "support/Damage.h"

namespace vellicor::test::chunked {

constexpr int64_t kNoOverride = -1;

// A chunk with a 32-bit size (little-endian for RIFF, big-endian for AIFF) and the pad
// byte of an odd size; `sizeOverride` replaces the size field, `pad` false drops the pad.
inline ByteVec chunk32(bool littleEndian, const std::string& id, const ByteVec& data,
                       int64_t sizeOverride = kNoOverride, bool pad = true) {
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : data.size();
    ByteVec out = bytesOf(id) + (littleEndian ? leBytes(size, 4) : beBytes(size, 4)) + data;
    if (pad && data.size() % 2) out.push_back(0);
    return out;
}
inline ByteVec riffChunk(const std::string& id, const ByteVec& data,
                         int64_t sizeOverride = kNoOverride, bool pad = true) {
    return chunk32(true, id, data, sizeOverride, pad);
}
inline ByteVec aiffChunk(const std::string& id, const ByteVec& data,
                         int64_t sizeOverride = kNoOverride, bool pad = true) {
    return chunk32(false, id, data, sizeOverride, pad);
}
// A DSDIFF chunk: big-endian 64-bit size; `sizeOverride` as a full 64-bit value.
inline ByteVec dffChunk(const std::string& id, const ByteVec& data, bool overrideSize = false,
                        uint64_t size = 0, bool pad = true) {
    ByteVec out = bytesOf(id) + beBytes(overrideSize ? size : data.size(), 8) + data;
    if (pad && data.size() % 2) out.push_back(0);
    return out;
}

// --- WAV ---

// A PCM fmt chunk: 2 channels, 44.1 kHz, 16 bits.
inline ByteVec wavFmt() {
    return riffChunk("fmt ", cat({leBytes(1, 2), leBytes(2, 2), leBytes(44100, 4),
                                  leBytes(176400, 4), leBytes(4, 2), leBytes(16, 2)}));
}
// "RIFF" (or "RF64"), the size of what follows (or `sizeOverride`), "WAVE", the chunks.
inline ByteVec wavFile(const ByteVec& chunks, int64_t sizeOverride = kNoOverride,
                       const std::string& riff = "RIFF") {
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : chunks.size() + 4;
    return bytesOf(riff) + leBytes(size, 4) + bytesOf("WAVE") + chunks;
}
// A ds64 chunk with the RIFF and data sizes (and a sample count of 0).
inline ByteVec ds64(uint64_t riffSize, uint64_t dataSize) {
    return riffChunk("ds64",
                     leBytes(riffSize, 8) + leBytes(dataSize, 8) + leBytes(0, 8) + leBytes(0, 4));
}

// --- AIFF ---

// The 10 bytes of an 80-bit extended number: sign, biased exponent, 64-bit significand.
inline ByteVec extended80(bool negative, uint16_t exponent, uint64_t significand) {
    return beBytes((negative ? 0x8000u : 0u) | exponent, 2) + beBytes(significand, 8);
}
// 44100 as an 80-bit extended number.
inline ByteVec rate44100() {
    return extended80(false, 0x400E, 0xAC44000000000000);
}
// A COMM chunk: 2 channels, 1 sample frame, 16 bits, the given rate.
inline ByteVec aiffComm(const ByteVec& rate = rate44100()) {
    return aiffChunk("COMM", beBytes(2, 2) + beBytes(1, 4) + beBytes(16, 2) + rate);
}
// An SSND chunk: offset and block size 0, one stereo 16-bit frame of silence.
inline ByteVec aiffSsnd() {
    return aiffChunk("SSND", ByteVec(12, 0));
}
inline ByteVec aiffFile(const ByteVec& chunks, int64_t sizeOverride = kNoOverride,
                        const std::string& type = "AIFF") {
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : chunks.size() + 4;
    return bytesOf("FORM") + beBytes(size, 4) + bytesOf(type) + chunks;
}
inline ByteVec cleanAiff() {
    return aiffFile(aiffComm() + aiffSsnd());
}

// --- DSF ---

// A DSF file: the DSD chunk, a fmt chunk of `fmtSize` bytes (its fields take the first
// 52; a smaller or huge size moves nothing), the data chunk and `tail`, which the metadata
// pointer designates unless `pointer` says otherwise.
struct DsfLayout {
    uint64_t dsdSize = 28;
    int64_t totalSize = kNoOverride;
    std::optional<uint64_t> pointer;
    std::string fmtId = "fmt ";
    uint64_t fmtSize = 52;
    uint32_t version = 1;
    uint32_t sampleRate = 2822400;
    uint32_t bits = 1;
    uint64_t samples = 2822400;
    std::string dataId = "data";
    ByteVec audio = ByteVec(64, 0x69);
    std::optional<uint64_t> dataSize;  // the data chunk's size field, 12 + audio when none
    ByteVec tail;
};
inline ByteVec dsfFile(const DsfLayout& l) {
    ByteVec fmt = bytesOf(l.fmtId) + leBytes(l.fmtSize, 8) + leBytes(l.version, 4) + leBytes(0, 4) +
                  leBytes(2, 4) + leBytes(2, 4) + leBytes(l.sampleRate, 4) + leBytes(l.bits, 4) +
                  leBytes(l.samples, 8) + leBytes(4096, 4) + leBytes(0, 4);
    if (l.fmtSize > fmt.size() && l.fmtSize < 4096) fmt.resize(l.fmtSize, 0);
    const ByteVec data =
        bytesOf(l.dataId) + leBytes(l.dataSize.value_or(12 + l.audio.size()), 8) + l.audio;
    const uint64_t tailAt = 28 + fmt.size() + data.size();
    const uint64_t total = tailAt + l.tail.size();
    const uint64_t pointer = l.pointer ? *l.pointer : l.tail.empty() ? 0 : tailAt;
    return bytesOf("DSD ") + leBytes(l.dsdSize, 8) +
           leBytes(l.totalSize >= 0 ? uint64_t(l.totalSize) : total, 8) + leBytes(pointer, 8) +
           fmt + data + l.tail;
}

// --- DSDIFF ---

inline ByteVec dffFS(uint32_t rate = 2822400) {
    return dffChunk("FS  ", beBytes(rate, 4));
}
inline ByteVec dffCHNL(uint16_t channels = 2) {
    ByteVec ids;
    for (uint16_t i = 0; i < channels && i < 8; ++i) ids = ids + bytesOf("C00" + std::to_string(i));
    return dffChunk("CHNL", beBytes(channels, 2) + ids);
}
inline ByteVec dffCMPR(const std::string& type = "DSD ") {
    const std::string name = type == "DSD " ? "not compressed" : "DST Encoded";
    return dffChunk("CMPR", bytesOf(type) + ByteVec{uint8_t(name.size())} + bytesOf(name));
}
// FS at 48 (16 bytes), CHNL at 64 (22 bytes), CMPR at 86 (32 bytes); 74 bytes of PROP data.
inline ByteVec dffProps(const std::string& compression = "DSD ") {
    return dffFS() + dffCHNL() + dffCMPR(compression);
}
inline ByteVec dffSound() {
    return dffChunk("DSD ", ByteVec(16, 0x69));
}
// A DST sound chunk: its FRTE chunk (frame count, frame rate) and one frame.
inline ByteVec dffDst() {
    return dffChunk("DST ", dffChunk("FRTE", beBytes(1, 4) + beBytes(75, 2)) +
                                dffChunk("DSTF", ByteVec(6, 0x5A)));
}
// FRM8 with the size of what follows (or `formSize`), FVER, PROP with `props`, then
// `after` (from offset 44 + the padded PROP data size).
inline ByteVec dffFile(const ByteVec& props, const ByteVec& after,
                       std::optional<uint64_t> formSize = {},
                       const std::string& propType = "SND ") {
    const ByteVec body = bytesOf("DSD ") + dffChunk("FVER", beBytes(0x01050000, 4)) +
                         dffChunk("PROP", bytesOf(propType) + props) + after;
    return bytesOf("FRM8") + beBytes(formSize.value_or(body.size()), 8) + body;
}
inline ByteVec cleanDff() {
    return dffFile(dffProps(), dffSound());
}

// --- Files to damage ---

// WAV (with LIST and id3 chunks), RF64, AIFF, DSF and DSDIFF (DSD and DST) files, each
// with an ID3 tag.
inline std::vector<NamedFile> cleanChunkedFiles() {
    const ByteVec title = tag({3, 0, 0, textFrame(3, "TIT2", "Title") + textFrame(3, "TPE1", "A")});
    const ByteVec data = riffChunk("data", ByteVec(10, 1));
    DsfLayout dsf;
    dsf.tail = title;
    return {
        {"t.wav",
         wavFile(wavFmt() + riffChunk("LIST", bytesOf("INFOISFT") + riffChunk("ISFT", {'x'})) +
                 data + riffChunk("id3 ", title))},
        {"t.wav", wavFile(ds64(0, 10) + wavFmt() + riffChunk("data", ByteVec(10, 1), 0xFFFFFFFF) +
                              riffChunk("ID3 ", title),
                          0xFFFFFFFF, "RF64")},
        {"t.aiff", aiffFile(aiffComm() + aiffChunk("ID3 ", title) + aiffSsnd())},
        {"t.dsf", dsfFile(dsf)},
        {"t.dff",
         dffFile(dffProps() + dffChunk("id3 ", title), dffSound() + dffChunk("ID3 ", title))},
        {"t.dff", dffFile(dffProps("DST "), dffDst() + dffChunk("ID3 ", title))},
    };
}

}  // namespace vellicor::test::chunked
