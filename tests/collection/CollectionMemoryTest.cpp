// The memory in a scan: unchanged files are left unopened, and a database that fails once
// it was opened (truncated under it) costs the scan its speed-up only.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "collection/CollectionMemory.h"
#include "scan/Scan.h"
#include "support/CleanAudio.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

struct Observer : ScanObserver {
    void setStatus(const std::string& text, bool) override {
        if (firstFile && text.rfind("Analyzing file ", 0) == 0) std::exchange(firstFile, {})();
    }
    std::function<void()> firstFile;  // run before the first file's analysis
    void threadedAlert(const std::string&, const std::string&) override {}
    void done(bool) override {}
};

// Scans `root` into a log and returns the log without its header.
std::string scan(const std::string& root, ScanMemory* memory, unsigned jobs,
                 const std::string& logPath, std::function<void()> firstFile = {}) {
    Selection selection;
    selection.add({root}, {});
    ScanLog log;
    EXPECT_FALSE(log.prepare(logPath, "HEADER\n"));
    std::atomic<bool> cancelled{false};
    Observer observer;
    observer.firstFile = std::move(firstFile);
    const Settings settings;
    workthread w(selection, settings, log, observer, cancelled, jobs);
    w.setMemory(memory);
    w.main();
    log.close();
    return test::readFile(logPath);
}

class Memory : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            const std::string name = "M/" + std::to_string(i % 4) + "/f" + std::to_string(i);
            if (i % 3 == 0)
                dir.write(name + ".mp3", std::vector<uint8_t>(64 + i, 0));
            else
                dir.write(name + ".wav", test::cleanWAV());
        }
        root = dir.path() + "/M";
        dbPath = dir.path() + "/c.sqlite";
        log = dir.path() + "/log.txt";
        full = scan(root, nullptr, 1, log);
    }
    // Makes the database hold every file of the tree, as a first scan does.
    void fill() {
        std::string error;
        auto db = CollectionDb::open(dbPath, &error);
        ASSERT_TRUE(db) << error;
        CollectionMemory memory(*db, Settings{}, {}, nullptr);
        scan(root, &memory, 1, log);
    }
    // Its three files, as a user clearing it removes them.
    void removeDatabase() {
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((dbPath + suffix).c_str());
    }
    TempDir dir;
    std::string root, dbPath, log, full;
};

TEST_F(Memory, UnchangedFilesAreLeftUnopened) {
    std::string error;
    auto db = CollectionDb::open(dbPath, &error);
    ASSERT_TRUE(db) << error;
    for (unsigned jobs : {1u, 4u}) {
        CollectionMemory memory(*db, Settings{}, {true, false, {root}}, nullptr);
        EXPECT_EQ(scan(root, &memory, jobs, log), full);
        EXPECT_EQ(memory.unopened(), jobs == 1 ? 0u : 40u) << jobs;
    }
}

TEST_F(Memory, ADatabaseTruncatedMidScanCostsOnlyTheSpeedUp) {
    fill();
    std::string error;
    // The file and its write-ahead log, which holds the latest pages.
    auto truncateDatabase = [&] {
        ASSERT_EQ(::truncate(dbPath.c_str(), 0), 0);
        ASSERT_EQ(::truncate((dbPath + "-wal").c_str(), 0), 0);
    };
    // Before the scan reads its rows, and once the analysis of the files has begun.
    for (auto [jobs, atFirstFile] : {std::pair{1u, false}, {4u, false}, {1u, true}, {4u, true}}) {
        auto db = CollectionDb::open(dbPath, &error);
        ASSERT_TRUE(db) << error;
        std::vector<std::string> warnings;
        CollectionMemory memory(*db, Settings{}, {true, false, {root}},
                                [&](const std::string& text) { warnings.push_back(text); });
        if (!atFirstFile) truncateDatabase();
        EXPECT_EQ(scan(root, &memory, jobs, log,
                       atFirstFile ? std::function<void()>(truncateDatabase) : nullptr),
                  full)
            << jobs << atFirstFile;
        EXPECT_TRUE(memory.broken());
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("; the scan goes on without it"), std::string::npos);
        db.reset();
        removeDatabase();
        fill();
    }
}

// The database's files are removed once the scan has begun (a user clearing it): the scan
// logs what a full scan logs, and the next scan makes a new database that serves the one
// after it.
TEST_F(Memory, ADatabaseDeletedMidScanCostsOnlyTheSpeedUp) {
    fill();
    std::string error;
    for (unsigned jobs : {1u, 4u}) {
        {
            auto db = CollectionDb::open(dbPath, &error);
            ASSERT_TRUE(db) << error;
            CollectionMemory memory(*db, Settings{}, {true, false, {root}}, nullptr);
            EXPECT_EQ(scan(root, &memory, jobs, log, [&] { removeDatabase(); }), full) << jobs;
        }
        auto db = CollectionDb::open(dbPath, &error);
        ASSERT_TRUE(db) << error;
        {
            CollectionMemory memory(*db, Settings{}, {true, false, {root}}, nullptr);
            EXPECT_EQ(scan(root, &memory, jobs, log), full) << jobs;
            EXPECT_EQ(memory.unopened(), 0u) << jobs;
        }
        CollectionMemory memory(*db, Settings{}, {true, false, {root}}, nullptr);
        EXPECT_EQ(scan(root, &memory, 4, log), full) << jobs;
        EXPECT_EQ(memory.unopened(), 40u) << jobs;
    }
}

// A row whose findings cannot be read back: the file is analysed afresh, once told.
TEST_F(Memory, ADamagedRowIsAnalysedAfresh) {
    std::string error;
    auto db = CollectionDb::open(dbPath, &error);
    ASSERT_TRUE(db) << error;
    {
        CollectionMemory fill(*db, Settings{}, {}, nullptr);
        scan(root, &fill, 1, log);
    }
    ASSERT_TRUE(db->exec("UPDATE files SET findings = x'00' WHERE finding_count > 0"));
    for (unsigned jobs : {1u, 4u}) {
        std::vector<std::string> warnings;
        CollectionMemory memory(*db, Settings{}, {true, false, {root}},
                                [&](const std::string& text) { warnings.push_back(text); });
        EXPECT_EQ(scan(root, &memory, jobs, log), full) << jobs;
        ASSERT_EQ(warnings.size(), 1u) << jobs;
        EXPECT_EQ(warnings[0], "warning: cannot use collection database " + dbPath +
                                   ": a damaged row; the scan goes on without it");
    }
}

// Another program takes the database's write lock once the scan has begun: the rows are
// not written, the log is the full scan's, and the failure is told once.
TEST_F(Memory, ADatabaseLockedMidScanCostsOnlyItsRows) {
    std::string error;
    auto db = CollectionDb::open(dbPath, &error);
    ASSERT_TRUE(db) << error;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &other), SQLITE_OK);
    std::vector<std::string> warnings;
    CollectionMemory memory(*db, Settings{}, {true, false, {root}},
                            [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_EQ(scan(root, &memory, 4, log,
                   [&] {
                       ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                                 SQLITE_OK);
                   }),
              full);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(memory.broken());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "warning: cannot use collection database " + dbPath +
                               ": database is locked; the scan goes on without it");
}

}  // namespace
}  // namespace vellicor
