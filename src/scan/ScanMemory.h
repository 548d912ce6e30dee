// What a scan may remember of the files it saw (the collection database): which files need
// not be opened again, and what each analysis found. The scan drives it from the thread
// that writes the log, but for analyse(), which runs on the workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "analysis/ContentDigest.h"
#include "scan/FileIdentity.h"

namespace vellicor {

struct AnalysedFile;
struct OrderedFiles;
struct Settings;

// What travels with one analysed file from its worker to the log's thread.
struct FileMemo {
    bool unopened = false;  // left unopened: recall() supplies its findings
    std::optional<FileIdentity> identity;
    std::optional<Digest128> digest;  // of the whole content, when the run read it
    bool contentChanged = false;      // the digest differs from the one kept for this identity
};

class ScanMemory {
  public:
    virtual ~ScanMemory() = default;
    // Before any analysis: the files the scan will log, in that order. They stay as they
    // are until end() has returned.
    virtual void begin(const OrderedFiles& files) = 0;
    // On a worker: analyses file `index` (at `path`) into `file`, or leaves it unopened
    // (file.memo.unopened) when what is remembered of it stands. `cancelled` is the scan's
    // cancel flag, for analyseFile.
    virtual void analyse(size_t index, const std::string& path, const Settings& settings,
                         AnalysedFile& file, const std::atomic<bool>* cancelled) = 0;
    // Fills in the findings of a file analyse() left unopened; false when they cannot be
    // had, and the scan analyses the file after all.
    virtual bool recall(size_t index, AnalysedFile& file) = 0;
    // The file's block is in the log.
    virtual void logged(size_t index, const std::string& path, const AnalysedFile& file) = 0;
    // The scan is over; `complete` when it was neither cancelled nor stopped by the log.
    virtual void end(bool complete) = 0;
};

}  // namespace vellicor
