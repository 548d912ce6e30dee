// The records of a list field's occurrences: writing them at the end of the block chain and
// reading them back in order.
#include "fields/TagItemList.h"

#include <algorithm>

#include "fields/TagItem.h"

namespace vellicor {

namespace {

// A block holds the records written while it had room; a record larger than a block gets one
// of its own size. Records never straddle blocks, so their texts can be viewed in place.
constexpr size_t kBlockBytes = 64 * 1024;

// Flag byte: two bits for each text (value, description, language) and one for the fourCC.
enum TextState : uint8_t { kAbsent = 0, kEmpty = 1, kHasLength = 2 };
constexpr uint8_t kSameFourCC = 0x40;
constexpr size_t kMaxVarint = 10;
constexpr size_t kMaxHeader = 1 + 5 * kMaxVarint;  // flags, fourCC, offset, three lengths

size_t putVarint(uint8_t* out, uint64_t v) {
    size_t n = 0;
    for (; v >= 0x80; v >>= 7) out[n++] = uint8_t(v | 0x80);
    out[n++] = uint8_t(v);
    return n;
}

uint64_t getVarint(const uint8_t*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

// Offsets are stored as their difference from the previous one, which may be negative.
uint64_t zigzag(uint64_t difference) {
    return (difference << 1) ^ uint64_t(int64_t(difference) >> 63);
}
uint64_t unzigzag(uint64_t z) {
    return (z >> 1) ^ (0 - (z & 1));
}

// Reads the record at `record` into `o`, whose fourCC and offset are the previous occurrence's on
// entry; returns the record's length.
size_t readRecord(const uint8_t* record, TagItemList::Occurrence& o) {
    const uint8_t* p = record;
    const uint8_t flags = *p++;
    if (!(flags & kSameFourCC)) o.fourCC = getVarint(p);
    o.offset += unzigzag(getVarint(p));
    std::optional<std::string_view>* texts[3] = {&o.value, &o.desc, &o.lang};
    uint64_t lengths[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        if (((flags >> (2 * k)) & 3) == kHasLength) lengths[k] = getVarint(p);
    for (int k = 0; k < 3; ++k) {
        if (((flags >> (2 * k)) & 3) == kAbsent) {
            texts[k]->reset();
            continue;
        }
        *texts[k] = std::string_view(reinterpret_cast<const char*>(p), lengths[k]);
        p += lengths[k];
    }
    return size_t(p - record);
}

}  // namespace

void TagItemList::add(uint64_t fourCC, const std::optional<std::string>& value,
                      const std::optional<std::string>& desc,
                      const std::optional<std::string>& lang, uint64_t offset) {
    uint8_t header[kMaxHeader];
    size_t n = 1;
    uint8_t flags = 0;
    if (fourCC == lastFourCC_)
        flags |= kSameFourCC;
    else
        n += putVarint(header + n, fourCC);
    n += putVarint(header + n, zigzag(offset - lastOffset_));
    const std::optional<std::string>* texts[3] = {&value, &desc, &lang};
    size_t total = 0;
    for (int k = 0; k < 3; ++k) {
        if (!*texts[k]) continue;
        const size_t length = (*texts[k])->size();
        if (length == 0) {
            flags |= uint8_t(kEmpty << (2 * k));
            continue;
        }
        flags |= uint8_t(kHasLength << (2 * k));
        n += putVarint(header + n, length);
        total += length;
    }
    header[0] = flags;
    total += n;

    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < total) {
        if (!blocks_.empty()) {
            std::string& full = blocks_.back();
            if (full.capacity() - full.size() > full.capacity() / 8) full.shrink_to_fit();
        }
        blocks_.emplace_back().reserve(std::max(kBlockBytes, total));
    }
    std::string& block = blocks_.back();
    if (size_ % kCheckpointEvery == 0)
        checkpoints_.push_back({blocks_.size() - 1, block.size(), lastOffset_, lastFourCC_});
    block.append(reinterpret_cast<const char*>(header), n);
    for (const auto* text : texts)
        if (*text) block.append(**text);
    lastOffset_ = offset;
    lastFourCC_ = fourCC;
    ++size_;
}

TagItemList::Iterator TagItemList::at(size_t i) const {
    if (i >= size_) return end();
    const Checkpoint& c = checkpoints_[i / kCheckpointEvery];
    Iterator it(*this, i - i % kCheckpointEvery);
    it.block_ = c.block;
    it.pos_ = c.pos;
    it.current_.offset = c.offset;
    it.current_.fourCC = c.fourCC;
    it.decode();
    while (it.index_ < i) ++it;
    return it;
}

void TagItemList::Iterator::decode() {
    const auto* data = reinterpret_cast<const uint8_t*>(list_->blocks_[block_].data());
    next_ = pos_ + readRecord(data + pos_, current_);
}

TagItemList::Iterator& TagItemList::Iterator::operator++() {
    if (++index_ >= list_->size_) return *this;
    pos_ = next_;
    if (pos_ == list_->blocks_[block_].size()) ++block_, pos_ = 0;
    decode();
    return *this;
}

TagItemList::Record TagItemList::Iterator::record() const {
    return reinterpret_cast<const uint8_t*>(list_->blocks_[block_].data()) + pos_;
}

TagItemList::Occurrence TagItemList::textsAt(Record record) {
    Occurrence o;
    readRecord(record, o);
    o.fourCC = o.offset = 0;
    return o;
}

TagItem TagItemList::Occurrence::item(uint64_t tagIndex) const {
    auto text = [](std::optional<std::string_view> v) {
        return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };
    TagItem t(tagIndex, fourCC, text(value), offset);
    t.desc = text(desc);
    t.lang = text(lang);
    return t;
}

TagItem TagItemList::item(size_t i, uint64_t tagIndex) const {
    return (*this)[i].item(tagIndex);
}

}  // namespace vellicor
