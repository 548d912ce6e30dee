// The scan over crafted trees: walk order, duplicates, hidden names, LogAllFiles, the log.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/DateFormat.h"
#include "fields/ImageFixtures.h"
#include "formats/flac_ogg/FlacOggBuilders.h"
#include "scan/Dispatch.h"
#include "scan/Scan.h"
#include "support/CleanAudio.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

struct RecordingObserver : ScanObserver {
    void setStatus(const std::string& text, bool wait) override {
        statuses.push_back(text);
        waits.push_back(wait);
        events.push_back(text);
        if (cancelAfter && statuses.size() >= cancelAfter) cancel->store(true);
    }
    void threadedAlert(const std::string& title, const std::string& text) override {
        alerts.push_back(title + "|" + text);
    }
    void warning(const std::string& text) override { events.push_back(text); }
    void done(bool c) override {
        ++doneCount;
        cancelled = c;
    }
    std::vector<std::string> statuses;
    std::vector<bool> waits;
    std::vector<std::string> alerts;
    std::vector<std::string> events;  // statuses and warnings, in the order they came
    int doneCount = 0;
    bool cancelled = false;
    size_t cancelAfter = 0;
    std::atomic<bool>* cancel = nullptr;
};

struct ScanRun {
    std::string body;  // the log without its header line
    RecordingObserver observer;
    uint64_t files = 0;
    uint64_t errors = 0;
    uint64_t unreadable = 0;
};

ScanRun runScan(const TempDir& dir, const std::vector<std::string>& folders,
                const std::vector<std::string>& files, Settings settings = {},
                size_t cancelAfter = 0, unsigned jobs = 0) {
    ScanRun run;
    Selection selection;
    selection.add(folders, files);
    ScanLog log;
    const std::string logPath = dir.path() + "/log.txt";
    EXPECT_FALSE(log.prepare(logPath, "HEADER\n"));
    std::atomic<bool> cancelled{false};
    run.observer.cancelAfter = cancelAfter;
    run.observer.cancel = &cancelled;
    workthread scan(selection, settings, log, run.observer, cancelled, jobs);
    scan.main();
    log.close();
    run.unreadable = scan.itemsUnreadable();
    run.files = scan.filesScanned();
    run.errors = log.errorsLogged;
    std::string text = test::readFile(logPath);
    EXPECT_EQ(text.rfind("HEADER\n", 0), 0u);
    run.body = text.substr(7);
    return run;
}

// Every scanned file's path, in log order, with LogAllFiles on.
std::vector<std::string> loggedPaths(const std::string& body) {
    std::vector<std::string> paths;
    size_t pos = 0;
    // Each line feed found is taken as the start of the next line. For "\nT  /M/a.mp3\n    0…" the
    // first one leads to the path line, and its end then leads to the finding's line, which is
    // skipped for its leading space.
    while ((pos = body.find("\n", pos)) != std::string::npos) {
        size_t start = pos + 1, end = body.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = body.substr(start, end - start);
        auto sep = line.find("  ");
        // The first double space separates date and path, so later ones stay part of the path. A
        // path line with an empty date also begins with a space and is not returned.
        if (!line.empty() && line[0] != ' ' && sep != std::string::npos)
            paths.push_back(line.substr(sep + 2));
        pos = end;
    }
    return paths;
}

// The texts a walk on one thread shows for `folder`: the folder's, then whether it could
// not be read, then each subfolder's in the order the directory lists them.
void walkInTurn(const std::string& folder, std::vector<std::string>& events) {
    events.push_back("Examining folder " + folder);
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        events.push_back("cannot read directory " + folder + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' && e->d_type == DT_DIR)
            subfolders.push_back(folder + "/" + e->d_name);
    ::closedir(d);
    for (const auto& sub : subfolders) walkInTurn(sub, events);
}

// Without LogAllFiles a file without findings leaves no trace in the log, so order and skipping
// could not be read from it.
Settings allFiles() {
    Settings s;
    s.LogAllFiles = true;
    return s;
}

TEST(Scan, FoldersThenNamesInCaseInsensitiveOrder) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    // The creation order differs from the expected order, and mixed case stands in folders, names
    // and extensions, so neither disk order nor a plain byte comparison would pass.
    for (auto f : {"b/2.mp3", "b/1.MP3", "A/z.flac", "A/Y.wav", "a c/x.ogg", "A/sub/q.m4a"})
        dir.write(std::string("M/") + f, "");
    auto run = runScan(dir, {m}, {}, allFiles());
    // Whole paths are compared: the space of "a c" sorts before the "/" of "A/sub".
    std::vector<std::string> expected = {m + "/A/Y.wav",     m + "/A/z.flac", m + "/a c/x.ogg",
                                         m + "/A/sub/q.m4a", m + "/b/1.MP3",  m + "/b/2.mp3"};
    EXPECT_EQ(loggedPaths(run.body), expected);
    EXPECT_EQ(run.files, 6u);
    // The files are empty, so analysers that are live report them; only the order counts.
    EXPECT_EQ(run.observer.doneCount, 1);
    EXPECT_FALSE(run.observer.cancelled);
}

