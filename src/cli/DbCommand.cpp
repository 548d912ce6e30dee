/*
 * Declares the `db` command with its subcommands and carries out the one that was given. Parsing
 * stores the subcommand's name and its arguments in DbOptions, and runDb later picks the action by
 * comparing that name. runDb settles the path and checks the arguments before it opens the
 * database, so a mistyped argument ends the run without touching the file. Reports go to `out` and
 * messages to `err`, and the result is the exit code.
 */
#include "cli/DbCommand.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "analysis/Settings.h"
#include "base/Utf8.h"
#include "cli/ScanCommand.h"
#include "collection/CollectionDb.h"
#include "collection/CollectionReports.h"
#include "scan/ScanLog.h"

namespace vellicor::cli {

CLI::App* addDbCommand(CLI::App& app, DbOptions& options) {
    auto* db = app.add_subcommand("db", "show and keep the collection database");
    db->group("Commands");
    // Exactly one subcommand must follow, so after a successful parse options.command holds one of
    // the names declared below.
    db->require_subcommand(1);
    db->add_option("--db", options.db, "the database (default: the CollectionDatabase setting)")
        ->type_name("FILE");
    auto command = [&](const char* name, const char* what) {
        auto* sub = db->add_subcommand(name, what);
        // The callback runs during parsing, after this function has returned: `options` is held by
        // reference and must outlive the parse, and `name` is a copied pointer, so pass string
        // literals. A name changed here must be changed in runDb's comparisons as well.
        sub->callback([&options, name] { options.command = name; });
        return sub;
    };
    command("changes",
            "list files that are new, that vanished, or whose verdict got worse or better, "
            "oldest first")
        ->add_option("--since", options.since,
                     "since DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, local time; default: since "
                     "the last scan began)")
        ->type_name("DATE");
    command("stats", "count the files by verdict and format, and show the database's size");
    command("export", "write every row as one JSON object a line")
        ->add_option("--format", options.format, "the form: jsonl")
        ->type_name("FORMAT")
        ->required();
    command("prune", "remove the rows of files that vanished");
    command("merge",
            "join the databases of shards (--shard K/N scans) into the database; without FILEs, "
            "the shard files beside it")
        ->add_option("FILE", options.shards, "shard databases")
        ->type_name("FILE");
    return db;
}

int runDb(const DbOptions& options, std::ostream& out, std::ostream& err) {
    std::string path = options.db;
    // The settings are loaded only when --db gave no path. A warning from them is printed and the
    // run goes on.
    if (path.empty()) {
        std::string warning;
        const Settings settings = loadSettings(&warning);
        if (!warning.empty()) err << "vellicor: " << warning << "\n";
        path = expandDatabasePath(settings.CollectionDatabase);
    }
    if (path.empty()) {
        err << "vellicor: no collection database: CollectionDatabase is empty and no --db FILE "
               "is given\n";
        return kExitFailure;
    }
    std::optional<std::time_t> since;
    // The assignment inside the condition keeps the parsed date for writeChanges. Without --since
    // nothing is parsed and `since` stays empty, which stands for the start of the last scan.
    if (!options.since.empty() && !(since = parseLocalDate(options.since))) {
        err << "vellicor: --since \"" << escapeName(options.since)
            << "\": expected YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS\n";
        return kExitFailure;
    }
    // The format is empty for the other subcommands, so the test must be tied to export.
    if (options.command == "export" && options.format != "jsonl") {
        err << "vellicor: unknown export format \"" << escapeName(options.format) << "\" (jsonl)\n";
        return kExitFailure;
    }
    std::string error;
    // Only a merge makes the database; the reports need one that exists.
    auto db = CollectionDb::open(path, &error, options.command == "merge");
    if (!db) {
        err << "vellicor: collection database " << escapeName(path) << ": " << error << "\n";
        return kExitFailure;
    }
    if (options.command == "changes") {
        writeChanges(*db, since, out);
    } else if (options.command == "stats") {
        writeStats(*db, out);
    } else if (options.command == "export") {
        writeExport(*db, out);
    } else if (options.command == "prune") {
        const auto removed = pruneVanished(*db, &error);
        // This tests whether there is a count, not its value: removing 0 rows is a success and is
        // reported as such.
        if (!removed) {
            err << "vellicor: collection database " << escapeName(path) << ": " << error << "\n";
            return kExitFailure;
        }
        out << *removed << " row" << pluralEnding(*removed) << " of vanished files removed\n";
    } else if (options.command == "merge") {
        // FILEs given by the user replace the search beside the database; the two lists are not
        // joined.
        const std::vector<std::string> shards =
            options.shards.empty() ? shardFilesBeside(path) : options.shards;
        if (shards.empty()) {
            err << "vellicor: no shard databases beside " << escapeName(path) << "\n";
            return kExitFailure;
        }
        for (const std::string& shard : shards) {
            const auto joined = mergeShard(*db, shard, &error);
            // The first shard that fails ends the merge with a failure code. Shards before it have
            // been merged and reported by then, and those after it are not tried.
            if (!joined) {
                err << "vellicor: " << escapeName(shard) << ": " << error << "\n";
                return kExitFailure;
            }
            out << escapeName(shard) << ": " << *joined << " row" << pluralEnding(*joined)
                << " merged\n";
        }
    }
    // Buffered output may meet a write error, such as a full disk, only when it is flushed.
    // Flushing before the stream is tested lets that error reach the exit code.
    out.flush();
    return out ? kExitClean : kExitFailure;
}

}  // namespace vellicor::cli
