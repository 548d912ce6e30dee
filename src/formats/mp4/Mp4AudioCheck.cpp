// The deep check of the sound tracks of an MPEG-4 file: every chunk that the sample
// tables place (stco/co64, stsc, stsz/stz2) lies inside an "mdat" atom and inside the file,
// the tables agree on the number of samples, and the time-to-sample table's duration
// agrees with the media header. The tables are read in windows, whatever their size.
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AudioProblems.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/mp4/M4ATag.h"

namespace vellicor {

namespace {

constexpr uint32_t kStts = fourCC("stts");
constexpr uint64_t kTableWindow = 1 << 16;

// An atom's place: the first byte of its header and the range of its content.
struct Box {
    uint64_t offset = 0;
    uint64_t content = 0;
    uint64_t end = 0;
};

// Visits the children of `type` in [start, end) in order while `visit` answers true; the
// walk ends at a header that does not fit (the analysis reported those). With `withCut`, a
// truncated last atom (a cut "mdat") is visited too: it still tells where its content was
// meant to lie.
void forEachBox(FileHandle& file, uint64_t start, uint64_t end, uint32_t type, bool withCut,
                const std::function<bool(const Box&)>& visit) {
    for (uint64_t p = start; fitsIn(p, 8, end);) {
        uint8_t h[16];
        if (!file.readInto(p, std::span(h, 8))) return;
        uint64_t size = be32(h), header = 8;
        if (size == 1) {
            if (!fitsIn(p, 16, end) || !file.readInto(p, std::span(h, 16))) return;
            size = be64(h + 8), header = 16;
        } else if (size == 0) {
            size = end - p;
        }
        if (size < header) return;
        if (!fitsIn(p, size, end)) {
            if (withCut && be32(h + 4) == type) visit(Box{p, p + header, addSat(p, size)});
            return;
        }
        if (be32(h + 4) == type && !visit(Box{p, p + header, p + size})) return;
        p += size;
    }
}

// The first child of `type` in [start, end), whole; none when there is none.
std::optional<Box> findBox(FileHandle& file, uint64_t start, uint64_t end, uint32_t type) {
    std::optional<Box> found;
    forEachBox(file, start, end, type, false, [&](const Box& box) {
        found = box;
        return false;
    });
    return found;
}

// The contents of the top-level "mdat" atoms, in file order, with the atoms that follow
// one another merged into one extent: a file of millions of tiny atoms costs memory only
// for the stretches between other atoms. Samples that run on from one atom into the next
// are taken as inside.
class MdatExtents {
  public:
    void add(const Box& mdat) {
        if (!extents_.empty() && lastEnd_ == mdat.offset)
            extents_.back().end = mdat.end;
        else
            extents_.push_back(Extent{mdat.content, mdat.end});
        lastEnd_ = mdat.end;
    }
    // Whether one extent holds [offset, offset + length). The extents do not overlap, so
    // only the last one beginning at or before `offset` can.
    bool holds(uint64_t offset, uint64_t length) const {
        auto after = std::upper_bound(extents_.begin(), extents_.end(), offset,
                                      [](uint64_t o, const Extent& e) { return o < e.content; });
        if (after == extents_.begin()) return false;
        const Extent& e = *std::prev(after);
        return fitsIn(offset, length, e.end);
    }

  private:
    struct Extent {
        uint64_t content;
        uint64_t end;
    };
    std::vector<Extent> extents_;
    uint64_t lastEnd_ = 0;
};

std::optional<Box> path(FileHandle& file, Box from, std::initializer_list<uint32_t> types) {
    std::optional<Box> at = from;
    for (uint32_t t : types)
        if (!(at = findBox(file, at->content, at->end, t))) return std::nullopt;
    return at;
}

// A table of fixed-size entries after a full-box header and a 32-bit count, read
// forward in windows.
class Table {
  public:
    Table(FileHandle& file, const Box& box, uint64_t prefix, uint64_t entrySize)
        : entrySize_(entrySize), reader_(file, box.content, box.end - box.content, kTableWindow) {
        const uint64_t size = box.end - box.content;
        if (size < prefix) return;
        const uint8_t* count = reader_.at(prefix - 4, 4);
        if (!count) return;
        // Entries that the atom cannot hold are not there.
        count_ = std::min<uint64_t>(be32(count), (size - prefix) / entrySize);
        first_ = prefix;
        ok_ = true;
    }
    bool ok() const { return ok_; }
    uint64_t count() const { return count_; }
    // Entry i; the entries must be asked for in increasing order.
    const uint8_t* entry(uint64_t i) { return reader_.at(first_ + i * entrySize_, entrySize_); }

