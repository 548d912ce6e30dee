#include "formats/flac_ogg/OggPageWalk.h"

#include <algorithm>
#include <cstring>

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

void walkOggPages(FileHandle& file, uint64_t fileSize, std::optional<OpusPreSkip> preSkip,
                  AudioProblems& problems) {
    RegionReader region(file, 0, fileSize, kWindow);
    uint64_t p = 0;
    bool ended = false, havePage = false;
    uint64_t granule = 0;
    OggPageEnd last;
    while (p < fileSize) {
        const uint64_t left = fileSize - p;
        const uint8_t* h = region.at(p, std::min(left, ogg::kHeaderSize));
        if (!h) return;
        if (left < ogg::kHeaderSize || std::memcmp(h, "OggS", 4) != 0) {
            // The analysis stops at a bad marker before the last page; after it, the bytes
            // are no page at all.
            if (ended && !tagsFill(region, p, fileSize))
                problems.add("%lu bytes after the last page", p, left);
            break;
        }
        const uint8_t segments = h[26];
        const uint64_t flags = h[5];
        const uint64_t position = le64(h + 6);
        if (left - ogg::kHeaderSize < segments) break;
        const uint8_t* table = region.at(p + ogg::kHeaderSize, segments);
        if (!table) return;
        uint64_t body = 0;
        for (unsigned i = 0; i < segments; ++i) body += table[i];
        if (position != kNoGranule) {
            if (havePage && position < granule) problems.add("Granule position goes backwards", p);
            granule = position;
            havePage = true;
        }
        last = OggPageEnd{p, uint8_t(flags), position};
        if (flags & ogg::kLastPage) ended = true;
        const uint64_t pageEnd = p + ogg::kHeaderSize + segments + body;
        if (pageEnd > fileSize) break;  // a page cut short: the analysis reports it
        p = pageEnd;
    }
    // The last page of a stream that ended is its end-of-stream page.
    if (ended) last.flags |= ogg::kLastPage;
    checkOggLastPage(last, preSkip, problems);
}

}  // namespace vellicor
