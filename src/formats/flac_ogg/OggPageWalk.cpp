#include "formats/flac_ogg/OggPageWalk.h"

#include <algorithm>

#include "analysis/AudioProblems.h"
#include "analysis/RegionReader.h"
#include "formats/flac_ogg/OggPage.h"

namespace vellicor {

namespace {

// 64 KiB a read: a buffer the allocator keeps from file to file (larger ones are mapped
// afresh for each file, which costs more than the reads).
constexpr uint64_t kWindow = 1 << 16;
// A page on which no packet ends carries this granule position.
constexpr uint64_t kNoGranule = UINT64_MAX;

}  // namespace

void walkOggPages(FileHandle& file, uint64_t fileSize, std::optional<OpusPreSkip> preSkip,
                  AudioProblems& problems) {
    RegionReader region(file, 0, fileSize, kWindow);
    uint64_t p = 0;
    bool ended = false, havePage = false;
    uint64_t granule = 0;
    OggPageEnd last;
    while (p < fileSize) {
        const uint64_t left = fileSize - p;
        const uint8_t* h = region.at(p, std::min(left, OggPageHeader::kSize));
        if (!h) return;
        if (left < OggPageHeader::kSize || !OggPageHeader::hasMarker(h)) {
            // The analysis stops at a bad marker before the last page; after it, the bytes
            // are no page at all.
            if (ended && !tagsFill(region, p, fileSize))
                problems.add("%lu bytes after the last page", p, left);
            break;
        }
        const OggPageHeader header = OggPageHeader::decode(h);
        const uint8_t segments = header.segments;
        const uint64_t position = header.granule;
        if (left - OggPageHeader::kSize < segments) break;
        const uint8_t* table = region.at(p + OggPageHeader::kSize, segments);
        if (!table) return;
        uint64_t body = 0;
        for (unsigned i = 0; i < segments; ++i) body += table[i];
        if (position != kNoGranule) {
            if (havePage && position < granule) problems.add("Granule position goes backwards", p);
            granule = position;
            havePage = true;
        }
        last = OggPageEnd{p, header.flags, position};
        if (header.isLast()) ended = true;
        const uint64_t pageEnd = p + OggPageHeader::kSize + segments + body;
        if (pageEnd > fileSize) break;  // a page cut short: the analysis reports it
        p = pageEnd;
    }
    // The last page of a stream that ended is its end-of-stream page.
    if (ended) last.flags |= OggPageHeader::kLastPage;
    checkOggLastPage(last, preSkip, problems);
}

}  // namespace vellicor
