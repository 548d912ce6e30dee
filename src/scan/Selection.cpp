/*
 * Sorts the paths a user names into what a scan takes and what it leaves out, and holds the
 * resulting sets. admitDrop normalises each path, asks the system for its status and files it as
 * folder, audio file, refused, unreadable or missing, with uncleanReason giving the grounds for
 * most refusals. logPathClash then checks a log's path against such an admission, this time with
 * links resolved, since normalisePath works on the text of a path alone.
 */
#include "scan/Selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "scan/FileTypes.h"

namespace vellicor {

namespace {

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Folders that a Mac presents as one item and that hold programs, never a collection.
bool isMacCodeBundleName(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kExtensions = {
        ".app",       ".bundle", ".framework", ".plugin", ".kext",
        ".component", ".vst",    ".vst3",      ".appex",  ".xpc"};
    for (auto ext : kExtensions)
        if (isFileWithExtension(name, ext)) return true;
    return false;
}

}  // namespace

void Selection::add(const std::vector<std::string>& droppedFolders,
                    const std::vector<std::string>& droppedFiles) {
    if (!droppedFolders.empty()) {
        // The number only sizes the hash table; the set starts empty and is filled by the insert.
        if (!folders) folders.emplace(droppedFolders.size());
        folders->insert(droppedFolders.begin(), droppedFolders.end());
    }
    if (!droppedFiles.empty()) {
        if (!files) files.emplace(droppedFiles.size());
        files->insert(droppedFiles.begin(), droppedFiles.end());
    }
}

bool Selection::remove(const std::string& path) {
    for (std::optional<PathSet>* set : {&files, &folders}) {
        if (*set && (*set)->erase(path) > 0) {
            // An emptied set is reset, so a set that is present holds at least one path, as after
            // add.
            if ((*set)->empty()) set->reset();
            return true;
        }
    }
    return false;
}

std::string normalisePath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    // "/music//rock/./" becomes "/music/rock/" and then loses its last separator; the size test
    // below keeps the root "/" whole. If the working folder cannot be found, a relative path stays
    // relative.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string uncleanReason(const std::string& path, bool followLink) {
    struct stat st {};
    // stat reports the link's target, so the symbolic link test in the other overload cannot
    // match; the name tests still see the name as given in path.
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return "cannot be examined";
    return uncleanReason(path, st);
}

std::string uncleanReason(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    std::string_view name = lastComponent(path);
    // The root "/" has an empty last component, and front() must not be called on that.
    if (!name.empty() && name.front() == '.') return "hidden (its name begins with \".\")";
    if (S_ISDIR(st.st_mode) && isMacCodeBundleName(name)) return "an application or code bundle";
    return {};
}

bool isPathClean(const std::string& path) {
    return uncleanReason(path).empty();
}

namespace {

// The path with every link of its existing part resolved.
std::string resolvedPath(const std::string& path) {
    // The weak form accepts a path whose last parts do not exist yet, as with a log still to be
    // created.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(normalisePath(path), ec);
    return ec ? normalisePath(path) : resolved.string();
}

}  // namespace

std::string logPathClash(const std::string& logPath, const Admission& admitted) {
    const std::string log = resolvedPath(logPath);
    for (const auto& file : admitted.files)
        if (resolvedPath(file) == log) return "it would overwrite a file of the scan";
    for (const auto& folder : admitted.folders) {
        std::string inside = resolvedPath(folder);
        // With the separator added, "/music/rock" does not match a log at "/music/rock2/log.txt";
        // the root already ends in one.
        if (inside.back() != '/') inside += '/';
        if (log.rfind(inside, 0) == 0) return "it would lie inside a directory of the scan";
    }
    return {};
}

Admission admitDrop(const std::vector<std::string>& paths, bool followLinks) {
    Admission result;
    for (const auto& raw : paths) {
        if (raw.empty()) {  // names nothing, and must not become the working folder
            result.missing.push_back(raw);
            continue;
        }
        const std::string path = normalisePath(raw);
        struct stat st {};
        // This follows links whatever followLinks says, so a link whose target is gone counts as
        // missing, not as refused.
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                result.missing.push_back(raw);
            else  // there, perhaps, but behind a folder it may not enter or too long a name
                result.unreadable.push_back({raw, std::strerror(errno)});
            continue;
        }
        if (std::string reason = uncleanReason(path, followLinks); !reason.empty()) {
            // Reports carry the path as the user gave it, while admitted items carry the
            // normalised one.
            result.refused.push_back({raw, reason});
        } else if (S_ISDIR(st.st_mode)) {
            result.folders.push_back(path);
        } else if (isAudioFile(path)) {
            result.files.push_back(path);
        } else {
            result.refused.push_back({raw, "not an audio file"});
        }
    }
    return result;
}

}  // namespace vellicor
