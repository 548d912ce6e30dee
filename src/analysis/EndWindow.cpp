/*
 * The first call with a valid range fixes the window; later calls only check their range against
 * it.
 */
#include "analysis/EndWindow.h"

#include <algorithm>

namespace vellicor {

const uint8_t* EndWindow::tail(uint64_t from, uint64_t to, uint64_t length) {
    if (from > to || to > fileSize_) return nullptr;
    // Including `to` in the minimum keeps the unsigned subtraction from wrapping.
    const uint64_t start = std::max(from, to - std::min({to, length, kSize}));
    if (region_) {
        if (start < start_ || to > end_) return nullptr;
        return region_->at(start, to - start);
    }
    region_.emplace(file_, 0, fileSize_, to - start);
    // A failed read leaves the window empty, so it is not retried.
    start_ = end_ = start;
    const uint8_t* bytes = region_->at(start, to - start);
    if (bytes) end_ = start + region_->available(start);
    return bytes;
}

}  // namespace vellicor
