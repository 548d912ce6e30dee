/*
 * The constructor runs the whole analysis and leaves the results in members. finishInit probes the
 * end of the file for ID3v1 and then APE, in that order because the APE footer's place depends on
 * the ID3v1 result. It then reads an ID3v2 header at the start and one through a footer at the
 * end, settles the audio region in audioBase and audioSize, walks the kept tag's frames and
 * searches the region for an MPEG frame. The bit-field helpers rely on a header that isValidHeader
 * has accepted.
 */
#include "formats/id3/ID3Tag.h"

#include <algorithm>
#include <cstring>

#include "analysis/RegionReader.h"
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/ape_wv/ApeFooter.h"
#include "formats/id3/ID3v1Marker.h"

namespace vellicor {

namespace {

// Bit rates in kbit/s by bit-rate index (ISO/IEC 11172-3 and 13818-3).
constexpr uint16_t kMpeg1Layer1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                       256, 288, 320, 352, 384, 416, 448, 0};
constexpr uint16_t kMpeg1Layer2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 160, 192, 224, 256, 320, 384, 0};
constexpr uint16_t kMpeg1Layer3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint16_t kMpeg2Layer1[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 144, 160, 176, 192, 224, 256, 0};
constexpr uint16_t kMpeg2Layer23[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                        64, 80, 96, 112, 128, 144, 160, 0};

// Version bits 11, 10, 00 as 1, 2, 3 (MPEG-1, MPEG-2, MPEG-2.5); 01 is reserved.
uint64_t versionOf(const uint8_t* b) {
    switch ((b[1] >> 3) & 3) {
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return 3;
    }
}

uint64_t layerOf(const uint8_t* b) {
    // The bits count down: 11 gives layer 1, 10 gives 2 and 01 gives 3. The reserved 00 would give
    // 4, but isValidHeader refuses it.
    return 4 - ((b[1] >> 1) & 3);
}

uint64_t sampleRateOf(const uint8_t* b) {
    static constexpr uint32_t kRates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    // Rate index 3 has no column in the table, so the header must have passed isValidHeader first.
    return kRates[versionOf(b) - 1][(b[2] >> 2) & 3];
}

uint64_t bitRateOf(const uint8_t* b) {
    const uint64_t v = versionOf(b), layer = layerOf(b), index = b[2] >> 4;
    if (v == 1) {
        if (layer == 1) return kMpeg1Layer1[index];
        if (layer == 2) return kMpeg1Layer2[index];
        return kMpeg1Layer3[index];
    }
    if (v == 2 && layer == 1) return kMpeg2Layer1[index];
    return kMpeg2Layer23[index];
}

}  // namespace

ID3Tag::ID3Tag(const std::string& path, Tag& tag) : ID3Base(path, tag) {
    isMP3 = true;
    // finishInit returns early in several places; closing the file here, after the call, covers
    // each of those paths.
    finishInit();
    closeTheFile();
}

uint64_t ID3Tag::get4(const uint8_t* bytes, uint64_t offset) {
    return be32(bytes + offset);
}

namespace {

// Whether one of 16 bytes can be the third byte of a frame header, whose bit-rate index
// (the high nibble) is neither 0 nor 15. Runs of zeros and of 0xFF hold none. Eight bytes
// at a time: a nibble v below 16 gives bit 7 of v + 0x7F exactly when it is not 0.
bool anyBitRateByte(const uint8_t* p) {
    constexpr uint64_t kLow = 0x0F0F0F0F0F0F0F0F, kAdd = 0x7F7F7F7F7F7F7F7F;
    constexpr uint64_t kTop = 0x8080808080808080;
    for (int k = 0; k < 16; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        // The shift also brings in bits of the neighbouring byte, and the mask drops them. Byte
        // order does not matter, since only the presence of a match is reported.
        const uint64_t high = (w >> 4) & kLow;
        // The first sum tests for a nibble other than 0, the second for one other than 15, as the
        // XOR turns 15 into 0. Nibble 9 gives 0x88 and 0x85, both with bit 7 set; nibble 15 gives
        // 0x8E and 0x7F, so the AND clears it. The largest sum, 0x8E, never carries into the next
        // byte.
        if (((high + kAdd) & ((high ^ kLow) + kAdd) & kTop) != 0) return true;
    }
    return false;
}

}  // namespace

