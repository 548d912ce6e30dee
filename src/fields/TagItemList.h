// The occurrences of one list field, kept compactly: a tag of tiny frames can hold tens of
// millions of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

class TagItem;

// Each occurrence is one variable-length record in a chain of byte blocks:
//   a flag byte: for each of value, description and language whether it is absent, empty
//   or has a length; and whether the fourCC is the previous occurrence's,
//   the fourCC (varint) unless it repeats,
//   the offset as a zigzag varint of its difference from the previous occurrence's (wrapping
//   arithmetic, so offsets may go backwards or jump anywhere),
//   the varint lengths of the texts that have one, then their bytes.
// A TXXX frame with no description and an empty value takes two bytes. Occurrences are read
// in order with the iterator; operator[] starts from a checkpoint kept every kCheckpointEvery
// occurrences.
class TagItemList {
  public:
    // One occurrence as stored; its texts stay valid while the list is unchanged.
    struct Occurrence {
        uint64_t fourCC = 0;
        uint64_t offset = 0;
        std::optional<std::string_view> value, desc, lang;

        // The occurrence as a field item of its own, for findings.
        TagItem item(uint64_t tagIndex) const;
    };

    // Where an occurrence's record starts: enough to read its texts again (not its fourCC
    // or offset, which are kept as differences).
    using Record = const uint8_t*;

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Occurrence;
        using difference_type = std::ptrdiff_t;
        using pointer = const Occurrence*;
        using reference = const Occurrence&;

        const Occurrence& operator*() const { return current_; }
        const Occurrence* operator->() const { return &current_; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        size_t index() const { return index_; }
        Record record() const;

      private:
        friend class TagItemList;
        Iterator(const TagItemList& list, size_t index) : list_(&list), index_(index) {}
        void decode();

        const TagItemList* list_;
        size_t index_;
        size_t block_ = 0, pos_ = 0, next_ = 0;  // the current record and the one after it
        Occurrence current_;
    };

    void add(uint64_t fourCC, const std::optional<std::string>& value,
             const std::optional<std::string>& desc, const std::optional<std::string>& lang,
             uint64_t offset);
    size_t size() const { return size_; }
    Iterator begin() const { return at(0); }
    Iterator end() const { return Iterator(*this, size_); }
    Occurrence operator[](size_t i) const { return *at(i); }
    // The occurrence as a field item of its own (with the list's tag index), for findings.
    TagItem item(size_t i, uint64_t tagIndex) const;

    // The value, description and language of the occurrence whose record this is (its
    // fourCC and offset are left at 0).
    static Occurrence textsAt(Record record);

    static constexpr size_t kCheckpointEvery = 64;

  private:
    // Where a walk can start: a record and the state its differences are taken from.
    struct Checkpoint {
        size_t block, pos;
        uint64_t offset, fourCC;
    };
    Iterator at(size_t i) const;

    std::vector<std::string> blocks_;
    std::vector<Checkpoint> checkpoints_;
    size_t size_ = 0;
    uint64_t lastOffset_ = 0, lastFourCC_ = 0;
};

}  // namespace vellicor
