// What the collection database tells about the collection: its history of changes, its
// counts, its rows as JSON Lines; and its upkeep: vanished rows pruned, shard files merged.
#pragma once

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "collection/CollectionDb.h"

namespace vellicor {

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" in local time; none for anything else.
std::optional<std::time_t> parseLocalDate(const std::string& text);

// One line per new, vanished, worse and better file since `since` (default: since the
// last scan began), oldest first: "TIME  KIND  PATH", with the verdicts before and after
// for a file whose verdict got worse or better.
void writeChanges(CollectionDb& db, std::optional<std::time_t> since, std::ostream& out);
// Files by verdict and by format, vanished ones, digests kept, and the database's size.
void writeStats(CollectionDb& db, std::ostream& out);
// One JSON object a line for every row.
void writeExport(CollectionDb& db, std::ostream& out);
// Removes the rows of vanished files; how many, or none with the database's message.
std::optional<uint64_t> pruneVanished(CollectionDb& db, std::string* error);
// Joins the rows of the shard database at `shard` into `db`; the later sighting of a path
// wins. The rows joined, or none with `error`.
std::optional<uint64_t> mergeShard(CollectionDb& db, const std::string& shard, std::string* error);
// The shard files beside the database at `path` ("collection.K-of-N.sqlite"), sorted.
std::vector<std::string> shardFilesBeside(const std::string& path);

}  // namespace vellicor
