/*
 * Appends child regions to a list that is created on the first add.
 */
#include "formats/chunked/ChunkRegion.h"

namespace vellicor {

void ChunkRegion::addSubchunk(ChunkRegion child) {
    if (!subchunks_) {
        subchunks_.emplace();
        subchunks_->reserve(5);
    }
    subchunks_->push_back(std::move(child));
}

// The returned reference may dangle once a later add makes the list grow.
ChunkRegion& ChunkRegion::addSubchunk(uint64_t offset, uint64_t size, uint64_t type) {
    addSubchunk(ChunkRegion(offset, size, type));
    return subchunks_->back();
}

}  // namespace vellicor
