#include "collection/CollectionDb.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "analysis/Settings.h"
#include "base/Utf8.h"

namespace vellicor {

namespace {

// "VELL": tells our files from other programs' SQLite files.
constexpr int kApplicationId = 0x56454C4C;
// Every connection's settings. WAL with NORMAL sync: a crash may lose the last batches,
// never the file's consistency.
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON";

// Each entry takes the schema from the version before it to its own; entry 0 makes
// version 1 from nothing. New versions append an entry and never change an old one.
const std::vector<const char*>& migrations() {
    static const std::vector<const char*> steps = {
        // Times are seconds since 1970 (UTC) but for the file times, in nanoseconds.
        // Findings are a blob of records: type (int32), offset (uint64), text length
        // (uint32), text, all little-endian.
        R"sql(
        CREATE TABLE analyses (
            id INTEGER PRIMARY KEY,
            fingerprint TEXT NOT NULL UNIQUE
        );
        CREATE TABLE scans (
            id INTEGER PRIMARY KEY,
            started INTEGER NOT NULL,
            finished INTEGER,
            complete INTEGER NOT NULL DEFAULT 0
        );
        CREATE TABLE files (
            id INTEGER PRIMARY KEY,
            path BLOB NOT NULL UNIQUE,
            format TEXT NOT NULL,
            device INTEGER NOT NULL,
            inode INTEGER NOT NULL,
            size INTEGER NOT NULL,
            mtime_ns INTEGER NOT NULL,
            ctime_ns INTEGER NOT NULL,
            analysis INTEGER NOT NULL REFERENCES analyses(id),
            findings BLOB,
            finding_count INTEGER NOT NULL,
            verdict TEXT,
            first_seen INTEGER NOT NULL,
            last_seen INTEGER NOT NULL,
            last_scan INTEGER NOT NULL,
            vanished INTEGER,
            digest BLOB,
            digest_time INTEGER
        );
        CREATE TABLE events (
            id INTEGER PRIMARY KEY,
            time INTEGER NOT NULL,
            path BLOB NOT NULL,
            kind TEXT NOT NULL,
            before TEXT,
            after TEXT
        );
        CREATE INDEX events_by_time ON events(time);
        )sql",
        // Every scan marks every file it saw: in a narrow table of their own, a rescan
        // rewrites a few pages, not the whole table with its paths and findings.
        R"sql(
        CREATE TABLE sightings (
            file INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
            last_seen INTEGER NOT NULL,
            last_scan INTEGER NOT NULL
        );
        INSERT INTO sightings SELECT id, last_seen, last_scan FROM files;
        ALTER TABLE files DROP COLUMN last_seen;
        ALTER TABLE files DROP COLUMN last_scan;
        )sql",
    };
    return steps;
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK)
        stmt_ = nullptr;
    failed_ = stmt_ == nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::span<const uint8_t> blob) {
    if (blob.empty()) return bindNull(index);
    if (stmt_ &&
        sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_STATIC) != SQLITE_OK)
        failed_ = true;
    return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
    if (stmt_ && sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8) != SQLITE_OK)
        failed_ = true;
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) failed_ = true;
    return *this;
}

bool Statement::step() {
    if (!stmt_ || failed_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    const bool ok = !failed_;
    reset();
    return ok;
}

void Statement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    failed_ = false;
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::span<const uint8_t> Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0) return {};
    return {static_cast<const uint8_t*>(data), size_t(size)};
}

std::string Statement::text(int column) const {
    const unsigned char* data = sqlite3_column_text(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data),
                              size_t(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

struct CollectionDb::Cache {
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements;
};

CollectionDb::CollectionDb(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), cache_(std::make_unique<Cache>()) {}

CollectionDb::~CollectionDb() {
    cache_.reset();  // statements are finalised before the connection closes
    sqlite3_close_v2(db_);
}

std::unique_ptr<CollectionDb> CollectionDb::connect(const std::string& path, bool create,
                                                    std::string* error) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
        if (error) *error = raw ? sqlite3_errmsg(raw) : "out of memory";
        sqlite3_close_v2(raw);
        return nullptr;
    }
    std::unique_ptr<CollectionDb> db(new CollectionDb(raw, path));
    // Another scan writing to the same database holds it for one batch at a time; longer
    // than this is a lock to report, not to wait for.
    sqlite3_busy_timeout(raw, kBusyMilliseconds);
    // The write-ahead log stays between runs and is checkpointed (and forced to the device)
    // once it holds a thousand pages, not at every close: a rescan, which writes a few
    // pages, then costs no flush of the device.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    return db;
}

