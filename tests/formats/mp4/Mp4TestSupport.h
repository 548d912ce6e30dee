// Runs the record over built MPEG-4 bytes and shows its findings and fields compactly.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AtomBuilder.h"
#include "analysis/Settings.h"
#include "analysis/Tag.h"
#include "support/Findings.h"
#include "support/TempDir.h"

namespace vellicor::test::mp4 {

// The record's findings from the `skip`th on, one line each (findingsOf), joined by
// newlines.
inline std::string describe(const Tag& tag, size_t skip = 0) {
    const Findings all = findingsOf(tag);
    std::string out;
    for (size_t i = skip; i < all.size(); ++i) out += (i > skip ? "\n" : "") + all[i];
    return out;
}

inline std::string lines(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& l : items) out += (out.empty() ? "" : "\n") + l;
    return out;
}

// Offset of the first atom of that type in the bytes (the header starts 4 bytes before
// the type), searching from `from`.
inline uint64_t offsetOf(const ByteVec& bytes, const std::string& type, size_t from = 0) {
    auto t = type4(type);
    auto it = std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), t.begin(), t.end());
    if (it == bytes.end()) return UINT64_MAX;
    return uint64_t(it - bytes.begin()) - 4;
}

struct Analysis {
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    std::unique_ptr<Settings> settings = std::make_unique<Settings>();
    std::unique_ptr<Tag> tag;
    std::string path;

    std::string findings() const { return describe(*tag); }
};

inline Analysis analyse(const ByteVec& bytes, Settings settings = {},
                        const std::string& fileName = "a.m4a") {
    Analysis a;
    *a.settings = settings;
    a.path = a.dir->write(fileName, bytes);
    a.tag = std::make_unique<Tag>(a.path, *a.settings);
    return a;
}

inline Analysis analyseFile(const std::string& path, Settings settings = {}) {
    Analysis a;
    *a.settings = settings;
    a.path = path;
    a.tag = std::make_unique<Tag>(a.path, *a.settings);
    return a;
}

// Every item of the store (with list occurrences) that carries this tag index.
inline std::vector<TagItem> itemsFor(const Tag& tag, uint64_t index) {
    std::vector<TagItem> out;
    for (const auto& [key, item] : tag.values()) {
        if (!item || item->tagIndex != index) continue;
        if (item->value) out.push_back(TagItem(*item));
        if (item->items)
            for (const auto& occurrence : *item->items) out.push_back(occurrence.item(index));
    }
    return out;
}
inline std::optional<std::string> fieldValue(const Tag& tag, uint64_t index) {
    for (const auto& item : itemsFor(tag, index))
        if (item.value) return item.value;
    return std::nullopt;
}

}  // namespace vellicor::test::mp4
