// The header of one ID3v2 tag and the tag's bytes as read from the file.
#pragma once

#include <cstdint>

#include "analysis/FileHandle.h"

namespace vellicor {

class ID3TagHeader {
  public:
    // initAtOffset: the tag's first byte, or its footer's when isFooter is set.
    explicit ID3TagHeader(uint64_t tagOffset) : offset(tagOffset) {}

    // The flag bits of the header's sixth byte (and of the footer's).
    static constexpr uint64_t kUnsynchronisation = 0x80;
    static constexpr uint64_t kExtendedHeader = 0x40;  // versions 2.3 and 2.4
    static constexpr uint64_t kCompressionV22 = 0x40;  // the same bit in version 2.2
    static constexpr uint64_t kExperimental = 0x20;
    static constexpr uint64_t kFooterPresent = 0x10;  // version 2.4
    // The bits each version leaves undefined.
    static constexpr uint64_t kUndefinedV22 = 0x3f;
    static constexpr uint64_t kUndefinedV23 = 0x1f;
    static constexpr uint64_t kUndefinedV24 = 0x0f;

    void setVersion(uint64_t v) { version = v; }
    void setRevision(uint64_t r) { revision = r; }
    // Call after setVersion: the footer bit means "footer present" only in version 2.4;
    // in 2.2 and 2.3 it is an undefined bit and adds nothing to the tag.
    void setFlags(uint64_t f) {
        flags = f;
        hasFooter = version == 4 && (f & kFooterPresent) != 0;
        unsynchronized = (f & kUnsynchronisation) != 0;
    }
    // Takes the whole tag and derives the sizes; called last, once the version, flags,
    // offset and extendedHeaderSize are known.
    void setData(Bytes d);

    const uint8_t* bytes() const { return data.data(); }
    uint8_t* bytes() { return data.data(); }

    Bytes data;  // header, extended header, frames, padding and footer, as read
    uint64_t offset = 0;
    uint64_t version = 0;
    uint64_t revision = 0;
    uint64_t flags = 0;
    uint64_t frameHeaderSize = 10;
    bool hasFooter = false;
    bool unsynchronized = false;
    uint64_t tagSize = 0;       // the frame area
    uint64_t totalTagSize = 0;  // length of data
    uint64_t firstFrameOffset = 0;
    uint64_t extendedHeaderSize = 0;
    uint64_t tagEndOffset = 0;  // file offset just past the frame area
    bool isFooter = false;
    // Set when the whole tag was de-unsynchronised: the bytes of data still in use.
    uint64_t unsynchronizedSize = 0;
    bool wasUnsynchronized = false;
};

}  // namespace vellicor
