/*
 * Turns the command line, the settings and the shard into the collection database a scan works
 * with. CLI11 fills the ScanOptions while it parses, so parsing must be over before
 * startCollection runs. That function asks collectionPathFor for the file, where an empty path
 * means no database, then opens it and builds the memory on top. A run without a memory is a valid
 * result, not a failure.
 */
#include "cli/CollectionRun.h"

#include <CLI/CLI.hpp>

namespace vellicor::cli {

void addCollectionOptions(CLI::App& scan, ScanOptions& options) {
    // Kept in a variable so that --no-db can exclude it: CLI11 then refuses a command line that
    // gives both.
    auto* db = scan.add_option("--db", options.db,
                               "remember the scanned files in the collection database FILE "
                               "(default: the CollectionDatabase setting)")
                   ->type_name("FILE");
    scan.add_flag("--no-db", options.noDb, "use no collection database for this run")->excludes(db);
    scan.add_flag("--incremental", options.incremental,
                  "leave unopened the files the collection database knows unchanged and log "
                  "what it holds of them (Incremental=true for this run)");
    scan.add_flag("--verify", options.verify,
                  "read every file whole and compare it with its digest in the collection "
                  "database (VerifyContent=true for this run)");
}

std::string collectionPathFor(const ScanOptions& options, const Settings& settings,
                              const Shard& shard) {
    // Tested first, so --no-db wins over a path from the settings too.
    if (options.noDb) return {};
    // Only the setting goes through expandDatabasePath; a --db path is used as typed.
    const std::string path =
        options.db.empty() ? expandDatabasePath(settings.CollectionDatabase) : options.db;
    // An empty path must leave here and stay empty, because startCollection reads that as "no
    // database".
    if (path.empty() || shard.count == 1) return path;
    return shardDatabasePath(path, shard.index, shard.count);
}

CollectionRun startCollection(const ScanOptions& options, const Settings& settings,
                              const Shard& shard, const std::vector<std::string>& roots,
                              std::function<void(const std::string&)> warn) {
    CollectionRun run;
    const std::string path = collectionPathFor(options, settings, shard);
    if (path.empty()) {
        // Only the flags of this run bring the warning; Incremental or VerifyContent in the
        // settings without a database pass silently.
        if (options.incremental || options.verify)
            warn(
                "warning: --incremental and --verify need the collection database, which is "
                "off: every file is analysed");
        return run;
    }
    std::string error;
    run.db = CollectionDb::open(path, &error);
    if (!run.db) {
        warn(unusableDatabaseWarning(path, error));
        return run;
    }
    MemoryChoices choices;
    // A flag can only switch a choice on: without --incremental, a setting of true still holds.
    choices.incremental = options.incremental || settings.Incremental;
    choices.verify = options.verify || settings.VerifyContent;
    if (shard.count == 1) choices.roots = roots;
    // The memory is built on the object run.db owns, which keeps its address when `run` is
    // returned. CollectionRun declares db before memory, so the memory is destroyed first. `warn`
    // may be moved away here because this is its last use.
    run.memory =
        std::make_unique<CollectionMemory>(*run.db, settings, std::move(choices), std::move(warn));
    return run;
}

}  // namespace vellicor::cli
