// The deep check of a WavPack file: every block header to the end of the audio data
// (block indexes and sizes that chain, the first block's total of samples), every block's
// checksum over its bytes, and, unless every block holds a checksum that proves it, the
// CRC of every block's decoded samples, which the format's own library checks while it
// decodes through the same file handle.
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AudioProblems.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "analysis/Tag.h"
#include "formats/ape_wv/WVTag.h"
#include "formats/ape_wv/WvBlockChecksum.h"

namespace vellicor {

namespace {

constexpr uint32_t kInitialBlock = 0x800;
// 64 KiB a read, as the other stream walks; a block larger than that widens the window.
constexpr uint64_t kWindow = 1 << 16;
constexpr uint64_t kUnknownTotal = 0xFFFFFFFF;
// Blocks are far smaller; a larger size read from a file is not held whole, so that
// memory stays bounded per file (its samples' CRC is still checked).
constexpr uint64_t kLargestVerifiedBlock = 1 << 20;
// Samples (of all channels) decoded at once: a bounded buffer whatever the channels.
constexpr uint32_t kDecodeValues = 1 << 12;

// The library reads through the file handle of the check.
struct Stream {
    FileHandle* file;
    int64_t size;
    int64_t pos = 0;
    int pushed = -1;  // a byte given back, read again first
};

int32_t readBytes(void* id, void* data, int32_t count) {
    auto* s = static_cast<Stream*>(id);
    auto* out = static_cast<uint8_t*>(data);
    int32_t done = 0;
    if (count > 0 && s->pushed >= 0) {
        *out++ = uint8_t(s->pushed);
        s->pushed = -1;
        ++s->pos;
        ++done;
    }
    const int64_t n = std::clamp<int64_t>(s->size - s->pos, 0, count - done);
    if (n > 0 && !s->file->readInto(uint64_t(s->pos), std::span(out, size_t(n)))) return done;
    s->pos += n;
    return done + int32_t(n);
}
int64_t getPos(void* id) {
    return static_cast<Stream*>(id)->pos;
}
int setPosAbs(void* id, int64_t pos) {
    auto* s = static_cast<Stream*>(id);
    if (pos < 0 || pos > s->size) return -1;
    s->pos = pos;
    s->pushed = -1;
    return 0;
}
int setPosRel(void* id, int64_t delta, int mode) {
    auto* s = static_cast<Stream*>(id);
    const int64_t base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? s->pos : s->size;
    return setPosAbs(id, base + delta);
}
int pushBackByte(void* id, int c) {
    auto* s = static_cast<Stream*>(id);
    if (s->pos == 0 || s->pushed >= 0) return EOF;
    s->pushed = c;
    --s->pos;
    return c;
}
int64_t getLength(void* id) {
    return static_cast<Stream*>(id)->size;
}
int canSeek(void*) {
    return 1;
}

// Where the decoder met blocks whose samples fail their CRC: how many, and the samples
// (first, last] of the decode step that met the first one.
struct DecodeErrors {
    int count = 0;
    uint64_t after = 0;
    uint64_t upTo = 0;
};

DecodeErrors decode(FileHandle& file, uint64_t size) {
    WavpackStreamReader64 reader{readBytes,    nullptr,   getPos,  setPosAbs, setPosRel,
                                 pushBackByte, getLength, canSeek, nullptr,   nullptr};
    Stream stream{&file, int64_t(size)};
    char error[80] = {};
    DecodeErrors out;
    WavpackContext* wpc =
        WavpackOpenFileInputEx64(&reader, &stream, nullptr, error, OPEN_DSD_NATIVE, 0);
    if (!wpc) return out;  // not decodable at all: the block walk tells why
    const uint32_t channels = uint32_t(std::max(1, WavpackGetNumChannels(wpc)));
    const uint32_t perStep = std::max<uint32_t>(1, kDecodeValues / channels);
    std::vector<int32_t> buffer(size_t(perStep) * channels);
    for (;;) {
        const int64_t before = WavpackGetSampleIndex64(wpc);
        const uint32_t n = WavpackUnpackSamples(wpc, buffer.data(), perStep);
        const int errors = WavpackGetNumErrors(wpc);
        if (errors > 0 && out.count == 0) {
            out.after = uint64_t(std::max<int64_t>(before, 0));
            out.upTo = out.after + n;
        }
        out.count = errors;
        if (n == 0) break;
    }
    WavpackCloseFile(wpc);
    return out;
}

// The first "wvpk" of the `n` bytes at `w`, or null: its first letter found by memchr,
// which runs at memory speed through the long stretches without one (zeros, padding),
// where memmem moves a few bytes at a time.
const uint8_t* findMarker(const uint8_t* w, uint64_t n, const uint8_t (&marker)[4]) {
    for (const uint8_t* p = w; n >= sizeof marker;) {
        const auto* hit = static_cast<const uint8_t*>(std::memchr(p, marker[0], n - 3));
        if (!hit) return nullptr;
        if (std::memcmp(hit + 1, marker + 1, 3) == 0) return hit;
        n -= uint64_t(hit + 1 - p);
        p = hit + 1;
    }
    return nullptr;
}

// The next block header from `from` on: the marker with a known version; kNotFound when
// none is left before `end`. The search moves forward through the walk's windows, so
// markers of unknown versions cost nothing more than other bytes.
uint64_t nextBlock(RegionReader& region, uint64_t from, uint64_t end) {
    static constexpr uint8_t kMarker[4] = {'w', 'v', 'p', 'k'};
    for (uint64_t at = from; fitsIn(at, WvBlockHeader::kSize, end);) {
        const uint8_t* w = region.at(at, WvBlockHeader::kSize);
        if (!w) return FileHandle::kNotFound;
        const uint64_t held = std::min(region.available(at), end - at);
        const uint8_t* hit = findMarker(w, held, kMarker);
        if (!hit) {
            at += held - (sizeof kMarker - 1);  // a marker may straddle the next window
            continue;
        }
        at += uint64_t(hit - w);
        if (!fitsIn(at, WvBlockHeader::kSize, end)) return FileHandle::kNotFound;
        const uint8_t* h = region.at(at, WvBlockHeader::kSize);
        if (!h) return FileHandle::kNotFound;
        if (WvBlockHeader::decode(h).hasKnownVersion()) return at;
        ++at;
    }
    return FileHandle::kNotFound;
}

// Every block header of [0, end), with the decoder's CRC failures placed at the block
// where they were met. With `proven` given, the walk stops as soon as a block carries no
// checksum (or one too large to hold) or a problem is met, and clears it then.
void walkBlocks(FileHandle& file, uint64_t end, const DecodeErrors& errors, AudioProblems& problems,
                bool* proven) {
    RegionReader region(file, 0, end, kWindow);
    TrailingTags tags(file, 0, end);
    const uint8_t* first =
        end >= WvBlockHeader::kSize ? region.at(0, WvBlockHeader::kSize) : nullptr;
    if (!first || !WvBlockHeader::hasMarker(first)) return;
    const uint64_t total = WvBlockHeader::decode(first).totalSamples;
    uint64_t p = 0, frameIndex = 0, nextIndex = WvBlockHeader::decode(first).blockIndex;
    uint64_t counted = 0;
    bool crcPlaced = errors.count == 0;
    // Bytes after the last block that are no tag, the walk's only problem: they say
    // nothing about the blocks, which stay proven.
    bool junkAfterOnly = false;
    while (p < end) {
        if (proven && !problems.empty()) *proven = false;
        if (proven && !*proven) return;
        const uint64_t left = end - p;
        const uint8_t* h = region.at(p, std::min(left, WvBlockHeader::kSize));
        if (!h) return;
        const bool isBlock = left >= WvBlockHeader::kSize && WvBlockHeader::hasMarker(h) &&
                             WvBlockHeader::decode(h).hasKnownVersion() &&
                             WvBlockHeader::decode(h).blockSize >= WvBlockHeader::kSize - 8;
        if (!isBlock) {
            if (tags.fill(p)) break;
            const uint64_t next = nextBlock(region, p + 1, end);
            if (next == FileHandle::kNotFound) {
                junkAfterOnly = problems.empty();
                problems.add("%lu bytes after the last block are no known tag", p, left);
                break;
            }
            problems.add("Lost block sync: %lu bytes skipped", p, next - p);
            p = next;
            continue;
        }
        const WvBlockHeader b = WvBlockHeader::decode(h);
        const uint64_t samples = le32(h + 20);
        if (uint64_t(b.blockSize) + 8 > left) {
            problems.add("Last block truncated: %lu bytes missing", p, b.blockSize + 8 - left);
            break;
        }
        // The block's own checksum over its bytes (in blocks that carry one).
        if (proven && (!(b.flags & HAS_CHECKSUM) || b.blockSize + 8 > kLargestVerifiedBlock))
            *proven = false;
        if (b.blockSize + 8 <= kLargestVerifiedBlock) {
            const uint8_t* whole = region.at(p, b.blockSize + 8);
            if (!whole) return;
            if (!wavPackBlockHolds({whole, size_t(b.blockSize) + 8}))
                problems.add("Block checksum fails", p);
        }
        if (samples > 0) {
            if (b.flags & kInitialBlock) {
                if (b.blockIndex != nextIndex) problems.add("Block index does not follow on", p);
                frameIndex = b.blockIndex;
                nextIndex = b.blockIndex + samples;
                counted += samples;
                // The decode step that met the first failing block ended inside it.
                if (!crcPlaced && errors.upTo > b.blockIndex &&
                    errors.upTo <= b.blockIndex + samples) {
                    for (int i = 0; i < errors.count; ++i)
                        problems.add("Decoded samples fail the block CRC", p);
                    crcPlaced = true;
                }
            } else if (b.blockIndex != frameIndex) {
                problems.add("Block index does not follow on", p);
            }
        }
        p = b.nextOffset(p);
    }
    if (!crcPlaced)
        for (int i = 0; i < errors.count; ++i)
            problems.add("Decoded samples fail the block CRC", 0);
    if ((total & kUnknownTotal) != kUnknownTotal && counted != total)
        problems.add("The blocks hold " + std::to_string(counted) +
                         " samples, the first block says " + std::to_string(total),
                     0);
    if (proven && !problems.empty() && !(junkAfterOnly && problems.texts().size() == 1))
        *proven = false;
}

}  // namespace

void WVTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    const uint64_t end = std::min(macSize, fileSize);
    // WavPack 5 blocks carry a checksum over their bytes. When every block has one that
    // holds and the walk meets nothing else, the blocks are the encoder's own, so their
    // samples are too: the decoding, nearly all of this check's time, is left out.
    AudioProblems walked;
    bool proven = true;
    walkBlocks(file, end, DecodeErrors{}, walked, &proven);
    if (proven) {  // what the walk met is all there is to say
        problems.addAll(walked);
        return;
    }
    walkBlocks(file, end, decode(file, fileSize), problems, nullptr);
}

