#include "formats/flac_ogg/FlacFrameWalk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AudioProblems.h"
#include "analysis/Crc.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "base/ByteOrder.h"

namespace vellicor {

namespace {

// The longest frame header: sync and codes (4), a 7-byte coded number, a 16-bit block
// size, a 16-bit sample rate and the CRC-8.
constexpr uint64_t kLongestHeader = 16;
// How far the end of a frame is looked for when STREAMINFO gives no largest frame size.
constexpr uint64_t kUnknownFrameReach = 4 << 20;
// 64 KiB a read: a buffer the allocator keeps from file to file (larger ones are mapped
// afresh for each file, which costs more than the reads).
constexpr uint64_t kWindow = 1 << 16;
// A CRC-16 holds by chance once in 65536 bytes: a few candidates are plenty.
constexpr size_t kZerosKept = 16;

struct FrameHeader {
    uint64_t number = 0;  // frame number, or first sample number when `variable`
    uint64_t blockSize = 0;
    uint64_t length = 0;  // bytes of the header, CRC-8 included
    bool variable = false;
    uint8_t rateCode = 0;
    uint8_t sampleSizeCode = 0;

    bool sameStream(const FrameHeader& o) const {
        return variable == o.variable && rateCode == o.rateCode &&
               sampleSizeCode == o.sampleSizeCode;
    }
    uint64_t nextNumber() const { return number + (variable ? blockSize : 1); }
};

bool maySync(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8;
}

// The header at `p` (of `available` bytes) when it is valid, its CRC-8 included.
std::optional<FrameHeader> parseHeader(const uint8_t* p, uint64_t available) {
    if (available < 6 || !maySync(p)) return std::nullopt;
    FrameHeader h;
    h.variable = p[1] & 1;
    const uint8_t sizeCode = p[2] >> 4;
    h.rateCode = p[2] & 0x0F;
    const uint8_t channels = p[3] >> 4;
    h.sampleSizeCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || h.rateCode == 15 || channels > 10 || h.sampleSizeCode == 3 || (p[3] & 1))
        return std::nullopt;
    // The number, coded like UTF-8 with up to 36 bits.
    uint64_t at = 4;
    const uint8_t lead = p[at++];
    int more = 0;
    if (lead < 0x80) {
        h.number = lead;
    } else {
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones))) ++ones;
        if (ones < 2 || ones > 7) return std::nullopt;
        more = ones - 1;
        h.number = ones == 7 ? 0 : lead & (0x7F >> ones);
    }
    if (!fitsIn(at, uint64_t(more), available)) return std::nullopt;
    for (int i = 0; i < more; ++i) {
        const uint8_t c = p[at++];
        if ((c & 0xC0) != 0x80) return std::nullopt;
        h.number = h.number << 6 | (c & 0x3F);
    }
    const uint64_t extraSize = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const uint64_t extraRate = h.rateCode == 12                         ? 1
                               : (h.rateCode == 13 || h.rateCode == 14) ? 2
                                                                        : 0;
    if (!fitsIn(at, extraSize + extraRate + 1, available)) return std::nullopt;
    if (sizeCode == 1)
        h.blockSize = 192;
    else if (sizeCode <= 5)
        h.blockSize = 576u << (sizeCode - 2);
    else if (sizeCode == 6)
        h.blockSize = uint64_t(p[at]) + 1;
    else if (sizeCode == 7)
        h.blockSize = uint64_t(be16(p + at)) + 1;
    else
        h.blockSize = 256u << (sizeCode - 8);
    at += extraSize + extraRate;
    if (crc8(0, p, at) != p[at]) return std::nullopt;
    h.length = at + 1;
    return h;
}

class FlacWalk {
  public:
    FlacWalk(FileHandle& file, uint64_t end, const FlacStreamInfo& info, AudioProblems& problems)
        : file_(file),
          region_(file, 0, end, kWindow),
          end_(end),
          info_(info),
          problems_(problems) {}

