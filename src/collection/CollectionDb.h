// The collection database: one SQLite file in WAL mode that remembers, for every file a
// scan logged, what identified it, what its analysis found and when it was seen. The
// schema carries its version; opening a file of an older version migrates it in place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vellicor {

// One prepared statement; parameters and columns count from 1 and 0, as SQLite's do.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::span<const uint8_t> blob);  // an empty span binds NULL
    Statement& bindText(int index, std::string_view text);
    Statement& bindNull(int index);
    // Steps once: true with a row to read, false when done or on an error (see failed()).
    bool step();
    // Runs to completion and resets for the next use; false on an error.
    bool run();
    void reset();
    bool failed() const { return failed_; }

    int64_t integer(int column) const;
    bool isNull(int column) const;
    std::span<const uint8_t> blob(int column) const;
    std::string text(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class CollectionDb {
  public:
    static constexpr int kSchemaVersion = 2;
    // How long a lock another scan holds is waited for before it counts as "locked".
    static constexpr int kBusyMilliseconds = 2000;

    // Opens the database at `path`, creating it (and its folder) when `create`; migrates an
    // older schema and checks that it can write. None with `error` saying why (not a
    // database, damaged, locked by another program, of a newer version).
    static std::unique_ptr<CollectionDb> open(const std::string& path, std::string* error,
                                              bool create = true);
    // One more connection to the database `first` opened: no migration and no check, which
    // opening `first` did. None with `error` saying why.
    static std::unique_ptr<CollectionDb> openAnother(const CollectionDb& first, std::string* error);
    ~CollectionDb();
    CollectionDb(const CollectionDb&) = delete;
    CollectionDb& operator=(const CollectionDb&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    // Runs statements without results; false with the database's message in lastError().
    bool exec(const char* sql);
    std::string lastError() const;
    // The statement's text in a cache of prepared statements, reset for use.
    Statement& statement(std::string_view sql);

  private:
    CollectionDb(sqlite3* db, std::string path);
    // Opens the file with this program's connection settings; none with `error` saying why.
    static std::unique_ptr<CollectionDb> connect(const std::string& path, bool create,
                                                 std::string* error);
    bool migrate(std::string* error);

    sqlite3* db_;
    std::string path_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// The database file of shard K of N beside `path`: "collection.sqlite" becomes
// "collection.K-of-N.sqlite".
std::string shardDatabasePath(const std::string& path, uint64_t index, uint64_t count);

// The CollectionDatabase setting as a path: a leading "$XDG_DATA_HOME" becomes that folder (else
// ~/.local/share), a leading "~" the home folder.
std::string expandDatabasePath(const std::string& setting);

// The one warning for a database that cannot be used, at the start or during a scan, which
// then goes on without it (the path escaped as names are).
std::string unusableDatabaseWarning(const std::string& path, const std::string& reason);

}  // namespace vellicor
