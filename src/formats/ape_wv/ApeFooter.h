// The 32-byte APE tag footer (and the header of an APEv2 tag, which has the same layout):
// "APETAGEX", version, tag size (items plus footer), item count and flags, all
// little-endian. Both the Monkey's Audio / WavPack analyser and the MP3 analyser decode
// it here; each keeps its own checks of what the fields may be.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vellicor {

struct ApeFooter {
    static constexpr uint64_t kSize = 32;

    uint32_t version = 0;  // 1000 (APEv1) or 2000 (APEv2) in practice
    uint32_t tagSize = 0;  // item area plus footer, header excluded
    uint32_t count = 0;
    uint32_t flags = 0;

    // An APEv2 tag whose flag bit 31 says a header precedes the item area.
    bool hasHeader() const { return version == 2000 && (flags & 0x80000000u) != 0; }

    // True when `bytes` begins with "APETAGEX" (at least 8 bytes).
    static bool validateSignature(std::span<const uint8_t> bytes);
    // The fields of a footer; none unless the 32 bytes begin with "APETAGEX".
    static std::optional<ApeFooter> decode(std::span<const uint8_t> bytes);
};

}  // namespace vellicor