std::unique_ptr<CollectionDb> CollectionDb::open(const std::string& path, std::string* error,
                                                 bool create) {
    if (create) {
        std::error_code ec;
        const auto folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    std::unique_ptr<CollectionDb> db = connect(path, create, error);
    if (!db || !db->migrate(error)) return nullptr;
    return db;
}

std::unique_ptr<CollectionDb> CollectionDb::openAnother(const CollectionDb& first,
                                                        std::string* error) {
    std::unique_ptr<CollectionDb> db = connect(first.path(), false, error);
    // The journal mode is the file's (write-ahead logging, set when it was first opened);
    // these are the connection's own.
    if (db && !db->exec(kConnectionPragmas)) {
        if (error) *error = db->lastError();
        return nullptr;
    }
    return db;
}

bool CollectionDb::migrate(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto rollBackAndFail = [&](const std::string& why) {
        exec("ROLLBACK");
        return fail(why);
    };
    // What the file is, read in one snapshot: another scan may be making it at this moment.
    struct Layout {
        int64_t version = 0, id = 0, tables = 0;
    };
    auto readLayout = [&](Layout& layout) {
        Statement version(db_, "PRAGMA user_version");
        Statement appId(db_, "PRAGMA application_id");
        Statement tables(db_, "SELECT count(*) FROM sqlite_schema");
        if (!version.step() || !appId.step() || !tables.step()) return false;
        layout = {version.integer(0), appId.integer(0), tables.integer(0)};
        return true;
    };
    // A new file, ours, or an SQLite file of someone else's (with tables but no stamp).
    auto refusal = [](const Layout& layout) -> std::string {
        if ((layout.id != 0 && layout.id != kApplicationId) ||
            (layout.version == 0 && layout.tables != 0))
            return "not a collection database of this program";
        if (layout.version > kSchemaVersion)
            return "made by a newer version of this program (schema " +
                   std::to_string(layout.version) + ")";
        return "";
    };
    Layout before;
    if (!exec("BEGIN")) return fail(lastError());
    if (!readLayout(before)) return rollBackAndFail(lastError());
    exec("COMMIT");
    if (const std::string why = refusal(before); !why.empty()) return fail(why);

    // Changing the journal mode takes the file for a moment and calls no busy handler: a
    // scan opening the file at the same time is waited for here as the busy timeout would.
    std::string mode;
    for (int waited = 0;; waited += 10) {
        Statement wal(db_, "PRAGMA journal_mode=WAL");
        if (wal.step()) {
            mode = wal.text(0);
            break;
        }
        if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY || waited >= kBusyMilliseconds)
            return fail(lastError());
        sqlite3_sleep(10);
    }
    if (mode != "wal") return fail("cannot use write-ahead logging (" + mode + ")");
    if (!exec(kConnectionPragmas)) return fail(lastError());
    // Taking the write lock at once tells a database that another program holds from one
    // that can be written. Under it the file is read again: a scan that started with this
    // one may have made the tables meanwhile.
    if (!exec("BEGIN IMMEDIATE")) return fail(lastError());
    Layout now;
    if (!readLayout(now)) return rollBackAndFail(lastError());
    if (const std::string why = refusal(now); !why.empty()) return rollBackAndFail(why);
    // A file of this version is as it should be: writing its stamp again would put a page
    // in the log at every open.
    if (now.version == kSchemaVersion && now.id == kApplicationId)
        return exec("COMMIT") || rollBackAndFail(lastError());
    for (int64_t v = now.version; v < kSchemaVersion; ++v)
        if (!exec(migrations()[size_t(v)])) return rollBackAndFail(lastError());
    const std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (!exec(stamp.c_str()) || !exec("COMMIT")) return rollBackAndFail(lastError());
    return true;
}

bool CollectionDb::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string CollectionDb::lastError() const {
    return sqlite3_errmsg(db_);
}

Statement& CollectionDb::statement(std::string_view sql) {
    auto& slot = cache_->statements[std::string(sql)];
    if (!slot) slot = std::make_unique<Statement>(db_, sql);
    slot->reset();
    return *slot;
}

std::string shardDatabasePath(const std::string& path, uint64_t index, uint64_t count) {
    const std::string suffix = "." + std::to_string(index) + "-of-" + std::to_string(count);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return path.substr(0, dot) + suffix + path.substr(dot);
    return path + suffix;
}

std::string expandDatabasePath(const std::string& setting) {
    static constexpr std::string_view kVariable = "$XDG_DATA_HOME";
    if (setting.rfind(kVariable, 0) == 0 &&
        (setting.size() == kVariable.size() || setting[kVariable.size()] == '/')) {
        std::string base;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
            base = xdg;
        else
            base = expandTilde("~/.local/share");
        return base + setting.substr(kVariable.size());
    }
    return expandTilde(setting);
}

std::string unusableDatabaseWarning(const std::string& path, const std::string& reason) {
    return "warning: cannot use collection database " + escapeName(path) + ": " + reason +
           "; the scan goes on without it";
}

}  // namespace vellicor
