// What a scan meets besides regular files, and what it leaves behind: a device or a link
// loop named like an audio file is refused at once, and analysing a file never changes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "analysis/Tag.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

TEST(SpecialFiles, DevicesAndLinkLoopsAreRefusedWithoutReading) {
    TempDir dir;
    const std::string device = dir.path() + "/zero.mp3";  // endless zeros if it were read
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    const std::string a = dir.path() + "/a.mp3", b = dir.path() + "/b.m4a";
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{device, "The item is not a regular file"},
                          Case{a, "Too many levels of symbolic links"},
                          Case{b, "Too many levels of symbolic links"}}) {
        Tag record(c.path, Settings{});
        ASSERT_NE(record.errors(), nullptr) << c.path;
        EXPECT_EQ(record.errors()->front().reason, c.reason) << c.path;
    }
}

TEST(SpecialFiles, AnalysisLeavesEveryFormatsFilesUntouched) {
    TempDir dir;
    Settings settings;
    settings.LogID3v1 = settings.LogPriv = settings.LogDups = true;
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS)) {
        if (!entry.is_regular_file() || !entry.path().has_extension()) continue;
        const std::string copy = dir.path() + "/" + entry.path().filename().string();
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        const std::string before = readFile(copy);
        struct stat st0 {
        }, st1{};
        ASSERT_EQ(::stat(copy.c_str(), &st0), 0);
        Tag record(copy, settings);
        ASSERT_EQ(::stat(copy.c_str(), &st1), 0);
        EXPECT_EQ(readFile(copy), before) << copy;
        // Any write, truncation or change of attributes would move the change time.
        EXPECT_EQ(st1.st_ctim.tv_sec, st0.st_ctim.tv_sec) << copy;
        EXPECT_EQ(st1.st_ctim.tv_nsec, st0.st_ctim.tv_nsec) << copy;
        EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec) << copy;
        ++checked;
    }
    EXPECT_GE(checked, 12);
}

}  // namespace
}  // namespace vellicor::test
