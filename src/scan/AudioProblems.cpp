#include "scan/AudioProblems.h"

#include <algorithm>
#include <cstring>

#include "scan/ByteOrder.h"
#include "scan/Tag.h"

namespace vellicor {

namespace {

// The bytes of the tag that starts at `h` (`available` bytes held), 0 when none starts
// there, UINT64_MAX for Lyrics3, whose length is only known from its end.
uint64_t tagLength(const uint8_t* h, uint64_t available) {
    auto starts = [&](const char* signature) {
        const size_t n = std::strlen(signature);
        return available >= n && std::memcmp(h, signature, n) == 0;
    };
    if (starts("ID3") && available >= 10) {
        const uint64_t size = uint64_t(h[6] & 0x7F) << 21 | uint64_t(h[7] & 0x7F) << 14 |
                              uint64_t(h[8] & 0x7F) << 7 | (h[9] & 0x7F);
        return 10 + size + (h[5] & 0x10 ? 10 : 0);  // the footer flag
    }
    if (starts("APETAGEX") && available >= 24) {
        // A header counts the items and the footer after it; a footer stands alone here.
        const bool isHeader = le32(h + 20) & (1u << 29);
        return isHeader ? 32 + uint64_t(le32(h + 12)) : 32;
    }
    if (starts("LYRICSBEGIN")) return UINT64_MAX;
    if (starts("TAG")) return 128;
    return 0;
}

}  // namespace

bool tagsFill(RegionReader& region, uint64_t p, uint64_t end) {
    while (p < end) {
        const uint64_t want = std::min<uint64_t>(end - p, 24);
        const uint8_t* h = region.at(p, want);
        if (!h) return false;
        const uint64_t length = tagLength(h, want);
        if (length == UINT64_MAX) return true;
        if (length == 0 || length > end - p) return false;
        p += length;
    }
    return true;
}

void AudioProblems::add(std::string_view text, uint64_t offset, uint64_t amount) {
    for (Kind& k : kinds_) {
        if (k.text != text) continue;
        ++k.count;
        k.amount += amount;
        return;
    }
    kinds_.push_back(Kind{std::string(text), offset, 1, amount});
}

std::string AudioProblems::render(const Kind& kind) const {
    std::string out = kind.text;
    if (auto at = out.find("%lu"); at != std::string::npos)
        out.replace(at, 3, std::to_string(kind.amount));
    if (kind.count > 1) out += " (" + std::to_string(kind.count) + " times)";
    return out;
}

std::vector<std::string> AudioProblems::texts() const {
    std::vector<std::string> out;
    for (const Kind& k : kinds_) out.push_back(render(k));
    return out;
}

void AudioProblems::reportTo(Tag& tag) const {
    for (const Kind& k : kinds_) tag.logError(kAudio, k.offset, render(k));
}

}  // namespace vellicor
