/*
 * Reads an ID3v2 tag, checks its header, then walks its frames and hands each one to ID3Frame for
 * decoding. readID3Header runs a chain of steps that pass version, flags and sizes on through
 * members, so the steps work only in that order. The small byte readers take offsets relative to
 * `bytes` and refuse what lies beyond `validateEndOfs`; whoever loads or drops a buffer must set
 * both together. Findings carry file offsets, while the walk counts from the start of the tag.
 */
#include "formats/id3/ID3Base.h"

#include <cstring>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/id3/ID3Frame.h"

namespace vellicor {

// Call it only once extendedHeaderSize, hasFooter, version and offset are set, as all positions
// derive from them. For 1000 bytes at offset 0 with a 6-byte extended header and a footer, the
// overhead is 26, so tagSize is 974, the first frame lies at 16 and the frames end at 990, where
// the footer begins.
void ID3TagHeader::setData(Bytes d) {
    data = std::move(d);
    totalTagSize = data.size();
    const uint64_t overhead = 10 + extendedHeaderSize + (hasFooter ? 10 : 0);
    tagSize = totalTagSize > overhead ? totalTagSize - overhead : 0;
    firstFrameOffset = offset + 10 + extendedHeaderSize;
    tagEndOffset = firstFrameOffset + tagSize;
    frameHeaderSize = version == 2 ? 6 : 10;
}

// Findings go to the analyser's own tag until flacEntryHandle points `record_` at another.
ID3Base::ID3Base(const std::string& path, Tag& tag) : FormatAnalyser(path, tag), record_(&tag) {}

ID3Base::~ID3Base() = default;

bool ID3Base::setupFileForReading() {
    if (!openFile()) return false;
    // Ten bytes are the ID3 header alone, so a file must hold more than that.
    if (fileSize <= 10) {
        record().logError(kFatal, 0, "Invalid file size");
        return false;
    }
    return true;
}

bool ID3Base::closeTheFile() {
    const bool closed = closeFile();
    if (!closed) record().logError(kFile, 0, "Error closing the file");
    return closed;
}

bool ID3Base::flacEntryHandle(FileHandle& handle, uint64_t size, Tag& tag, uint64_t& base,
                              uint64_t& region) {
    // The handle is only lent for this call: it is dropped again before returning. `base` and
    // `region` are written only when the tag is accepted.
    borrowed_ = &handle;
    fileSize = size;
    record_ = &tag;
    // locateTag works out the audio range only when this is set, and that range is what `base` and
    // `region` return.
    isMP3 = true;
    tag1 = std::make_unique<ID3TagHeader>(0);
    const bool accepted = readID3Header(*tag1);
    if (accepted) {
        base = audioBase;
        region = audioSize;
        tagEndOffset = walkEndOffset(*tag1);
    } else {
        // A refused header's fields were never all set: there is nothing to walk, and the
        // walk below only validates.
        tag1.reset();
    }
    getFrames();
    borrowed_ = nullptr;
    return accepted;
}

uint64_t ID3Base::walkEndOffset(const ID3TagHeader& header) {
    // After the whole tag was unsynchronised, `data` keeps its old length with stale bytes at its
    // tail, and setData counted those too. The end must then come from the reduced size.
    if (header.wasUnsynchronized) return header.offset + header.unsynchronizedSize;
    return header.tagEndOffset;
}

// --- Byte readers ---

uint64_t ID3Base::get16(uint64_t ofs) const {
    // Out of range gives 0, here and in the readers below, so a caller that must tell that from a
    // stored zero has to check the range first.
    return fitsIn(ofs, 2, validateEndOfs) ? be16(bytes + ofs) : 0;
}

uint64_t ID3Base::getV2Size(uint64_t ofs) const {
    return fitsIn(ofs, 3, validateEndOfs) ? be24(bytes + ofs) : 0;
}

uint64_t ID3Base::getNaturalSize(uint64_t ofs) const {
    return fitsIn(ofs, 4, validateEndOfs) ? be32(bytes + ofs) : 0;
}

uint64_t ID3Base::getSynchSafeSize(uint64_t ofs) const {
    int error = 0;
    return getSynchSafeSizeWithErrors(ofs, error);
}

uint64_t ID3Base::getSynchSafeSizeWithErrors(uint64_t ofs, int& error) const {
    // 1 means the four bytes are out of range, 2 that a byte has its high bit set and so cannot be
    // synchsafe. getFrames takes 2 as a sign of a plain size.
    error = 0;
    if (!fitsIn(ofs, 4, validateEndOfs)) {
        error = 1;
        return 0;
    }
    const uint8_t* p = bytes + ofs;
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) {
        error = 2;
        return 0;
    }
    // Seven bits count in each byte: 00 00 02 01 gives 2 * 128 + 1 = 257, where a plain reading
    // gives 513.
    return uint64_t(p[0]) << 21 | uint64_t(p[1]) << 14 | uint64_t(p[2]) << 7 | p[3];
}

