// Reads a region of a file in bounded windows for walks that only move forward (the MPEG
// audio search, the Ogg page walk, the FLAC block walk): the bytes at [P, P + need) are
// available as long as P never moves back, whatever the size of the region.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "analysis/FileHandle.h"

namespace vellicor {

class RegionReader {
  public:
    RegionReader(FileHandle& file, uint64_t base, uint64_t size, uint64_t window)
        : file_(file), base_(base), size_(size), window_(window) {}
    // The last window stays with the file, for the next walk over the same bytes.
    ~RegionReader() {
        if (length_ > 0) file_.keepWindow(base_ + start_, std::move(buffer_), size_t(length_));
    }
    RegionReader(const RegionReader&) = delete;
    RegionReader& operator=(const RegionReader&) = delete;

    // Bytes held from `p` on, after a successful at(p, ...).
    uint64_t available(uint64_t p) const { return start_ + length_ - p; }

    // Null when the read fails. The caller keeps P + need within the region; a need larger
    // than the window makes that one window larger.
    const uint8_t* at(uint64_t p, uint64_t need) {
        if (p >= start_ && p + need <= start_ + length_) return buffer_.data() + (p - start_);
        const uint64_t length = std::min(std::max(window_, need), size_ - p);
        // What the window holds from p on (the start of a structure that straddles its end)
        // moves to the front, and only the rest is read.
        uint64_t kept = 0;
        if (p >= start_ && p < start_ + length_) {
            kept = start_ + length_ - p;
            std::memmove(buffer_.data(), buffer_.data() + (p - start_), size_t(kept));
        }
        buffer_.resize(size_t(length));
        start_ = p;
        length_ = length;
        const std::span<uint8_t> rest = std::span(buffer_).subspan(size_t(kept));
        if (!(kept ? file_.readThrough(base_ + p + kept, rest) : file_.readInto(base_ + p, rest))) {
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