namespace {

// A block header at `p` of the `n` bytes at `w`: its marker, a known version and a size
// that holds the rest of its header.
bool blockAt(const uint8_t* w, uint64_t p, uint64_t n) {
    if (!fitsIn(p, WvBlockHeader::kSize, n) || !WvBlockHeader::hasMarker(w + p)) return false;
    const WvBlockHeader b = WvBlockHeader::decode(w + p);
    return b.hasKnownVersion() && b.blockSize >= WvBlockHeader::kSize - 8;
}

}  // namespace

void WVTag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    // The analysis reports the blocks it cannot follow or place as File findings: the
    // stream's end is then said already.
    if (const auto* findings = theTag.errors())
        for (const LogError& e : *findings)
            if (e.logtype == kFile) return;
    const uint64_t end = std::min(macSize, fileSize);
    const uint8_t* w = window.tail(0, end);
    if (!w) return;
    const uint64_t base = window.start(), n = end - base;
    // The window may begin inside a block: the blocks are followed from the first header
    // in it that the ones after it chain on from to the end. A window without a header lies
    // inside one large block, and says nothing.
    std::optional<uint64_t> junk;  // where the first chain ran into bytes that are no block
    for (uint64_t c = 0; c + WvBlockHeader::kSize <= n; ++c) {
        const void* mark = memmem(w + c, n - c, "wvpk", 4);
        if (!mark) break;
        c = uint64_t(static_cast<const uint8_t*>(mark) - w);
        if (!blockAt(w, c, n)) continue;
        std::optional<uint64_t> lastAudio;  // the last block that holds samples
        uint64_t p = c;
        while (p < n && blockAt(w, p, n)) {
            const WvBlockHeader b = WvBlockHeader::decode(w + p);
            const uint64_t length = uint64_t(b.blockSize) + 8;
            if (!fitsIn(p, length, n)) {
                problems.add("Last block truncated: %lu bytes missing", base + p, length - (n - p));
                return;
            }
            if (le32(w + p + 20) > 0) lastAudio = p;
            p += length;
        }
        if (p < n && !tagsFill(window.region(), base + p, end)) {
            if (!junk) junk = p;
            c = p - 1;  // a later header may begin the chain that ends the data
            continue;
        }
        const uint64_t total = firstBlock.totalSamples;
        if (!lastAudio || (total & kUnknownTotal) == kUnknownTotal) return;
        const WvBlockHeader last = WvBlockHeader::decode(w + *lastAudio);
        const uint64_t held = last.blockIndex + le32(w + *lastAudio + 20) - firstBlock.blockIndex;
        if (held != total)
            problems.add("The blocks hold " + std::to_string(held) +
                             " samples, the first block says " + std::to_string(total),
                         base + *lastAudio);
        return;
    }
    if (junk)
        problems.add("%lu bytes after the last block are no known tag", base + *junk, n - *junk);
}

}  // namespace vellicor
