// The collection database seen from the command line: an incremental rescan writes what a
// full scan writes (the same log, JSON Lines and summary, byte for byte, after files are
// added, changed, renamed, removed and retouched); --verify finds content changed behind
// unchanged times; a database that cannot be used costs nothing but its speed-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli/CliRun.h"
#include "support/CleanAudio.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

std::string quote(const std::string& s) {
    return test::shellQuote(s);
}

// The log without its header line, which holds the time of the run.
std::string body(const std::string& log) {
    const size_t end = log.find('\n');
    return end == std::string::npos ? log : log.substr(end + 1);
}

// Sets a file's times to those of `reference`, as touch -r does.
void copyTimes(const std::string& reference, const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(reference.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<uint8_t> cutMP3() {
    std::vector<uint8_t> bytes = test::cleanMP3();
    bytes.resize(bytes.size() - 300);  // the last frame cut short
    return bytes;
}

TEST(CollectionCli, RescanLogsWhatAFullScanLogsAfterEveryChange) {
    TempDir dir;
    const std::string tree = dir.path() + "/M";
    dir.write("M/A/clean.mp3", test::cleanMP3());
    dir.write("M/A/zeros.mp3", std::vector<uint8_t>(64, 0));
    dir.write("M/A/cut.mp3", cutMP3());
    dir.write("M/B/clean.wav", test::cleanWAV());
    dir.write("M/B/empty.flac", "");
    dir.write("M/B/x.wv", std::vector<uint8_t>(40, 7));
    const std::string stamp = dir.write("stamp", "");

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"first scan", [] {}},
        {"nothing changed", [] {}},
        {"added", [&] { dir.write("M/A/new.mp3", std::vector<uint8_t>(100, 1)); }},
        {"changed", [&] { dir.write("M/A/zeros.mp3", test::cleanMP3()); }},
        {"renamed", [&] { std::rename((tree + "/B/x.wv").c_str(), (tree + "/A/y.wv").c_str()); }},
        {"removed", [&] { std::remove((tree + "/A/cut.mp3").c_str()); }},
        {"retouched", [&] { copyTimes(stamp, tree + "/B/clean.wav"); }},
        // Same size, same modification time, other bytes: the change time tells.
        {"rewritten behind its times",
         [&] {
             const std::string file = tree + "/A/clean.mp3";
             dir.write("ref", "");
             copyTimes(file, dir.path() + "/ref");
             dir.write("M/A/clean.mp3", std::vector<uint8_t>(test::cleanMP3().size(), 0));
             copyTimes(dir.path() + "/ref", file);
         }},
    };
    // Each form of the run with its own database, so that every step is a rescan of the
    // one before in that form.
    const std::vector<std::string> forms = {"", "--format jsonl", "--check-audio --summary",
                                            "--jobs 1 --set LogAllFiles=yes"};
    for (const auto& [step, change] : changes) {
        change();
        for (size_t f = 0; f < forms.size(); ++f) {
            const std::string db = dir.path() + "/db" + std::to_string(f) + ".sqlite";
            // One log file for both runs, as the summary names it.
            const std::string log = dir.path() + "/scan.log";
            auto a = test::runCli(
                dir, "scan --no-db " + forms[f] + " --log " + quote(log) + " " + quote(tree));
            const std::string fullLog = test::readFile(log);
            auto b = test::runCli(dir, "scan --incremental --db " + quote(db) + " " + forms[f] +
                                           " --log " + quote(log) + " " + quote(tree));
            const std::string incLog = test::readFile(log);
            const std::string what = step + " with \"" + forms[f] + "\"";
            EXPECT_EQ(a.status, b.status) << what;
            EXPECT_EQ(a.out, b.out) << what;
            EXPECT_EQ(b.err, "") << what;
            EXPECT_EQ(body(fullLog), body(incLog)) << what;
            if (forms[f] == "--format jsonl") {
                EXPECT_EQ(fullLog, incLog) << what;
            }
            EXPECT_NE(body(fullLog), "") << what;
        }
    }
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The log (without its header) of a scan of `tree` that says nothing on standard error.
std::string scanQuietly(const TempDir& dir, const std::string& tree, const std::string& args) {
    const std::string log = dir.path() + "/log.txt";
    auto r = test::runCli(dir, "scan " + args + " --log " + quote(log) + " " + quote(tree));
    EXPECT_EQ(r.err, "") << args;
    return body(test::readFile(log));
}

// A FLAC file whose Vorbis comment block holds `count` empty comments: a finding each.
std::vector<uint8_t> floodedFLAC(uint32_t count) {
    std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
    const uint8_t info[18] = {0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xc4, 0x42, 0xf0};
    out.insert(out.end(), info, info + 18);
    out.resize(out.size() + 16);  // no total, no MD5
    const uint32_t size = 4 + 1 + 4 + 4 * count;
    out.push_back(0x84);
    for (int shift : {16, 8, 0}) out.push_back(uint8_t(size >> shift));
    const uint8_t vendor[] = {1, 0, 0, 0, 'v'};
    out.insert(out.end(), vendor, vendor + 5);
    for (int shift : {0, 8, 16, 24}) out.push_back(uint8_t(count >> shift));
    out.resize(out.size() + 4 * size_t(count) + 16);
    return out;
}

// A flood of findings is not kept in the database (it would hold them twice in memory while
// the row waits for the writer): the file is analysed again by the next incremental scan,
// whose log is still the full scan's.
TEST(CollectionCli, AFileOfTooManyFindingsToKeepIsAnalysedAgain) {
    TempDir dir;
    const std::string tree = dir.path() + "/M";
    dir.write("M/flood.flac", floodedFLAC(70000));
    dir.write("M/a.mp3", test::cleanMP3());
    const std::string dbPath = dir.path() + "/c.sqlite", db = quote(dbPath);
    auto scan = [&](const std::string& args) { return scanQuietly(dir, tree, args); };
    const std::string full = scan("--no-db");
    ASSERT_GT(std::count(full.begin(), full.end(), '\n'), 70000);
    EXPECT_EQ(scan("--db " + db), full);
    EXPECT_EQ(scan("--incremental --db " + db), full);
    // Its row keeps the count and the verdict, not the findings.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  handle,
                  "SELECT finding_count, coalesce(length(findings), 0), verdict FROM files "
                  "WHERE CAST(path AS TEXT) LIKE '%flood.flac'",
                  -1, &row, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int64(row, 0), 70000);
    EXPECT_EQ(sqlite3_column_int64(row, 1), 0);
    EXPECT_NE(sqlite3_column_text(row, 2), nullptr);
    sqlite3_finalize(row);
    sqlite3_close(handle);
}

