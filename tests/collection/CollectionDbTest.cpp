// The database file: made and migrated in WAL mode, refused with a reason when it is not
// ours, damaged, of a newer version or locked; findings kept exactly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "collection/CollectionDb.h"
#include "collection/FindingsBlob.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

int64_t pragma(const std::string& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    int64_t value = -1;
    {
        Statement s(db, std::string("PRAGMA ") + name);
        if (s.step()) value = s.integer(0);
    }  // finalised first: a close with a statement left fails and leaks the connection
    sqlite3_close(db);
    return value;
}

TEST(CollectionDb, MadeInWalModeWithItsSchemaVersion) {
    TempDir dir;
    // Neither folder exists yet, so open has to make both before SQLite can create the file.
    const std::string path = dir.path() + "/new/folder/c.sqlite";
    std::string error;
    {
        auto db = CollectionDb::open(path, &error);
        ASSERT_TRUE(db) << error;
        // Asked on the handle that open returned. The statement is destroyed before db at the end
        // of the block, and both are gone when the version is read through another connection.
        Statement mode(db->handle(), "PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.text(0), "wal");
    }
    EXPECT_EQ(pragma(path, "user_version"), CollectionDb::kSchemaVersion);
    // Opened again: nothing to migrate, nothing lost.
    EXPECT_TRUE(CollectionDb::open(path, &error)) << error;
    // With false as third argument a missing file is refused and not created.
    EXPECT_FALSE(CollectionDb::open(dir.path() + "/none.sqlite", &error, false));
}

// Scans started together on a new database: one makes the tables, the others find them.
TEST(CollectionDb, MadeOnceByScansStartedTogether) {
    for (int round = 0; round < 5; ++round) {
        TempDir dir;
        const std::string path = dir.path() + "/c.sqlite";
        // Sized before the threads start: each thread holds a reference to its own element, which
        // a growing vector would move.
        std::vector<std::string> errors(6);
        std::vector<std::thread> openers;
        for (auto& error : errors)
            openers.emplace_back([&path, &error] {
                // The prefix marks a failure by open's return value, whatever a successful open
                // may leave in the text.
                if (!CollectionDb::open(path, &error)) error = "failed: " + error;
            });
        for (auto& opener : openers) opener.join();
        for (const auto& error : errors)
            EXPECT_EQ(error.rfind("failed", 0), std::string::npos) << error;
    }
}

// A file of the first version: its files' sightings move to a table of their own.
TEST(CollectionDb, AnOlderSchemaIsMigratedInPlace) {
    TempDir dir;
    const std::string path = dir.path() + "/v1.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The row is file 7 with the path /a (x'2f61'), last_seen 100 and last_scan 3; the three
    // numbers must come out of sightings below. With user_version 1 the file is one that open has
    // to migrate.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB, last_seen INTEGER,"
                     " last_scan INTEGER); INSERT INTO files VALUES(7, x'2f61', 100, 3);"
                     "PRAGMA user_version=1; PRAGMA application_id=1447382092",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    auto migrated = CollectionDb::open(path, &error);
    ASSERT_TRUE(migrated) << error;
    Statement seen(migrated->handle(), "SELECT file, last_seen, last_scan FROM sightings");
    ASSERT_TRUE(seen.step());
    EXPECT_EQ(seen.integer(0), 7);
    EXPECT_EQ(seen.integer(1), 100);
    EXPECT_EQ(seen.integer(2), 3);
    seen.reset();
    // The old column must be gone from files: a statement that names a missing column cannot be
    // prepared.
    EXPECT_FALSE(Statement(migrated->handle(), "SELECT last_seen FROM files").ok());
    migrated.reset();
    EXPECT_EQ(pragma(path, "user_version"), CollectionDb::kSchemaVersion);
}

TEST(CollectionDb, RefusesWhatItCannotUseWithAReason) {
    TempDir dir;
    std::string error;
    const std::string garbage = dir.write("garbage.sqlite", std::string(8192, 'x'));
    EXPECT_FALSE(CollectionDb::open(garbage, &error));
    EXPECT_EQ(error, "file is not a database");

    const std::string foreign = dir.path() + "/foreign.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(CollectionDb::open(foreign, &error));
    EXPECT_EQ(error, "not a collection database of this program");

    const std::string newer = dir.path() + "/newer.sqlite";
    // Made by open itself, so that the version is all that differs. The returned database is a
    // temporary, closed before the raw connection changes the version.
    ASSERT_TRUE(CollectionDb::open(newer, &error));
    sqlite3_open(newer.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(CollectionDb::open(newer, &error));
    EXPECT_EQ(error, "made by a newer version of this program (schema 99)");
}

TEST(CollectionDb, ADatabaseAnotherProgramHoldsIsLocked) {
    TempDir dir;
    const std::string path = dir.path() + "/c.sqlite";
    std::string error;
    ASSERT_TRUE(CollectionDb::open(path, &error));
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    // BEGIN IMMEDIATE takes the write lock at once, before anything is written. In WAL mode a
    // writer does not keep readers out, so the refusal shows that open wants the write lock even
    // for a database already at the current schema.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(CollectionDb::open(path, &error));
    EXPECT_EQ(error, "database is locked");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(CollectionDb::open(path, &error)) << error;
}

TEST(CollectionDb, ShardFilesSitBesideTheDatabase) {
    // The shard goes before the extension of the file name. In /d.x/db the only dot belongs to the
    // folder, so the shard is added at the end.
    EXPECT_EQ(shardDatabasePath("/d/collection.sqlite", 2, 8), "/d/collection.2-of-8.sqlite");
    EXPECT_EQ(shardDatabasePath("/d.x/db", 1, 2), "/d.x/db.1-of-2");
    const char* was = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may change or free the text that was points to; from here on was only
    // tells whether the variable had been set.
    const std::string saved = was ? was : "";
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(expandDatabasePath("$XDG_DATA_HOME/v/c.sqlite"), "/data/v/c.sqlite");
    EXPECT_EQ(expandDatabasePath("$XDG_DATA_HOMEx"), "$XDG_DATA_HOMEx");
    EXPECT_EQ(expandDatabasePath(""), "");
    if (was)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(FindingsBlob, KeepsFindingsExactlyAndRefusesDamage) {
    // The edges of each part: the largest offset, a text with a zero byte and a byte that is not
    // UTF-8, a negative type and an empty text.
    const std::vector<LogError> findings = {
        {kAudio, 0, "a"}, {kTagFinding, UINT64_MAX, std::string("\0\xff\n", 3)}, {-5, 7, ""}};
    const auto blob = encodeFindings(findings);
    const auto back = decodeFindings(blob);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), findings.size());
    for (size_t i = 0; i < findings.size(); ++i) {
        EXPECT_EQ((*back)[i].logtype, findings[i].logtype);
        EXPECT_EQ((*back)[i].offset, findings[i].offset);
        EXPECT_EQ((*back)[i].reason.view(), findings[i].reason.view());
    }
    // A record here takes 16 bytes beside its text: the first ends at 16 + 1 = 17, the second at
    // 17 + 16 + 3 = 36. A cut at either end decodes as a shorter list, so a blob alone cannot tell
    // that whole records are missing from its end.
    for (size_t cut = 1; cut < blob.size(); ++cut) {
        const bool recordEnd = cut == 17 || cut == 36;  // the ends of the first two records
        EXPECT_EQ(decodeFindings({blob.data(), cut}).has_value(), recordEnd) << cut;
    }
}

// Decoding many rows through one FindingTexts: the findings are the same, and a text met
// again shares the buffer of the first (a long one does not).
TEST(FindingsBlob, TextsMetAgainShareOneBuffer) {
    const std::string longText(300, 'x');
    const std::vector<LogError> findings = {
        {kFile, 1, "file too small"}, {kTagFinding, 2, longText}, {kFile, 3, ""}};
    const auto blob = encodeFindings(findings);
    FindingTexts texts;
    const auto first = decodeFindings(blob, &texts);
    const auto second = decodeFindings(blob, &texts);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->size(), findings.size());
    for (size_t i = 0; i < findings.size(); ++i) {
        EXPECT_EQ((*second)[i].offset, findings[i].offset);
        EXPECT_EQ((*second)[i].reason.view(), findings[i].reason.view());
    }
    EXPECT_TRUE((*first)[0].reason.sharesBufferWith((*second)[0].reason));
    EXPECT_FALSE((*first)[1].reason.sharesBufferWith((*second)[1].reason));
}

}  // namespace
}  // namespace vellicor
