// The deep check of an MPEG audio stream: every frame from the first one to the end of
// the audio region, without decoding. The region ends before the tags at the end of the
// file (ID3v1, APE, a footer-located ID3v2 tag).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "analysis/AudioProblems.h"
#include "analysis/Crc.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "base/ByteOrder.h"
#include "formats/id3/ID3Tag.h"

namespace vellicor {

namespace {

// The header bits every frame of one stream shares: version, layer and sample rate.
uint32_t streamKey(const uint8_t* h) {
    return uint32_t(h[1] & 0x1E) << 8 | (h[2] & 0x0C);
}

bool isMpeg1(const uint8_t* h) {
    return ((h[1] >> 3) & 3) == 3;
}
bool isLayer3(const uint8_t* h) {
    return ((h[1] >> 1) & 3) == 1;
}
bool isMono(const uint8_t* h) {
    return (h[3] >> 6) == 3;
}
// Protection bit clear: a CRC-16 follows the header.
bool isProtected(const uint8_t* h) {
    return (h[1] & 1) == 0;
}

// Layer III side information, which the CRC covers with the header's last two bytes.
uint64_t sideInfoLength(const uint8_t* h) {
    if (isMpeg1(h)) return isMono(h) ? 17 : 32;
    return isMono(h) ? 9 : 17;
}

// The walk reads 64 KiB at a time: few reads, and a buffer the allocator keeps from file
// to file instead of mapping fresh pages for each.
constexpr uint64_t kWalkWindow = 1 << 16;

// The bytes a resynchronisation needs at once: an MPEG-2 Layer II frame at
// 160 kbit/s and 8 kHz (2881 bytes) with the next header.
constexpr uint64_t kLongestFrame = 2881 + 4;

// The Xing, Info or VBRI header in the first 58 bytes of a frame: its frame and byte
// counts; the frame's length is cut to the `left` bytes of the region.
struct InfoHeader {
    std::string name;  // empty: none
    std::optional<uint64_t> frames;
    std::optional<uint64_t> bytes;
    uint64_t frameLength = 0;

    InfoHeader() = default;
    InfoHeader(const uint8_t* f, uint64_t left) {
        const uint64_t at = isMpeg1(f) ? (isMono(f) ? 21 : 36) : (isMono(f) ? 13 : 21);
        frameLength = std::min(ID3Tag::frameLength(f), left);
        if (std::memcmp(f + at, "Xing", 4) == 0 || std::memcmp(f + at, "Info", 4) == 0) {
            name = std::string(reinterpret_cast<const char*>(f + at), 4);
            const uint32_t flags = be32(f + at + 4);
            uint64_t field = at + 8;
            if (flags & 1) {
                if (field + 4 > 58) return;
                frames = be32(f + field);
                field += 4;
            }
            if (flags & 2 && field + 4 <= 58) bytes = be32(f + field);
        } else if (std::memcmp(f + 36, "VBRI", 4) == 0) {
            name = "VBRI";
            bytes = be32(f + 46);
            frames = be32(f + 50);
        }
    }

    // The encoders here count the bytes of the whole stream, the info header's own frame
    // included; others leave that frame out. Either way agrees: a cut differs more. An
    // encoder that could not go back to fill the count in leaves it 0.
    bool agreesWithBytes(uint64_t streamBytes) const {
        return !bytes || *bytes == 0 || *bytes == streamBytes ||
               *bytes == streamBytes - frameLength;
    }
    std::string bytesText(uint64_t streamBytes) const {
        return "The stream holds " + std::to_string(streamBytes) + " bytes, its " + name +
               " header says " + std::to_string(*bytes);
    }
};

class MpegStreamWalk {
  public:
    MpegStreamWalk(FileHandle& file, uint64_t base, uint64_t size, AudioProblems& problems)
        : region_(file, base, size, kWalkWindow),
          tags_(file, base, size),
          base_(base),
          n_(size),
          problems_(problems) {}

