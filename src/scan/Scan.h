// The scan operation: walks the dropped folders to any depth, adds the dropped files,
// and analyses and logs every audio file, folder by folder, in case-insensitive order.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/ScanLog.h"
#include "scan/ScanObserver.h"
#include "scan/Selection.h"
#include "scan/Settings.h"
#include "scan/Shard.h"

namespace vellicor {

class workthread {
  public:
    // Everything referenced must outlive the scan; `cancelled` is set by the front end.
    workthread(const Selection& selection, const Settings& settings, ScanLog& log,
               ScanObserver& observer, const std::atomic<bool>& cancelled);

    // The whole scan; ends with observer.done().
    void main();

    // Files the scan began to analyse.
    uint64_t filesScanned() const { return filesScanned_; }

    // Analyse only this shard of the ordered files; set before main().
    void setShard(const Shard& shard) { shard_ = shard; }

  private:
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void spanFolders();
    void spanFolder(const std::string& folder);
    void spanFiles();
    void go();

    const Selection& selection_;
    const Settings settings_;  // a copy: the scan reads one set of values throughout
    ScanLog& log_;
    ScanObserver& observer_;
    const std::atomic<bool>& cancelled_;
    // Folder path -> names of the audio files it holds; only folders with files appear.
    std::unordered_map<std::string, std::unordered_set<std::string>> folderStorage;
    uint64_t filesScanned_ = 0;
    Shard shard_;  // 1/1: every file
};

}  // namespace vellicor
