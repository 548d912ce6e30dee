// One collected metadata field, or one occurrence of a list field.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

class TagItem;

// The occurrences of one list field. A tag of tiny frames can hold tens of millions of
// them, so each is kept as a few numbers and its texts in one shared buffer: about 48
// bytes and the texts' length, where a TagItem of its own would take four times that.
class TagItemList {
  public:
    // One occurrence as stored; its texts stay valid until the next add().
    struct Occurrence {
        uint64_t fourCC;
        uint64_t offset;
        std::optional<std::string_view> value, desc, lang;
    };

    void add(uint64_t fourCC, const std::optional<std::string>& value,
             const std::optional<std::string>& desc, const std::optional<std::string>& lang,
             uint64_t offset);
    size_t size() const { return entries_.size(); }
    Occurrence operator[](size_t i) const;
    // The occurrence as a field item of its own (with the list's tag index), for findings.
    TagItem item(size_t i, uint64_t tagIndex) const;

  private:
    static constexpr uint64_t kAbsent = UINT64_MAX;
    struct Entry {
        uint64_t offset;
        uint64_t textStart;   // value, desc and lang follow one another from here
        uint64_t lengths[3];  // kAbsent for a text that is not there
        uint64_t fourCC;
    };
    std::deque<Entry> entries_;  // grows in blocks: no copy of millions of entries
    std::string texts_;
};

class TagItem {
  public:
    TagItem() = default;
    TagItem(uint64_t tagIndex, uint64_t header, std::optional<std::string> value, uint64_t offset)
        : tagIndex(tagIndex), fourCC(header), value(std::move(value)), offset(offset) {}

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

inline void TagItemList::add(uint64_t fourCC, const std::optional<std::string>& value,
                             const std::optional<std::string>& desc,
                             const std::optional<std::string>& lang, uint64_t offset) {
    Entry e{offset, texts_.size(), {kAbsent, kAbsent, kAbsent}, fourCC};
    const std::optional<std::string>* texts[3] = {&value, &desc, &lang};
    for (int i = 0; i < 3; ++i) {
        if (!*texts[i]) continue;
        e.lengths[i] = (*texts[i])->size();
        texts_ += **texts[i];
    }
    entries_.push_back(e);
}

inline TagItemList::Occurrence TagItemList::operator[](size_t i) const {
    const Entry& e = entries_[i];
    Occurrence o{e.fourCC, e.offset, {}, {}, {}};
    std::optional<std::string_view>* texts[3] = {&o.value, &o.desc, &o.lang};
    uint64_t at = e.textStart;
    for (int k = 0; k < 3; ++k) {
        if (e.lengths[k] == kAbsent) continue;
        *texts[k] = std::string_view(texts_).substr(at, e.lengths[k]);
        at += e.lengths[k];
    }
    return o;
}

inline TagItem TagItemList::item(size_t i, uint64_t tagIndex) const {
    const Occurrence o = (*this)[i];
    auto text = [](std::optional<std::string_view> v) {
        return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };
    TagItem t(tagIndex, o.fourCC, text(o.value), o.offset);
    t.desc = text(o.desc);
    t.lang = text(o.lang);
    return t;
}

}  // namespace vellicor