bool ID3Base::isValidFrameID(uint64_t ofs) const {
    // A frame that ends exactly at the end of the tag has no successor to check, so that position
    // counts as valid.
    if (ofs == validateEndOfs) return true;
    if (!fitsIn(ofs, 10, validateEndOfs)) return false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = bytes[ofs + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// --- Header ---

namespace {

// Copies the bytes down in place, dropping the 0x00 of every 0xFF 0x00 pair; returns
// the new length.
uint64_t removeUnsynchronisation(uint8_t* p, uint64_t n) {
    // The write position never passes the read position, so one buffer is enough. Only one zero
    // goes with each 0xFF: FF 00 00 becomes FF 00.
    uint64_t w = 0;
    for (uint64_t r = 0; r < n;) {
        const uint8_t b = p[r++];
        p[w++] = b;
        if (b == 0xFF && r < n && p[r] == 0x00) ++r;
    }
    return w;
}

}  // namespace

bool ID3Base::readID3Header(ID3TagHeader& header) {
    // The first step that fails ends the chain. False does not imply a finding: a missing marker,
    // for one, is refused without any.
    return readHeaderBytes(header) && checkVersionAndFlags(header) && locateTag(header) &&
           readTagBytes(header) && readExtendedHeader(header);
}

bool ID3Base::readHeaderBytes(ID3TagHeader& header) {
    const uint64_t at = header.offset;
    if (!fitsIn(at, 10, fileSize)) return false;
    FileHandle* file = handle();
    if (!file || !file->readInto(at, headerBytes_)) {
        record().logError(kFile, at, "Read error");
        return false;
    }
    // Lets getSynchSafeSize read the size field from this small buffer until readTagBytes switches
    // to the whole tag.
    bytes = headerBytes_;
    validateEndOfs = 10;
    const uint8_t* h = headerBytes_;

    if (header.isFooter) {
        if (std::memcmp(h, "3DI", 3) != 0) return false;
    } else if (std::memcmp(h, "ID3", 3) != 0) {
        missingID3 = true;
        return false;
    }
    if (h[4] == 0xFF || h[5] == 0xFF) return false;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return false;

    version = h[3];
    flags = h[5];
    revision = h[4];
    header.setVersion(version);
    header.setFlags(flags);
    header.setRevision(revision);
    return true;
}

bool ID3Base::checkVersionAndFlags(const ID3TagHeader& header) {
    Tag& tag = record();
    const uint64_t at = header.offset;
    if (version < 2 || version > 4 || (version >= 3 && revision != 0)) {
        tag.logError(
            kFraming, at,
            "Invalid ID3 version 2." + std::to_string(version) + "." + std::to_string(revision));
        return false;
    }
    if (version == 2 && revision == 1)
        tag.logError(kTagFinding, at, "Non standard ID3 version 2.1");

    // The 2.4 mask stands for a 2.4 header and for a footer; the branches below replace it for the
    // earlier versions.
    uint64_t undefined = ID3TagHeader::kUndefinedV24;
    bool checkExperimental = true;
    if (header.isFooter) {
        if (version != 4) {
            tag.logError(kFraming, at,
                         "Invalid ID3 version 2." + std::to_string(version) + " footer tag");
            return false;
        }
        if (!(flags & ID3TagHeader::kFooterPresent)) {
            tag.logError(kFraming, at, "Required ID3 footer flag not set in version 2.4");
            return false;
        }
    } else if (version == 2) {
        if (flags & ID3TagHeader::kCompressionV22) {
            tag.logError(kFraming, at, "Compression not supported in ID3 version 2.2");
            return false;
        }
        // Version 2.1, not a standard one, is held to the flags of 2.3.
        if (revision == 1) {
            undefined = ID3TagHeader::kUndefinedV23;
        } else {
            undefined = ID3TagHeader::kUndefinedV22;
            // ID3v2.2 defines no experimental flag, so that bit is not reported as one.
            checkExperimental = false;
        }
    } else if (version == 3) {
        undefined = ID3TagHeader::kUndefinedV23;
    }
    // Undefined bits are reported but do not refuse the tag.
    if (flags & undefined) tag.logError(kFraming, at, "Invalid flag bits in ID3 header");
    if (checkExperimental && (flags & ID3TagHeader::kExperimental))
        tag.logError(kTagFinding, at, "Experimental bit is set in the tag header");

    // readHeaderBytes has already refused size bytes with the high bit set, so a 0 here is a
    // stored zero. It is reported, and the tag is still read.
    tagSize = getSynchSafeSize(6);
    if (tagSize == 0) tag.logError(kFraming, at, "Invalid ID3 tag size of 0");
    return true;
}

bool ID3Base::locateTag(ID3TagHeader& header) {
    Tag& tag = record();
    if (header.isFooter) {
        // The footer repeats the header, which lies a tag size and a header before it.
        const uint64_t footerAt = header.offset;
        // Keeps the unsigned subtraction below from wrapping. With a footer at 2010 and a tag size
        // of 1000, the header is expected at 1000.
        if (tagSize + 10 > footerAt) {
            tag.logError(kFraming, footerAt, "Invalid size for ID3 footer tag");
            return false;
        }
        const uint64_t headerAt = footerAt - tagSize - 10;
        uint8_t lead[10];
        if (!handle()->readInto(headerAt, lead)) return false;
        // Version, revision, flags and size must be the same in both copies; otherwise the footer
        // is refused without a finding.
        if (std::memcmp(lead, "ID3", 3) != 0 || std::memcmp(lead + 3, headerBytes_ + 3, 7) != 0)
            return false;
        // From here on the tag is handled from its front, as if it had been found by its header.
        header.offset = headerAt;
    }

    const uint64_t at = header.offset;
    totalTagSize = tagSize + (header.hasFooter ? 20 : 10);
    if (!fitsIn(at, totalTagSize, fileSize)) {
        tag.logError(kFraming, at, "ID3 tag overflows the file");
        return false;
    }
    // This must happen before readTagBytes, which may shrink totalTagSize below the space the tag
    // takes in the file. A 1020-byte tag at the start of 5000 bytes leaves audio at 1020, 3980
    // long; a tag further on leaves all that precedes it.
    if (isMP3) {
        if (at == 0) {
            audioBase = totalTagSize;
            audioSize = fileSize - totalTagSize;
        } else {
            audioBase = 0;
            audioSize = at;
        }
    }
    return true;
}

bool ID3Base::readTagBytes(ID3TagHeader& header) {
    // The size is bounded by the file, so the buffer never exceeds what the file holds.
    auto whole = handle()->readDataAtOffset(header.offset, totalTagSize);
    if (!whole) {
        record().logError(kFile, header.offset, "Read error");
        return false;
    }
    header.data = std::move(*whole);
    bytes = header.bytes();
    validateEndOfs = totalTagSize;

    // Version 2.4 unsynchronises frame by frame; the earlier ones the whole tag.
    if ((version == 2 || version == 3) && (flags & ID3TagHeader::kUnsynchronisation)) {
        // The ten header bytes pass through unchanged, since readHeaderBytes let no 0xFF into
        // them, so offsets into the header stay valid.
        const uint64_t kept = removeUnsynchronisation(header.bytes(), header.data.size());
        const uint64_t removed = totalTagSize - kept;
        totalTagSize = kept;
        validateEndOfs = kept;
        tagSize = tagSize > removed ? tagSize - removed : 0;
        unsynchronizedAll = true;
        header.wasUnsynchronized = true;
        header.unsynchronizedSize = kept;
    }
    return true;
}

bool ID3Base::readExtendedHeader(ID3TagHeader& header) {
    Tag& tag = record();
    // A tag refused from here on keeps no bytes, so a later walk finds nothing.
    auto refuse = [&] {
        tag.logError(kFraming, header.offset, "Invalid extended header size");
        header.data.clear();
        header.wasUnsynchronized = false;
        // The readers would otherwise still point into the cleared buffer; with a limit of 0 they
        // return 0.
        bytes = nullptr;
        validateEndOfs = 0;
        return false;
    };
    uint64_t extended = 0;
    if ((flags & ID3TagHeader::kExtendedHeader) && (version == 3 || version == 4)) {
        if (version == 4) {
            // The size counts the whole extended header.
            extended = getSynchSafeSize(10);
            // An unreadable size comes back as 0 and is refused here too. At least one byte must
            // remain after the extended header.
            if (extended <= 5 || extended + 10 >= totalTagSize) return refuse();
        } else {
            // The size counts what follows its own four bytes.
            const uint64_t n = getNaturalSize(10);
            if (n != 6 && n != 10) {
                tag.logError(kFraming, header.offset, "Invalid extended header size");
            } else {
                // A stored 6 makes 10 bytes in all, which puts the first frame 20 bytes into the
                // tag.
                extended = n + 4;
                if (extended + 10 >= totalTagSize) return refuse();
            }
        }
    }
    // Must precede setData, which places the first frame after the extended header.
    header.extendedHeaderSize = extended;
    header.setData(std::move(header.data));
    bytes = header.bytes();
    return true;
}

// --- Frame walk ---

bool ID3Base::getFrames() {
    Tag& tag = record();
    if (!tag1 || tag1->data.empty()) {
        // A version 2.1 tag is neither walked nor has its fields validated.
        if (tag1 && tag1->version == 2 && tag1->revision == 1) return false;
        tag.validateFields(false);
        return true;
    }
    ID3TagHeader& header = *tag1;
    if (header.version == 2 && header.revision == 1) return false;

    const uint64_t base = header.offset;
    const uint64_t held = header.wasUnsynchronized ? header.unsynchronizedSize : header.data.size();
    // `Z` is the end of the frames within the buffer, capped at the bytes held, so that the direct
    // reads of `data` stay inside it.
    uint64_t Z = tagEndOffset >= base ? tagEndOffset - base : 0;
    if (Z > held) Z = held;
    uint8_t* data = header.bytes();
    bytes = data;
    validateEndOfs = Z;

    const uint64_t H = header.frameHeaderSize;
    uint64_t P = header.firstFrameOffset - base;
    uint64_t V = header.version;
    bool first = true;
    uint64_t previous = 0;

    for (;;) {
        if (P == Z || tag.cancelled()) break;
        // A zero where a frame ID should begin is padding, which ends the walk normally.
        if (P < Z && data[P] == 0) break;
        // A frame needs its header and at least one byte of content. A shorter rest is an overrun,
        // unless it opens with the MPEG audio sync 0xFFFB; then the walk ends but the fields are
        // still validated.
        if (!fitsIn(P, H + 1, Z)) {
            if (!fitsIn(P, 4, Z) || get16(P) != 0xFFFB) {
                tag.logError(kFraming, base + P, "Frame overrun");
                return false;
            }
            tag.logError(kFraming, base + P, "The ID3 tag overflows into the audio stream");
            break;
        }
        uint64_t S = 0;
        if (V == 2) {
            S = getV2Size(P + 3);
        } else if (V == 3) {
            S = getNaturalSize(P + 4);
        } else {
            int error = 0;
            S = getSynchSafeSizeWithErrors(P + 4, error);
            if (error == 2) {
                S = getNaturalSize(P + 4);
                // Later frames are then read with plain sizes as well, while ID3Frame is still
                // given the version from the header.
                V = 3;
            } else if (S >= 128 && !isValidFrameID(P + H + S)) {
                const uint64_t plain = getNaturalSize(P + 4);
                if (isValidFrameID(P + H + plain)) {
                    S = plain;
                    V = 3;
                }
            }
        }
        // Checked before the frame is built, so a frame never reaches past `Z` and `P` cannot step
        // over it.
        if (!fitsIn(P, H + S, Z)) {
            tag.logError(kFraming, base + P, "Invalid frame size");
            return false;
        }
        ID3Frame frame(data + P, H + S, header.version, tag, base + P);
        if (!frame.isValid()) {
            if (first)
                tag.logError(kFraming, base + P, "Invalid frame");
            else
                tag.logError(kFraming, base + P,
                             "Invalid frame. Previous frame at " + std::to_string(base + previous));
            return false;
        }
        frame.decodeFrame();
        first = false;
        previous = P;
        P += H + S;
    }
    // Reached when the walk ends at the tag's end, at padding, at audio or on cancellation; a
    // broken frame returns earlier and skips it.
    tag.validateFields(false);
    return true;
}

}  // namespace vellicor
