// The bytes near the end of a file that the check of an audio stream's end reads: one
// window of at most 64 KiB, through a handle of its own opened on first use, so the check
// costs one read per file, and none for a format whose analysis already knows the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/FileHandle.h"
#include "analysis/RegionReader.h"

namespace vellicor {

class EndWindow {
  public:
    static constexpr uint64_t kSize = 64 << 10;

    EndWindow(const std::string& path, uint64_t fileSize) : path_(path), fileSize_(fileSize) {}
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
    std::string path_;
    uint64_t fileSize_;
    std::optional<FileHandle> file_;
    std::optional<RegionReader> region_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
};

}  // namespace vellicor
