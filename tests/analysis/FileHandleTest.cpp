#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/ContentDigest.h"
#include "analysis/FileHandle.h"
#include "analysis/RegionReader.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

FileHandle openBytes(const TempDir& dir, const std::vector<uint8_t>& bytes) {
    auto h = FileHandle::openForReading(dir.write("f.bin", bytes), nullptr);
    EXPECT_TRUE(h);
    return std::move(*h);
}

TEST(FileHandle, ReadsExactRangesOrNothing) {
    TempDir dir;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    auto h = openBytes(dir, bytes);
    EXPECT_EQ(h.seekToEnd(), 100u);
    auto d = h.readDataAtOffset(96, 4);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)[0], 96);
    EXPECT_FALSE(h.readDataAtOffset(96, 10));  // short read is none, not 4 bytes
    EXPECT_FALSE(h.readDataAtOffset(200, 1));
    auto none = h.readDataAtOffset(200, 0);  // zero bytes are exactly delivered, even past the end
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(h.readDataAtOffset(1, UINT64_MAX));  // no allocation of a wild size
    ASSERT_TRUE(h.seekToOffset(10));
    auto r = h.readDataSize(2);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1], 11);
    EXPECT_EQ(h.position(), 12u);
}

TEST(FileHandle, ReadsFailOnceTheScanIsCancelled) {
    TempDir dir;
    auto h = openBytes(dir, std::vector<uint8_t>(100000, 7));
    std::atomic<bool> cancelled{false};
    h.stopReadingWhen(&cancelled);
    EXPECT_TRUE(h.readDataAtOffset(0, 4));
    cancelled = true;
    EXPECT_FALSE(h.readDataAtOffset(4, 4));  // inside the read-ahead window too
    // The record keeps the analysis' handle for the audio checks: moved, it still stops.
    FileHandle kept = std::move(h);
    EXPECT_FALSE(kept.readDataAtOffset(4, 4));
    h = std::move(kept);
    EXPECT_FALSE(h.readDataAtOffset(1000, 50000));
    const uint8_t marker[] = {7};
    EXPECT_EQ(h.spanForMarker(marker, 0, 100000), FileHandle::kNotFound);

    // Nor is the rest of the file read for a digest.
    auto tapped = openBytes(dir, std::vector<uint8_t>(3 << 20, 7));
    ContentDigest digest;
    tapped.tapDigest(&digest);
    tapped.stopReadingWhen(&cancelled);
    EXPECT_FALSE(tapped.finishDigest());
    EXPECT_EQ(digest.length(), 0u);
}

TEST(FileHandle, SeekToEndOfEmptyFileIsZero) {
    TempDir dir;
    auto h = openBytes(dir, {});
    EXPECT_EQ(h.seekToEnd(), 0u);
}

// The size and the modification time come from the status taken at the open: a file that
// changes afterwards does not change them.
TEST(FileHandle, SizeAndModificationTimeAreThoseAtTheOpen) {
    TempDir dir;
    const std::string path = dir.write("f.bin", std::vector<uint8_t>(1000));
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto h = FileHandle::openForReading(path, nullptr);
    ASSERT_TRUE(h);
    dir.write("f.bin", std::vector<uint8_t>(3000));
    EXPECT_EQ(h->seekToEnd(), 1000u);
    EXPECT_EQ(h->position(), 1000u);
    EXPECT_EQ(h->modifiedAtOpen(), std::time_t(1600000000));
    auto log = FileHandle::openForWriting(path);
    ASSERT_TRUE(log);
    EXPECT_FALSE(log->modifiedAtOpen());  // the write side takes no status
}