TEST(CollectionCli, VerifyFlagsContentChangedBehindItsTimesAndNothingElse) {
    TempDir dir;
    const std::string tree = dir.path() + "/M";
    std::vector<uint8_t> wav = test::cleanWAV();
    const std::string damaged = dir.write("M/a.wav", wav);
    const std::string rewritten = dir.write("M/b.mp3", test::cleanMP3());
    dir.write("M/c.flac", "");
    dir.write("M/d.mp3", test::cleanMP3());
    const std::string db = quote(dir.path() + "/c.sqlite");
    auto scan = [&](const std::string& args) { return scanQuietly(dir, tree, args); };
    const std::string full = scan("--no-db");
    // The first --verify keeps a digest of every file and flags nothing.
    EXPECT_EQ(scan("--verify --db " + db), full);

    // One sample flipped in place, the times put back; another file rewritten as usual.
    dir.write("ref", "");
    copyTimes(damaged, dir.path() + "/ref");
    wav[44] ^= 0x10;
    dir.write("M/a.wav", wav);
    copyTimes(dir.path() + "/ref", damaged);
    dir.write("M/b.mp3", std::vector<uint8_t>(64, 0));
    const std::string now = scan("--no-db");
    const std::string flag =
        " although the modification time did not (silent corruption or an overwrite that kept "
        "the times)\n";
    for (const std::string args : {"--verify", "--verify --incremental", "--verify --jobs 1"}) {
        const std::string verified = scan(args + " --db " + db);
        EXPECT_EQ(count(verified, flag), 1u) << args << "\n" << verified;
        const size_t at = verified.find("  " + damaged +
                                        "\n    000000000000  Audio: Content "
                                        "changed since ");
        EXPECT_NE(at, std::string::npos) << verified;
        // Nothing else differs from a full scan.
        std::string rest = verified;
        const size_t line = rest.find("    000000000000  Audio: Content changed");
        rest.erase(line, rest.find('\n', line) + 1 - line);
        if (now.find("  " + damaged + "\n") == std::string::npos) {
            const size_t block = rest.rfind('\n', rest.find("  " + damaged + "\n"));
            rest.erase(block, rest.find('\n', block + 1) + 1 - block);
        }
        EXPECT_EQ(rest, now) << args;
    }
    // Without --verify the log is the full scan's, with --incremental too.
    EXPECT_EQ(scan("--incremental --db " + db), now);
    // A file whose modification time moved is analysed afresh and its digest replaced.
    dir.write("M/a.wav", wav);
    EXPECT_EQ(scan("--verify --db " + db), scan("--no-db"));
}

