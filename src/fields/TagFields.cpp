// The field half of the record: collecting field occurrences under their field keys.
#include "fields/FieldTable.h"
#include "scan/Tag.h"

namespace vellicor {

// The first occurrence supplies the value and offset; a repeat under the same key only raises the
// count, and its own value and offset are dropped.
void Tag::setivalue(uint64_t index, uint64_t header, std::string value, uint64_t offset) {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return;  // the terminating entry is never recorded
    // A new key gets a null pointer here, filled before returning because ivalueExists
    // dereferences whatever entry it finds.
    auto& item = values_[std::string(key)];
    if (item)
        item->bumpCount();
    else
        item = std::make_unique<TagItem>(index, header, std::move(value), offset);
}

void Tag::setimulvalue(uint64_t index, uint64_t header, std::optional<std::string> value,
                       std::optional<std::string> desc, std::optional<std::string> lang,
                       uint64_t offset) {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return;
    auto& parent = values_[std::string(key)];
    // A parent created here only groups occurrences: it has no value and offset 0, while each
    // child carries its own texts and offset.
    if (!parent) parent = std::make_unique<TagItem>(index, header, std::nullopt, 0);
    auto child = std::make_unique<TagItem>(index, header, std::move(value), offset);
    child->desc = std::move(desc);
    child->lang = std::move(lang);
    parent->addChild(std::move(child));
}

bool Tag::ivalueExists(uint64_t index) const {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return false;
    auto it = values_.find(std::string(key));
    // An empty value counts as missing, and so does a parent created by setimulvalue, whatever its
    // children hold.
    return it != values_.end() && it->second->value && !it->second->value->empty();
}

void Tag::validateFields(bool) {}

std::optional<std::string> Tag::validateImage(std::span<const uint8_t>, const std::string&) const {
    return std::nullopt;
}

void Tag::logError(const TagItem& item, const std::string& text) {
    logError(kTagFinding, item.offset, text);
}

}  // namespace vellicor
