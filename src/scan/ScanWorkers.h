// Analysis of a scan's files on several threads, handed back in the scan's order. Workers
// run at most a window of files ahead of the one the log is waiting for, so the finished
// records that wait for their turn stay few whatever the number of files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/LogError.h"
#include "analysis/Settings.h"
#include "scan/ScanLog.h"
#include "scan/ScanMemory.h"

namespace vellicor {

// What the log needs of one analysed file; the record itself is gone.
struct AnalysedFile {
    std::string modDate;  // empty when not known
    std::vector<LogError> errors;
    LogBlock block;  // filled by the workers' finishing step, if there is one
    FileMemo memo;
    // The analysis stopped early for the scan's cancelling: the findings are not the
    // file's, and the file is not logged.
    bool interrupted = false;
};

// The analysis of one file: its record built and its modification time and findings taken.
// `cancelled`, the scan's cancel flag, may cut it short.
void analyseFile(const std::string& path, const Settings& settings, AnalysedFile& file,
                 ContentDigest* digest = nullptr, const std::atomic<bool>* cancelled = nullptr);

class ScanWorkers {
  public:
    // Starts `jobs` threads analysing the files 0 .. count - 1, whose full paths `pathOf`
    // gives (called from the workers, so it must only read), with at most `window` files
    // begun beyond the last one taken. `finish`, if given, runs on the worker after the
    // analysis (with the file's path), so that the taker has less left to do.
    // While the finished files waiting for their turn hold more than `heldBudget` bytes
    // (a file of a million findings holds a block of tens of megabytes), no file is begun
    // beyond the next one the taker needs. `analyse`, if given, does the analysis in place
    // of analyseFile.
    using Finish = std::function<void(const std::string& path, AnalysedFile& file)>;
    using Analyse = std::function<void(size_t index, const std::string& path, AnalysedFile& file)>;
    static constexpr uint64_t kHeldBudget = uint64_t(64) << 20;
    ScanWorkers(size_t count, std::function<std::string(size_t)> pathOf, const Settings& settings,
                unsigned jobs, size_t window, Finish finish = {}, uint64_t heldBudget = kHeldBudget,
                Analyse analyse = {});
    // Stops and waits for the workers; files being analysed are finished first.
    ~ScanWorkers();
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    // Waits for file `index`, which must be the one after the file taken last, and hands
    // over its result.
    AnalysedFile take(size_t index);
    // Whether take(index) would hand file `index` over without waiting.
    bool ready(size_t index) const {
        return slots_[index % window_].ready.load(std::memory_order_acquire);
    }
    // No further file is begun; the files begun so far are still finished.
    void stop();
    // How many files have been begun (all of them remain takeable).
    size_t begun();

  private:
    // A finished file waiting for its turn; `ready` says it holds one.
    struct Slot {
        std::atomic<bool> ready{false};
        AnalysedFile file;
        uint64_t bytes = 0;  // what `file` holds, counted in held_
    };
    void work();
    // Claims the next file, waiting while the window is full if `mayWait`; false when none
    // is left (or, without waiting, none may begin now).
    bool claim(size_t& index, bool mayWait);
    // Whether file `n` may not begin yet.
    bool full(size_t n) const;
    // Analyses the claimed file `index` into its slot and hands it over.
    void analyseClaimed(size_t index);

    const size_t count_;
    const std::function<std::string(size_t)> pathOf_;
    const Settings& settings_;
    const Finish finish_;
    const Analyse analyse_;
    const size_t window_;
    const uint64_t heldBudget_;
    // Takes at which sleeping workers are woken: every half window, so that a worker
    // sleeps for many files rather than once for each.
    const size_t wakeEvery_;

    // The hand-off of a file whose slot is ready costs the taker no lock and no system
    // call; the mutex guards only sleeping and waking.
    std::unique_ptr<Slot[]> slots_;          // file i in slot i % window
    std::atomic<size_t> next_{0};            // the next file to begin, with kStopped once stopped
    std::atomic<size_t> taken_{0};           // files handed over
    std::atomic<size_t> awaited_{SIZE_MAX};  // the file the taker sleeps for, if it sleeps
    std::atomic<unsigned> idle_{0};          // workers sleeping for room in the window
    std::atomic<uint64_t> held_{0};          // bytes of the finished files not yet taken
    std::mutex mutex_;
    std::condition_variable claimable_;  // workers wait for room in the window
    std::condition_variable finished_;   // the taker waits for its file
    std::vector<std::thread> threads_;
};

// How many files the workers of a scan on `jobs` workers may begin beyond the last one
// logged: sixteen a worker, so that one slow file (a large cover) does not leave the
// others idle behind it, and at least 2048, so that on small files the workers are woken
// for many files at a time and run on while the log's thread waits for a processor.
// Finished records are small (and held within a budget), so memory stays flat.
size_t scanWindow(unsigned jobs);

// The number of online processors, at least 1.
unsigned onlineProcessors();

}  // namespace vellicor