// A deep chain and a wide fan of folders, read on several threads: the folders' texts come
// in the order a walk on one thread meets them, and the log in the sorted order.
TEST(Scan, DeepAndWideTreesWalkedInOrderForAnyJobs) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    std::vector<std::string> expected;
    std::string deep = m + "/deep";
    for (int level = 0; level < 40; ++level, deep += "/d")
        expected.push_back(dir.write(deep.substr(dir.path().size() + 1) + "/x.mp3", ""));
    for (int i = 0; i < 150; ++i) {
        const std::string fan = "M/wide/f" +
                                std::string(i < 10    ? "00"
                                            : i < 100 ? "0"
                                                      : "") +
                                std::to_string(i);
        expected.push_back(dir.write(fan + "/t.mp3", ""));
        if (i % 7 == 0) expected.push_back(dir.write(fan + "/sub/u.mp3", ""));
    }
    ASSERT_EQ(::symlink((m + "/deep").c_str(), (m + "/wide/link").c_str()), 0);
    std::vector<std::string> inTurn;
    walkInTurn(m, inTurn);
    for (unsigned jobs : {1u, 3u, 16u}) {
        auto run = runScan(dir, {m}, {}, {}, 0, jobs);
        EXPECT_EQ(loggedPaths(run.body), expected) << jobs << " jobs";
        std::vector<std::string> walkTexts;
        for (const auto& e : run.observer.events)
            if (!e.starts_with("Analyzing file ")) walkTexts.push_back(e);
        EXPECT_EQ(walkTexts, inTurn) << jobs << " jobs";
        EXPECT_EQ(run.files, expected.size());
    }
}

// Folders that cannot be read are warned about where a walk on one thread meets them, and
// the rest is scanned.
TEST(Scan, UnreadableFoldersWarnedInWalkOrder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir dir;
    const std::string m = dir.mkdir("M");
    std::vector<std::string> locked;
    for (int i = 0; i < 30; ++i) {
        const std::string f = "M/f" + std::to_string(i);
        dir.write(f + "/a.mp3", "");
        if (i % 4 == 0) locked.push_back(dir.write(f + "/locked/b.mp3", ""));
    }
    for (auto& file : locked) {
        file.resize(file.rfind('/'));
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    }
    std::vector<std::string> inTurn;
    walkInTurn(m, inTurn);
    auto run = runScan(dir, {m}, {}, {}, 0, 8);
    for (const auto& folder : locked) ::chmod(folder.c_str(), 0755);
    std::vector<std::string> walkTexts;
    for (const auto& e : run.observer.events)
        if (!e.starts_with("Analyzing file ")) walkTexts.push_back(e);
    EXPECT_EQ(walkTexts, inTurn);
    EXPECT_EQ(run.unreadable, locked.size());
    EXPECT_EQ(run.files, 30u);
}

// Cancelled at the fifth folder's text: the four folders before it have been read, as on
// one thread, whatever the other threads read meanwhile.
TEST(Scan, CancelDuringParallelWalkCountsTheFoldersMetBefore) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    for (int i = 0; i < 200; ++i) dir.write("M/f" + std::to_string(i) + "/a.mp3", "");
    auto run = runScan(dir, {m}, {}, {}, /*cancelAfter=*/5, 16);
    EXPECT_EQ(run.body, "\nCancelled after 0 of 3 files.\n");
    EXPECT_EQ(run.observer.statuses.size(), 5u);
    EXPECT_TRUE(run.observer.cancelled);
}

TEST(Scan, EachFileOnceWhateverTheSelectionRepeats) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    const std::string song = dir.write("M/sub/song.mp3", "");
    dir.write("M/top.flac", "");
    // A folder, its subfolder, and a file inside both.
    auto run = runScan(dir, {m, m + "/sub"}, {song}, allFiles());
    // song.mp3 can be reached in three ways but is logged once. top.flac precedes it because the
    // folder M sorts before M/sub, whatever the file names are.
    EXPECT_EQ(loggedPaths(run.body), (std::vector<std::string>{m + "/top.flac", song}));
    EXPECT_EQ(run.files, 2u);
}

