#include "formats/flac_ogg/OggPageWalk.h"

#include <algorithm>

#include "analysis/AudioProblems.h"
#include "analysis/RegionReader.h"
#include "base/ByteOrder.h"
#include "formats/flac_ogg/OggPage.h"

namespace vellicor {

namespace {

// 64 KiB a read: a buffer the allocator keeps from file to file (larger ones are mapped
// afresh for each file, which costs more than the reads).
constexpr uint64_t kWindow = 1 << 16;
// A page on which no packet ends carries this granule position.
constexpr uint64_t kNoGranule = UINT64_MAX;

}  // namespace

void OggStreamCheck::page(uint64_t offset, const OggPageHeader& header) {
    if (header.granule != kNoGranule) {
        if (havePage_ && header.granule < granule_)
            met_.add("Granule position goes backwards", offset);
        granule_ = header.granule;
        havePage_ = true;
    }
    last_ = OggPageEnd{offset, header.flags, header.granule};
    if (header.isLast()) ended_ = true;
}

void OggStreamCheck::finish(RegionReader& region, uint64_t stop, uint64_t fileSize,
                            std::optional<OpusPreSkip> preSkip, AudioProblems& problems) const {
    problems.addAll(met_);
    // The analysis stops at a bad marker before the last page; after it, the bytes are no
    // page at all.
    if (stop < fileSize && ended_ && !tagsFill(region, stop, fileSize))
        problems.add("%lu bytes after the last page", stop, fileSize - stop);
    // The last page of a stream that ended is its end-of-stream page.
    OggPageEnd last = last_;
    if (ended_) last.flags |= OggPageHeader::kLastPage;
    checkOggLastPage(last, preSkip, problems);
}

void walkOggPages(FileHandle& file, uint64_t fileSize, std::optional<OpusPreSkip> preSkip,
                  AudioProblems& problems) {
    RegionReader region(file, 0, fileSize, kWindow);
    OggStreamCheck check;
    uint64_t p = 0;
    uint64_t stop = fileSize;
    while (p < fileSize) {
        const uint64_t left = fileSize - p;
        const uint8_t* h = region.at(p, std::min(left, OggPageHeader::kSize));
        if (!h) return;
        if (left < OggPageHeader::kSize || !OggPageHeader::hasMarker(h)) {
            stop = p;
            break;
        }
        const OggPageHeader header = OggPageHeader::decode(h);
        if (!fitsIn(p + OggPageHeader::kSize, header.segments, fileSize)) break;
        const uint8_t* table = region.at(p + OggPageHeader::kSize, header.segments);
        if (!table) return;
        uint64_t body = 0;
        for (unsigned i = 0; i < header.segments; ++i) body += table[i];
        check.page(p, header);
        const uint64_t pageSize = OggPageHeader::kSize + header.segments + body;
        if (!fitsIn(p, pageSize, fileSize)) break;  // a page cut short: the analysis reports it
        p += pageSize;
    }
    check.finish(region, stop, fileSize, preSkip, problems);
}

}  // namespace vellicor
