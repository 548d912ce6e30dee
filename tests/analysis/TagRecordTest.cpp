/*
 * Covers the lookup of file types by name and the record that analyses one file. Constructing a
 * Tag already does the analysis, so most tests write a small file, build a record from its path
 * and read the findings, format code and date it left. One test also calls setupFile directly to
 * reach the ways in which opening can fail. The last test scans bytes built in memory through
 * scanFindings and compares whole lines of its output.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "analysis/Tag.h"
#include "scan/Dispatch.h"
#include "scan/FileTypes.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

// Whether the name selects the dispatch row of that key.
bool selectedBy(std::string_view key, std::string_view name) {
    // A key without a row selects nothing, so a misspelt key fails the positive checks and no null
    // row is used.
    const DispatchRow* row = dispatchRowNamed(key);
    return row && row->selects(name);
}
bool isMP3File(std::string_view name) {
    return selectedBy("mp3", name);
}
bool isAiffFile(std::string_view name) {
    return selectedBy("aiff", name);
}
bool isOGG(std::string_view name) {
    return selectedBy("ogg", name);
}

TEST(FileTypes, ExtensionsAreSuffixesComparedWithoutCase) {
    EXPECT_TRUE(isMP3File("a.MP3"));
    EXPECT_TRUE(isMP3File("a.Mp2"));
    EXPECT_TRUE(isAiffFile("a.AIF"));
    EXPECT_TRUE(isAiffFile("x/a.aifc"));
    // The dot belongs to the suffix, so a bare "mp3" does not match, and only the end of a name
    // counts.
    EXPECT_FALSE(isMP3File("mp3"));
    EXPECT_FALSE(isMP3File("song.mp3.bak"));
    EXPECT_TRUE(isOGG("a.opus"));
    EXPECT_TRUE(isAudioFile("/M/b.WV"));
    EXPECT_FALSE(isAudioFile("/M/b.wma"));
}

TEST(Tag, AllocIDStringTable) {
    // Bytes from 0xA0 up are taken as Latin-1 and written as UTF-8, so 0xA9 becomes C2 A9, while
    // the control bytes 0x00, 0x01, 0x7F and 0x9F come out in braces. The literal before "B" is
    // split because B is a hex digit and would join the escape.
    struct Case {
        uint64_t code;
        const char* text;
    } cases[] = {
        {0x41424344, "ABCD"},
        {1, "{0x00}{0x00}{0x00}{0x01}"},
        {0xA96E616D, "\xC2\xA9nam"},
        {0x7F414243, "{0x7f}ABC"},
        {0x9F41A042,
         "{0x9f}A\xC2\xA0"
         "B"},
        {0x1234541424344ull, "ABCD"},  // only the low four bytes count
    };
    for (const auto& c : cases) EXPECT_EQ(Tag::allocIDString(c.code), c.text);
}

TEST(Tag, UnknownExtensionGivesOneFindingAndNoDate) {
    test::TempDir dir;
    Settings settings;
    // The name ends in .txt, so the .mp4 inside it selects nothing.
    Tag record(dir.write("a.mp4.txt", "x"), settings);
    ASSERT_EQ(record.errorCount(), 1u);
    const auto& e = record.errors()->front();
    EXPECT_EQ(e.logtype, kContainer);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.reason, unknownExtensionText());
    EXPECT_FALSE(record.modDate());
    EXPECT_EQ(record.tagType(), 0);
}

TEST(Tag, DispatchSetsFormatCodes) {
    test::TempDir dir;
    Settings settings;
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"a.MP3", 1}, {"a.m4b", 2}, {"a.flac", 4},  {"a.wav", 1},   {"a.dsf", 1},
                 {"a.dff", 1}, {"a.aif", 1}, {"a.oga", 128}, {"a.ape", 256}, {"a.wv", 512}};
    // The files are empty, so the code has to come from the extension alone.
    for (const auto& c : cases) {
        Tag record(dir.write(c.name, ""), settings);
        EXPECT_EQ(record.tagType(), c.code) << c.name;
        EXPECT_TRUE(record.modDate()) << c.name;
    }
}

TEST(Tag, MissingFileCannotBeQueried) {
    test::TempDir dir;
    Settings settings;
    Tag record(dir.path() + "/gone.dsf", settings);
    ASSERT_GE(record.errorCount(), 1u);
    EXPECT_EQ(record.errors()->back().reason, "Cannot query file info");
    EXPECT_FALSE(record.modDate());
}

TEST(Tag, SetupFileReportsSystemErrorAndSize) {
    test::TempDir dir;
    Settings settings;
    // The .txt name already leaves a finding during construction, so the checks below look at the
    // last finding, not at the count.
    Tag record(dir.write("x.txt", "abc"), settings);
    uint64_t size = 0;
    EXPECT_TRUE(record.setupFile(dir.path() + "/x.txt", size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(record.fileSize(), 3u);
    EXPECT_FALSE(record.setupFile(dir.path() + "/none", size));
    EXPECT_EQ(record.errors()->back().reason, "No such file or directory");
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe.mp3").c_str(), 0600), 0);
    EXPECT_FALSE(record.setupFile(dir.path() + "/pipe.mp3", size));  // never blocks
    EXPECT_EQ(record.errors()->back().reason, "The item is not a regular file");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.path() + "/socket.mp3";  // open() refuses sockets
    // The path must be strictly shorter than the array, so that the zeroed struct still ends it
    // with a NUL.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(record.setupFile(socketPath, size));
    EXPECT_EQ(record.errors()->back().reason, "The item is not a regular file");
    ::close(sock);
    EXPECT_FALSE(record.setupFile("", size));
    EXPECT_EQ(record.errors()->back().reason, "Cannot create URL to file");
}

}  // namespace
}  // namespace vellicor

#include "formats/id3/ID3Builders.h"

namespace vellicor {
namespace {

TEST(Tag, PrivacyFindingsComeLastAndOnlyWithLogPriv) {
    using namespace test;
    // TOWN is the ID3v2 frame for the file's owner; 20 more bytes follow it in the tag, then three
    // MPEG frames.
    const ByteVec file =
        tag({.version = 3, .body = textFrame(3, "TOWN", "Jo Doe") + ByteVec(20)}) + mpegFrames(3);
    Settings on;
    on.LogPriv = true;
    const auto withPriv = scanFindings(file, on);
    ASSERT_FALSE(withPriv.empty());
    EXPECT_EQ(withPriv.back(), "Privacy@0: Owner information is embedded");
    const auto without = scanFindings(file);
    // The option adds exactly one finding.
    EXPECT_EQ(without.size() + 1, withPriv.size());
    for (const auto& f : without) EXPECT_EQ(f.rfind("Privacy", 0), std::string::npos) << f;
}

}  // namespace
}  // namespace vellicor
