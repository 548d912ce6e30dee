#include "scan/Scan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "analysis/DateFormat.h"
#include "analysis/Tag.h"
#include "base/Utf8.h"
#include "scan/FolderWalk.h"
#include "scan/ScanWorkers.h"

namespace vellicor {

namespace {

// More threads than this read folders no faster: the file system is the limit.
constexpr unsigned kMostWalkThreads = 16;

bool lessCaseInsensitive(const std::string& a, const std::string& b) {
    int c = compareCaseInsensitive(a, b);
    return c != 0 ? c < 0 : a < b;  // names equal but for case: byte order, for a stable log
}

// Sorts a folder's names and drops a name held twice (a file both dropped and found).
void inLogOrder(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), lessCaseInsensitive);
    names.erase(std::unique(names.begin(), names.end()), names.end());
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
    ordered_ = OrderedFiles();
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
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    {
        // The readers only look the folders of earlier walks up; what this walk finds is
        // kept aside until they are done.
        FolderWalk walk(
            folder, [this](const std::string& path) { return folderStorage.count(path) != 0; },
            std::min(jobs_, kMostWalkThreads), cancelled_);
        // The folders as one thread walks them: each one, then each of its subfolders in
        // turn, to any depth; so the texts and warnings come in that order.
        std::vector<std::vector<size_t>> pending;  // per level, the subfolders left to visit
        auto visit = [&](size_t index) {
            observer_.setStatus("Examining folder " + escapeName(walk.pathOf(index)), true);
            FolderRead read;
            if (isCancelled() || !walk.take(index, read)) return false;
            for (const FolderRead::Problem& p : read.problems)
                warnCannotRead(p.what, p.path, p.error);
            if (!read.names.empty())
                found.emplace_back(std::move(read.path), std::move(read.names));
            std::reverse(read.subfolders.begin(), read.subfolders.end());  // the next one last
            pending.push_back(std::move(read.subfolders));
            return true;
        };
        bool going = visit(0);
        while (going && !pending.empty()) {
            if (pending.back().empty()) {
                pending.pop_back();
                continue;
            }
            const size_t next = pending.back().back();
            pending.back().pop_back();
            going = !isCancelled() && visit(next);
        }
    }
    for (auto& [path, names] : found) folderStorage.emplace(std::move(path), std::move(names));
}

void workthread::warnCannotRead(const char* what, const std::string& path, int error) {
    ++itemsUnreadable_;
    observer_.warning(what + escapeName(path) + ": " + std::strerror(error));
}

void workthread::alertWriteFailure() {
    // Uses the error the log saved when its write failed, so errno may have changed since.
    const LogAlert alert = log_.writeAlert();
    observer_.threadedAlert(alert.title, alertMessage(alert));
}

void workthread::logCancelled() {
    if (!log_.isOpen() || !log_.isPlainText()) return;
    uint64_t total = 0;
    if (filesTotal_) {
        total = *filesTotal_;
    } else {  // cancelled before the files were ordered: those found so far
        for (auto& [folder, names] : folderStorage) {
            inLogOrder(names);
            total += names.size();
        }
    }
    if (!log_.append("\n" + cancelledLine(filesScanned_, total) + "\n")) alertWriteFailure();
}

void workthread::spanFiles() {
    if (!selection_.files) return;
    for (const auto& file : *selection_.files) {
        auto slash = file.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
        if (folder.empty() && slash == 0) folder = "/";
        // A file of a walked folder is held twice until the files are ordered.
        folderStorage[folder].push_back(file.substr(slash == std::string::npos ? 0 : slash + 1));
    }
}

OrderedFiles workthread::orderedFiles() {
    OrderedFiles list;
    std::vector<std::string> folders;
    folders.reserve(folderStorage.size());
    size_t held = 0;
    for (const auto& [folder, names] : folderStorage) {
        if (isCancelled()) return {};
        folders.push_back(folder);
        held += names.size();
    }
    std::sort(folders.begin(), folders.end(), lessCaseInsensitive);
    list.folders.reserve(folders.size());
    list.files.reserve(held);
    for (auto& folder : folders) {
        std::vector<std::string> names = std::move(folderStorage.extract(folder).mapped());
        inLogOrder(names);
        const size_t index = list.folders.size();
        list.folders.push_back(folder == "/" ? folder : folder + "/");
        for (auto& name : names) list.files.push_back({index, std::move(name)});
    }
    filesTotal_ = list.files.size();  // a shard narrows it once the files are ordered
    return list;
}

void workthread::go() {
    ordered_ = orderedFiles();
    OrderedFiles& list = ordered_;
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
