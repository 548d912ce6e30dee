/*
 * Packs a file's findings into one run of bytes and reads them back. Both directions rely on the
 * same 16-byte header before each text, so a change to one needs the same change to the other.
 * Decoding can draw its texts from a cache that outlives the call, which lets many files share
 * them.
 */
#include "collection/FindingsBlob.h"

#include <string_view>

#include "base/ByteOrder.h"

namespace vellicor {

namespace {

void put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    // Lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> encodeFindings(const std::vector<LogError>& findings) {
    size_t size = 0;
    for (const LogError& f : findings) size += 16 + f.reason.size();
    std::vector<uint8_t> out;
    out.reserve(size);
    for (const LogError& f : findings) {
        const std::string_view text = f.reason;
        put(out, uint32_t(f.logtype), 4);
        put(out, f.offset, 8);
        put(out, text.size(), 4);
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

FindingText FindingTexts::get(std::string_view bytes) {
    // A long text (a value quoted in it) is seldom met again, and would hold memory here.
    if (bytes.size() > kLongest) return FindingText(bytes);
    if (auto it = kept_.find(bytes); it != kept_.end()) return it->second;
    if (kept_.size() >= kMostKept) kept_.clear();
    FindingText text(bytes);
    // The key must view the kept text's bytes, since the caller's may be gone by the next lookup.
    const std::string_view key = text.view();
    return kept_.emplace(key, std::move(text)).first->second;
}

std::optional<std::vector<LogError>> decodeFindings(std::span<const uint8_t> bytes,
                                                    FindingTexts* texts) {
    std::vector<LogError> findings;
    FindingText last;  // a run of one text (a flood of one finding) shares one copy
    size_t p = 0;
    while (p < bytes.size()) {
        if (bytes.size() - p < 16) return std::nullopt;
        const uint8_t* at = bytes.data() + p;
        const int32_t type = int32_t(le32(at));
        const uint64_t offset = le64(at + 4);
        const uint64_t length = le32(at + 12);
        p += 16;
        // Subtracting cannot wrap, as p never passes the size: 20 bytes with a length of 5 leave
        // 4, so the whole blob is refused.
        if (bytes.size() - p < length) return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + p),
                                    size_t(length));
        if (!(last == text)) last = texts ? texts->get(text) : FindingText(text);
        findings.push_back(LogError{type, offset, last});
        p += size_t(length);
    }
    return findings;
}

}  // namespace vellicor
