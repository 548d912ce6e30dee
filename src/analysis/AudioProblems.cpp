#include "analysis/AudioProblems.h"

#include <algorithm>
#include <cstring>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"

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

// What follows the tag at `p`, before `end`: where the next one starts, or kFilled (a
// Lyrics3 tag, taken as it stands) or kBroken (no tag, or one cut short).
constexpr uint64_t kFilled = UINT64_MAX;
constexpr uint64_t kBroken = UINT64_MAX - 1;
uint64_t afterTag(RegionReader& region, uint64_t p, uint64_t end) {
    const uint64_t want = std::min<uint64_t>(end - p, 24);
    const uint8_t* h = region.at(p, want);
    if (!h) return kBroken;
    const uint64_t length = tagLength(h, want);
    if (length == UINT64_MAX) return kFilled;
    if (length == 0 || !fitsIn(p, length, end)) return kBroken;
    return p + length;
}

// Reads of the tag chains: their headers are small and may lie far apart.
constexpr uint64_t kTagWindow = 4096;
// Tags followed per file at least, and per byte of the region.
constexpr uint64_t kLeastTagSteps = 1 << 20;
constexpr uint64_t kBytesPerTagStep = 8;

}  // namespace

bool tagsFill(RegionReader& region, uint64_t p, uint64_t end) {
    while (p < end) {
        p = afterTag(region, p, end);
        if (p == kFilled) return true;
        if (p == kBroken) return false;
    }
    return true;
}

TrailingTags::TrailingTags(FileHandle& file, uint64_t base, uint64_t size)
    : region_(file, base, size, kTagWindow),
      size_(size),
      budget_(std::max(kLeastTagSteps, size / kBytesPerTagStep)) {}

uint64_t TrailingTags::step(uint64_t p) {
    if (p == size_) return kFilled;
    if (budget_ == 0) return kBroken;
    --budget_;
    return afterTag(region_, p, size_);
}

bool TrailingTags::onFailedChain(uint64_t p) {
    while (hasFailedChain_ && cursor_ < p) {
        const uint64_t next = step(cursor_);
        if (next >= kBroken) hasFailedChain_ = false;  // the chain ended before p
        cursor_ = next;
    }
    return hasFailedChain_ && cursor_ == p;
}

bool TrailingTags::fill(uint64_t p) {
    for (uint64_t at = p;;) {
        // Reaching the remembered chain: it fails from here on, as it did before.
        const bool met = onFailedChain(at);
        const uint64_t next = met ? kBroken : step(at);
        if (next == kFilled) return true;
        if (next == kBroken) {
            // The chain from p is remembered instead when it reaches as far: having met
            // the other, it holds that one's rest, and p is never passed back. A shorter
            // one (junk between the tags of a long chain) leaves the long one remembered.
            const uint64_t brokenAt = met ? failedAt_ : at;
            if (!hasFailedChain_ || brokenAt >= failedAt_) {
                hasFailedChain_ = true;
                cursor_ = p;
                failedAt_ = brokenAt;
            }
            return false;
        }
        at = next;
    }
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

void AudioProblems::addAll(const AudioProblems& other) {
    for (const Kind& o : other.kinds_) {
        auto same = std::find_if(kinds_.begin(), kinds_.end(),
                                 [&](const Kind& k) { return k.text == o.text; });
        if (same == kinds_.end()) {
            kinds_.push_back(o);
        } else {
            same->count += o.count;
            same->amount += o.amount;
        }
    }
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