TEST(FileHandle, HoleEndSkipsOnlyHolesAndNotUnderADigest) {
    TempDir dir;
    // 4 KiB of data, a 16 MiB hole, 4 KiB of data, a 16 MiB hole to the end.
    constexpr uint64_t kHole = 16 << 20, kData = 4096;
    const std::string path = dir.write("sparse.bin", std::vector<uint8_t>(kData, 0x5A));
    ASSERT_EQ(truncate(path.c_str(), off_t(kData + kHole)), 0);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> more(kData, 0xA5);
        ASSERT_EQ(write(fd, more.data(), more.size()), ssize_t(more.size()));
        close(fd);
    }
    const uint64_t size = 2 * (kData + kHole);
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
    auto h = FileHandle::openForReading(path, nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->holeEnd(0), 0u);
    EXPECT_EQ(h->holeEnd(kData - 1), kData - 1);
    EXPECT_EQ(h->holeEnd(size), size);
    if (h->holeEnd(kData) == kData) GTEST_SKIP() << "the file system reports no holes";
    // Data may begin a block early, never late.
    const uint64_t second = h->holeEnd(kData + 1);
    EXPECT_GT(second, kData + 1);
    EXPECT_LE(second, kData + kHole);
    EXPECT_EQ(h->holeEnd(2 * kData + kHole), size);
    // Under a digest every byte is read, holes included.
    ContentDigest digest;
    h->tapDigest(&digest);
    EXPECT_EQ(h->holeEnd(kData + 1), kData + 1);
}

