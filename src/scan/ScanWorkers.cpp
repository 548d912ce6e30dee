#include "scan/ScanWorkers.h"

#include <unistd.h>

#include "scan/Tag.h"

namespace vellicor {

ScanWorkers::ScanWorkers(size_t count, std::function<std::string(size_t)> pathOf,
                         const Settings& settings, unsigned jobs, size_t window)
    : count_(count),
      pathOf_(std::move(pathOf)),
      settings_(settings),
      window_(std::max<size_t>(window, 1)),
      slots_(window_) {
    threads_.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
}

ScanWorkers::~ScanWorkers() {
    stop();
    for (auto& t : threads_) t.join();
}

void ScanWorkers::work() {
    for (;;) {
        size_t index;
        {
            std::unique_lock lock(mutex_);
            if (!stopped_ && next_ < count_ && next_ - taken_ >= window_) {
                // The window is full: wait until half of it has been taken, so that the
                // workers are woken once for many files rather than once for each.
                ++idle_;
                claimable_.wait(lock, [&] {
                    return stopped_ || next_ >= count_ || next_ - taken_ <= window_ / 2;
                });
                --idle_;
            }
            if (stopped_ || next_ >= count_) return;
            index = next_++;
        }
        AnalysedFile result;
        {
            Tag record(pathOf_(index), settings_);
            result.modDate = record.modDate().value_or("");
            if (const auto* errors = record.errors()) result.errors = *errors;
        }
        bool awaited;
        {
            std::lock_guard lock(mutex_);
            slots_[index % window_] = std::move(result);
            awaited = index == awaited_;
        }
        // Only the file the taker waits for wakes it: files are short, wake-ups are not.
        if (awaited) finished_.notify_one();
    }
}

AnalysedFile ScanWorkers::take(size_t index) {
    std::unique_lock lock(mutex_);
    auto& slot = slots_[index % window_];
    awaited_ = index;
    finished_.wait(lock, [&] { return slot.has_value(); });
    awaited_ = SIZE_MAX;
    AnalysedFile result = std::move(*slot);
    slot.reset();
    taken_ = index + 1;
    const bool wake = idle_ > 0 && next_ - taken_ <= window_ / 2;
    lock.unlock();
    if (wake) claimable_.notify_all();
    return result;
}

void ScanWorkers::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    claimable_.notify_all();
}

size_t ScanWorkers::begun() {
    std::lock_guard lock(mutex_);
    return next_;
}

unsigned onlineProcessors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace vellicor
