/*
 * Reads the collection database for people and tools, and changes it in two places. The write
 * functions turn query rows into text: recorded changes since a time, totals, or one JSON object
 * for each file row. Pruning deletes the rows marked vanished, and merging folds the database of
 * one shard into the main one inside a single transaction. The file search at the end gathers
 * shard databases by name, in the naming pattern that lies beside the main one. The functions
 * share no state but the connection handed to them, and the two that change the database return
 * nullopt on failure, with the reason in the caller's string if one was given.
 */
#include "collection/CollectionReports.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "analysis/DateFormat.h"
#include "base/Utf8.h"
#include "collection/FindingsBlob.h"
#include "scan/JsonLinesFormat.h"

namespace vellicor {

namespace {

using Json = nlohmann::json;

// Paths are read as raw bytes because a file name need not be valid UTF-8; callers escape or
// convert the result before printing it.
std::string pathOf(const Statement& s, int column) {
    const auto bytes = s.blob(column);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string dateOf(int64_t seconds) {
    return getDateTimeFormat(std::time_t(seconds));
}

// Steps up at 1024: 1536 bytes give "1.5 KiB" and 1048576 give "1.0 MiB". MiB is the largest unit,
// so 5 GiB reads "5120.0 MiB".
std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const double kib = double(bytes) / 1024;
    if (kib < 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", kib);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024);
    return text;
}

// Gives 0 for a file that cannot be examined, so an absent one simply adds nothing to a sum.
uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

// Takes a date of 10 characters, which means local midnight since the time fields start at zero,
// or a date and time of 19 characters joined by T. Other lengths give nullopt.
std::optional<std::time_t> parseLocalDate(const std::string& text) {
    std::tm tm{};
    int consumed = 0;
    if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon,
                                         &tm.tm_mday, &consumed) == 3) {
    } else if (text.size() == 19 &&
               std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon,
                           &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) == 6) {
    } else {
        return std::nullopt;
    }
    // The length check alone would let "2024-1-5xx" through: it has 10 characters and three
    // numbers, but only 8 are consumed. The month is checked here while it still counts from 1.
    if (size_t(consumed) != text.size() || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return std::nullopt;
    return t;
}

// Without a given time, the list starts at the start of the latest recorded scan. The bound is
// inclusive, so an event of that very second is listed.
void writeChanges(CollectionDb& db, std::optional<std::time_t> since, std::ostream& out) {
    int64_t from = 0;
    if (since) {
        from = int64_t(*since);
    } else {
        Statement last(db.handle(), "SELECT max(started) FROM scans");
        if (last.step()) from = last.integer(0);
    }
    // Ordered by id, events appear as they were recorded, even where their times are not
    // ascending.
    Statement events(db.handle(),
                     "SELECT time, kind, path, before, after FROM events WHERE time >= ?1 "
                     "ORDER BY id");
    events.bind(1, from);
    while (events.step()) {
        const std::string kind = events.text(1);
        out << dateOf(events.integer(0)) << "  " << kind;
        // Pads the kind to 8 columns: "worse" gets 3 spaces. The size test keeps the unsigned
        // subtraction from wrapping round for a longer kind.
        out << std::string(kind.size() < 8 ? 8 - kind.size() : 0, ' ') << "  "
            << escapeName(pathOf(events, 2));
        if (kind == "worse" || kind == "better")
            out << "  (" << events.text(3) << " -> " << events.text(4) << ")";
        out << "\n";
    }
}

void writeStats(CollectionDb& db, std::ostream& out) {
    // count(column) skips NULL, so count(vanished) is the number of vanished rows and count(*)
    // includes them. With 10 rows of which 2 vanished, the first line says 8 and 2.
    Statement totals(db.handle(),
                     "SELECT count(*), count(vanished), count(digest), "
                     "sum(finding_count > 0 AND vanished IS NULL) FROM files");
    totals.step();
    const int64_t files = totals.integer(0), vanished = totals.integer(1);
    out << "Files: " << files - vanished << " (and " << vanished << " vanished)\n";
    out << "By verdict:\n";
    // Rows without a stored verdict are grouped by whether they have findings, so each row not
    // vanished falls into one group.
    Statement verdicts(db.handle(),
                       "SELECT coalesce(verdict, CASE WHEN finding_count > 0 THEN 'with findings' "
                       "ELSE 'without findings' END) AS v, count(*) FROM files "
                       "WHERE vanished IS NULL GROUP BY v ORDER BY v");
    while (verdicts.step()) out << "  " << verdicts.text(0) << ": " << verdicts.integer(1) << "\n";
    out << "By format:\n";
    Statement formats(db.handle(),
                      "SELECT format, count(*) FROM files WHERE vanished IS NULL "
                      "GROUP BY format ORDER BY format");
    while (formats.step()) out << "  " << formats.text(0) << ": " << formats.integer(1) << "\n";
    out << "Content digests: " << totals.integer(2) << "\n";
    Statement scans(db.handle(), "SELECT count(*), max(started) FROM scans");
    scans.step();
    out << "Scans: " << scans.integer(0);
    // With no scans the aggregate still returns a row, but its max is NULL and there is no date to
    // print.
    if (!scans.isNull(1)) out << " (the last on " << dateOf(scans.integer(1)) << ")";
    out << "\n";
    // Recent commits may still sit in the write-ahead log beside the database, so its size is
    // counted too.
    const uint64_t size = fileSize(db.path()) + fileSize(db.path() + "-wal");
    out << "Database: " << escapeName(db.path()) << " (" << sizeText(size) << ")\n";
}

void writeExport(CollectionDb& db, std::ostream& out) {
    Statement rows(
        db.handle(),
        "SELECT path, format, device, inode, size, mtime_ns, ctime_ns, findings, "
        "verdict, first_seen, (SELECT last_seen FROM sightings WHERE file = id), vanished, "
        "digest, digest_time, "
        "(SELECT fingerprint FROM analyses WHERE id = analysis) FROM files ORDER BY "
        "path");
    while (rows.step()) {
        Json row;
        const std::string path = pathOf(rows, 0);
        const std::string text = lossyUTF8(path);
        row["path"] = text;
        // The exact bytes are added only when the conversion to UTF-8 changed the path; a reader
        // should prefer path_base64 where it is present.
        if (text != path) row["path_base64"] = base64(path);
        row["format"] = rows.text(1);
        // SQLite integers are signed 64-bit; the cast restores device and inode numbers whose top
        // bit is set, which would otherwise print as negative.
        row["device"] = uint64_t(rows.integer(2));
        row["inode"] = uint64_t(rows.integer(3));
        row["size"] = rows.integer(4);
        row["mtime_ns"] = rows.integer(5);
        row["ctime_ns"] = rows.integer(6);
        Json findings = Json::array();
        // Findings that cannot be decoded leave the array empty, and the rest of the row is still
        // exported.
        if (auto list = decodeFindings(rows.blob(7)))
            for (const LogError& f : *list)
                findings.push_back({{"offset", f.offset},
                                    {"type", std::string(labelForLogType(f.logtype))},
                                    {"text", lossyUTF8(std::string(f.reason.view()))}});
        row["findings"] = std::move(findings);
        row["verdict"] = rows.isNull(8) ? Json(nullptr) : Json(rows.text(8));
        row["first_seen"] = dateOf(rows.integer(9));
        row["last_seen"] = dateOf(rows.integer(10));
        row["vanished"] = rows.isNull(11) ? Json(nullptr) : Json(dateOf(rows.integer(11)));
        std::string digest;
        // Two digits a byte, high half first: 0x3f gives "3f". A row without a digest gives no
        // bytes, and so null below.
        for (uint8_t b : rows.blob(12)) {
            static constexpr char kHex[] = "0123456789abcdef";
            digest += kHex[b >> 4];
            digest += kHex[b & 15];
        }
        row["xxh3_128"] = digest.empty() ? Json(nullptr) : Json(digest);
        row["digest_time"] = rows.isNull(13) ? Json(nullptr) : Json(dateOf(rows.integer(13)));
        row["analysis"] = lossyUTF8(rows.text(14));
        // An indent of -1 keeps each object on one line. The replace handler substitutes invalid
        // UTF-8 in the text taken over unconverted, where the default would throw midway through
        // the export.
        out << row.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    }
}

// Returns the number of file rows deleted; 0 means there were none to delete, while nullopt means
// the statement failed.
std::optional<uint64_t> pruneVanished(CollectionDb& db, std::string* error) {
    if (!db.exec("DELETE FROM files WHERE vanished IS NOT NULL")) {
        if (error) *error = db.lastError();
        return std::nullopt;
    }
    return uint64_t(sqlite3_changes64(db.handle()));
}

// Returns how many file rows were added or replaced. The order matters: analyses come first so
// that files can refer to them, and files come before sightings, because the choice of the newer
// row needs the old sightings.
std::optional<uint64_t> mergeShard(CollectionDb& db, const std::string& shard, std::string* error) {
    // Callers pass lastError() as the argument, so the message is taken before the clean-up
    // statements can overwrite it. The rollback comes before the detach, since SQLite does not
    // detach a database that an open transaction is using.
    auto fail = [&](std::string why) -> std::optional<uint64_t> {
        if (error) *error = std::move(why);
        db.exec("ROLLBACK");
        db.exec("DROP TABLE IF EXISTS temp.incoming");
        db.exec("DETACH DATABASE shard");
        return std::nullopt;
    };
    // Checked (version, owner) as a database of its own before it is read.
    if (!CollectionDb::open(shard, error, false)) return std::nullopt;
    Statement attach(db.handle(), "ATTACH DATABASE ?1 AS shard");
    if (!attach.bindText(1, shard).run()) return fail(db.lastError());
    // Takes the write lock at once, so a competing writer is met here and not halfway through the
    // merge.
    if (!db.exec("BEGIN IMMEDIATE")) return fail(db.lastError());
    const int64_t now = int64_t(std::time(nullptr));
    // The merge is recorded as a complete scan of its own, and its row id is read before a later
    // insert replaces it; the sightings below refer to it.
    Statement scan(db.handle(), "INSERT INTO scans(started, finished, complete) VALUES(?1, ?1, 1)");
    if (!scan.bind(1, now).run()) return fail(db.lastError());
    const int64_t merge = sqlite3_last_insert_rowid(db.handle());
    // Ids differ between the two databases, so analyses are matched by fingerprint. The "WHERE
    // true" here and below is needed by SQLite's parser, which could otherwise take ON for a join
    // condition.
    if (!db.exec("INSERT INTO analyses(fingerprint) SELECT fingerprint FROM shard.analyses "
                 "WHERE true ON CONFLICT DO NOTHING"))
        return fail(db.lastError());
    // The shard's rows with their last sighting; a row replaces this database's row of the
    // same path when it was seen later.
    if (!db.exec("CREATE TEMP TABLE incoming AS SELECT f.*, s.last_seen AS seen, "
                 "a.fingerprint AS fingerprint FROM shard.files f "
                 "JOIN shard.sightings s ON s.file = f.id "
                 "JOIN shard.analyses a ON a.id = f.analysis"))
        return fail(db.lastError());
    // The shard's file ids are not carried over; the path decides which row is meant. If the shard
    // saw a file at 200 and this database at 100, the shard's row replaces ours, keeping the
    // earlier first_seen; seen at 50, it leaves ours as it is. On a tie the shard wins.
    Statement rows(db.handle(),
                   "INSERT INTO files(path, format, device, inode, size, mtime_ns, ctime_ns, "
                   "analysis, findings, finding_count, verdict, first_seen, vanished, digest, "
                   "digest_time) "
                   "SELECT i.path, i.format, i.device, i.inode, i.size, i.mtime_ns, i.ctime_ns, "
                   "m.id, i.findings, i.finding_count, i.verdict, i.first_seen, i.vanished, "
                   "i.digest, i.digest_time FROM incoming i "
                   "JOIN main.analyses m ON m.fingerprint = i.fingerprint WHERE true "
                   "ON CONFLICT(path) DO UPDATE SET format = excluded.format, "
                   "device = excluded.device, inode = excluded.inode, size = excluded.size, "
                   "mtime_ns = excluded.mtime_ns, ctime_ns = excluded.ctime_ns, "
                   "analysis = excluded.analysis, findings = excluded.findings, "
                   "finding_count = excluded.finding_count, verdict = excluded.verdict, "
                   "first_seen = min(first_seen, excluded.first_seen), "
                   "vanished = excluded.vanished, digest = excluded.digest, "
                   "digest_time = excluded.digest_time "
                   "WHERE (SELECT seen FROM incoming WHERE path = excluded.path) >= "
                   "coalesce((SELECT last_seen FROM main.sightings WHERE file = files.id), 0)");
    if (!rows.run()) return fail(db.lastError());
    // Read before the next statement changes the count. Rows that the WHERE clause left alone are
    // not in it.
    const uint64_t joined = uint64_t(sqlite3_changes64(db.handle()));
    // Covers every incoming file, also those whose row was not replaced; max keeps the later
    // sighting from moving back. The join by path finds the id the file has in this database.
    Statement seen(
        db.handle(),
        "INSERT INTO sightings(file, last_seen, last_scan) SELECT f.id, i.seen, ?1 "
        "FROM incoming i JOIN main.files f ON f.path = i.path WHERE true "
        "ON CONFLICT(file) DO UPDATE SET last_seen = max(last_seen, excluded.last_seen), "
        "last_scan = excluded.last_scan");
    if (!seen.bind(1, merge).run() || !db.exec("DROP TABLE temp.incoming"))
        return fail(db.lastError());
    // Events keep their own times but get new ids, in the shard's order. They are deleted from the
    // shard in the same transaction that adds them here.
    if (!db.exec("INSERT INTO events(time, path, kind, before, after) "
                 "SELECT time, path, kind, before, after FROM shard.events ORDER BY id") ||
        // Each event is joined once, however often the shard is merged.
        !db.exec("DELETE FROM shard.events") || !db.exec("COMMIT"))
        return fail(db.lastError());
    // Possible only now that the transaction has ended.
    db.exec("DETACH DATABASE shard");
    return joined;
}

// For "scan.db" this finds names such as "scan.2-of-8.db" in the same directory. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> shardFilesBeside(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path db(path);
    const std::string stem = db.stem().string(), ext = db.extension().string();
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(db.parent_path().empty() ? "." : db.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // The length test demands at least one character between stem and extension, which rules
        // out "scan.db" itself and keeps the subtractions below from wrapping round.
        if (name.size() <= stem.size() + ext.size() + 1 || name.rfind(stem + ".", 0) != 0 ||
            name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        const std::string middle =
            name.substr(stem.size() + 1, name.size() - stem.size() - 1 - ext.size());
        static const std::regex kShard("[0-9]+-of-[0-9]+");
        if (std::regex_match(middle, kShard)) found.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting makes the result repeatable. It compares text,
    // not numbers: "10-of-12" comes before "2-of-12".
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace vellicor
