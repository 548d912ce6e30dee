// The scan on several workers writes the log of a scan on one: same blocks, same bytes,
// same counters, same progress, whatever the number of workers, when cancelled, and when
// the log cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>

#include "scan/Dispatch.h"
#include "scan/Scan.h"
#include "scan/ScanResults.h"
#include "scan/ScanWorkers.h"
#include "support/CleanAudio.h"
#include "support/Damage.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

struct Observer : ScanObserver {
    void setStatus(const std::string& text, bool) override {
        if (text.rfind("Analyzing file ", 0) == 0) progress.push_back(text);
        if (cancelAt && progress.size() == cancelAt) cancel->store(true);
    }
    void threadedAlert(const std::string& title, const std::string& text) override {
        alerts.push_back(title + ": " + text);
    }
    void done(bool c) override { cancelled = c; }
    std::vector<std::string> progress;
    std::vector<std::string> alerts;
    bool cancelled = false;
    size_t cancelAt = 0;
    std::atomic<bool>* cancel = nullptr;
};

struct ScanResult {
    std::string log;
    Observer observer;
    uint64_t files = 0, errors = 0;
};

// Scans `root` on `jobs` workers into a log at `logPath` (or /dev/full, which refuses
// every write, when logPath is empty).
ScanResult scan(const std::string& root, unsigned jobs, const std::string& logPath,
                size_t cancelAt = 0, Settings settings = {}) {
    ScanResult run;
    Selection selection;
    selection.add({root}, {});
    ScanLog log;
    if (logPath.empty())
        EXPECT_FALSE(log.prepareDescriptor(::open("/dev/full", O_WRONLY | O_CLOEXEC), ""));
    else
        EXPECT_FALSE(log.prepare(logPath, "HEADER\n"));
    std::atomic<bool> cancelled{false};
    run.observer.cancelAt = cancelAt;
    run.observer.cancel = &cancelled;
    workthread w(selection, settings, log, run.observer, cancelled, jobs);
    w.main();
    log.close();
    run.files = w.filesScanned();
    run.errors = log.errorsLogged;
    if (!logPath.empty()) run.log = test::readFile(logPath);
    return run;
}

// A collection of real encoder output, files made in code and damaged copies of both, in
// nested artist/album folders, with clean files between those that have findings.
class ParallelScan : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::vector<std::vector<uint8_t>> originals = {
            test::cleanMP3(),
            bytesOf(std::string(VELLICOR_TEST_DATA) + "/mp3/eyed3-v24.mp3"),
        };
        const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 ";
        const std::string made = dir_->path() + "/made";
        if (test::haveTool("ffmpeg") &&
            test::runQuietly(
                "mkdir -p " + made + " && " + ffmpeg + "-i " +
                test::shellQuote(std::string(VELLICOR_TEST_DATA) + "/mp4/tiny.png") +
                " -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic -metadata "
                "title=Cover " +
                made + "/a.m4a && " + ffmpeg +
                "-c:a libmp3lame -id3v2_version 3 -metadata title=T " + made + "/b.mp3")) {
            originals.push_back(bytesOf(made + "/a.m4a"));
            originals.push_back(bytesOf(made + "/b.mp3"));
        }
        const char* extensions[] = {"mp3", "m4a", "mp3", "m4a"};
        // Without ffmpeg there are fewer originals and more copies of each: the collection
        // is as large either way.
        const int copies = int(48 / originals.size());
        std::mt19937 rng(7);
        int n = 0;
        for (size_t o = 0; o < originals.size(); ++o) {
            for (int copy = 0; copy < copies; ++copy, ++n) {
                auto bytes = originals[o];
                if (copy % 3 != 0) test::damageBytes(bytes, rng, 4, copy % 3 == 2);
                dir_->write("tree/Artist " + std::to_string(n % 5) + "/Album " +
                                std::to_string(n % 3) + "/" + std::to_string(n) + " track." +
                                extensions[o],
                            bytes);
            }
        }
        for (const DispatchRow& row : dispatchRows())
            for (std::string_view ext : row.extensions)
                dir_->write("tree/Other/empty." + std::string(ext), "");
        root_ = dir_->path() + "/tree";
        reference_ = new ScanResult(scan(root_, 1, dir_->path() + "/one.txt"));
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete dir_;
    }
    static std::vector<uint8_t> bytesOf(const std::string& path) {
        const std::string text = test::readFile(path);
        return {text.begin(), text.end()};
    }

    static TempDir* dir_;
    static std::string root_;
    static ScanResult* reference_;
};

TempDir* ParallelScan::dir_ = nullptr;
std::string ParallelScan::root_;
ScanResult* ParallelScan::reference_ = nullptr;

// The header's time is the one line that may differ between two runs.
std::string body(const std::string& log) {
    return log.substr(log.find('\n') + 1);
}

TEST_F(ParallelScan, SameLogCountersAndProgressForEveryNumberOfWorkers) {
    const ScanResult& one = *reference_;
    ASSERT_GT(one.files, 40u);
    ASSERT_GT(one.errors, 20u);
    ASSERT_EQ(one.observer.progress.size(), one.files);
    for (size_t i = 0; i < one.files; ++i)
        ASSERT_EQ(one.observer.progress[i],
                  "Analyzing file " + std::to_string(i + 1) + " of " + std::to_string(one.files));
    for (unsigned jobs = 2; jobs <= 64; ++jobs) {
        ScanResult many = scan(root_, jobs, dir_->path() + "/many.txt");
        ASSERT_EQ(body(many.log), body(one.log)) << jobs << " workers";
        EXPECT_EQ(many.files, one.files);
        EXPECT_EQ(many.errors, one.errors);
        EXPECT_EQ(many.observer.progress, one.observer.progress);
        EXPECT_FALSE(many.observer.cancelled);
        EXPECT_TRUE(many.observer.alerts.empty());
    }
    Settings all;
    all.LogAllFiles = true;
    EXPECT_EQ(body(scan(root_, 16, dir_->path() + "/all16.txt", 0, all).log),
              body(scan(root_, 1, dir_->path() + "/all1.txt", 0, all).log));
}

