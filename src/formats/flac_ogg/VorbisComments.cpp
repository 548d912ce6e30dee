// The Vorbis comment parser and the comment check, shared by FLAC VORBIS_COMMENT blocks
// and Ogg Vorbis and Opus comment packets (both hold the same little-endian layout: the
// vendor length and text, the comment count, then each comment's length and NAME=value).
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/TextCharacters.h"
#include "formats/flac_ogg/FlacTag.h"

namespace vellicor {

bool FlacTag::getTags(const uint8_t* bytes, uint64_t L) {
    auto report = [&](uint64_t position, const char* text) {
        theTag.logError(kFraming, commentFileOffset(position), text);
    };
    if (L < 4) {
        report(0, "Missing Vendor string");
        return true;
    }
    uint64_t v = le32(bytes);
    if (!fitsIn(4, v, L)) {
        report(4, "The Vendor string overflows");
        if (L == 4) return true;
        v = L - 4;
    }
    // The vendor text is not examined.
    if (!fitsIn(4 + v, 4, L)) {
        report(4 + v, "Missing count of FLAC Comments");
        return true;
    }
    const uint64_t count = le32(bytes + 4 + v);
    if (count == 0) return true;
    uint64_t p = 8 + v;
    for (uint64_t seen = 0; p + 4 <= L;) {
        if (theTag.cancelled()) return true;
        const uint64_t n = le32(bytes + p);
        const uint64_t end = p + 4 + n;
        p += 4;
        if (end > L) break;
        postField(allocUTF8StrAt(bytes, p, n), p);
        // Bytes after the last counted comment (an Ogg packet's framing flag) are not read.
        if (++seen == count) return true;
        p = end;
    }
    report(p, "FLAC Comment overflows");
    return true;
}

void FlacTag::postField(const std::string& text, uint64_t position) {
    auto report = [&](const std::string& reason) {
        theTag.logError(kTagFinding, commentFileOffset(position), reason);
    };
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        report("Missing = in FLAC Comment");
        return;
    }
    // A name holds printable ASCII from space to '}' only (and no '=', being before the
    // first one); any byte outside that range, a UTF-8 lead byte included, is refused.
    const std::string name = text.substr(0, equals);
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7D) {
            report("FLAC Comment name contains invalid characters");
            return;
        }
    }
    if (containsUnwantedCharacter(std::string_view(text).substr(equals + 1)))
        report("FLAC value for Comment '" + name + "' contains control characters");
}

}  // namespace vellicor
