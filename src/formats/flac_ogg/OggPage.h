// Ogg pages and where a packet lies across them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/ByteOrder.h"

namespace vellicor {

class AudioProblems;

// The 27 bytes that start every page (numbers little-endian): "OggS", the stream structure
// version, the header type flags, the granule position, the stream serial number, the page
// sequence number, the page CRC and the number of segments, whose lacing values follow.
struct OggPageHeader {
    static constexpr uint64_t kSize = 27;
    static constexpr uint8_t kLastPage = 0x04;  // header type flag: end of the stream

    uint8_t flags = 0;
    uint64_t granule = 0;  // UINT64_MAX on a page where no packet ends
    uint32_t serial = 0;
    uint32_t sequence = 0;
    uint32_t crc = 0;
    uint8_t segments = 0;

    static bool hasMarker(const uint8_t* bytes) { return std::memcmp(bytes, "OggS", 4) == 0; }

    // The fields of the 27 bytes at `b`.
    static OggPageHeader decode(const uint8_t* b) {
        return {b[5], le64(b + 6), le32(b + 14), le32(b + 18), le32(b + 22), b[26]};
    }

    bool isLast() const { return (flags & kLastPage) != 0; }
};

// What the end checks need of a stream's last page.
struct OggPageEnd {
    uint64_t offset = 0;
    uint8_t flags = 0;
    uint64_t granule = 0;  // UINT64_MAX on a page where no packet ends
};

// What an Opus stream's last audio page must reach: the pre-skip, counted from the first
// page after the header packets (whose pages carry granule position 0).
struct OpusPreSkip {
    uint64_t samples = 0;
    uint64_t audioFrom = 0;
};

// The end check of a stream's last page, which the full walk also makes: the page must
// end the stream, and an Opus stream's last audio page must not end before its pre-skip.
void checkOggLastPage(const OggPageEnd& last, std::optional<OpusPreSkip> preSkip,
                      AudioProblems& problems);

// One page as met by the walk: its layout in the file and its segment table, which
// points into the walk's window and is valid only while the page is in hand.
struct OGGPage {
    uint64_t offset = 0;
    uint64_t totalSize = 0;  // 27 + segments + body
    uint8_t flags = 0;
    std::span<const uint8_t> segmentList;
    const uint8_t* body = nullptr;  // the page's body in the walk's window, when in hand

    uint64_t bodyOffset() const { return offset + OggPageHeader::kSize + segmentList.size(); }

    // Where the packet that starts at segment `i` ends on this page: complete when a
    // lacing value below 255 closes it; `next` is the index after its last segment, or
    // -1 when that is the end of the table (or the packet runs on to the next page).
    // `end` is the index just past the packet's last segment on this page.
    struct PacketEnd {
        bool complete = false;
        int64_t next = -1;
        uint64_t end = 0;
    };
    PacketEnd availableDataForPacketStartingAtIndex(uint64_t i) const {
        const uint64_t L = segmentList.size();
        for (uint64_t j = i; j < L; ++j)
            if (segmentList[j] < 255) return {true, j + 1 == L ? -1 : int64_t(j + 1), j + 1};
        return {false, -1, L < i ? i : L};
    }
    // Body bytes of segments [from, to).
    uint64_t bytesOf(uint64_t from, uint64_t to) const {
        uint64_t n = 0;
        for (uint64_t j = from; j < to; ++j) n += segmentList[j];
        return n;
    }
};

// Where one packet lies: its first segment on its start page and the index just past its
// last segment on its end page (-1: the end page's last segment). Pages are counted from
// the first page of the file; the start page's file offset is kept so the packet's bytes
// can be read back without keeping any page in memory.
struct OGGPacket {
    int64_t startPage = 0;
    int64_t endPage = -1;
    int64_t startSegment = 0;
    int64_t endSegment = -1;
    uint64_t startPageOffset = 0;
    uint64_t length = 0;  // bytes so far
};

}  // namespace vellicor
