/*
 * Reads the four little-endian numbers after the eight-byte signature of an APE footer; the size
 * tests come first so that no read passes the end of `bytes`.
 */
#include "formats/ape_wv/ApeFooter.h"

#include <cstring>

#include "base/ByteOrder.h"

namespace vellicor {

bool ApeFooter::validateSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "APETAGEX", 8) == 0;
}

std::optional<ApeFooter> ApeFooter::decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize || !validateSignature(bytes)) return std::nullopt;
    const uint8_t* b = bytes.data();
    return ApeFooter{le32(b + 8), le32(b + 12), le32(b + 16), le32(b + 20)};
}

}  // namespace vellicor