bool ID3Tag::isValidHeader(const uint8_t* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    if (((b[1] >> 3) & 3) == 1) return false;
    if (((b[1] >> 1) & 3) == 0) return false;
    const uint8_t rate = b[2] >> 4;
    // Index 0 is the free format and has no rate in the tables, so frameLength could not tell
    // where the next frame starts; 15 is forbidden.
    if (rate == 0 || rate == 15) return false;
    if (((b[2] >> 2) & 3) == 3) return false;
    // Emphasis value 2 is reserved. Refusing it, like the other reserved values, cuts down on
    // chance matches in arbitrary bytes.
    if ((b[3] & 3) == 2) return false;
    return true;
}

// Overwrites the fields of the header parsed before, so they describe the latest header accepted,
// which need not be the first frame. foundAudioFrame is never cleared again.
void ID3Tag::getVersionLayerScanrate(const uint8_t* buffer, uint64_t offset) {
    const uint8_t* b = buffer + offset;
    frameVersion = versionOf(b);
    frameLayer = layerOf(b);
    frameSamplerate = sampleRateOf(b);
    frameChannelmode = b[3] >> 6;
    bitrateIndex = b[2] >> 4;
    foundAudioFrame = true;
}

// The divisions round down before padding is added. The bytes FF FB 90 64 mean MPEG-1 Layer III,
// 128 kbit/s, 44100 Hz and no padding: 144000 * 128 / 44100 gives 417 bytes. A valid header never
// yields 0, which the frame-by-frame loop in getFrameHeader needs to move on.
uint64_t ID3Tag::frameLength(const uint8_t* b) {
    const uint64_t rate = bitRateOf(b), sampleRate = sampleRateOf(b), padding = (b[2] >> 1) & 1;
    const uint64_t v = versionOf(b), layer = layerOf(b);
    if (layer == 1) return (12000 * rate / sampleRate + padding) * 4;
    if (v == 1 || layer == 2) return 144000 * rate / sampleRate + padding;
    return 72000 * rate / sampleRate + padding;
}

bool ID3Tag::lookForXingInfo(const uint8_t* frame) const {
    const bool mono = frameChannelmode == 3;
    // The marker follows the 4-byte header and the Layer III side information: 32 or 17 bytes in
    // MPEG-1 and 17 or 9 in the later versions, the smaller for mono. That makes 36, 21, 21 and
    // 13.
    const uint64_t at = frameVersion == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0)
        return false;
    const uint64_t xingFlags = get4(frame, at + 4);
    // Bits 0 and 1 announce the frame count and the byte count. A header lacking either is not
    // accepted, and the frame count read next is at its place only because bit 0 is set.
    if ((xingFlags & 3) != 3) return false;
    const uint64_t frames = get4(frame, at + 8);
    uint64_t samples = 1152;
    if (frameLayer == 1)
        samples = 384;
    else if (frameLayer == 3 && frameVersion != 1)
        samples = 576;
    // The count must amount to at least one second of audio. At 44100 Hz and 1152 samples a frame,
    // 39 frames pass (44928 samples) and 38 do not (43776).
    return frameSamplerate != 0 && frames * samples / frameSamplerate >= 1;
}

bool ID3Tag::lookForVbriInfo(const uint8_t* frame) const {
    if (std::memcmp(frame + 36, "VBRI", 4) != 0) return false;
    // The byte count is at 46 and the frame count at 50; a header with either left at 0 is not
    // accepted.
    return get4(frame, 46) != 0 && get4(frame, 50) != 0;
}

bool ID3Tag::lookForXingInfoVbriHeader() {
    uint8_t frame[58];
    if (!handle() || !handle()->readInto(audioBase, frame)) return false;
    if (!lookForXingInfoVbriHeaderAtOffset(0, frame)) return false;
    keepInfoFrame(audioBase, frame);
    return true;
}

void ID3Tag::keepInfoFrame(uint64_t offset, const uint8_t* frame) {
    infoFrameOffset = offset;
    // Copies 58 bytes, so a caller must supply that many. checkAudioEnd later reads the info
    // header from this copy.
    std::copy_n(frame, infoFrame.size(), infoFrame.begin());
}

bool ID3Tag::lookForXingInfoVbriHeaderAtOffset(uint64_t offset, const uint8_t* data) {
    const uint8_t* frame = data + offset;
    if (!isValidHeader(frame)) return false;
    // Must come before the tests below: lookForXingInfo takes the version, layer, sample rate and
    // channel mode from the members set here. They stay set even when no info header is found.
    getVersionLayerScanrate(frame, 0);
    return lookForXingInfo(frame) || lookForVbriInfo(frame);
}

