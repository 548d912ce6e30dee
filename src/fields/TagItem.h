// One collected metadata field, or one occurrence of a list field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fields/TagItemList.h"

namespace vellicor {

class TagItem {
  public:
    TagItem() = default;
    TagItem(uint64_t index, uint64_t header, std::optional<std::string> itemValue,
            uint64_t itemOffset)
        : tagIndex(index), fourCC(header), value(std::move(itemValue)), offset(itemOffset) {}

    void bumpCount() { ++count_; }
    uint64_t count() const { return count_; }

    uint64_t tagIndex = 0;
    uint64_t fourCC = 0;  // frame or atom identifier, first character in bits 31-24
    std::optional<std::string> value;
    std::optional<TagItemList> items;  // list occurrences
    std::optional<std::string> lang;
    std::optional<std::string> desc;
    uint64_t offset = 0;

  private:
    uint64_t count_ = 1;
};

}  // namespace vellicor