TEST(FileHandle, RefusesFoldersAndMissingFiles) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(FileHandle::openForReading(dir.path(), &error));
    EXPECT_FALSE(FileHandle::openForReading(dir.path() + "/missing", &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(FileHandle, SpanForMarkerTable) {
    TempDir dir;
    std::vector<uint8_t> bytes(30000, 0);
    const uint8_t marker[] = {'T', 'A', 'G'};
    auto put = [&](size_t at) { std::copy(marker, marker + 3, bytes.begin() + long(at)); };
    put(100);
    put(10239);  // straddles the first window's end
    put(29997);  // ends at the last byte of the file
    auto h = openBytes(dir, bytes);
    struct Case {
        uint64_t start, stop, expected;
    } cases[] = {
        {0, 30000, 100},
        {100, 30000, 100},                    // begins at start
        {101, 30000, 10239},                  // straddles a window boundary
        {101, 10242, 10239},                  // ends exactly at stop - 1
        {101, 10241, FileHandle::kNotFound},  // would end at stop
        {10240, 30000, 29997},
        {29998, 30000, FileHandle::kNotFound},
        {20000, 40000, FileHandle::kNotFound},  // window runs past the end of the file
        {50, 10, FileHandle::kNotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.spanForMarker(marker, c.start, c.stop), c.expected)
            << c.start << ".." << c.stop;
}

// The last record of 8 bytes beginning with the marker, wholly inside [start, stop).
TEST(FileHandle, SpanBackForMarkerTable) {
    TempDir dir;
    std::vector<uint8_t> bytes(200000, 'w');  // first bytes of the marker everywhere
    const uint8_t marker[] = {'w', 'v', 'p', 'k'};
    auto put = [&](size_t at) { std::copy(marker, marker + 4, bytes.begin() + long(at)); };
    put(100);
    put(10236);
    put(150000);  // far back from the end: found by a read of several windows
    put(199994);  // its record would reach past the end of the file
    auto h = openBytes(dir, bytes);
    struct Case {
        uint64_t start, stop, expected;
    } cases[] = {
        {0, 200000, 150000},
        {0, 150008, 150000},                     // the record ends at stop
        {0, 150007, 10236},                      // one byte short of it
        {10237, 150007, FileHandle::kNotFound},  // starts after the marker
        {10236, 20000, 10236},
        {0, 10243, 100},
        {101, 10243, FileHandle::kNotFound},
        {0, 7, FileHandle::kNotFound},
        {50, 10, FileHandle::kNotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.spanBackForMarker(marker, 8, c.start, c.stop), c.expected)
            << c.start << ".." << c.stop;

    // A read that fails ends the search at its window, named in readError.
    std::atomic<bool> cancelled{true};
    h.stopReadingWhen(&cancelled);
    uint64_t readError = FileHandle::kNotFound;
    EXPECT_EQ(h.spanBackForMarker(marker, 8, 0, 200000, &readError), FileHandle::kNotFound);
    EXPECT_EQ(readError, 200000 - FileHandle::kMarkerWindow);
}

// Reads in every pattern the analysers use (forward walks, backward footer reads, reads
// straddling a refill, large regions, ranges past the end) give the file's bytes exactly,
// whether the read-ahead buffer serves them or not.
TEST(FileHandle, ReadAheadGivesTheFilesBytes) {
    TempDir dir;
    std::vector<uint8_t> bytes(300000);
    uint32_t seed = 12345;
    for (auto& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    auto h = openBytes(dir, bytes);
    const uint64_t size = bytes.size();
    struct Case {
        uint64_t offset, length;
    } cases[] = {
        {0, 8},
        {8, 100},
        {16380, 12},
        {65530, 12},  // across refills
        {size - 128, 128},
        {size - 160, 32},
        {size - 10, 10},
        {size - 4, 10},
        {size, 1},
        {100, 4096},
        {100, 4097},
        {100, 16385},  // bypassing
        {0, size},
        {size - 70000, 40},
        {200000, 100000},
        {200000, 100001},
        {3, 1},
    };
    for (const auto& c : cases) {
        auto d = h.readDataAtOffset(c.offset, c.length);
        const bool inside = c.offset <= size && c.length <= size - c.offset;
        ASSERT_EQ(bool(d), inside) << c.offset << "+" << c.length;
        if (!inside) continue;
        EXPECT_TRUE(std::equal(d->begin(), d->end(), bytes.begin() + long(c.offset)))
            << c.offset << "+" << c.length;
        EXPECT_EQ(h.position(), c.offset + c.length);
    }
    for (int i = 0; i < 2000; ++i) {  // random small reads, in and out of the buffer
        seed = seed * 1103515245 + 12345;
        const uint64_t offset = (seed >> 8) % (size + 10), length = 1 + seed % 300;
        std::vector<uint8_t> out(length);
        const bool inside = offset <= size && length <= size - offset;
        ASSERT_EQ(h.readInto(offset, out), inside) << offset << "+" << length;
        if (inside) {
            ASSERT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + long(offset)));
        }
    }
}

// Small reads, large reads across the windows' edges, and walks whose structures straddle
// their windows, in any order, with the last window of each walk handed back to the file:
// every byte is the file's, and a digest tapped for in-order reads and then let fill its
// gaps is the whole file's.
TEST(FileHandle, WindowsAndWalksGiveTheFilesBytes) {
    TempDir dir;
    std::vector<uint8_t> bytes(700000);
    uint32_t seed = 99;
    auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (auto& b : bytes) b = uint8_t(next());
    const uint64_t size = bytes.size();
    auto h = openBytes(dir, bytes);
    ContentDigest digest;
    h.tapDigest(&digest, false);
    for (int round = 0; round < 300; ++round) {
        if (round == 150) h.fillDigestGaps();
        const uint64_t at = next() % size;
        if (round % 3 == 0) {
            // A walk over a stretch, with needs up to twice its window.
            const uint64_t length = std::min<uint64_t>(size - at, 1 + next() % 200000);
            const uint64_t window = 1 + next() % 70000;
            RegionReader region(h, at, length, window);
            for (uint64_t p = 0; p < length;) {
                const uint64_t need = std::min<uint64_t>(length - p, 1 + next() % (2 * window));
                const uint8_t* w = region.at(p, need);
                ASSERT_TRUE(w);
                ASSERT_TRUE(std::equal(w, w + need, bytes.begin() + long(at + p))) << at + p;
                p += 1 + next() % need;
            }
        } else {
            const uint64_t length =
                std::min<uint64_t>(size - at, round % 3 == 1 ? 1 + next() % 5000 : next() % 90000);
            std::vector<uint8_t> out(length);
            ASSERT_TRUE(h.readInto(at, out)) << at << "+" << length;
            ASSERT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + long(at)))
                << at << "+" << length;
        }
    }
    EXPECT_TRUE(h.finishDigest());
    EXPECT_EQ(digest.value(), *ContentDigest::ofFile(dir.path() + "/f.bin"));
}

}  // namespace
}  // namespace vellicor
