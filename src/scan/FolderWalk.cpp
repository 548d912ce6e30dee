#include "scan/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "scan/FileTypes.h"
#include "scan/PrivateFileTable.h"
#include "scan/Selection.h"

namespace vellicor {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

FolderWalk::FolderWalk(std::string root, std::function<bool(const std::string&)> walkedBefore,
                       unsigned threads, const std::atomic<bool>& cancelled)
    : walkedBefore_(std::move(walkedBefore)), cancelled_(cancelled) {
    entries_.emplace_back();
    entries_.back().folder.path = std::move(root);
    toRead_.push_back(0);
    threads_.reserve(threads);
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { work(); });
}

FolderWalk::~FolderWalk() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    workable_.notify_all();
    for (auto& t : threads_) t.join();
}

std::string FolderWalk::pathOf(size_t index) {
    std::lock_guard lock(mutex_);
    return entries_[index].folder.path;
}

bool FolderWalk::take(size_t index, FolderRead& folder) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[index];
    // A folder no reader has begun is read here rather than waited for: the taker would
    // otherwise sleep and wake for each folder.
    if (!entry.begun && !stopped_ && !isCancelled()) readEntry(index, lock);
    read_.wait(lock, [&] { return entry.read || stopped_; });
    if (!entry.read) return false;
    folder = std::move(entry.folder);
    return true;
}

void FolderWalk::readEntry(size_t index, std::unique_lock<std::mutex>& lock) {
    ++reading_;
    Entry& entry = entries_[index];  // stays in place while the deque grows
    entry.begun = true;
    lock.unlock();
    std::vector<std::string> subfolders;
    readFolder(entry.folder, subfolders);
    lock.lock();
    --reading_;
    for (auto& path : subfolders) {
        entry.folder.subfolders.push_back(entries_.size());
        entries_.emplace_back();
        entries_.back().folder.path = std::move(path);
    }
    // The first subfolder on top, so that folders are read about in the order they are
    // taken.
    toRead_.insert(toRead_.end(), entry.folder.subfolders.rbegin(), entry.folder.subfolders.rend());
    entry.read = true;
    read_.notify_all();
    if (!subfolders.empty() || reading_ == 0) workable_.notify_all();
}

void FolderWalk::work() {
    // A reader opens and closes only its own directories.
    usePrivateFileTable();
    std::unique_lock lock(mutex_);
    for (;;) {
        workable_.wait(lock, [&] { return stopped_ || !toRead_.empty() || reading_ == 0; });
        if (stopped_ || toRead_.empty() || isCancelled()) break;  // empty: every folder read
        const size_t index = toRead_.back();
        toRead_.pop_back();
        // A folder the taker read itself is left in the list, and passed over here.
        if (!entries_[index].begun) readEntry(index, lock);
    }
    stopped_ = true;  // the walk is over, or cancelled: nothing more will be read
    read_.notify_all();
    workable_.notify_all();
}

void FolderWalk::readFolder(FolderRead& folder, std::vector<std::string>& subfolders) const {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.path.c_str()));
    if (!dir) {
        folder.problems.push_back({"cannot read directory ", folder.path, errno});
        return;
    }
    const std::string prefix = folder.path == "/" ? folder.path : folder.path + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isCancelled()) break;
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        std::string path = prefix + name;
        // The entry type saves a stat for plain files and folders; links and unknown
        // types are asked about with links followed.
        bool isDir;
        if (entry->d_type == DT_DIR) {
            isDir = true;
        } else if (entry->d_type == DT_REG) {
            isDir = false;
        } else {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                // A vanished entry or a dangling link is no news; anything else is.
                if (errno != ENOENT) folder.problems.push_back({"cannot read ", path, errno});
                continue;
            }
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                if (errno != ENOENT)  // too long a path, for one
                    folder.problems.push_back({"cannot read directory ", path, errno});
            } else if (uncleanReason(path, st).empty() && !walkedBefore_(path)) {
                subfolders.push_back(std::move(path));
            }
        } else if (isAudioFile(name)) {
            folder.names.emplace_back(name);
        }
    }
}

}  // namespace vellicor
