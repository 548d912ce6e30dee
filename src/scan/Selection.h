// The user's selection (dropped files and folders) and the admission of a drop.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vellicor {

using PathSet = std::unordered_set<std::string>;

struct Selection {
    std::optional<PathSet> files;    // audio files dropped directly
    std::optional<PathSet> folders;  // folders dropped

    size_t fileCount() const { return files ? files->size() : 0; }
    size_t folderCount() const { return folders ? folders->size() : 0; }
    bool empty() const { return fileCount() == 0 && folderCount() == 0; }
    // Adds a drop's lists; paths already held are not added twice.
    void add(const std::vector<std::string>& droppedFolders,
             const std::vector<std::string>& droppedFiles);
    void clear() { files.reset(), folders.reset(); }
    // Takes a folder or file out; false when it is not held.
    bool remove(const std::string& path);
};

// What a drop admits: existing, clean folders, and existing, clean audio files.
struct Admission {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    struct Refusal {
        std::string path;
        std::string reason;  // e.g. "a symbolic link", "not an audio file"
    };
    std::vector<Refusal> refused;      // items that exist but were not admitted
    std::vector<Refusal> unreadable;   // items that cannot be examined (the system's reason)
    std::vector<std::string> missing;  // items that do not exist (an empty path names none)
    bool empty() const { return folders.empty() && files.empty(); }
};
// With `followLinks`, a symbolic link among the paths is taken for what it points to, as
// a path named on a command line is; a drop refuses links. Links met inside folders are
// never followed into folders either way.
Admission admitDrop(const std::vector<std::string>& paths, bool followLinks = false);

// Why a log at `logPath` must not be written for this selection: it is one of its files
// or lies inside one of its folders (links resolved). Empty when it may be written.
std::string logPathClash(const std::string& logPath, const Admission& admitted);

// Absolute form of a path without "." and ".." components and without doubled or
// trailing separators, so that one folder written two ways is walked once. A relative
// path is taken relative to the working folder.
std::string normalisePath(const std::string& path);

// True when the item can be examined and is neither a symbolic link, nor hidden (a name
// beginning with "."), nor an application or code bundle of a Mac disk (.app, .bundle,
// .framework and the like).
bool isPathClean(const std::string& path);
// Why isPathClean refuses the item ("a symbolic link", "hidden", ...); empty when it does
// not. With `followLink`, a link is judged by what it points to.
std::string uncleanReason(const std::string& path, bool followLink = false);
// The same for an item whose status is already known.
std::string uncleanReason(const std::string& path, const struct stat& st);

}  // namespace vellicor