  private:
    uint64_t entrySize_;
    RegionReader reader_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
    bool ok_ = false;
};

class SoundTrackCheck {
  public:
    SoundTrackCheck(FileHandle& file, uint64_t fileSize, const MdatExtents& mdats,
                    AudioProblems& problems)
        : file_(file), fileSize_(fileSize), mdats_(mdats), problems_(problems) {}

    void run(const Box& trak) {
        auto mdia = findBox(file_, trak.content, trak.end, atom::kMdia);
        if (!mdia || !isSound(*mdia)) return;
        auto stbl = path(file_, *mdia, {atom::kMinf, atom::kStbl});
        if (!stbl) return;
        checkChunks(*stbl);
        checkDuration(*mdia, *stbl);
    }

  private:
    bool isSound(const Box& mdia) {
        auto hdlr = findBox(file_, mdia.content, mdia.end, atom::kHdlr);
        uint8_t h[12];
        return hdlr && hdlr->end - hdlr->content >= 12 && file_.readInto(hdlr->content, h) &&
               be32(h + 8) == atom::kSoun;
    }

    void checkChunks(const Box& stbl) {
        auto stco = findBox(file_, stbl.content, stbl.end, atom::kStco);
        const bool wide = !stco;
        if (wide) stco = findBox(file_, stbl.content, stbl.end, atom::kCo64);
        auto stsc = findBox(file_, stbl.content, stbl.end, atom::kStsc);
        auto stsz = findBox(file_, stbl.content, stbl.end, atom::kStsz);
        if (!stco || !stsc || !stsz) return;  // compact sizes (stz2) are not walked
        Table offsets(file_, *stco, 8, wide ? 8 : 4);
        Table runs(file_, *stsc, 8, 12);
        uint8_t sizeHeader[12];
        if (stsz->end - stsz->content < 12 || !file_.readInto(stsz->content, sizeHeader)) return;
        const uint64_t uniformSize = be32(sizeHeader + 4);
        Table sizes(file_, *stsz, 12, 4);
        if (!offsets.ok() || !runs.ok() || !sizes.ok()) return;
        const uint64_t sampleCount = be32(sizeHeader + 8);

        uint64_t run = 0, sample = 0, placed = 0;
        uint64_t perChunk = 0, nextRunChunk = 1;
        for (uint64_t chunk = 0; chunk < offsets.count(); ++chunk) {
            // stsc: runs of chunks, numbered from 1, with the same number of samples.
            while (run < runs.count() && nextRunChunk <= chunk + 1) {
                const uint8_t* r = runs.entry(run);
                if (!r) return;
                perChunk = be32(r + 4);
                ++run;
                nextRunChunk = UINT64_MAX;
                if (run < runs.count()) {
                    const uint8_t* next = runs.entry(run);
                    if (!next) return;
                    nextRunChunk = be32(next);
                }
            }
            placed += perChunk;
            const uint8_t* o = offsets.entry(chunk);
            if (!o) return;
            const uint64_t offset = wide ? be64(o) : be32(o);
            const uint64_t n = std::min(perChunk, sampleCount - sample);
            uint64_t length = 0;
            if (uniformSize) {
                length = n * uniformSize;  // both below 2^32
                sample += n;
            } else {
                for (const uint64_t last = sample + n; sample < last && sample < sizes.count();
                     ++sample) {
                    const uint8_t* z = sizes.entry(sample);
                    if (!z) return;
                    length += be32(z);
                }
            }
            if (mdats_.holds(offset, length)) continue;
            if (!fitsIn(offset, length, fileSize_))
                problems_.add("Sound samples reach past the end of the file: %lu bytes", offset,
                              length - (offset < fileSize_ ? fileSize_ - offset : 0));
            else
                problems_.add("Sound samples lie outside every mdat atom: %lu bytes", offset,
                              length);
        }
        if (placed != sampleCount)
            problems_.add("The sample table's chunks hold " + std::to_string(placed) +
                              " samples, its sizes " + std::to_string(sampleCount),
                          stsz->offset);
    }

