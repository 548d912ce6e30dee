// The bytes near the end of a file that the check of an audio stream's end reads: one
// window of at most 64 KiB, read on first use through the handle the analysis read with
// (what its read-ahead window at the end already holds is not read again), so the check
// costs at most one read per file, and none for a format whose analysis already knows the
// end.
#pragma once

#include <cstdint>
#include <optional>

#include "analysis/FileHandle.h"
#include "analysis/RegionReader.h"

namespace vellicor {

class EndWindow {
  public:
    static constexpr uint64_t kSize = 64 << 10;

    EndWindow(FileHandle& file, uint64_t fileSize) : file_(file), fileSize_(fileSize) {}
    EndWindow(const EndWindow&) = delete;
    EndWindow& operator=(const EndWindow&) = delete;

    uint64_t fileSize() const { return fileSize_; }

    // The last bytes of [from, to): from max(from, to - length) to `to`, which start() then
    // gives; `length` is at most kSize (a format that needs less reads less). Read once: a
    // later call is served from the same window, or gets null. Null when the file cannot
    // be read or the range lies outside it.
    const uint8_t* tail(uint64_t from, uint64_t to, uint64_t length = kSize);
    uint64_t start() const { return start_; }
    // The reader that holds the window, for walks (tagsFill) over bytes inside it.
    RegionReader& region() { return *region_; }

  private:
    FileHandle& file_;  // not owned
    uint64_t fileSize_;
    std::optional<RegionReader> region_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
};

}  // namespace vellicor