    void run(uint64_t start) {
        budget_ = 4 * (end_ - start) + kUnknownFrameReach * 4;
        uint64_t P = start;
        std::optional<FrameHeader> current = headerAt(P);
        if (!current) {
            P = firstHeaderFrom(start + 1);
            if (P == end_) {
                // Silent only for a stream that is empty by its STREAMINFO and holds
                // nothing but tags after the metadata.
                if (info_.totalSamples)
                    problems_.add("No frames follow the metadata, STREAMINFO says " +
                                      std::to_string(info_.totalSamples) + " samples",
                                  start);
                else if (!tagsFill(region_, start, end_))
                    problems_.add("No frames follow the metadata: %lu bytes are no audio", start,
                                  end_ - start);
                return;
            }
            problems_.add("Lost frame sync: %lu bytes skipped", start, P - start);
            current = headerAt(P);
        }
        first_ = *current;
        for (;;) {
            End e;
            if (!findEnd(P, *current, e)) {
                if (scanned_ > budget_)
                    problems_.add("Frame walk stopped at its read budget: %lu bytes not checked", P,
                                  end_ - P);
                return;
            }
            if (!e.next) {
                finishLast(P, *current, e);
                break;
            }
            if (!e.crcOk) problems_.add("Frame CRC mismatch", P);
            samples_ += current->blockSize;
            const std::optional<FrameHeader> next = headerAt(e.at);
            if (!next) return;
            if (next->number != current->nextNumber())
                problems_.add("Frame or sample number does not follow on", e.at);
            P = e.at;
            current = next;
        }
        if (info_.totalSamples && samples_ != info_.totalSamples)
            problems_.add("The frames hold " + std::to_string(samples_) +
                              " samples, STREAMINFO says " + std::to_string(info_.totalSamples),
                          start);
    }

  private:
    struct End {
        uint64_t at = 0;     // where the next frame starts
        bool next = false;   // a next frame was found
        bool crcOk = false;  // the CRC-16 of [P, at) holds
        // Ends after P at which a CRC-16 holds (the first few): where the last frame may end
        // when bytes follow it.
        std::vector<uint64_t> zeros;
    };

    // The end of the zeros from `i`, whose first `held` bytes are read and zero: a hole
    // of the file that follows them is zeros too, and is not read.
    uint64_t zerosFrom(uint64_t i, uint64_t held) {
        return std::min(end_, std::max(i + held, file_.holeEnd(i + held)));
    }

    std::optional<FrameHeader> headerAt(uint64_t p) {
        if (p >= end_) return std::nullopt;
        const uint64_t n = std::min(kLongestHeader, end_ - p);
        const uint8_t* h = region_.at(p, n);
        return h ? parseHeader(h, n) : std::nullopt;
    }

    uint64_t firstHeaderFrom(uint64_t p) {
        for (; p + 1 < end_; ++p) {
            const uint8_t* h = region_.at(p, 2);
            if (!h) return end_;
            if (maySync(h) && headerAt(p)) return p;
        }
        return end_;
    }

    // Follows the CRC-16 from P until a next header of this stream whose frame before it
    // checks out. A valid header reached with a failing CRC is kept in reserve, and taken
    // when no better one comes within the largest frame size.
    bool findEnd(uint64_t P, const FrameHeader& h, End& e) {
        const uint64_t reach =
            info_.maxFrameSize ? info_.maxFrameSize + kLongestHeader : kUnknownFrameReach;
        const uint64_t stop = std::min(end_, addSat(P, reach));
        std::optional<uint64_t> reserve;
        uint16_t crc = 0;  // over [P, i + done)
        uint64_t i = P;
        while (i < end_) {
            if (i >= stop && reserve) break;
            const uint8_t* w = region_.at(i, std::min(kLongestHeader, end_ - i));
            if (!w) return false;
            const uint64_t held = std::min(region_.available(i), end_ - i);
            // A window of zeros (a file padded or cut short and filled with them) holds no
            // header: its CRC-16 is a multiplication, not a pass over the bytes.
            if (w[0] == 0 && allZero(w, size_t(held))) {
                const uint64_t to = zerosFrom(i, held);
                crc = crc16Zeros(crc, to - i);
                scanned_ += to - i;
                i = to;
                if (scanned_ > budget_) return false;
                continue;
            }
            // Only a 0xFF byte can start a header, and headers are rare: the CRC catches up
            // in long runs, at a header and at the end of the window.
            uint64_t j = 0, done = 0;
            while (j < held) {
                const void* ff = std::memchr(w + j, 0xFF, held - j);
                if (!ff) {
                    j = held;
                    break;
                }
                j = uint64_t(static_cast<const uint8_t*>(ff) - w);
                const uint64_t at = i + j;
                if (j + kLongestHeader > held && at + kLongestHeader <= end_) break;  // refill
                if (at > P + h.length && j + 1 < held && (w[j + 1] & 0xFE) == 0xF8) {
                    auto next = parseHeader(w + j, std::min(kLongestHeader, held - j));
                    if (next && next->sameStream(first_)) {
                        crc = crc16(crc, w + done, j - done);
                        done = j;
                        if (crc == 0 && next->number == h.nextNumber()) {
                            e.at = at, e.next = true, e.crcOk = true;
                            return true;
                        }
                        if (!reserve) reserve = at;
                    }
                }
                ++j;
            }
            crc = crc16(crc, w + done, j - done);
            i += j;
            // A frame whose end is not found sends the walk back to the first valid header
            // after it; bytes full of such headers must not be read over and over.
            if ((scanned_ += j) > budget_) return false;
        }
        if (reserve) {
            e.at = *reserve;
            e.next = true;
            e.crcOk = false;
            return true;
        }
        e.at = end_;
        e.next = false;
        e.crcOk = crc == 0;
        if (!e.crcOk) collectZeros(P, h, e);
        return true;
    }

