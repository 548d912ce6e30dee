// Analysis of a scan's files on several threads, handed back in the scan's order. Workers
// run at most a window of files ahead of the one the log is waiting for, so the finished
// records that wait for their turn stay few whatever the number of files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/LogError.h"
#include "scan/Settings.h"

namespace vellicor {

// What the log needs of one analysed file; the record itself is gone.
struct AnalysedFile {
    std::string modDate;  // empty when not known
    std::vector<LogError> errors;
};

class ScanWorkers {
  public:
    // Starts `jobs` threads analysing the files 0 .. count - 1, whose full paths `pathOf`
    // gives (called from the workers, so it must only read), with at most `window` files
    // begun beyond the last one taken.
    ScanWorkers(size_t count, std::function<std::string(size_t)> pathOf, const Settings& settings,
                unsigned jobs, size_t window);
    // Stops and waits for the workers; files being analysed are finished first.
    ~ScanWorkers();
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    // Waits for file `index`, which must be the one after the file taken last, and hands
    // over its result.
    AnalysedFile take(size_t index);
    // No further file is begun; the files begun so far are still finished.
    void stop();
    // How many files have been begun (all of them remain takeable).
    size_t begun();

  private:
    void work();

    const size_t count_;
    const std::function<std::string(size_t)> pathOf_;
    const Settings& settings_;
    const size_t window_;

    std::mutex mutex_;
    std::condition_variable claimable_;  // workers wait for room in the window (half of it)
    std::condition_variable finished_;   // the taker waits for its file
    std::vector<std::optional<AnalysedFile>> slots_;  // file i in slot i % window
    size_t next_ = 0;                                 // the next file to begin
    size_t taken_ = 0;                                // files handed over
    size_t awaited_ = SIZE_MAX;                       // the file the taker waits for, if it waits
    unsigned idle_ = 0;                               // workers waiting for room in the window
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

// The number of online processors, at least 1.
unsigned onlineProcessors();

}  // namespace vellicor
