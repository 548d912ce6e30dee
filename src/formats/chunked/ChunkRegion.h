// The place of one chunk in a file: where its header starts, how many bytes it covers and
// what was wrong with it. The DSDIFF analyser nests regions (the PROP chunk holds its
// properties); the WAV analyser keeps flat lists.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vellicor {

class ChunkRegion {
  public:
    // The type of the region that stands for a RIFF file header.
    static constexpr uint64_t kFileHeader = 0x20202020;

    ChunkRegion(uint64_t offset, uint64_t size, uint64_t type = 0)
        : offset_(offset), size_(size), chunkType_(type) {}

    uint64_t offset() const { return offset_; }
    uint64_t size() const { return size_; }
    uint64_t chunkType() const { return chunkType_; }
    bool fault() const { return fault_; }
    bool oddSize() const { return oddSize_; }
    bool truncated() const { return truncated_; }

    void setOffset(uint64_t v) { offset_ = v; }
    void setSize(uint64_t v) { size_ = v; }
    void setChunkType(uint64_t v) { chunkType_ = v; }
    void setFault(bool v) { fault_ = v; }
    void setOddSize(bool v) { oddSize_ = v; }
    void setTruncated(bool v) { truncated_ = v; }

    // The child list exists once a child was added.
    bool hasSubchunks() const { return subchunks_.has_value(); }
    const std::vector<ChunkRegion>* subchunks() const {
        return subchunks_ ? &*subchunks_ : nullptr;
    }
    void addSubchunk(ChunkRegion child);
    void addSubchunks(const std::vector<ChunkRegion>& children) { subchunks_ = children; }
    // Appends a new child and returns it (valid until the next child is added).
    ChunkRegion& addSubchunk(uint64_t offset, uint64_t size, uint64_t type);

  private:
    uint64_t offset_;
    uint64_t size_;
    uint64_t chunkType_;
    bool fault_ = false;
    bool oddSize_ = false;
    bool truncated_ = false;
    std::optional<std::vector<ChunkRegion>> subchunks_;
};

}  // namespace vellicor
