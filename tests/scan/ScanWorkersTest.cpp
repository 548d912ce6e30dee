#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/WorkWhileWaiting.h"
#include "scan/ScanWorkers.h"

namespace vellicor {
namespace {

// Workers over paths that do not exist (each analysis is short), with a taker that lags
// behind at first, so that the workers fill the window and sleep, and then keeps up.
struct Pool {
    static constexpr size_t kWindow = 8;
    // (The taker counts a file after take returns, so a worker may see it one behind.)
    explicit Pool(size_t count, unsigned jobs)
        : workers(
              count,
              [this](size_t i) {
                  // How far the workers have run ahead of the taker, as seen when they begin.
                  const size_t ahead = i - taken.load();
                  size_t seen = maxAhead.load();
                  while (ahead > seen && !maxAhead.compare_exchange_weak(seen, ahead)) {
                  }
                  return "/nonexistent/" + std::to_string(i) + ".mp3";
              },
              settings, jobs, kWindow,
              [](const std::string& path, AnalysedFile& file) { file.block.text = path; }) {}

    Settings settings;
    std::atomic<size_t> taken{0};
    std::atomic<size_t> maxAhead{0};
    ScanWorkers workers;
};

TEST(ScanWorkers, HandsOverEveryFileInOrderWithinTheWindow) {
    for (unsigned jobs : {1u, 3u, 16u}) {
        Pool pool(500, jobs);
        for (size_t i = 0; i < 500; ++i) {
            if (i < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const AnalysedFile file = pool.workers.take(i);
            ASSERT_EQ(file.block.text, "/nonexistent/" + std::to_string(i) + ".mp3") << jobs;
            pool.taken.store(i + 1);
        }
        EXPECT_LE(pool.maxAhead.load(), Pool::kWindow) << jobs;
        EXPECT_EQ(pool.workers.begun(), 500u);
    }
}

TEST(ScanWorkers, StopBeginsNothingMoreAndKeepsTheBegunFilesTakeable) {
    Pool pool(100000, 4);
    for (size_t i = 0; i < 20; ++i) {
        pool.workers.take(i);
        pool.taken.store(i + 1);
    }
    pool.workers.stop();
    const size_t begun = pool.workers.begun();
    EXPECT_GE(begun, 20u);
    EXPECT_LE(begun, 20 + Pool::kWindow);
    for (size_t i = 20; i < begun; ++i)
        EXPECT_EQ(pool.workers.take(i).block.text, "/nonexistent/" + std::to_string(i) + ".mp3");
    EXPECT_EQ(pool.workers.begun(), begun);
}

// Files of large blocks: once those waiting hold more than the budget, only the file the
// taker needs next is begun, whatever room the window has.
TEST(ScanWorkers, LargeWaitingBlocksHoldBackNewFilesWithinTheBudget) {
    constexpr size_t kCount = 200, kWindow = 128, kBlock = 1 << 20;
    constexpr unsigned kJobs = 8;
    Settings settings;
    std::atomic<size_t> taken{0}, maxAhead{0};
    ScanWorkers workers(
        kCount,
        [&](size_t i) {
            const size_t ahead = i - taken.load();
            size_t seen = maxAhead.load();
            while (ahead > seen && !maxAhead.compare_exchange_weak(seen, ahead)) {
            }
            return "/nonexistent/" + std::to_string(i) + ".mp3";
        },
        settings, kJobs, kWindow,
        [](const std::string& path, AnalysedFile& file) {
            file.block.text.assign(kBlock, 'x');
            file.block.text.replace(0, path.size(), path);
        },
        3 * kBlock);
    for (size_t i = 0; i < kCount; ++i) {
        if (i < 30) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const AnalysedFile file = workers.take(i);
        const std::string path = "/nonexistent/" + std::to_string(i) + ".mp3";
        ASSERT_EQ(file.block.text.substr(0, path.size()), path);
        taken.store(i + 1);
    }
    // Three blocks waiting, one file on each worker, the one being begun, the taker's lag.
    EXPECT_LE(maxAhead.load(), 3 + kJobs + 2);
    EXPECT_EQ(workers.begun(), kCount);
}

// A worker held up inside a file (by a cover another worker decodes) analyses the next
// files meanwhile, within the window and a few levels deep, and the taker still gets every
// file in order. With one worker nobody else could have analysed them.
TEST(ScanWorkers, AWorkerKeptWaitingAnalysesFurtherFilesMeanwhile) {
    constexpr size_t kCount = 40, kWindow = 8;
    Settings settings;
    std::atomic<int> depth{0}, deepest{0};
    std::vector<int> doneMeanwhile(kCount, 0);
    ScanWorkers workers(
        kCount, [](size_t i) { return std::to_string(i); }, settings, 1, kWindow, {},
        ScanWorkers::kHeldBudget,
        [&](size_t i, const std::string& path, AnalysedFile& file) {
            deepest.store(std::max(deepest.load(), ++depth));
            // Every fifth file waits: it does other files until none may begin now.
            if (i % 5 == 0)
                while (workWhileWaiting()) ++doneMeanwhile[i];
            file.block.text = path;
            --depth;
        });
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(workers.take(i).block.text, std::to_string(i));
    EXPECT_GT(doneMeanwhile[0], 0);
    EXPECT_LE(doneMeanwhile[0], int(kWindow) - 1);
    EXPECT_GT(deepest.load(), 1);
    EXPECT_LE(deepest.load(), 4);
    // Outside a worker there is nothing to do meanwhile.
    EXPECT_FALSE(workWhileWaiting());
}

}  // namespace
}  // namespace vellicor
