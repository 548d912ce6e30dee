#include "FuzzFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "analysis/Tag.h"
#include "scan/ScanLog.h"

namespace vellicor::fuzz {

namespace {

// One in-memory file per extension, reached through a link named with that extension in a
// private folder, since the analyser is chosen by the name.
struct InputFile {
    int fd = -1;
    std::string path;
};

// Never freed: the exit handler that removes the folder runs after static destructors.
const std::string& linkFolder() {
    static const std::string* folder = [] {
        auto* pattern =
            new std::string(std::filesystem::temp_directory_path() / "vellicor-fuzz-XXXXXX");
        if (!::mkdtemp(pattern->data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(linkFolder()); });
        return pattern;
    }();
    return *folder;
}

InputFile& inputFor(std::string_view extension) {
    static std::map<std::string, InputFile, std::less<>> files;
    auto it = files.find(extension);
    if (it != files.end()) return it->second;
    const std::string name = "input." + std::string(extension);
    InputFile file;
    file.fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (file.fd < 0) std::abort();
    file.path = linkFolder() + "/" + name;
    const std::string target = "/proc/self/fd/" + std::to_string(file.fd);
    if (::symlink(target.c_str(), file.path.c_str()) != 0) std::abort();
    return files.emplace(std::string(extension), file).first->second;
}

}  // namespace

Settings fuzzSettings() {
    Settings settings;
    settings.LogID3v1 = true;
    settings.LogPriv = true;
    settings.LogDups = true;
    settings.CheckAudio = true;  // the audio stream walks read every byte too
    return settings;
}

std::string inputFile(const uint8_t* data, size_t size, std::string_view extension) {
    InputFile& file = inputFor(extension);
    if (::ftruncate(file.fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(file.fd, data + done, size - done, off_t(done));
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    return file.path;
}

void analyseAsFile(const uint8_t* data, size_t size, std::string_view extension) {
    static const Settings settings = fuzzSettings();
    Tag tag(inputFile(data, size, extension), settings);
    // Every finding is formatted as the log would (some point at an offset the file only
    // declares, past its end, as the formats' rules say).
    if (const auto* errors = tag.errors()) {
        std::string block;
        for (const LogError& finding : *errors) block += findingLine(finding);
    }
}

}  // namespace vellicor::fuzz
