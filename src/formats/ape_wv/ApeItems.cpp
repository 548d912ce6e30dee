// The walk over the items of an APE tag, held whole in ape_data. Each item is a value
// size, item flags, a key ending in a 0 byte and the value (numbers little-endian). The
// items are checked, not recorded as fields.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "analysis/LogError.h"
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/TextDecoding.h"
#include "formats/ape_wv/ApeTag.h"

namespace vellicor {

namespace {

// Item kinds from flag bits 1-2; the read-only bit makes an item binary as well.
constexpr uint32_t kReadOnly = 1;
constexpr uint32_t kKindText = 0;
constexpr uint32_t kKindBinary = 1;
constexpr uint32_t kKindReadOnly = 3;

bool isPrintableASCII(char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

// Binary items holding cover art, by key.
bool isArtworkKey(std::string_view key) {
    constexpr std::string_view kPrefix = "Artwork-";
    return equalsIgnoringCase(key, "Cover Art (front)") ||
           (key.size() >= kPrefix.size() &&
            equalsIgnoringCase(key.substr(0, kPrefix.size()), kPrefix));
}

}  // namespace

void ApeTag::getAPETags() {
    if (ape_count == 0) return;
    uint64_t offset = 0;
    for (uint64_t examined = 0; offset != ape_size && !theTag.cancelled();) {
        uint64_t length = 0;
        if (!checkItem(offset, length)) return;
        if (++examined == ape_count) return;
        offset += length;
    }
}

bool ApeTag::checkItem(uint64_t offset, uint64_t& length) {
    const uint8_t* area = ape_data.data();
    const uint64_t at = ape_base + offset;
    if (!fitsIn(offset, 8, ape_size)) {
        theTag.logError(kFile, at, "Tag Item overflows");
        return false;
    }
    const uint64_t valueSize = le32(area + offset);
    if (!fitsIn(offset, valueSize + 4, ape_size)) {
        theTag.logError(kFile, at, "Tag Item overflows");
        return false;
    }
    const uint32_t itemFlags = ape_version == 1000 ? 0 : le32(area + offset + 4);

    const uint64_t keyStart = offset + 8;
    const void* nul =
        keyStart < ape_size ? std::memchr(area + keyStart, 0, ape_size - keyStart) : nullptr;
    if (!nul) {
        theTag.logError(kFile, at, "Tag Item key name not terminated");
        return false;
    }
    const uint64_t keyLength = uint64_t(static_cast<const uint8_t*>(nul) - (area + keyStart));
    length = 9 + keyLength + valueSize;
    if (!fitsIn(offset, length, ape_size)) {
        theTag.logError(kFile, at, "Tag Item overflows");
        return false;
    }

    const std::optional<std::string> key =
        decodeASCII(std::span<const uint8_t>(area + keyStart, keyLength));
    if (!key || key->empty()) {
        theTag.logError(kFile, at, "Tag Item key is empty");
        return true;
    }
    std::string cleaned = *key;
    std::erase_if(cleaned, [](char c) { return !isPrintableASCII(c); });
    if (cleaned.empty()) {
        theTag.logError(kFile, at, "Tag Item key is invalid");
        return true;
    }

    const std::span<const uint8_t> value(area + keyStart + keyLength + 1, valueSize);
    const uint32_t kind = (itemFlags & kReadOnly) ? kKindReadOnly : (itemFlags >> 1) & 3;
    if (kind != kKindText) {
        if (kind == kKindBinary && isArtworkKey(cleaned)) getArtwork(value, offset);
        return true;
    }
    std::optional<std::string> text;
    if (ape_version == 2000) text = decodeUTF8(value);
    if (!text) text = decodeLatin1(value);
    if (!text) text = decodeASCII(value);
    if (!text) theTag.logError(kFile, at, "Cannot decode tag item value");
    return true;
}

// A binary artwork value is a description ending in a 0 byte, followed by the image,
// which is not examined here.
void ApeTag::getArtwork(std::span<const uint8_t> value, uint64_t offset) {
    if (std::find(value.begin(), value.end(), 0) == value.end())
        theTag.logError(kTagFinding, ape_base + offset, "Artwork item is missing data prefix");
}

}  // namespace vellicor
