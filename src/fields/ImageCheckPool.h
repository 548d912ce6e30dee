// The memory of the image check's whole-image buffers (the coefficients of a progressive
// JPEG, the inflated rows of a PNG): a pool that a decoder takes its share from, waiting
// for one or doing without.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "fields/ImageCheck.h"

namespace vellicor {

class ImageMemoryPool {
  public:
    explicit ImageMemoryPool(size_t bytes) : size_(bytes) {}
    ImageMemoryPool(const ImageMemoryPool&) = delete;
    ImageMemoryPool& operator=(const ImageMemoryPool&) = delete;

    // The pool every thread's decoders share: one kImageShare for each online processor.
    // A worker decodes one image at a time, so a scan's default workers (one per
    // processor) can all decode a large cover at once, while more workers than that wait
    // or do without, and the memory stays within processors x kImageShare whatever the
    // number of workers.
    static ImageMemoryPool& shared() {
        static ImageMemoryPool pool(kImageShare *
                                    std::max(1u, std::thread::hardware_concurrency()));
        return pool;
    }

    // Waits until `bytes` (at most the pool's size) are free and takes them.
    void acquire(size_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return size_ - inUse_ >= bytes; });
        inUse_ += bytes;
    }
    // Takes `bytes` if they are free now.
    bool tryAcquire(size_t bytes) {
        std::lock_guard lock(mutex_);
        if (size_ - inUse_ < bytes) return false;
        inUse_ += bytes;
        return true;
    }
    void release(size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            inUse_ -= bytes;
        }
        freed_.notify_all();
    }
    size_t size() const { return size_; }

  private:
    const size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t inUse_ = 0;
};

}  // namespace vellicor
