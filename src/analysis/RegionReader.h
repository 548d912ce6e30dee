// Reads a region of a file in bounded windows for walks that only move forward (the MPEG
// audio search, the Ogg page walk, the FLAC block walk): the bytes at [P, P + need) are
// available as long as P never moves back, whatever the size of the region.
#pragma once

#include <algorithm>
#include <cstdint>

#include "analysis/FileHandle.h"

namespace vellicor {

class RegionReader {
  public:
    RegionReader(FileHandle& file, uint64_t base, uint64_t size, uint64_t window)
        : file_(file), base_(base), size_(size), window_(window) {}

    // Bytes held from `p` on, after a successful at(p, ...).
    uint64_t available(uint64_t p) const { return start_ + length_ - p; }

    // Null when the read fails. The caller keeps P + need within the region; a need larger
    // than the window makes that one window larger.
    const uint8_t* at(uint64_t p, uint64_t need) {
        if (p >= start_ && p + need <= start_ + length_) return buffer_.data() + (p - start_);
        start_ = p;
        length_ = std::min(std::max(window_, need), size_ - p);
        buffer_.resize(length_);
        if (!file_.readInto(base_ + p, buffer_)) {
            length_ = 0;
            return nullptr;
        }
        return buffer_.data();
    }

  private:
    FileHandle& file_;
    uint64_t base_;
    uint64_t size_;
    uint64_t window_;
    Bytes buffer_;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
};

}  // namespace vellicor