    // The ends after P at which the CRC-16 of a last frame that fails at the end of the
    // file holds: where the frame may end when other bytes follow it.
    void collectZeros(uint64_t P, const FrameHeader& h, End& e) {
        uint16_t crc = 0;
        for (uint64_t i = P; i < end_ && e.zeros.size() < kZerosKept;) {
            const uint8_t* w = region_.at(i, 1);
            if (!w) return;
            const uint64_t held = std::min(region_.available(i), end_ - i);
            // Zeros keep a register that is not zero from ever becoming zero.
            if (crc != 0 && w[0] == 0 && allZero(w, size_t(held))) {
                const uint64_t to = zerosFrom(i, held);
                crc = crc16Zeros(crc, to - i);
                i = to;
                continue;
            }
            for (uint64_t j = 0; j < held; ++j) {
                crc = uint16_t(crc << 8) ^ crcdetail::kCrc16[(crc >> 8) ^ w[j]];
                if (crc == 0 && i + j + 1 > P + h.length && e.zeros.size() < kZerosKept)
                    e.zeros.push_back(i + j + 1);
            }
            i += held;
        }
    }

    void finishLast(uint64_t P, const FrameHeader& h, const End& e) {
        if (e.crcOk) {
            samples_ += h.blockSize;
            return;
        }
        if (!e.zeros.empty()) {
            samples_ += h.blockSize;
            // A CRC that holds where a tag starts ends the frame there.
            for (uint64_t z : e.zeros)
                if (tagsFill(region_, z, end_)) return;
            const uint64_t z = e.zeros.front();
            problems_.add("%lu bytes after the last frame are no known tag", z, end_ - z);
            return;
        }
        problems_.add("Last frame truncated or damaged", P);
    }

    FileHandle& file_;
    RegionReader region_;
    uint64_t end_;
    FlacStreamInfo info_;
    AudioProblems& problems_;
    FrameHeader first_;
    uint64_t samples_ = 0;
    uint64_t scanned_ = 0;
    uint64_t budget_ = 0;
};

// Where the frame at `c` in `w` (the window from `base`, `n` bytes) may end: at `n` when its
// CRC-16 holds there; else the first place its CRC-16 holds, `whole` when the rest is tags.
struct FrameEnd {
    bool whole = false;
    std::optional<uint64_t> zero;
};
FrameEnd frameEndIn(EndWindow& window, const uint8_t* w, uint64_t base, uint64_t c, uint64_t n,
                    uint64_t headerLength) {
    if (crc16(0, w + c, n - c) == 0) return {true, n};
    FrameEnd out;
    uint16_t crc = 0;
    for (uint64_t i = c; i + 1 < n; ++i) {
        crc = uint16_t(crc << 8) ^ crcdetail::kCrc16[(crc >> 8) ^ w[i]];
        if (crc != 0 || i + 1 <= c + headerLength) continue;
        if (!out.zero) out.zero = i + 1;
        if (tagsFill(window.region(), base + i + 1, base + n)) return {true, i + 1};
    }
    return out;
}

}  // namespace