// --- The analysis ---

bool ID3Tag::checkForID3V1Tag() {
    // Set before the probe because later messages, the APE ones among them, use this offset even
    // when no ID3v1 tag exists.
    ID3V1Offset = id3v1Offset(fileSize);
    switch (probeID3v1(*handle(), fileSize)) {
        case ID3v1Marker::Unreadable:
            record().logError(kFile, ID3V1Offset, "Read error");
            return false;
        case ID3v1Marker::None:
            // The result tells whether the end of the file could be read, not whether a tag is
            // there; hasID3V1Tag says that.
            return true;
        case ID3v1Marker::Present:
            break;
    }
    hasID3V1Tag = true;
    if (record().settings().LogID3v1)
        record().logError(kContainer, ID3V1Offset, "ID3 v1.0 tag present");
    return true;
}

bool ID3Tag::checkForAPE() {
    // The footer's 32 bytes end where the ID3v1 tag begins; a file too small for them
    // has no APE tag.
    const uint64_t reach = hasID3V1Tag ? 160 : 32;
    if (fileSize < reach) return true;
    const uint64_t footer = fileSize - reach;
    uint8_t b[ApeFooter::kSize];
    if (!handle()->readInto(footer, b)) {
        record().logError(kFile, ID3V1Offset, "Read error");
        return false;
    }
    const std::optional<ApeFooter> ape = ApeFooter::decode(b);
    // A footer whose size cannot hold a single item, or reaches back past the start of the
    // file, is no usable APE tag: the ID3v2 tag before the audio is read, and the audio
    // searched, as in a file without one.
    if (!ape || ape->tagSize < 64 || ape->tagSize - 32 > footer) return true;
    ape_version = ape->version;
    // The footer's size field counts items and footer but not the header. With the footer at 968
    // and a size of 232, the items take 200 bytes from 768, and a header would begin at 736.
    ape_size = ape->tagSize - 32;
    ape_count = ape->count;
    ape_flags = ape->flags;
    ape_offset = footer - ape_size;
    hasAPE = true;
    if (ape_version == 2000) {
        ape_hasHeader = ape->hasHeader();
        if (ape_hasHeader) {
            uint8_t header[ApeFooter::kSize];
            // The header and the items, ape_size + 32 bytes, lie before the footer.
            if (!fitsIn(ape_size, ApeFooter::kSize, footer)) return false;
            if (!handle()->readInto(ape_offset - 32, header)) return false;
        }
    }
    if (record().settings().LogID3v1) record().logError(kContainer, ID3V1Offset, "APE tag present");
    return true;
}

void ID3Tag::finishInit() {
    if (!setupFileForReading()) return;
    Tag& tag = record();

    bool haveTag = false;
    bool footerRead = false;
    bool walkFooter = false;
    if (checkForID3V1Tag() && checkForAPE()) {
        tag1 = std::make_unique<ID3TagHeader>(0);
        // A refused header that logged something is told apart from a plain absence of a tag by
        // this count; after a logged finding the footer is not tried.
        const size_t before = tag.errorCount();
        bool tryFooter = true;
        if (!readID3Header(*tag1)) {
            tag1.reset();
            if (tag.errorCount() > before) tryFooter = false;
        }
        if (tryFooter) {
            const uint64_t leadBase = audioBase, leadSize = audioSize;
            // The footer's 10 bytes end at the end of the file or where the ID3v1 tag begins. In a
            // file of 5000 bytes it is sought at 4990, or at 4862 with an ID3v1 tag.
            tag2 = std::make_unique<ID3TagHeader>(hasID3V1Tag ? fileSize - 138 : fileSize - 10);
            tag2->isFooter = true;
            if (!readID3Header(*tag2)) {
                tag2.reset();
                audioBase = leadBase;  // a refused footer tag leaves the audio region alone
                audioSize = leadSize;
            } else {
                footerRead = true;
                footerTagStart = tag2->offset;
                if (tag1) {
                    if (tag2->offset < tag1->tagEndOffset) {
                        tag.logError(kFatal, tag2->offset, "Overlapping multiple tags");
                        return;
                    }
                    tag.logError(kContainer, ID3V1Offset, "Has multiple ID3v2.x tags");
                    audioBase = 0;
                    multipleTags = true;
                    // Only the leading tag has its frames walked. footerTagStart outlives the
                    // dropped tag, so audioEnd still stops before it.
                    tag2.reset();
                }
            }
        }
        if (!tag1 && tag2) {
            tag1 = std::move(tag2);
            walkFooter = true;
        }
        haveTag = tag1 != nullptr;
    }

    if (!haveTag) {
        audioBase = 0;
        audioSize = fileSize;
    }
    if (!footerRead && hasID3V1Tag) audioSize -= 128;
    audioSize -= ape_size;  // a region that wraps here cannot be read: the search ends

    if (haveTag) {
        tagEndOffset = walkEndOffset(*tag1);
        getFrames();
        if (walkFooter) tag.logError(kContainer, tag1->offset, "The ID3 tag is a footer tag");
    }

    // An info header right at audioBase ends the analysis without a search, and actualAudioBase
    // then keeps its initial 0.
    if (lookForXingInfoVbriHeader()) return;
    getFrameHeader();
}

