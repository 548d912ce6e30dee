// The scan's memory kept in the collection database. Before the analysis it reads what the
// database holds of each file to scan; the workers then compare each file's identity with
// it and leave unchanged files unopened (incremental), or read them whole to compare their
// content's digest (verify); the log's thread writes what was found in batched
// transactions. The workers never touch the database. When the database fails mid-scan,
// the rest of the scan runs as if it were off.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "collection/CollectionDb.h"
#include "scan/LogError.h"
#include "scan/ScanMemory.h"
#include "scan/Settings.h"

namespace vellicor {

// The settings and program version that shape an analysis, as one text: rows made under
// another one are analysed afresh.
std::string analysisFingerprint(const Settings& settings);

// "Content changed since %@ although ..." with the date the digest was taken.
LogError contentChangedFinding(std::time_t digestTime);

struct MemoryChoices {
    bool incremental = false;  // leave files whose identity and analysis match unopened
    bool verify = false;       // read every file whole and compare its digest
    // The folders and files the scan was given: rows under them that the scan did not see
    // are marked vanished at the end of a complete scan. Empty: none are (a shard).
    std::vector<std::string> roots;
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
    uint64_t unopened() const { return unopened_; }
    bool broken() const { return broken_.load(); }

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
    };
    struct Row {
        size_t index;
        const std::string& path;
        const FileMemo& memo;
        std::vector<uint8_t> findings;  // empty for an unopened file
        uint32_t findingCount;
    };
    void fail(const std::string& what);
    // The open batch: reads and writes share one transaction, committed every few thousand
    // files, so that a file costs no lock of its own. False once the database failed.
    bool inBatch();
    void commit();
    bool writeRow(const Row& row);

    CollectionDb& db_;
    const std::string fingerprint_;
    const MemoryChoices choices_;
    std::function<void(const std::string&)> warn_;
    std::atomic<bool> broken_{false};
    int64_t analysis_ = 0;  // the fingerprint's row
    int64_t scan_ = 0;      // this scan's row
    std::time_t started_ = 0;
    std::vector<Known> known_;
    std::vector<Digest128> digests_;  // with verify: the digests kept, by file
    std::vector<std::time_t> digestTimes_;
    bool batchOpen_ = false;
    size_t batchFiles_ = 0;
    size_t batchBytes_ = 0;
    uint64_t unopened_ = 0;
};

}  // namespace vellicor