FlacStreamInfo FlacStreamInfo::decode(const uint8_t* info) {
    FlacStreamInfo s;
    s.minBlockSize = be16(info);
    s.maxBlockSize = be16(info + 2);
    s.maxFrameSize = be24(info + 7);
    s.totalSamples = uint64_t(info[13] & 0x0F) << 32 | be32(info + 14);
    return s;
}

void checkFlacStreamEnd(EndWindow& window, uint64_t audioStart, const FlacStreamInfo& info,
                        AudioProblems& problems) {
    const uint64_t end = window.fileSize();
    if (audioStart >= end) return;
    // The whole window: tags after the frames (an ID3v2 tag with its art) may be large.
    const uint8_t* w = window.tail(audioStart, end);
    if (!w) return;
    const uint64_t base = window.start(), n = end - base;
    // A header whose first sample lies past the stated total, or whose block is larger
    // than the largest, is bytes of a frame that look like one.
    const bool fixedNumbers = info.maxBlockSize && info.minBlockSize == info.maxBlockSize;
    auto firstSample = [&](const FrameHeader& h) -> std::optional<uint64_t> {
        if (h.variable) return h.number;
        if (!fixedNumbers) return std::nullopt;
        return h.number * info.maxBlockSize;
    };
    auto plausible = [&](const FrameHeader& h) {
        if (info.maxBlockSize && h.blockSize > info.maxBlockSize) return false;
        const auto first = firstSample(h);
        return !info.totalSamples || !first || *first < info.totalSamples;
    };
    std::vector<uint64_t> headers;  // offsets in the window, in order
    for (uint64_t i = 0; i + 1 < n;) {
        const void* ff = std::memchr(w + i, 0xFF, n - 1 - i);
        if (!ff) break;
        i = uint64_t(static_cast<const uint8_t*>(ff) - w);
        if ((w[i + 1] & 0xFE) == 0xF8) {
            const auto h = parseHeader(w + i, std::min(kLongestHeader, n - i));
            if (h && plausible(*h)) headers.push_back(i);
        }
        ++i;
    }
    // The last header is nearly always the last frame's; one that fails is bytes inside
    // it, or the last frame is cut, which no header before it can mend.
    // Where the last header's frame ends when its CRC-16 holds before other bytes.
    std::optional<uint64_t> otherBytes;
    for (auto c = headers.rbegin(); c != headers.rend(); ++c) {
        const FrameHeader h = *parseHeader(w + *c, std::min(kLongestHeader, n - *c));
        const FrameEnd e = frameEndIn(window, w, base, *c, n, h.length);
        if (c == headers.rbegin()) otherBytes = e.zero;
        if (!e.whole) continue;
        const auto first = firstSample(h);
        if (info.totalSamples && first && *first + h.blockSize != info.totalSamples)
            problems.add("The frames hold " + std::to_string(*first + h.blockSize) +
                             " samples, STREAMINFO says " + std::to_string(info.totalSamples),
                         base + *c);
        return;
    }
    // A last frame may begin before a window that does not reach the first frame when
    // frames can be larger than the window, or a tag after the frames fills it (a window
    // without a frame header, or with a tag's): then nothing can be said.
    auto holds = [&](const char* signature) {
        const size_t length = std::strlen(signature);
        return std::search(w, w + n, signature, signature + length) != w + n;
    };
    if (base > audioStart && (info.maxFrameSize == 0 || info.maxFrameSize + kLongestHeader > n ||
                              headers.empty() || holds("ID3") || holds("APETAGEX")))
        return;
    if (otherBytes)
        problems.add("%lu bytes after the last frame are no known tag", base + *otherBytes,
                     n - *otherBytes);
    else
        problems.add("Last frame truncated or damaged",
                     headers.empty() ? base : base + headers.back());
}

void walkFlacFrames(FileHandle& file, uint64_t audioStart, uint64_t end, const FlacStreamInfo& info,
                    AudioProblems& problems) {
    if (audioStart > end) return;
    FlacWalk(file, end, info, problems).run(audioStart);
}

}  // namespace vellicor