    void checkDuration(const Box& mdia, const Box& stbl) {
        auto mdhd = findBox(file_, mdia.content, mdia.end, atom::kMdhd);
        auto stts = findBox(file_, stbl.content, stbl.end, kStts);
        if (!mdhd || !stts) return;
        uint8_t m[32];
        const uint64_t held = std::min<uint64_t>(32, mdhd->end - mdhd->content);
        if (held < 20 || !file_.readInto(mdhd->content, std::span(m, held))) return;
        uint64_t duration;
        if (m[0] == 1) {
            if (held < 32) return;
            duration = be64(m + 24);
        } else {
            duration = be32(m + 16);
        }
        Table deltas(file_, *stts, 8, 8);
        if (!deltas.ok()) return;
        uint64_t total = 0;
        for (uint64_t i = 0; i < deltas.count(); ++i) {
            const uint8_t* e = deltas.entry(i);
            if (!e) return;
            total = addSat(total, uint64_t(be32(e)) * be32(e + 4));
        }
        // All ones: the duration is not known.
        const bool unknown = m[0] == 1 ? duration == UINT64_MAX : duration == UINT32_MAX;
        if (!unknown && total != duration)
            problems_.add("The sample table's duration is " + std::to_string(total) +
                              ", the media header's " + std::to_string(duration),
                          mdhd->offset);
    }

    FileHandle& file_;
    uint64_t fileSize_;
    const MdatExtents& mdats_;
    AudioProblems& problems_;
};

}  // namespace

void M4ATag::checkAudio(FileHandle& file, AudioProblems& problems) {
    MdatExtents mdats;
    forEachBox(file, 0, fileSize, atom::kMdat, true, [&](const Box& box) {
        mdats.add(box);
        return true;
    });
    auto moovBox = findBox(file, 0, fileSize, atom::kMoov);
    if (!moovBox) return;
    SoundTrackCheck check(file, fileSize, mdats, problems);
    forEachBox(file, moovBox->content, moovBox->end, atom::kTrak, true, [&](const Box& track) {
        check.run(track);
        return true;
    });
}

void M4ATag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    if (!soundTables) return;
    // A cut "mdat" or "moov" is the analysis's finding already.
    if (const auto* findings = theTag.errors())
        for (const LogError& e : *findings)
            if (e.logtype == kContainer || e.logtype == kFile) return;
    const SampleTables& t = *soundTables;
    const uint64_t from =
        std::min({t.chunkOffsets.content, t.samplesPerChunk.content, t.sampleSizes.content});
    const uint64_t to = std::max({t.chunkOffsets.end, t.samplesPerChunk.end, t.sampleSizes.end});
    // The tables are looked at when one window holds them all (they follow one another in
    // "stbl"; a long track's sizes table is larger).
    if (to > fileSize || to - from > EndWindow::kSize) return;
    const uint8_t* w = window.tail(from, to, to - from);
    if (!w || window.start() != from) return;
    auto at = [&](uint64_t offset) { return w + (offset - from); };
    // Each table: version and flags, a count, the entries; entries the atom cannot hold
    // are not there.
    auto entries = [&](const Extent& table, uint64_t prefix, uint64_t size) -> uint64_t {
        if (table.end - table.content < prefix) return 0;
        return std::min<uint64_t>(be32(at(table.content + prefix - 4)),
                                  (table.end - table.content - prefix) / size);
    };
    const uint64_t entrySize = t.wide ? 8 : 4;
    const uint64_t chunks = entries(t.chunkOffsets, 8, entrySize);
    const uint64_t runs = entries(t.samplesPerChunk, 8, 12);
    if (!chunks || !runs || t.sampleSizes.end - t.sampleSizes.content < 12) return;
    const uint8_t* last = at(t.chunkOffsets.content + 8 + (chunks - 1) * entrySize);
    const uint64_t offset = t.wide ? be64(last) : be32(last);
    // The last run of chunks holds the last chunk.
    const uint64_t perChunk = be32(at(t.samplesPerChunk.content + 8 + (runs - 1) * 12 + 4));
    const uint64_t uniformSize = be32(at(t.sampleSizes.content + 4));
    const uint64_t count = be32(at(t.sampleSizes.content + 8));
    const uint64_t n = std::min(perChunk, count);
    uint64_t length = n * uniformSize;  // both below 2^32
    if (!uniformSize) {
        const uint64_t held = entries(t.sampleSizes, 12, 4);
        if (held < n) return;
        for (uint64_t i = held - n; i < held; ++i)
            length += be32(at(t.sampleSizes.content + 12 + 4 * i));
    }
    if (!fitsIn(offset, length, fileSize))
        problems.add("Sound samples reach past the end of the file: %lu bytes", offset,
                     length - (offset < fileSize ? fileSize - offset : 0));
}

}  // namespace vellicor