void ID3Tag::getFrameHeader() {
    actualAudioBase = audioBase;
    if (!handle() || !fitsIn(audioBase, audioSize, fileSize)) return;
    const uint64_t n = audioSize;
    RegionReader region(*handle(), audioBase, n, kSearchWindow);

    if (n >= 17) {
        uint64_t P = 0;
        bool first = true;
        for (;;) {
            const uint8_t* h = nullptr;
            // Byte by byte, but only positions holding 0xFF can start a header, and every
            // position whose four bytes are in the window at hand is tested in place.
            while (P + 16 < n) {
                if (!(h = region.at(P, 4))) return;
                // Ends at the last position whose four bytes are in the window, and at least one
                // past P so the loop advances. With 1000 bytes available at P = 0 in a long
                // region, end is 997 and the next window starts there, so a header across the edge
                // is still seen whole.
                const uint64_t end = std::max(std::min(n - 16, P + region.available(P) - 3), P + 1);
                const uint8_t* const stop = h + (end - P);
                const uint8_t* q = h;
                while (q < stop) {
                    const void* sync = std::memchr(q, 0xFF, size_t(stop - q));
                    if (!sync) {
                        q = stop;
                        break;
                    }
                    q = static_cast<const uint8_t*>(sync);
                    // The window holds three bytes past `stop`, so the sixteen third bytes of
                    // the positions q to q + 15 can be looked at together (runs of 0xFF).
                    while (stop - q > 16 && !anyBitRateByte(q + 2)) q += 16;
                    // The skip above can stop on a byte other than 0xFF, hence the repeated test.
                    if (*q == 0xFF && isValidHeader(q)) break;
                    ++q;
                }
                P += uint64_t(q - h);
                if (q < stop) {
                    h = q;
                    break;
                }
            }
            if (P + 16 >= n) break;
            getVersionLayerScanrate(h, 0);
            // The first header found marks the start of the audio. Later ones leave that alone
            // unless their frame carries an info header.
            if (first) {
                first = false;
                if (P > 0) actualAudioBase = audioBase + P;
            }
            if (P + 58 < n) {
                const uint8_t* frame = region.at(P, 58);
                if (!frame) return;
                if (lookForXingInfoVbriHeaderAtOffset(0, frame)) {
                    actualAudioBase = audioBase + P;
                    keepInfoFrame(actualAudioBase, frame);
                    // Returns before the messages at the end, so bytes skipped ahead of an info
                    // frame are not reported here.
                    return;
                }
            }
            // Follows the frames by their lengths. Reaching the end of the region finishes the
            // search; a position without a valid header resumes the byte search just after it.
            while (P + 16 <= n) {
                if (!(h = region.at(P, 4))) return;
                if (!isValidHeader(h)) break;
                getVersionLayerScanrate(h, 0);
                P += frameLength(h);
            }
            if (P + 16 > n) break;
            ++P;
        }
    }

    Tag& tag = record();
    if (actualAudioBase != audioBase)
        tag.logError(kContainer, actualAudioBase,
                     std::to_string(actualAudioBase - audioBase) +
                         " bytes of garbage data before the actual start of the audio stream");
    // foundAudioFrame may already be set by the earlier look at audioBase, not just by this
    // search.
    if (!foundAudioFrame) tag.logError(kContainer, actualAudioBase, "No audio data located");
}

}  // namespace vellicor
