#include "scan/Scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "analysis/DateFormat.h"
#include "analysis/Tag.h"
#include "base/Utf8.h"
#include "scan/FileTypes.h"
#include "scan/ScanWorkers.h"

namespace vellicor {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool lessCaseInsensitive(const std::string& a, const std::string& b) {
    int c = compareCaseInsensitive(a, b);
    return c != 0 ? c < 0 : a < b;  // names equal but for case: byte order, for a stable log
}

}  // namespace

workthread::workthread(const Selection& selection, const Settings& settings, ScanLog& log,
                       ScanObserver& observer, const std::atomic<bool>& cancelled, unsigned jobs)
    : selection_(selection),
      settings_(settings),
      log_(log),
      observer_(observer),
      cancelled_(cancelled),
      jobs_(jobs == 0 ? onlineProcessors() : jobs) {}

void workthread::main() {
    folderStorage.reserve(50);
    spanFolders();
    if (!isCancelled()) spanFiles();
    if (!isCancelled()) go();
    if (isCancelled() && !logFailed_) logCancelled();
    folderStorage.clear();
    if (memory_) memory_->end(!isCancelled() && !logFailed_);
    observer_.done(isCancelled());
}

void workthread::spanFolders() {
    if (!selection_.folders) return;
    for (const auto& folder : *selection_.folders) {
        if (isCancelled()) return;
        spanFolder(folder);
    }
}

void workthread::spanFolder(const std::string& folder) {
    if (folderStorage.count(folder)) return;  // walked before in this scan
    observer_.setStatus("Examining folder " + escapeName(folder), true);
    if (isCancelled()) return;

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        warnCannotRead("cannot read directory ", folder);
        return;
    }
    std::unordered_set<std::string> names;
    std::vector<std::string> subfolders;
    const std::string prefix = folder == "/" ? folder : folder + "/";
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
                if (errno != ENOENT) warnCannotRead("cannot read ", path);
                continue;
            }
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                if (errno != ENOENT)
                    warnCannotRead("cannot read directory ", path);  // too long a path, for one
            } else if (uncleanReason(path, st).empty()) {
                subfolders.push_back(std::move(path));
            }
        } else if (isAudioFile(name)) {
            names.insert(name);
        }
    }
    dir.reset();
    if (!names.empty()) folderStorage.emplace(folder, std::move(names));
    for (const auto& sub : subfolders) {
        if (isCancelled()) return;
        spanFolder(sub);
    }
}

void workthread::warnCannotRead(const char* what, const std::string& path) {
    const int error = errno;
    ++itemsUnreadable_;
    observer_.warning(what + escapeName(path) + ": " + std::strerror(error));
}

void workthread::alertWriteFailure() {
    const LogAlert alert = log_.writeAlert();
    observer_.threadedAlert(alert.title, alertMessage(alert));
}

void workthread::logCancelled() {
    if (!log_.isOpen() || !log_.isPlainText()) return;
    uint64_t total = 0;
    if (filesTotal_) {
        total = *filesTotal_;
    } else {  // cancelled before the files were ordered: those found so far
        for (const auto& [folder, names] : folderStorage) total += names.size();
    }
    if (!log_.append("\n" + cancelledLine(filesScanned_, total) + "\n")) alertWriteFailure();
}

void workthread::spanFiles() {
    if (!selection_.files) return;
    for (const auto& file : *selection_.files) {
        auto slash = file.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
        if (folder.empty() && slash == 0) folder = "/";
        folderStorage[folder].insert(file.substr(slash == std::string::npos ? 0 : slash + 1));
    }
}

OrderedFiles workthread::orderedFiles() {
    OrderedFiles list;
    std::vector<std::string> folders;
    folders.reserve(folderStorage.size());
    size_t total = 0;
    for (const auto& [folder, names] : folderStorage) {
        if (isCancelled()) return {};
        folders.push_back(folder);
        total += names.size();
    }
    filesTotal_ = total;  // a shard narrows it once the files are ordered
    std::sort(folders.begin(), folders.end(), lessCaseInsensitive);
    list.folders.reserve(folders.size());
    list.files.reserve(total);
    for (auto& folder : folders) {
        auto node = folderStorage.extract(folder);
        std::vector<std::string> names;
        names.reserve(node.mapped().size());
        while (!node.mapped().empty())
            names.push_back(std::move(node.mapped().extract(node.mapped().begin()).value()));
        std::sort(names.begin(), names.end(), lessCaseInsensitive);
        const size_t index = list.folders.size();
        list.folders.push_back(folder == "/" ? folder : folder + "/");
        for (auto& name : names) list.files.push_back({index, std::move(name)});
    }
    return list;
}

void workthread::go() {
    OrderedFiles list = orderedFiles();
    // This shard's range of the ordered files: all of them unless the scan is sharded.
    const size_t total = list.files.size();
    list.files.erase(list.files.begin() + ptrdiff_t(shard_.last(total)), list.files.end());
    list.files.erase(list.files.begin(), list.files.begin() + ptrdiff_t(shard_.first(total)));
    filesTotal_ = list.files.size();
    if (isCancelled()) return;
    if (memory_) memory_->begin(list);
    if (list.files.empty()) return;
    const unsigned jobs = unsigned(std::min<size_t>(jobs_, list.files.size()));
    if (jobs <= 1 || settings_.LogAllFiles)
        analyseInTurn(list);
    else
        analyseInParallel(list, jobs);
}

void workthread::countFile(uint64_t total, const std::string& path) {
    ++filesScanned_;
    if (!path.empty()) observer_.fileBegun(path);
    observer_.setStatus(
        "Analyzing file " + std::to_string(filesScanned_) + " of " + std::to_string(total), false);
}

