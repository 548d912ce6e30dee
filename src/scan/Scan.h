// The scan operation: walks the dropped folders to any depth, adds the dropped files,
// and analyses and logs every audio file, folder by folder, in case-insensitive order.
// Files may be analysed on several threads; the log is written in that order all the
// same, with the bytes a scan on one thread writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Settings.h"
#include "scan/ScanLog.h"
#include "scan/ScanMemory.h"
#include "scan/ScanObserver.h"
#include "scan/Selection.h"
#include "scan/Shard.h"

namespace vellicor {

// The files of a scan in the order they are analysed and logged.
struct OrderedFiles {
    struct File {
        size_t folder;  // index into `folders`
        std::string name;
    };
    std::vector<std::string> folders;  // each ending in "/"
    std::vector<File> files;

    std::string pathOf(size_t index) const {
        const File& f = files[index];
        return folders[f.folder] + f.name;
    }
};

class workthread {
  public:
    // Everything referenced must outlive the scan; `cancelled` is set by the front end.
    // `jobs` files are analysed at a time (0: one per online processor); with LogAllFiles
    // on, always one, so that the log names a file whose analysis never returns.
    workthread(const Selection& selection, const Settings& settings, ScanLog& log,
               ScanObserver& observer, const std::atomic<bool>& cancelled, unsigned jobs = 0);

    // The whole scan; ends with observer.done().
    void main();

    // Files the scan analysed (a file that Cancel cut short is not counted).
    uint64_t filesScanned() const { return filesScanned_; }
    // Folders and entries the walk could not read (each warned about).
    uint64_t itemsUnreadable() const { return itemsUnreadable_; }

    // Analyse only this shard of the ordered files; set before main().
    void setShard(const Shard& shard) { shard_ = shard; }
    // What the scan remembers of the files (may be none); set before main().
    void setMemory(ScanMemory* memory) { memory_ = memory; }

  private:
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void spanFolders();
    void spanFolder(const std::string& folder);
    void spanFiles();
    void go();
    // Tells the front end that `path` is left out, for the errno `error`.
    void warnCannotRead(const char* what, const std::string& path, int error);
    void alertWriteFailure();
    // Ends a cancelled scan's plain-text log with "Cancelled after N of M files.", so that
    // it never looks complete.
    void logCancelled();
    // Takes the names out of folderStorage, sorted folder by folder; empty when cancelled.
    OrderedFiles orderedFiles();
    void analyseInTurn(const OrderedFiles& list);
    void analyseInParallel(const OrderedFiles& list, unsigned jobs);
    // Analyses file `index`, or leaves it to the memory.
    void analyse(size_t index, const std::string& path, AnalysedFile& file) const;
    // The findings of a file the memory left unopened; the file is analysed here when the
    // memory cannot give them. True when `file` changed.
    bool recall(size_t index, const std::string& path, AnalysedFile& file) const;
    // Shows the progress of the file about to be logged (its path too, unless empty: not
    // needed otherwise); counts it as scanned.
    void countFile(uint64_t total, const std::string& path);
    // Writes a file's block (or, with LogAllFiles on, its findings) and counts its verdict;
    // false after the alert.
    bool logFile(const std::string& path, const std::string& modDate,
                 const std::vector<LogError>* errors);

    const Selection& selection_;
    const Settings settings_;  // a copy: the scan reads one set of values throughout
    ScanLog& log_;
    ScanObserver& observer_;
    const std::atomic<bool>& cancelled_;
    const unsigned jobs_;
    // Folder path -> names of the audio files it holds; only folders with files appear.
    std::unordered_map<std::string, std::vector<std::string>> folderStorage;
    // The files of the scan in order, kept until the memory's end() (see ScanMemory::begin).
    OrderedFiles ordered_;
    uint64_t filesScanned_ = 0;
    uint64_t itemsUnreadable_ = 0;
    std::optional<uint64_t> filesTotal_;  // the files of this scan (its shard), once ordered
    Shard shard_;                         // 1/1: every file
    ScanMemory* memory_ = nullptr;
    bool logFailed_ = false;
};

}  // namespace vellicor
