// The scan's memory kept in the collection database. Before the analysis it reads what the
// database holds of each file to scan; the workers then compare each file's identity with
// it and leave unchanged files unopened (incremental), or read them whole to compare their
// content's digest (verify); the log's thread reads the findings of unopened files and
// hands what was found to a writer thread of its own, which writes it in batched
// transactions on a second connection, so that the log's thread is not held up. The
// workers never touch the database. When the database fails mid-scan, the rest of the
// scan runs as if it were off.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/LogError.h"
#include "analysis/Settings.h"
#include "collection/CollectionDb.h"
#include "scan/ScanMemory.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor {

// The settings and program version that shape an analysis, as one text: rows made under
// another one are analysed afresh.
std::string analysisFingerprint(const Settings& settings);

struct MemoryChoices {
    bool incremental = false;  // leave files whose identity and analysis match unopened
    bool verify = false;       // read every file whole and compare its digest
    // The folders and files the scan was given: rows under them that the scan did not see
    // are marked vanished at the end of a complete scan. Empty: none are (a shard).
    std::vector<std::string> roots;
    // Keep the paths of the files logged with findings that are new since the last scan
    // (newFilesWithFindings), for a front end that lists them.
    bool listNewFiles = false;
};

class CollectionMemory : public ScanMemory {
  public:
    // `warn` is told, once, when the database fails and the scan goes on without it.
    CollectionMemory(CollectionDb& db, const Settings& settings, MemoryChoices choices,
                     std::function<void(const std::string&)> warn);
    ~CollectionMemory() override;

    void begin(const OrderedFiles& files) override;
    void analyse(size_t index, const std::string& path, const Settings& settings,
                 AnalysedFile& file, const std::atomic<bool>* cancelled) override;
    bool recall(size_t index, AnalysedFile& file) override;
    void logged(size_t index, const std::string& path, const AnalysedFile& file) override;
    void end(bool complete) override;

    // Files left unopened and files whose content changed, so far.
    uint64_t unopened() const { return unopened_.load(); }
    bool broken() const { return broken_.load(); }
    // Once the scan is over: whether begin() learnt which files the database held, and the
    // files logged with findings that it did not hold (or held as vanished), in log order:
    // the files new since the last scan that a list of findings shows.
    bool knowsNewFiles() const { return listed_; }
    const std::vector<std::string>& newFilesWithFindings() const { return newWithFindings_; }

  private:
    // What the database held of one file of the scan when it began.
    struct Known {
        int64_t row = 0;               // 0: none
        uint64_t identity = 0;         // hash of the whole identity
        uint64_t contentIdentity = 0;  // hash of the identity but for the change time
        uint32_t findingCount = 0;
        bool sameAnalysis = false;
        bool hasDigest = false;
        bool vanished = false;
        uint8_t verdict = kNoVerdict;  // a FindingClass
    };
    static constexpr uint8_t kNoVerdict = 255;
    // One logged file on its way to the writer.
    struct Row {
        size_t index = 0;
        std::string path;  // none for a file as remembered, unless its row had vanished
        FileMemo memo;
        // Left unopened: its row stands as it is, but for the sighting (and a digest).
        bool remembered = false;
        std::vector<LogError> findings;  // of the analysis; none for an unopened file
        // A file of more findings than a row keeps: its verdict alone is stored, and its
        // row never stands in for an analysis.
        bool findingsKept = true;
        FindingClass verdict = FindingClass::kClean;  // when they are not kept
        uint32_t findingCount = 0;                    // when they are not kept
    };
    // More findings than this (a flood from a crafted file) are not copied for the writer:
    // holding them twice would double the scan's memory for one file.
    static constexpr size_t kMaxKeptFindings = 65536;
    // On the prefetcher: what the row `row` stands on holds of file `index`, into known_.
    void knowRow(size_t index, const Statement& row);
    // Waits until the prefetcher has read the row of file `index` (and its findings).
    void waitForRow(size_t index);
    // Reports a failure once (on the log's thread) and stops using the database.
    void fail(const std::string& what);
    // On the log's thread: the reading connection's transaction, one for all the reads of
    // the scan, so that a read costs no lock of its own. False once the database failed.
    bool reading();
    // The writer thread: takes the queued rows a batch at a time, one transaction each.
    void write();
    // Whether the row of `row`'s file stands as it was (left unopened, or analysed again
    // to the same findings); `verdict` is that of the findings analysed.
    bool standsAsItWas(const Row& row, FindingClass& verdict) const;
    bool writeRow(CollectionDb& db, const Row& row, FindingClass verdict, bool asBefore);
    // The history of a written row: a new file (or one back from vanishing), and one whose
    // verdict got worse or better than `known_` held.
    bool writeEvent(CollectionDb& db, const Row& row, FindingClass verdict, int64_t now);
    // The sightings of rows that change in nothing else, `rows` in ascending order: a run
    // of consecutive rows in one statement.
    bool writeSightings(CollectionDb& db, const std::vector<int64_t>& rows);
    // Ends the writer after the rows queued; a failure it met is reported.
    void stopWriter();