bool workthread::logFile(const std::string& path, const std::string& modDate,
                         const std::vector<LogError>* errors) {
    const bool logAllFiles = settings_.LogAllFiles;
    const std::string* shownPath = logAllFiles ? nullptr : &path;
    const LogBlock block = log_.blockFor(shownPath, modDate, errors, logAllFiles);
    if (!log_.writeBlock(block, shownPath, modDate, errors, logAllFiles)) {
        logFailed_ = true;
        alertWriteFailure();
        return false;
    }
    log_.countVerdict(block, path, errors);
    return true;
}

void workthread::analyse(size_t index, const std::string& path, AnalysedFile& file) const {
    if (memory_)
        memory_->analyse(index, path, settings_, file, &cancelled_);
    else
        analyseFile(path, settings_, file, nullptr, &cancelled_);
}

bool workthread::recall(size_t index, const std::string& path, AnalysedFile& file) const {
    if (!file.memo.unopened) return false;
    if (!memory_->recall(index, file)) {
        file = AnalysedFile();
        analyseFile(path, settings_, file, nullptr, &cancelled_);
    }
    return true;
}

void workthread::analyseInTurn(const OrderedFiles& list) {
    const bool logAllFiles = settings_.LogAllFiles;
    for (size_t i = 0; i < list.files.size(); ++i) {
        if (isCancelled()) return;
        const std::string path = list.pathOf(i);
        countFile(list.files.size(), path);
        if (logAllFiles) {
            // The file's first line, forced to the device before its analysis begins.
            const std::string modDate = modificationDateOf(path).value_or("");
            if (!log_.writeToLog(&path, modDate, nullptr, true)) {
                logFailed_ = true;
                alertWriteFailure();
                return;
            }
        }
        AnalysedFile file;
        analyse(i, path, file);
        recall(i, path, file);
        if (file.interrupted) {  // cancelled part-way: its findings are not the file's
            --filesScanned_;
            return;
        }
        if (!logFile(path, file.modDate, &file.errors)) return;
        if (memory_) memory_->logged(i, path, file);
    }
}

namespace {

// A batch of the log's blocks goes out at about this size, or at this many files: the
// files a batch holds keep their findings meanwhile.
constexpr size_t kMostBatchedBytes = size_t(64) << 10;
constexpr size_t kMostBatchedFiles = 256;

}  // namespace

void workthread::analyseInParallel(const OrderedFiles& list, unsigned jobs) {
    const size_t count = list.files.size();
    // The log's bytes are made on the workers; the findings travel on only for a tally,
    // another format or the memory, so that the log's thread writes and frees little.
    const bool keepFindings = log_.needsFindings() || memory_;
    auto finish = [this, keepFindings](const std::string& path, AnalysedFile& file) {
        if (file.interrupted) return;
        file.block = log_.blockFor(&path, file.modDate, &file.errors, false);
        if (!keepFindings) file.errors = {};
    };
    const ScanWorkers::Analyse analyseHere = [this](size_t i, const std::string& path,
                                                    AnalysedFile& file) { analyse(i, path, file); };
    ScanWorkers workers(
        count, [&list](size_t i) { return list.pathOf(i); }, settings_, jobs, scanWindow(jobs),
        finish, ScanWorkers::kHeldBudget, analyseHere);
    // The files taken wait here and go to the log in one write, until the next file is
    // not ready (so the log is current whenever this thread waits) or the batch is full.
    struct Taken {
        AnalysedFile file;
        std::string path;
        size_t index;
    };
    std::vector<Taken> batch;
    std::vector<ScanLog::PendingBlock> pending;
    size_t batchBytes = 0;
    const size_t mostBatched = log_.isPlainText() ? kMostBatchedFiles : 1;
    // False when a block could not be written; the scan then ends as it would have
    // ended had each file been written on its own: at that file.
    auto flush = [&] {
        pending.clear();
        for (const Taken& t : batch)
            pending.push_back({&t.file.block, &t.path, &t.file.modDate, &t.file.errors});
        const size_t logged = log_.writeBlocks(pending);
        for (size_t k = 0; k < logged; ++k) {
            Taken& t = batch[k];
            log_.countVerdict(t.file.block, t.path, keepFindings ? &t.file.errors : nullptr);
            if (memory_) memory_->logged(t.index, t.path, t.file);
        }
        const bool ok = logged == batch.size();
        if (!ok) {
            filesScanned_ -= batch.size() - logged - 1;  // counted, but never reached
            logFailed_ = true;
            alertWriteFailure();
        }
        batch.clear();
        batchBytes = 0;
        return ok;
    };
    size_t end = count;
    for (size_t i = 0; i < end; ++i) {
        if (isCancelled()) {
            // The files already begun are finished and logged, as one worker would have
            // logged the file it was analysing, up to the first one the cancelling cut
            // short; nothing after them is begun.
            workers.stop();
            end = workers.begun();
            if (i >= end) break;
        }
        if (!batch.empty() && !workers.ready(i) && !flush()) return;
        std::string path =
            keepFindings || log_.needsVerdictPaths() ? list.pathOf(i) : std::string();
        countFile(count, path);
        AnalysedFile file = workers.take(i);
        if (memory_ && recall(i, path, file)) finish(path, file);
        if (file.interrupted) {
            --filesScanned_;
            break;
        }
        batchBytes += file.block.text.size();
        batch.push_back({std::move(file), std::move(path), i});
        if ((batch.size() >= mostBatched || batchBytes >= kMostBatchedBytes) && !flush()) return;
    }
    if (!batch.empty()) flush();
}

}  // namespace vellicor
