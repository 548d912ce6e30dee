// The reading of one selected folder and every folder below it, on several threads.
// Each folder is read whole by one thread (its audio file names, its subfolders and the
// entries it could not look at, each in the order the directory gives them); the caller
// takes the folders in the order a walk on one thread would meet them (a folder, then
// each of its subfolders in turn, to any depth), as soon as each one has been read.
// Links to folders are not entered; hidden names and code bundles are left out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellicor {

// One folder as it was read.
struct FolderRead {
    // An entry that could not be looked at: `what` is "cannot read " or "cannot read
    // directory ", `error` the errno of the failure.
    struct Problem {
        const char* what;
        std::string path;
        int error;
    };
    std::string path;                // the folder, without a final "/" (but "/" itself)
    std::vector<std::string> names;  // the audio files it holds (links to files included)
    std::vector<Problem> problems;   // the folder's own failure to open comes first
    std::vector<size_t> subfolders;  // the folders to walk below it, as FolderWalk indices
};

class FolderWalk {
  public:
    // Starts reading `root` (folder 0) on `threads` threads. A folder for which
    // `walkedBefore` is true is not entered (it is called on the reading threads, so it
    // must only read). Stops early once `cancelled` is set.
    FolderWalk(std::string root, std::function<bool(const std::string&)> walkedBefore,
               unsigned threads, const std::atomic<bool>& cancelled);
    // Stops and waits for the threads.
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // The path of folder `index`: 0, or one of the subfolders of a folder taken.
    std::string pathOf(size_t index);
    // Waits until folder `index` has been read and hands it over (each folder once; the
    // walk keeps no copy). False when the walk stopped first for the cancelling (a
    // folder whose reading the cancelling cut short is handed over as far as it got).
    bool take(size_t index, FolderRead& folder);

  private:
    struct Entry {
        FolderRead folder;
        bool begun = false;  // a reader or the taker has begun reading it
        bool read = false;
    };
    void work();
    // Reads folder `index`, not yet begun, with `lock` held on entry and on return.
    void readEntry(size_t index, std::unique_lock<std::mutex>& lock);
    // Reads the folder at `path` into `folder`; the paths of its subfolders to walk go to
    // `subfolders`.
    void readFolder(FolderRead& folder, std::vector<std::string>& subfolders) const;
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    const std::function<bool(const std::string&)> walkedBefore_;
    const std::atomic<bool>& cancelled_;
    std::mutex mutex_;
    std::condition_variable workable_;  // a folder to read, or the end
    std::condition_variable read_;      // a folder has been read
    std::deque<Entry> entries_;         // by index; a deque, so entries stay in place
    std::vector<size_t> toRead_;        // folders waiting for a thread, the next one last
    unsigned reading_ = 0;              // threads reading a folder
    bool stopped_ = false;              // every thread is done or leaving
    std::vector<std::thread> threads_;
};

}  // namespace vellicor