    // The prefetcher: threads with reading connections of their own that read, in the
    // scan's order and ahead of the workers, what the database holds of each file and the
    // findings of the files that may be left unopened, so that a worker hands such a file
    // over complete and the log's thread does no more for it than for an analysed one. The
    // hand-over costs no lock unless someone has to wait: a reader fills a file's slot and
    // then moves its count past the file; the worker of a file takes its slot's findings;
    // a slot nobody took is freed by the log's thread once the file is logged.
    struct Prefetched {
        size_t index = SIZE_MAX;  // the file whose findings the slot holds
        bool ok = false;          // they could be read
        std::vector<LogError> findings;
        uint64_t bytes = 0;
    };
    // One of the prefetcher's threads: a connection of its own, and the files it reads
    // (blocks of them, in turn with the other readers), handed over by moving readUpTo.
    struct Reader {
        std::unique_ptr<CollectionDb> db;
        std::thread thread;
        std::atomic<size_t> readUpTo{0};  // its files before it are read
        std::atomic<bool> waits{false};   // for room to read file wantsFile
        std::atomic<size_t> wantsFile{0};
        bool complete = false;  // it read the rows of all its files
    };
    static unsigned readerCount();
    Reader& readerOf(size_t index) const;  // the reader of file `index`
    void prefetch(Reader& reader);
    // On a worker: the findings of file `index`, once read; false when they cannot be had.
    bool takePrefetched(size_t index, std::vector<LogError>& findings);
    // On the log's thread: file `index` is logged; its slot, if still held, is freed.
    void release(size_t index);
    // Whether file `index` may be read now: a free slot, and bytes left unless the scan
    // waits for it; with `files` and `bytes`, room for that many more too.
    bool roomToRead(size_t index, size_t files = 0, uint64_t bytes = 0) const;
    // Wakes the prefetcher if it waits for room that there now is.
    void wakePrefetcher();
    void stopPrefetcher();

    CollectionDb& db_;
    const std::string fingerprint_;
    const MemoryChoices choices_;
    std::function<void(const std::string&)> warn_;
    std::atomic<bool> broken_{false};
    int64_t analysis_ = 0;  // the fingerprint's row
    int64_t scan_ = 0;      // this scan's row
    std::time_t started_ = 0;
    std::vector<Known> known_;
    // By file, set on its worker: left unopened with its findings read ahead (or none).
    std::vector<uint8_t> remembered_;
    // Set by the prefetcher once it has read what the database held of every file.
    bool listed_ = false;
    const OrderedFiles* files_ = nullptr;  // the scan's, from begin() to end()
    std::vector<std::string> newWithFindings_;
    std::vector<Digest128> digests_;  // with verify: the digests kept, by file
    std::vector<std::time_t> digestTimes_;
    bool readOpen_ = false;
    std::atomic<uint64_t> unopened_{0};

    bool prefetching_ = false;  // set before the workers start
    std::vector<std::unique_ptr<Reader>> readers_;
    std::vector<Prefetched> slots_;  // file i in slot i % size
    // Only for sleeping and waking.
    std::mutex prefetchMutex_;
    // Workers wait for their file's findings on the one of these its index picks.
    std::condition_variable prefetched_[16];
    std::condition_variable roomToPrefetch_;         // the prefetcher waits for room
    std::atomic<size_t> loggedUpTo_{0};              // files before it are logged
    std::atomic<size_t> awaitedUpTo_{0};             // a worker waits for the file before it
    std::atomic<uint64_t> prefetchedBytes_{0};       // what the filled slots hold
    std::atomic<unsigned> workersWaiting_[16] = {};  // sleeping on prefetched_[i]
    std::atomic<bool> stopPrefetching_{false};
    std::atomic<bool> readFailed_{false};  // a reader's reads failed: readError_ says why
    std::string readError_;                // under prefetchMutex_

    std::unique_ptr<CollectionDb> writeDb_;  // the writer's connection
    std::thread writer_;
    std::mutex queueMutex_;
    std::condition_variable batchReady_;  // the writer waits for a batch
    std::condition_variable roomLeft_;    // the log's thread waits for room in the queue
    std::vector<Row> queue_;
    size_t queuedBytes_ = 0;
    bool closing_ = false;
    std::string writeError_;  // the writer's failure, reported by the log's thread
};

}  // namespace vellicor