TEST(Scan, SkipsHiddenNamesLinksAndForeignFiles) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    dir.write("M/.hidden.mp3", "");
    dir.write("M/._song.mp3", "");
    dir.write("M/.cache/in.mp3", "");
    // The extension alone would admit this file; it is left out because the walk does not enter
    // the .app bundle.
    dir.write("M/Player.app/Contents/sound.aif", "");
    dir.write("M/notes.txt", "");
    dir.write("M/real.mp3", "");
    const std::string other = dir.write("other/linked.mp3", "");
    ASSERT_EQ(::symlink((dir.path() + "/other").c_str(), (m + "/linkdir").c_str()), 0);
    // During a walk a link to a file is followed and logged under the link's own path. This
    // differs from admitDrop, which refuses a link given directly.
    ASSERT_EQ(::symlink(other.c_str(), (m + "/link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (m + "/dangling.mp3").c_str()), 0);
    auto run = runScan(dir, {m}, {}, allFiles());
    // A link to an audio file is analysed; a link to a folder is not entered.
    EXPECT_EQ(loggedPaths(run.body), (std::vector<std::string>{m + "/link.mp3", m + "/real.mp3"}));
}

TEST(Scan, FolderWithoutAudioGivesEmptyLogAndStatuses) {
    TempDir dir;
    const std::string m = dir.mkdir("M/empty");
    auto run = runScan(dir, {dir.path() + "/M"}, {});
    EXPECT_EQ(run.body, "");
    EXPECT_EQ(run.files, 0u);
    // This must be an ASSERT, since the lines below index the vector. The status of the folder
    // walk has its wait flag set, while "Analyzing file" statuses have it clear.
    ASSERT_EQ(run.observer.statuses.size(), 2u);
    EXPECT_EQ(run.observer.statuses[0], "Examining folder " + dir.path() + "/M");
    EXPECT_TRUE(run.observer.waits[0]);
}

TEST(Scan, LogsOnlyFilesWithFindingsUnlessLogAllFiles) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    dir.write("M/a.mp3", test::cleanMP3());
    auto quiet = runScan(dir, {m}, {});
    EXPECT_EQ(quiet.body, "");
    // The file counts as scanned although the log stays empty: the counter follows the analysis,
    // not the blocks written.
    EXPECT_EQ(quiet.files, 1u);
    EXPECT_EQ(quiet.observer.statuses.back(), "Analyzing file 1 of 1");
    EXPECT_FALSE(quiet.observer.waits.back());

    auto all = runScan(dir, {m}, {}, allFiles());
    // The expected date comes from the file's own modification time through the same formatter, so
    // the test does not depend on the clock or the time zone.
    struct stat st {};
    ASSERT_EQ(::stat((m + "/a.mp3").c_str(), &st), 0);
    EXPECT_EQ(all.body, "\n" + getDateTimeFormat(st.st_mtime) + "  " + m + "/a.mp3\n");
}

TEST(Scan, DroppedFileWithUnknownExtensionIsLoggedWithEmptyDate) {
    TempDir dir;
    const std::string file = dir.write("x.mp4.txt", "");
    auto run = runScan(dir, {}, {file});
    EXPECT_EQ(run.body,
              "\n  " + file + "\n    000000000000  Container: " + unknownExtensionText() + "\n");
    EXPECT_EQ(run.errors, 1u);
}

TEST(Scan, CancelDuringWalkAnalysesNothing) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    dir.write("M/a/1.mp3", "");
    dir.write("M/b/2.mp3", "");
    auto run = runScan(dir, {m}, {}, allFiles(), /*cancelAfter=*/1);
    EXPECT_EQ(run.files, 0u);
    // No block; the line that says the log is not complete.
    EXPECT_TRUE(run.body.starts_with("\nCancelled after 0 of ")) << run.body;
    EXPECT_EQ(std::count(run.body.begin(), run.body.end(), '\n'), 2);
    EXPECT_TRUE(run.observer.cancelled);
}

// Cancel stops the file in hand where it is (here in its cover's decoding, or at its next
// read): its findings would not be the file's, so the log ends with the file before it.
TEST(Scan, CancelCutsTheFileInHandShortAndLeavesItOut) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    for (int i = 1; i <= 3; ++i) {
        const auto cover = test::makeJPEG(300 + i, 300);
        // A title with a control character, so that each file has a finding to log.
        dir.write(
            "M/" + std::to_string(i) + ".flac",
            test::flacFile({test::flacBlock(4, test::vorbisComment({"TITLE=a\x01"})),
                            test::flacBlock(6, test::pictureData(3, "image/jpeg", cover), true)}));
    }
    Selection selection;
    selection.add({m}, {});
    ScanLog log;
    const std::string logPath = dir.path() + "/log.txt";
    ASSERT_FALSE(log.prepare(logPath, ""));
    std::atomic<bool> cancelled{false};
    RecordingObserver observer;
    observer.cancelAfter = 3;  // the folder, file 1, then file 2 about to be analysed
    observer.cancel = &cancelled;
    workthread scan(selection, Settings{}, log, observer, cancelled, /*jobs=*/1);
    scan.main();
    log.close();
    EXPECT_TRUE(observer.cancelled);
    EXPECT_EQ(scan.filesScanned(), 1u);
    const std::string text = test::readFile(logPath);
    EXPECT_EQ(text.find("2.flac"), std::string::npos);
    EXPECT_NE(text.find("/1.flac\n"), std::string::npos);
    EXPECT_NE(text.find("Cancelled after 1 of 3 files."), std::string::npos) << text;
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. Returning from
// the scan at all is the main check; the file still counts as scanned.
TEST(Scan, FifoNamedLikeAudioDoesNotBlock) {
    TempDir dir;
    const std::string m = dir.mkdir("M");
    ASSERT_EQ(::mkfifo((m + "/pipe.mp3").c_str(), 0600), 0);
    auto run = runScan(dir, {m}, {});
    EXPECT_EQ(run.files, 1u);
}

}  // namespace
}  // namespace vellicor
