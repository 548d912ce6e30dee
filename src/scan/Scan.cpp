#include "scan/Scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "scan/DateFormat.h"
#include "scan/FileTypes.h"
#include "scan/Tag.h"
#include "scan/Utf8.h"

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
                       ScanObserver& observer, const std::atomic<bool>& cancelled)
    : selection_(selection),
      settings_(settings),
      log_(log),
      observer_(observer),
      cancelled_(cancelled) {}

void workthread::main() {
    folderStorage.reserve(50);
    spanFolders();
    if (!isCancelled()) spanFiles();
    if (!isCancelled()) go();
    folderStorage.clear();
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
    observer_.setStatus("Examining folder " + folder, true);
    if (isCancelled()) return;

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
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
            if (::stat(path.c_str(), &st) != 0) continue;  // vanished or dangling link
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir) {
            if (isPathClean(path)) subfolders.push_back(std::move(path));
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

void workthread::spanFiles() {
    if (!selection_.files) return;
    for (const auto& file : *selection_.files) {
        auto slash = file.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
        if (folder.empty() && slash == 0) folder = "/";
        folderStorage[folder].insert(file.substr(slash == std::string::npos ? 0 : slash + 1));
    }
}

void workthread::go() {
    std::vector<const std::string*> folders;
    folders.reserve(folderStorage.size());
    uint64_t total = 0;
    for (const auto& [folder, names] : folderStorage) {
        if (isCancelled()) return;
        folders.push_back(&folder);
        total += names.size();
    }
    std::sort(folders.begin(), folders.end(), [](const std::string* a, const std::string* b) {
        return lessCaseInsensitive(*a, *b);
    });
    const bool logAllFiles = settings_.LogAllFiles;
    // The shard's positions in the ordered list of all files.
    const uint64_t first = shard_.first(total), last = shard_.last(total);
    uint64_t position = 0;
    const std::string totalText = " of " + std::to_string(last - first);

    for (const std::string* folder : folders) {
        if (isCancelled()) return;
        const auto& set = folderStorage[*folder];
        if (position >= last) return;
        if (position + set.size() <= first) {
            position += set.size();
            continue;
        }
        std::vector<std::string> names(set.begin(), set.end());
        std::sort(names.begin(), names.end(), lessCaseInsensitive);
        const std::string prefix = *folder == "/" ? *folder : *folder + "/";
        for (const auto& name : names) {
            if (isCancelled()) return;
            if (position++ < first) continue;
            if (position > last) return;
            ++filesScanned_;
            observer_.setStatus("Analyzing file " + std::to_string(filesScanned_) + totalText,
                                false);
            const std::string path = prefix + name;
            if (logAllFiles) {
                const std::string modDate = modificationDateOf(path).value_or("");
                if (!log_.writeToLog(&path, modDate, nullptr, true)) {
                    observer_.threadedAlert(kLogWriteAlert.title, kLogWriteAlert.text);
                    return;
                }
            }
            bool written;
            {
                Tag record(path, settings_);
                written =
                    log_.writeToLog(logAllFiles ? nullptr : &path, record.modDate().value_or(""),
                                    record.errors(), logAllFiles);
            }
            if (!written) {
                observer_.threadedAlert(kLogWriteAlert.title, kLogWriteAlert.text);
                return;
            }
        }
    }
}

}  // namespace vellicor