// The files kept as the scan logs them are the log's blocks read back, on any number of
// workers, and the observer hears of every file it counts.
TEST_F(ParallelScan, KeptResultsAreTheLogReadBack) {
    struct Names : Observer {
        void fileBegun(const std::string& path) override { begun.push_back(path); }
        std::vector<std::string> begun;
    };
    for (unsigned jobs : {1u, 8u}) {
        Selection selection;
        selection.add({root_}, {});
        ScanLog log;
        const std::string path = dir_->path() + "/kept.txt";
        ASSERT_FALSE(log.prepare(path, logHeaderLine()));
        ScanResults kept;
        log.setResults(&kept);
        Names observer;
        std::atomic<bool> cancelled{false};
        workthread w(selection, Settings{}, log, observer, cancelled, jobs);
        w.main();
        log.close();
        EXPECT_EQ(observer.begun.size(), w.filesScanned());
        const auto read = ScanResults::parseLog(test::readFile(path));
        ASSERT_TRUE(read);
        ASSERT_EQ(read->files().size(), kept.files().size()) << jobs << " workers";
        ASSERT_GT(kept.files().size(), 10u);
        EXPECT_EQ(kept.findingCount(), log.errorsLogged);
        for (size_t i = 0; i < kept.files().size(); ++i) {
            const FileResult &a = kept.files()[i], &b = read->files()[i];
            EXPECT_EQ(a.shownPath, b.shownPath);
            EXPECT_EQ(a.verdict.verdict, b.verdict.verdict);
            ASSERT_EQ(a.findings.size(), b.findings.size()) << a.shownPath;
            for (size_t j = 0; j < a.findings.size(); ++j) {
                EXPECT_EQ(a.findings[j].offset, b.findings[j].offset);
                EXPECT_EQ(a.findings[j].reason, b.findings[j].reason);
            }
        }
    }
}

// Where the one-worker log may end: after the header or after any file's block.
std::vector<size_t> blockEnds(const std::string& log) {
    std::vector<size_t> ends = {log.find('\n') + 1};
    for (size_t p = ends[0]; p < log.size(); ++p)
        if (log[p] == '\n' && p + 1 < log.size() && log[p + 1] == '\n') ends.push_back(p + 1);
    ends.push_back(log.size());
    return ends;
}

// Takes the closing line of a cancelled scan off its log and returns it.
std::string cancelledLineOf(std::string& log) {
    const size_t at = log.rfind("\nCancelled after ");
    if (at == std::string::npos) return {};
    std::string line = log.substr(at);
    log.resize(at);
    return line;
}

TEST_F(ParallelScan, CancelLeavesABlockPrefixOfTheOneWorkerLog) {
    const std::string full = body(reference_->log);
    const auto ends = blockEnds(reference_->log);
    for (size_t cancelAt : {1u, 7u, 30u}) {
        ScanResult one = scan(root_, 1, dir_->path() + "/c1.txt", cancelAt);
        cancelledLineOf(one.log);
        for (unsigned jobs : {2u, 4u, 16u}) {
            ScanResult many = scan(root_, jobs, dir_->path() + "/cn.txt", cancelAt);
            EXPECT_TRUE(many.observer.cancelled);
            // The log ends with the cancelled line; before it, blocks of the one-worker log.
            EXPECT_EQ(cancelledLineOf(many.log), "\nCancelled after " + std::to_string(many.files) +
                                                     " of " + std::to_string(reference_->files) +
                                                     " files.\n");
            const std::string got = body(many.log);
            // Every file the one worker logged before stopping, perhaps a few more begun ones,
            // each block whole.
            ASSERT_EQ(full.compare(0, got.size(), got), 0) << cancelAt << " / " << jobs;
            EXPECT_GE(got.size(), body(one.log).size());
            EXPECT_NE(std::find(ends.begin(), ends.end(), many.log.size()), ends.end());
            // Nothing is begun beyond the workers' window past the last logged.
            EXPECT_LE(many.files, cancelAt + scanWindow(jobs));
        }
    }
}

TEST_F(ParallelScan, FailedLogWriteStopsAfterThatFileWithOneAlert) {
    ScanResult one = scan(root_, 1, "");
    ASSERT_EQ(one.observer.alerts.size(), 1u);
    EXPECT_EQ(
        one.observer.alerts[0].rfind("Error: An error occurred while writing the log file: ", 0),
        0u)
        << one.observer.alerts[0];
    ASSERT_LT(one.files, reference_->files);
    for (unsigned jobs : {2u, 16u}) {
        ScanResult many = scan(root_, jobs, "");
        EXPECT_EQ(many.observer.alerts, one.observer.alerts);
        EXPECT_EQ(many.files, one.files);  // the summary counts the same files
        EXPECT_EQ(many.errors, one.errors);
        EXPECT_FALSE(many.observer.cancelled);
    }
}

}  // namespace
}  // namespace vellicor
