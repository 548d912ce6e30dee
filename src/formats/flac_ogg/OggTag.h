// The analyser of Ogg files (.ogg, .oga, .opus): every page header, sequence number,
// serial number and CRC; the first two packets of the stream, which must be a Vorbis or
// an Opus identification packet and its comment packet; and, in a file whose walk gave
// no finding, the comments through the Vorbis comment parser of FlacTag.
//
// Memory does not grow with the file: pages are read in bounded windows and forgotten;
// the two header packets' bytes are kept as their pages pass (of the identification packet
// only what its checks read), and a comment packet too large for that is read back from
// the file once its last page is known, so only its own bytes are ever held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/flac_ogg/FlacTag.h"
#include "formats/flac_ogg/OggPage.h"
#include "formats/flac_ogg/OggPageWalk.h"

namespace vellicor {

class OggTag : public FlacTag {
  public:
    // Runs the whole analysis; problems become findings on `tag`.
    OggTag(const std::string& path, Tag& tag);
    ~OggTag() override;

    // The file offset of the first page after the one that completes the comment packet
    // (where the setup and audio pages begin); 0 when the comment packet never completed.
    uint64_t firstPageAfterHeaders() const { return firstPageAfterHeaders_; }

    // The granule positions and the end of the stream, from what the analysis' page walk
    // met; reads only bytes after the last page, if any (OggAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The last page the analysis walked: the end-of-stream flag and, in Opus, a granule
    // position not below the pre-skip (OggAudioCheck.cpp). Reads nothing.
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;
    // The number of pages the walk read.
    uint64_t pageCount() const { return pageCount_; }

  private:
    // One stretch of the comment packet: `length` bytes that begin at `packetPosition` in
    // the packet and at `fileOffset` in the file.
    struct Piece {
        uint64_t packetPosition;
        uint64_t fileOffset;
        uint64_t length;
    };

    // The first bytes of a header packet, kept as the walk passes its pages: up to `limit`,
    // or none once more than kMostHeld would be (a packet that long is read back from its
    // pages once complete, so that one that never completes holds no more than that).
    struct HeldPacket {
        static constexpr uint64_t kMostHeld = 16 << 20;
        Bytes bytes;
        std::vector<Piece> pieces;
        uint64_t limit = UINT64_MAX;
        bool dropped = false;
        // The `length` body bytes of `page` from `skip` on.
        void take(const OGGPage& page, uint64_t skip, uint64_t length);
    };

    // The page walk; false when it stopped at a finding that skips the end checks.
    bool readPages();
    // Follows the header packets over the page in hand (index k); false to stop the walk.
    bool assemblePackets(const OGGPage& page, int64_t k);
    void endChecks();
    bool processv1();
    bool processv3();
    // A Fatal finding at the packet's start page; false.
    bool refusePacket(const OGGPacket& packet, const char* text);
    // Up to `limit` first bytes of the packet, read back from its pages; none after
    // "Error reading packet data". With `pieces`, where each stretch lies in the file.
    std::optional<Bytes> dataForPacket(const OGGPacket& packet, uint64_t limit,
                                       std::vector<Piece>* pieces);
    // A comment position, counted after the comment signature, as a file offset.
    uint64_t commentFileOffset(uint64_t position) const override;

    uint64_t status = 0;  // 0 identification packet, 1 comment packet, 2 both found
    std::optional<OGGPacket> p1, p3;
    HeldPacket p1Held_, p3Held_;
    bool p1_good = false, p3_good = false;
    Bytes commentPacket;  // the whole comment packet; the comments follow the signature
    std::vector<Piece> commentPieces;
    uint64_t expectedPageNum = 0;
    int64_t streamID = -1;
    uint64_t sigLength = 0;
    bool isVorbis = false, isOpus = false;
    uint64_t firstPageAfterHeaders_ = 0;
    uint64_t pageCount_ = 0;
    // The last page read whole, once there is one.
    std::optional<OggPageEnd> lastPage_;
    // The deep check, fed by the walk, and where the walk found no more pages.
    OggStreamCheck streamCheck_;
    uint64_t walkStop_ = 0;
    std::optional<uint64_t> preSkip_;  // of an Opus stream
    std::optional<OpusPreSkip> opusPreSkip() const;
};

}  // namespace vellicor