    void run() {
        const uint64_t P = scan(0, false);
        if (P == n_) return;
        const uint8_t* first = region_.at(P, 4);
        if (!first) return;
        key_ = streamKey(first);
        firstFrame_ = P;
        readInfoHeader(P);
        // Bytes before a first frame with an info header are not reported by the search
        // for the first frame.
        if (P > 0 && !info_.name.empty())
            problems_.add("%lu bytes before the first frame are no audio", base_, P);
        walk(P);
        compareWithInfoHeader();
    }

  private:
    void walk(uint64_t P) {
        while (P < n_) {
            const uint64_t left = n_ - P;
            const uint8_t* h = left >= 4 ? region_.at(P, 4) : nullptr;
            if (left >= 4 && !h) return;
            if (h && ID3Tag::isValidHeader(h)) {
                const uint64_t length = ID3Tag::frameLength(h);
                if (streamKey(h) != key_)
                    problems_.add(
                        "Frame header differs from the stream's version, layer or "
                        "sample rate",
                        base_ + P);
                if (length > left) {
                    problems_.add("Last frame truncated: %lu bytes missing", base_ + P,
                                  length - left);
                    ++frames_;
                    bytes_ += left;
                    return;
                }
                checkCrc(P, length);
                ++frames_;
                bytes_ += length;
                P += length;
                continue;
            }
            if (tags_.fill(P)) return;
            const uint64_t next = scan(P + 1, true);
            if (next == n_) {
                problems_.add("%lu bytes after the last frame are no known tag", base_ + P, left);
                return;
            }
            problems_.add("Lost frame sync: %lu bytes skipped", base_ + P, next - P);
            P = next;
        }
    }

    // The next position from `from` on where a valid frame header starts; with `confirm`,
    // only a frame of this stream that is followed by another one or ends the region
    // counts. The region's size when there is none.
    uint64_t scan(uint64_t from, bool confirm) {
        uint64_t C = from;
        while (C + 4 <= n_) {
            const uint64_t limit = std::min(kLongestFrame, n_ - C);
            const uint8_t* h = region_.at(C, limit);
            if (!h) return n_;
            if (ID3Tag::isValidHeader(h)) {
                if (!confirm) return C;
                const uint64_t length = ID3Tag::frameLength(h);
                if (streamKey(h) == key_) {
                    if (C + length >= n_) return C;
                    if (length + 4 <= limit && ID3Tag::isValidHeader(h + length) &&
                        streamKey(h + length) == key_)
                        return C;
                }
            }
            // Only a 0xFF byte can start a header.
            const uint64_t held = std::min(region_.available(C), n_ - C);
            const void* sync = std::memchr(h + 1, 0xFF, held - 1);
            C = sync ? C + uint64_t(static_cast<const uint8_t*>(sync) - h) : C + held;
        }
        return n_;
    }

    void checkCrc(uint64_t P, uint64_t length) {
        const uint8_t* h = region_.at(P, 4);
        if (!h || !isProtected(h) || !isLayer3(h)) return;
        const uint64_t covered = 6 + sideInfoLength(h);
        if (covered > length) return;
        const uint8_t* f = region_.at(P, covered);
        if (!f) return;
        uint16_t crc = crc16(0xFFFF, f + 2, 2);
        crc = crc16(crc, f + 6, covered - 6);
        if (crc != be16(f + 4)) problems_.add("Frame CRC mismatch", base_ + P);
    }

    // The Xing, Info or VBRI header of the first frame: its frame and byte counts.
    void readInfoHeader(uint64_t P) {
        if (!fitsIn(P, 58, n_)) return;
        if (const uint8_t* f = region_.at(P, 58)) info_ = InfoHeader(f, n_ - P);
    }

    // The encoders here count the frames after the info header's own; others count that
    // frame among the frames.
    void compareWithInfoHeader() {
        if (info_.name.empty() || frames_ == 0) return;
        const uint64_t frames = frames_ - 1;
        if (info_.frames && *info_.frames != frames && *info_.frames != frames_)
            problems_.add("The stream holds " + std::to_string(frames) + " frames, its " +
                              info_.name + " header says " + std::to_string(*info_.frames),
                          base_ + firstFrame_);
        if (!info_.agreesWithBytes(bytes_))
            problems_.add(info_.bytesText(bytes_), base_ + firstFrame_);
    }

