// The memory that the coefficient buffers of multi-scan (progressive) JPEG images are
// decoded in: a pool that a decoder takes its share from and waits on when it is spent.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace vellicor {

class JPEGMemoryPool {
  public:
    explicit JPEGMemoryPool(size_t bytes) : size_(bytes) {}
    JPEGMemoryPool(const JPEGMemoryPool&) = delete;
    JPEGMemoryPool& operator=(const JPEGMemoryPool&) = delete;

    // The pool every thread's decoders share: one image's largest buffer for each online
    // processor, so that a scan's default workers (one per processor) can all decode a
    // large cover at once, while more workers than that wait for a share and the memory
    // stays within processors x kJPEGCoefficientMemory whatever the number of workers.
    static JPEGMemoryPool& shared(size_t share) {
        static JPEGMemoryPool pool(share * std::max(1u, std::thread::hardware_concurrency()));
        return pool;
    }

    // Waits until `bytes` (at most the pool's size) are free and takes them.
    void acquire(size_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return size_ - inUse_ >= bytes; });
        inUse_ += bytes;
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