TEST(CollectionCli, AnUnusableDatabaseCostsNothingButItsSpeedUp) {
    TempDir dir;
    const std::string tree = dir.path() + "/M";
    dir.write("M/a.mp3", std::vector<uint8_t>(64, 0));
    dir.write("M/b.mp3", test::cleanMP3());
    const std::string log = dir.path() + "/log.txt";
    auto a = test::runCli(dir, "scan --no-db --log " + quote(log) + " " + quote(tree));
    const std::string full = body(test::readFile(log));

    const std::string garbage = dir.write("garbage.sqlite", std::string(4096, 'x'));
    const std::string locked = dir.path() + "/locked.sqlite";
    ASSERT_EQ(test::runCli(dir, "scan --db " + quote(locked) + " " + quote(tree)).status, 1);
    sqlite3* other = nullptr;
    sqlite3_open(locked.c_str(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& [db, reason] :
         {std::pair{garbage, "file is not a database"}, {locked, "database is locked"}}) {
        auto b = test::runCli(dir, "scan --incremental --db " + quote(db) + " --log " + quote(log) +
                                       " " + quote(tree));
        EXPECT_EQ(b.err, "vellicor: warning: cannot use collection database " + db + ": " + reason +
                             "; the scan goes on without it\n");
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(body(test::readFile(log)), full);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// Shards write their own files, merged into one; the history, counts and rows read back.
TEST(CollectionCli, ShardsMergeAndTheDatabaseReportsWhatItHolds) {
    TempDir dir;
    const std::string tree = dir.path() + "/M";
    dir.write("M/a.mp3", std::vector<uint8_t>(64, 0));
    dir.write("M/b.mp3", test::cleanMP3());
    dir.write("M/c.wav", test::cleanWAV());
    const std::string bad = std::string("M/d\xff.wav");  // a name that is not UTF-8
    dir.write(bad, test::cleanWAV());
    const std::string db = dir.path() + "/c.sqlite", log = " --log " + quote(dir.path() + "/l");
    for (const char* shard : {"1/2", "2/2"})
        test::runCli(dir, "scan --shard " + std::string(shard) + " --db " + quote(db) + log + " " +
                              quote(tree));
    EXPECT_FALSE(test::readFile(dir.path() + "/c.1-of-2.sqlite").empty());
    auto merged = test::runCli(dir, "db --db " + quote(db) + " merge");
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, dir.path() + "/c.1-of-2.sqlite: 2 rows merged\n" + dir.path() +
                              "/c.2-of-2.sqlite: 2 rows merged\n");

    auto stats = test::runCli(dir, "db --db " + quote(db) + " stats");
    EXPECT_NE(stats.out.find("Files: 4 (and 0 vanished)\n"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find("  clean: 3\n  damaged: 1\n"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find("  MPEG audio: 2\n  WAV/RF64: 2\n"), std::string::npos) << stats.out;

    // A full scan after a file vanished and another got worse: both are changes.
    std::remove((tree + "/c.wav").c_str());
    dir.write("M/b.mp3", std::vector<uint8_t>(70, 0));
    test::runCli(dir, "scan --db " + quote(db) + log + " " + quote(tree));
    auto changes = test::runCli(dir, "db --db " + quote(db) + " changes");
    EXPECT_EQ(changes.status, 0) << changes.err;
    EXPECT_NE(changes.out.find("  worse     " + tree + "/b.mp3  (clean -> damaged)\n"),
              std::string::npos)
        << changes.out;
    EXPECT_NE(changes.out.find("  vanished  " + tree + "/c.wav\n"), std::string::npos)
        << changes.out;
    auto history = test::runCli(dir, "db --db " + quote(db) + " changes --since 1970-01-02");
    EXPECT_EQ(count(history.out, "  new       "), 4u) << history.out;

    auto rows = test::runCli(dir, "db --db " + quote(db) + " export --format jsonl");
    EXPECT_EQ(count(rows.out, "\n"), 4u);
    EXPECT_NE(rows.out.find("\"path_base64\":"), std::string::npos) << rows.out;
    EXPECT_NE(rows.out.find("\"vanished\":null"), std::string::npos);
    auto pruned = test::runCli(dir, "db --db " + quote(db) + " prune");
    EXPECT_EQ(pruned.out, "1 row of vanished files removed\n");
    EXPECT_EQ(count(test::runCli(dir, "db --db " + quote(db) + " export --format jsonl").out, "\n"),
              3u);

    // Usage errors and a database that does not exist are no success.
    for (const std::string& args : {"db --db " + quote(db) + " changes --since yesterday",
                                    "db --db " + quote(db) + " export --format csv",
                                    "db --db " + quote(dir.path() + "/none.sqlite") + " stats"})
        EXPECT_EQ(test::runCli(dir, args).status, 2) << args;
}

}  // namespace
}  // namespace vellicor
