// What the stream-end check costs in reads: at most one more read call per file than
// the analysis alone, and no more bytes than its window, for every format's encoder
// output (the fuzz seeds) and for a stream far larger than the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "analysis/EndWindow.h"
#include "analysis/Tag.h"
#include "support/ReadCounter.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

struct Reads {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};

Reads readsOfAnalysis(const std::string& path, bool checkEnds) {
    Settings settings;
    settings.CheckAudioEnds = checkEnds;
    const uint64_t calls = readCallsSoFar(), bytes = bytesReadSoFar();
    { Tag record(path, settings); }
    // The counters' own reads of /proc/self/io are the same on both sides.
    return {readCallsSoFar() - calls, bytesReadSoFar() - bytes};
}

void expectOneReadMore(const std::string& path) {
    SCOPED_TRACE(path);
    const Reads without = readsOfAnalysis(path, false), with = readsOfAnalysis(path, true);
    EXPECT_LE(with.calls, without.calls + 1);
    // A few bytes more: the counters' text grows by a digit now and then.
    EXPECT_LE(with.bytes, without.bytes + EndWindow::kSize + 16);
}

TEST(StreamEndReads, AtMostOneReadCallMore) {
    if (readCallsSoFar() == 0) GTEST_SKIP() << "no /proc/self/io";
    int seeds = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS)) {
        if (!entry.is_regular_file() || !entry.path().has_extension()) continue;
        expectOneReadMore(entry.path().string());
        ++seeds;
    }
    EXPECT_GT(seeds, 10);
    // An MPEG stream of 4 MiB: the window is read, not the stream.
    TempDir dir;
    std::vector<uint8_t> frame(417, 0x11);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    std::vector<uint8_t> stream;
    while (stream.size() < (4u << 20)) stream.insert(stream.end(), frame.begin(), frame.end());
    expectOneReadMore(dir.write("long.mp3", stream));
}

}  // namespace
}  // namespace vellicor::test