    RegionReader region_;
    TrailingTags tags_;
    uint64_t base_;
    uint64_t n_;
    AudioProblems& problems_;
    uint32_t key_ = 0;
    uint64_t firstFrame_ = 0;
    uint64_t frames_ = 0;
    uint64_t bytes_ = 0;
    InfoHeader info_;
};

}  // namespace

uint64_t ID3Tag::audioEnd() const {
    // The APE tag (its header included) lies before the ID3v1 tag, both placed when they
    // were found.
    uint64_t end = hasID3V1Tag ? ID3V1Offset : fileSize;
    if (hasAPE) end = ape_offset - std::min<uint64_t>(ape_offset, ape_hasHeader ? 32 : 0);
    if (footerTagStart) end = std::min(end, footerTagStart);
    return end;
}

void ID3Tag::checkAudio(FileHandle& file, AudioProblems& problems) {
    const uint64_t end = audioEnd();
    if (audioBase >= end) return;
    MpegStreamWalk(file, audioBase, end - audioBase, problems).run();
}

namespace {

// A frame header at `p` of `w` (`n` bytes) followed by another of its stream, or by the
// end of the bytes: a frame, not bytes of one that look like a header.
bool confirmedFrameAt(const uint8_t* w, uint64_t p, uint64_t n) {
    if (!fitsIn(p, 4, n) || !ID3Tag::isValidHeader(w + p)) return false;
    const uint64_t next = p + ID3Tag::frameLength(w + p);
    if (!fitsIn(next, 4, n)) return true;
    return ID3Tag::isValidHeader(w + next) && streamKey(w + next) == streamKey(w + p);
}

// The first confirmed frame from `from` on; `n` when there is none.
uint64_t firstFrameFrom(const uint8_t* w, uint64_t from, uint64_t n) {
    for (uint64_t p = from; p + 4 <= n; ++p) {
        const void* sync = std::memchr(w + p, 0xFF, n - 3 - p);
        if (!sync) break;
        p = uint64_t(static_cast<const uint8_t*>(sync) - w);
        if (confirmedFrameAt(w, p, n)) return p;
    }
    return n;
}

}  // namespace

void ID3Tag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    const uint64_t end = audioEnd();
    const uint64_t start = infoFrameOffset.value_or(audioBase);
    if (start >= end) return;
    // Three of the longest frames: two whole ones at least, the frame sync confirmed.
    const uint8_t* w = window.tail(start, end, 3 * kLongestFrame);
    if (!w) return;
    const uint64_t base = window.start(), n = end - base;
    // The window may begin inside a frame: the walk starts at the first frame confirmed by
    // the next one. A window without any (a large trailing tag of a kind not looked for)
    // says nothing about the stream's end.
    uint64_t p = firstFrameFrom(w, 0, n);
    if (p == n) return;
    const uint32_t key = streamKey(w + p);
    while (p < n) {
        if (fitsIn(p, 4, n) && ID3Tag::isValidHeader(w + p) && streamKey(w + p) == key) {
            const uint64_t length = ID3Tag::frameLength(w + p);
            if (!fitsIn(p, length, n)) {
                problems.add("Last frame truncated: %lu bytes missing", base + p, length - (n - p));
                return;
            }
            p += length;
            continue;
        }
        if (tagsFill(window.region(), base + p, end)) break;
        // Damage before the last frames is the full check's to find; bytes after them that
        // are neither frames nor tags end the stream wrongly.
        const uint64_t next = firstFrameFrom(w, p + 1, n);
        if (next == n) {
            problems.add("%lu bytes after the last frame are no known tag", base + p, n - p);
            return;
        }
        p = next;
    }
    const uint64_t streamEnd = base + p;  // the end, or where tags begin
    if (!infoFrameOffset || streamEnd <= *infoFrameOffset) return;
    const uint64_t streamBytes = streamEnd - *infoFrameOffset;
    const InfoHeader info(infoFrame.data(), streamBytes);
    if (!info.agreesWithBytes(streamBytes))
        problems.add(info.bytesText(streamBytes), *infoFrameOffset);
}

}  // namespace vellicor
