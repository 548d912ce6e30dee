// A walk over consecutive chunks of a RIFF, AIFF or DSDIFF region, one header at a time.
// The iterator knows where the next header lies and when no more of them fit; what a
// chunk's size may be, and what an overflow means, stays with each format: the walker
// reads the header, adjusts the size by its own rules and then moves past the chunk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "analysis/FileHandle.h"
#include "base/ByteOrder.h"
#include "formats/chunked/ChunkHeader.h"

namespace vellicor {

class ChunkIterator {
  public:
    // The chunks from `first` on, while `minimum` bytes (at least one header) lie
    // before `end`.
    ChunkIterator(FileHandle& file, ChunkSizeField field, uint64_t first, uint64_t end,
                  uint64_t minimum = 0)
        : file_(&file),
          field_(field),
          offset_(first),
          end_(end),
          minimum_(std::max(minimum, chunkHeaderLength(field))) {}

    // True once fewer than the minimum bytes are left before the end.
    bool atEnd() const { return !fitsIn(offset_, minimum_, end_); }
    // Where the current chunk's header starts, and its data.
    uint64_t offset() const { return offset_; }
    uint64_t dataOffset() const { return addSat(offset_, headerLength()); }
    uint64_t headerLength() const { return chunkHeaderLength(field_); }
    // The current chunk's header, or none when the file does not hold all of it.
    std::optional<ChunkHeader> header() const { return readChunkHeader(*file_, offset_, field_); }
    // True when a chunk of `size` data bytes here lies inside the end.
    bool holds(uint64_t size) const { return fitsIn(dataOffset(), size, end_); }
    // Just past the current chunk with `size` data bytes (no pad byte).
    uint64_t dataEnd(uint64_t size) const { return addSat(dataOffset(), size); }
    // Where the chunk after one of `size` data bytes and its pad byte begins.
    uint64_t nextOffset(uint64_t size) const { return addSat(dataOffset(), paddedSize(size)); }
    // Moves past the current chunk, taken to hold `size` data bytes.
    void next(uint64_t size) { offset_ = nextOffset(size); }

  private:
    FileHandle* file_;
    ChunkSizeField field_;
    uint64_t offset_;
    uint64_t end_;
    uint64_t minimum_;
};

}  // namespace vellicor
