// The place of one chunk in a file: where its header starts, how many bytes it covers and
// what was wrong with it.
#pragma once

#include <cstdint>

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

  private:
    uint64_t offset_;
    uint64_t size_;
    uint64_t chunkType_;
    bool fault_ = false;
    bool oddSize_ = false;
    bool truncated_ = false;
};

}  // namespace vellicor
