// One read pass per file: with the stream-end check or the deep check, the scanner opens
// every file once and reads no byte of it twice, beyond a small allowance (a window
// refilled where a structure straddles its edge). Measured on the system calls themselves,
// from an strace of the scanner over every fuzz seed and over encoders' files with large
// metadata (a comment packet over many Ogg pages, FLAC blocks beyond the first window).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli/CliRun.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

struct Cost {
    int opens = 0;
    uint64_t bytes = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [from, to) of each read

    uint64_t readAgain() {
        std::sort(ranges.begin(), ranges.end());
        uint64_t distinct = 0, end = 0;
        for (const auto& [from, to] : ranges)
            if (to > end) {
                distinct += to - std::max(from, end);
                end = to;
            }
        return bytes - distinct;
    }
};

// What a one-worker scan of `files` with `options` opened and read of each.
std::map<std::string, Cost> costOfScan(const TempDir& dir, const std::vector<std::string>& files,
                                       const std::string& options) {
    const std::string trace = dir.path() + "/.trace";
    std::string args =
        "scan --no-db -qq --jobs 1 " + options + " --log " + shellQuote(dir.path() + "/.log");
    for (const std::string& f : files) args += " " + shellQuote(f);
    runCli(dir, args, "/dev/null",
           "strace -f -y -qq -s0 -e trace=openat,pread64,read -o " + shellQuote(trace));
    std::map<std::string, Cost> costs;
    for (const std::string& f : files) costs[f];
    static const std::regex open(R"re(openat\([^,]*, "([^"]*)", [^)]*\) = \d+)re");
    static const std::regex read(R"re(read64\(\d+<([^>]*)>, [^,]*, \d+, (\d+)\) = (\d+))re");
    std::ifstream in(trace);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, open) && costs.count(m[1])) {
            ++costs[m[1]].opens;
        } else if (std::regex_search(line, m, read) && costs.count(m[1])) {
            Cost& c = costs[m[1]];
            const uint64_t at = std::stoull(m[2]), got = std::stoull(m[3]);
            c.bytes += got;
            c.ranges.emplace_back(at, at + got);
        }
    }
    return costs;
}

// Encoders' files, where the tools are installed.
void makeEncodedFiles(const TempDir& dir, std::vector<std::string>& files) {
    const std::string wav = dir.path() + "/noise.wav";
    if (!haveTool("sox") ||
        !runQuietly("sox -R -n -r 44100 -c 2 -b 16 " + shellQuote(wav) + " synth 3 pinknoise"))
        return;
    const std::string in = shellQuote(wav);
    const std::string comment = "COMMENT=" + std::string(90000, 'c');
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -i " + in + " ";
    const std::pair<std::string, std::string> encoders[] = {
        {"mp3", "lame --quiet -V 4 --tt Title " + in},
        {"mp2", ffmpeg + "-c:a mp2"},
        {"m4a", ffmpeg + "-c:a aac"},
        {"flac", "flac -s -T " + shellQuote(comment) + " --padding=70000 " + in + " -o"},
        {"ogg", "oggenc -Q -c " + shellQuote(comment) + " " + in + " -o"},
        {"opus", "opusenc --quiet --comment " + shellQuote(comment) + " " + in},
        {"wv", "wavpack -q -y -w Title=x " + in + " -o"},
        {"aiff", "sox " + in},
    };
    for (const auto& [ext, command] : encoders) {
        const std::string path = dir.path() + "/made." + ext;
        const std::string tool = command.substr(0, command.find(' '));
        if (haveTool(tool) && runQuietly(command + " " + shellQuote(path))) files.push_back(path);
    }
}

TEST(OneReadPass, EveryFileIsOpenedOnceAndNoByteReadTwice) {
    if (!haveTool("strace") || !runQuietly("strace -o /dev/null true"))
        GTEST_SKIP() << "strace is missing or cannot trace here";
    TempDir dir;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS)) {
        if (!entry.is_regular_file() || !entry.path().has_extension()) continue;
        const std::string name =
            entry.path().parent_path().filename().string() + "-" + entry.path().filename().string();
        fs::copy_file(entry.path(), dir.path() + "/" + name);
        files.push_back(dir.path() + "/" + name);
    }
    makeEncodedFiles(dir, files);
    ASSERT_GT(files.size(), 20u);
    for (const char* options : {"", "--check-audio"}) {
        auto costs = costOfScan(dir, files, options);
        for (auto& [path, cost] : costs) {
            SCOPED_TRACE(std::string(options) + " " + path);
            EXPECT_EQ(cost.opens, 1);
            EXPECT_GT(cost.bytes, 0u);
            EXPECT_LE(cost.readAgain(), 4096u);
        }
    }
}

}  // namespace
}  // namespace vellicor::test
