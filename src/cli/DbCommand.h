// `vellicor db changes|stats|export|prune|merge`: the collection database's history,
// counts and rows, and its upkeep.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vellicor::cli {

struct DbOptions {
    std::string db;                   // the database; empty: the CollectionDatabase setting's
    std::string since;                // changes: since this date; empty: since the last scan began
    std::string format;               // export: "jsonl"
    std::vector<std::string> shards;  // merge: these files; none: those beside the database
    std::string command;              // the subcommand given
};

// Declares the `db` command and its subcommands on `app`; returns the command.
CLI::App* addDbCommand(CLI::App& app, DbOptions& options);

int runDb(const DbOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vellicor::cli
