#include "formats/flac_ogg/OggTag.h"

#include <algorithm>
#include <cstring>

#include "analysis/RegionReader.h"
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/flac_ogg/OggCRC.h"

namespace vellicor {

namespace {

// A page is at most 65 307 bytes, so one always fits in a window. A window no larger
// keeps its buffer in the cache and reused from read to read, and rereading a packet's
// few pages reads only those, not the rest of the file.
constexpr uint64_t kPageWindow = 64 * 1024;

struct Codec {
    const char* identification;
    const char* comments;
    uint64_t sigLength;
    uint64_t minimum;  // shortest identification packet
};
constexpr Codec kVorbis = {"\x01vorbis", "\x03vorbis", 7, 30};
constexpr Codec kOpus = {"OpusHead", "OpusTags", 8, 19};
// Enough of an identification packet for every check (the Vorbis framing flag is byte 29).
constexpr uint64_t kIdentificationRead = 30;
constexpr uint64_t kMinimumCommentPacket = 11;

bool testSignature(const Bytes& bytes, const char* pattern) {
    const size_t n = std::strlen(pattern);
    return bytes.size() >= n && std::memcmp(bytes.data(), pattern, n) == 0;
}

}  // namespace

OggTag::OggTag(const std::string& path, Tag& tag) : FlacTag(path, tag, Unanalysed{}) {
    if (setupFileForReading()) {
        if (readPages()) endChecks();
        // Any finding of the walk leaves the comments unchecked.
        if (theTag.errorCount() == 0 && p3_good)
            getTags(commentPacket.data() + sigLength, commentPacket.size() - sigLength);
        commentPacket = Bytes{};
        commentPieces = {};
        p1Held_ = p3Held_ = HeldPacket{};
    }
    closeFile();
}

void OggTag::HeldPacket::take(const OGGPage& page, uint64_t skip, uint64_t length) {
    const uint64_t n = std::min(length, limit - bytes.size());
    if (dropped || n == 0) return;
    if (n > kMostHeld - bytes.size()) {
        dropped = true;
        bytes = Bytes{};
        pieces = {};
        return;
    }
    pieces.push_back({bytes.size(), page.bodyOffset() + skip, n});
    bytes.insert(bytes.end(), page.body + skip, page.body + skip + n);
}

OggTag::~OggTag() = default;

bool OggTag::readPages() {
    RegionReader region(*fileHandle, 0, fileSize, kPageWindow);
    // A page with the last-page flag has been read: what follows that is not a page is
    // ignored. A stream that follows one is reported once, at its first page.
    bool lastPageSeen = false;
    bool followingStreamReported = false;
    int64_t k = 0;
    walkStop_ = fileSize;
    p1Held_.limit = kIdentificationRead;
    for (uint64_t p = 0; p != fileSize; ++k) {
        walkStop_ = p;
        if (!fitsIn(p, OggPageHeader::kSize, fileSize)) break;  // a few trailing bytes
        const uint8_t* h = region.at(p, OggPageHeader::kSize);
        if (!h) {
            theTag.logError(kFatal, p, "Error reading page header");
            return false;
        }
        if (!OggPageHeader::hasMarker(h)) {
            if (lastPageSeen) break;
            theTag.logError(kFatal, p, "Invalid page marker");
            return false;
        }
        if (lastPageSeen && !followingStreamReported) {
            theTag.logError(kFatal, p, "Ogg files with multiple streams not supported");
            followingStreamReported = true;
        }
        const OggPageHeader header = OggPageHeader::decode(h);
        if (streamID == -1) {
            streamID = header.serial;
        } else if (header.serial != streamID) {
            theTag.logError(kFatal, p, "Ogg files with multiple streams not supported");
            return false;
        }
        const uint64_t s = header.segments;
        if (!fitsIn(p, OggPageHeader::kSize + s, fileSize) ||
            !(h = region.at(p, OggPageHeader::kSize + s))) {
            theTag.logError(kFatal, p, "Error reading page segment list");
            return false;
        }
        uint64_t b = 0;
        for (uint64_t i = 0; i < s; ++i) b += h[OggPageHeader::kSize + i];
        if (header.sequence != expectedPageNum) theTag.logError(kContainer, p, "Page fault");
        expectedPageNum = uint64_t(header.sequence) + 1;
        const uint64_t total = OggPageHeader::kSize + s + b;
        if (!fitsIn(p, total, fileSize) || !(h = region.at(p, total))) {
            theTag.logError(kFatal, p, "Read error (packet data)");
            return false;
        }
        if (oggPageCRC(h, total) != header.crc) theTag.logError(kContainer, p, "CRC error");
        const OGGPage page{
            p, total, header.flags, {h + OggPageHeader::kSize, s}, h + OggPageHeader::kSize + s};
        streamCheck_.page(p, header);
        ++pageCount_;
        lastPage_ = OggPageEnd{p, header.flags, header.granule};
        if (!assemblePackets(page, k)) return false;
        p += total;
        walkStop_ = p;
        if (header.isLast()) {
            lastPageSeen = true;
            followingStreamReported = false;
        }
    }
    return true;
}

bool OggTag::assemblePackets(const OGGPage& page, int64_t k) {
    // Extends `packet`, which continues on this page from segment `from`, and what `held`
    // keeps of it; true when the page completes it, with `next` set to where the following
    // packet begins (-1: not here).
    auto extend = [&](OGGPacket& packet, HeldPacket& held, uint64_t from, int64_t& next) {
        const auto end = page.availableDataForPacketStartingAtIndex(from);
        const uint64_t length = page.bytesOf(from, end.end);
        held.take(page, page.bytesOf(0, from), length);
        packet.length += length;
        if (!end.complete) return false;
        packet.endPage = k;
        packet.endSegment = end.next;
        next = end.next;
        return true;
    };
    int64_t next = 0;
    if (status == 0) {
        if (!p1) p1 = OGGPacket{k, -1, 0, -1, page.offset, 0};
        if (!extend(*p1, p1Held_, 0, next)) return true;
        if (!processv1()) return false;
        status = 1;
        if (next == -1) return true;  // the comment packet begins on the next page
        p3 = OGGPacket{k, -1, next, -1, page.offset, 0};
        if (!extend(*p3, p3Held_, uint64_t(next), next)) return true;
    } else if (status == 1) {
        if (!p3) p3 = OGGPacket{k, -1, 0, -1, page.offset, 0};
        if (!extend(*p3, p3Held_, 0, next)) return true;
    } else {
        return true;
    }
    if (!processv3()) return false;
    status = 2;
    firstPageAfterHeaders_ = page.offset + page.totalSize;
    return true;
}

void OggTag::endChecks() {
    if (!p1_good)
        theTag.logError(kFatal, 0,
                        "Missing or incomplete Ogg identification packet or non handled stream "
                        "type");
    else if (!p3_good)
        theTag.logError(kFatal, 0, "Missing or incomplete Ogg comment packet");
}

std::optional<Bytes> OggTag::dataForPacket(const OGGPacket& packet, uint64_t limit,
                                           std::vector<Piece>* pieces) {
    // The walk has read every page of the packet, so they follow each other from its
    // start page; they are read once more, in a window of their own. Only for a packet
    // too large to be held as its pages passed.
    RegionReader region(*fileHandle, 0, fileSize, kPageWindow);
    Bytes out;
    out.reserve(std::min(limit, packet.length));
    uint64_t q = packet.startPageOffset;
    for (int64_t k = packet.startPage; k <= packet.endPage && out.size() < limit; ++k) {
        const uint8_t* h = fitsIn(q, OggPageHeader::kSize, fileSize)
                               ? region.at(q, OggPageHeader::kSize)
                               : nullptr;
        const OggPageHeader header = h ? OggPageHeader::decode(h) : OggPageHeader{};
        const uint64_t s = header.segments;
        if (h && !(fitsIn(q, OggPageHeader::kSize + s, fileSize) &&
                   (h = region.at(q, OggPageHeader::kSize + s))))
            h = nullptr;
        if (!h) {
            theTag.logError(kFatal, q, "Error reading packet data");
            return std::nullopt;
        }
        const OGGPage page{q, 0, header.flags, {h + OggPageHeader::kSize, s}};
        const uint64_t from = k == packet.startPage ? uint64_t(packet.startSegment) : 0;
        const uint64_t to =
            k == packet.endPage && packet.endSegment != -1 ? uint64_t(packet.endSegment) : s;
        const uint64_t skip = page.bytesOf(0, from);
        const uint64_t take = std::min(page.bytesOf(from, to), limit - out.size());
        const uint64_t body = page.bodyOffset();
        const uint64_t bodyLength = page.bytesOf(0, s);
        if (take > 0) {
            const uint8_t* d =
                fitsIn(body + skip, take, fileSize) ? region.at(body + skip, take) : nullptr;
            if (!d) {
                theTag.logError(kFatal, q, "Error reading packet data");
                return std::nullopt;
            }
            if (pieces) pieces->push_back({out.size(), body + skip, take});
            out.insert(out.end(), d, d + take);
        }
        q = body + bodyLength;
    }
    return out;
}

bool OggTag::refusePacket(const OGGPacket& packet, const char* text) {
    theTag.logError(kFatal, packet.startPageOffset, text);
    return false;
}

bool OggTag::processv1() {
    auto refuse = [&](const char* text) { return refusePacket(*p1, text); };
    const Bytes* data = &p1Held_.bytes;
    const uint64_t n = p1->length;
    if (n < 8) return refuse("Insufficient data for Ogg identification packet");
    const Codec* codec = nullptr;
    if (testSignature(*data, kVorbis.identification)) {
        isVorbis = true;
        codec = &kVorbis;
    } else if (testSignature(*data, kOpus.identification)) {
        isOpus = true;
        codec = &kOpus;
    } else {
        return refuse("Missing or unsupported Ogg identification packet");
    }
    sigLength = codec->sigLength;
    if (n < codec->minimum) return refuse("Insufficient data for Ogg identification packet");
    // An Opus identification packet fills the first page alone.
    if (isOpus &&
        !(p1->startPage == 0 && p1->endPage == 0 && p1->startSegment == 0 && p1->endSegment == -1))
        return refuse("Invalid Opus identification packet alignment");
    if (isOpus) preSkip_ = le16(data->data() + 10);
    if (isVorbis && !((*data)[29] & 1))
        return refuse("Frame bit missing in Vorbis identification packet");
    p1_good = true;
    return true;
}

bool OggTag::processv3() {
    auto refuse = [&](const char* text) { return refusePacket(*p3, text); };
    // An Opus comment packet begins a page and ends with a page's last segment.
    if (isOpus && !(p3->startSegment == 0 && p3->endSegment == -1))
        return refuse("Invalid Opus tag packet alignment");
    std::vector<Piece> pieces = std::move(p3Held_.pieces);
    std::optional<Bytes> data = std::move(p3Held_.bytes);
    if (p3Held_.dropped) data = dataForPacket(*p3, p3->length, &pieces);
    if (!data) return false;
    if (data->size() < kMinimumCommentPacket) return refuse("Insufficient data for comment block");
    if (!testSignature(*data, isVorbis ? kVorbis.comments : kOpus.comments))
        return refuse("Missing Ogg comment block");
    commentPacket = std::move(*data);
    commentPieces = std::move(pieces);
    p3_good = true;
    return true;
}

uint64_t OggTag::commentFileOffset(uint64_t position) const {
    // The stretch that holds the byte; the position just past the packet's last byte
    // lies just past the last stretch.
    const uint64_t inPacket = position + sigLength;
    auto after =
        std::upper_bound(commentPieces.begin(), commentPieces.end(), inPacket,
                         [](uint64_t v, const Piece& piece) { return v < piece.packetPosition; });
    if (after == commentPieces.begin()) return 0;
    const Piece& piece = *std::prev(after);
    return piece.fileOffset + (inPacket - piece.packetPosition);
}

}  // namespace vellicor
