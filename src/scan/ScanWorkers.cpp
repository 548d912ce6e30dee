#include "scan/ScanWorkers.h"

#include <unistd.h>

#include "analysis/Tag.h"
#include "base/RelaxCpu.h"
#include "base/WorkWhileWaiting.h"
#include "scan/PrivateFileTable.h"

namespace vellicor {

namespace {

// Set in the next file's index once no further file may begin, so that a claim and the
// stop cannot both succeed.
constexpr size_t kStopped = size_t(1) << (sizeof(size_t) * 8 - 1);

// The least window: on a busy machine the log's thread is often off the processor for a
// millisecond, and a worker that ran out of window waits as long again to be woken.
constexpr size_t kLeastWindow = 2048;

// How long the taker polls for its file before it sleeps: about as long as a small file
// takes to analyse, so that a scan of small files sleeps and wakes rarely.
constexpr int kPollsBeforeSleep = 1000;

// Polls `ready` for a while; true once it is set.
bool pollFor(const std::atomic<bool>& ready) {
    for (int i = 0; i < kPollsBeforeSleep; ++i) {
        if (ready.load(std::memory_order_acquire)) return true;
        relaxCpu();
    }
    return false;
}

// The bytes a finished file holds until it is logged.
uint64_t heldBytes(const AnalysedFile& file) {
    return file.block.text.capacity() + file.errors.capacity() * sizeof(LogError) +
           file.block.muted.capacity() / 8 + file.modDate.capacity();
}

}  // namespace

ScanWorkers::ScanWorkers(size_t count, std::function<std::string(size_t)> pathOf,
                         const Settings& settings, unsigned jobs, size_t window, Finish finish,
                         uint64_t heldBudget, Analyse analyse)
    : count_(count),
      pathOf_(std::move(pathOf)),
      settings_(settings),
      finish_(std::move(finish)),
      analyse_(std::move(analyse)),
      window_(std::max<size_t>(window, 2)),
      heldBudget_(heldBudget),
      wakeEvery_(window_ / 2),
      slots_(new Slot[window_]) {
    threads_.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
}

ScanWorkers::~ScanWorkers() {
    stop();
    for (auto& t : threads_) t.join();
}

bool ScanWorkers::full(size_t n) const {
    const size_t taken = taken_.load();
    return n >= taken + window_ || (n > taken && held_.load() > heldBudget_);
}

bool ScanWorkers::claim(size_t& index, bool mayWait) {
    bool slept = false;
    size_t n = next_.load();
    for (;;) {
        if ((n & kStopped) || n >= count_) return false;
        // The window is full, or the files waiting hold too much while the one the taker
        // needs next has begun (so the taker always gets its file).
        if (full(n)) {
            if (!mayWait) return false;
            // The sleeper is counted before it looks again, so that the taker, having
            // handed over a file, either sees it or is seen by it.
            std::unique_lock lock(mutex_);
            idle_.fetch_add(1);
            claimable_.wait(lock, [&] {
                n = next_.load();
                return (n & kStopped) || n >= count_ || !full(n);
            });
            idle_.fetch_sub(1);
            slept = true;
            continue;
        }
        if (next_.compare_exchange_weak(n, n + 1)) break;
    }
    index = n;
    // The taker wakes one sleeper; each woken worker wakes the next while there is room,
    // so the wake-ups are paid off the log's thread.
    if (slept && idle_.load() > 0 && n + 1 < taken_.load() + window_) claimable_.notify_one();
    return true;
}

void ScanWorkers::analyseClaimed(size_t index) {
    Slot& slot = slots_[index % window_];
    {
        const std::string path = pathOf_(index);
        if (analyse_)
            analyse_(index, path, slot.file);
        else
            analyseFile(path, settings_, slot.file);
        if (finish_) finish_(path, slot.file);
    }
    slot.bytes = heldBytes(slot.file);
    held_.fetch_add(slot.bytes);
    slot.ready.store(true);
    // Only the file the taker sleeps for wakes it: files are short, wake-ups are not.
    // The lock is taken so that the taker is either asleep or has yet to look.
    if (awaited_.load() == index) {
        { std::lock_guard lock(mutex_); }
        finished_.notify_one();
    }
}

void ScanWorkers::work() {
    // A worker opens and closes its files itself, many a second: in a table of its own
    // it does not contend with the other workers for the shared table's lock.
    usePrivateFileTable();
    // A worker held up by another one (a cover it is decoding) analyses a further file
    // meanwhile, if one may begin now.
    const WorkWhileWaitingScope meanwhile([this] {
        size_t index;
        if (!claim(index, false)) return false;
        analyseClaimed(index);
        return true;
    });
    size_t index;
    while (claim(index, true)) analyseClaimed(index);
}

AnalysedFile ScanWorkers::take(size_t index) {
    Slot& slot = slots_[index % window_];
    if (!pollFor(slot.ready)) {
        awaited_.store(index);
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return slot.ready.load(); });
        awaited_.store(SIZE_MAX);
    }
    AnalysedFile result = std::move(slot.file);
    slot.file = AnalysedFile();
    const uint64_t held = held_.fetch_sub(slot.bytes) - slot.bytes;
    // Workers held back by the budget are woken as soon as it has room again.
    const bool budgetFreed = held + slot.bytes > heldBudget_ && held <= heldBudget_;
    slot.ready.store(false, std::memory_order_release);
    taken_.store(index + 1);
    if (budgetFreed && idle_.load() > 0) {
        { std::lock_guard lock(mutex_); }
        claimable_.notify_all();
    } else if ((index + 1) % wakeEvery_ == 0 && idle_.load() > 0) {
        { std::lock_guard lock(mutex_); }
        claimable_.notify_one();
    }
    return result;
}

void ScanWorkers::stop() {
    next_.fetch_or(kStopped);
    { std::lock_guard lock(mutex_); }
    claimable_.notify_all();
}

size_t ScanWorkers::begun() {
    return next_.load() & ~kStopped;
}

void analyseFile(const std::string& path, const Settings& settings, AnalysedFile& file,
                 ContentDigest* digest, const std::atomic<bool>* cancelled) {
    Tag record(path, settings, digest, cancelled);
    file.interrupted = record.interrupted();
    file.modDate = record.modDate().value_or("");
    file.errors = record.takeErrors();
    if (digest && record.digestComplete()) file.memo.digest = digest->value();
}

size_t scanWindow(unsigned jobs) {
    return std::max<size_t>(size_t(jobs) * 16, kLeastWindow);
}

unsigned onlineProcessors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace vellicor
