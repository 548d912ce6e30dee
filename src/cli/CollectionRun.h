// The collection database of one scan: which file (the setting, --db, --no-db, one file a
// shard), opened with what it does (--incremental, --verify), or none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Settings.h"
#include "cli/ScanCommand.h"
#include "collection/CollectionDb.h"
#include "collection/CollectionMemory.h"
#include "scan/Shard.h"

namespace CLI {
class App;
}

namespace vellicor::cli {

// Declares --db, --no-db, --incremental and --verify on `scan`.
void addCollectionOptions(CLI::App& scan, ScanOptions& options);

// The database file this run uses; empty when it uses none.
std::string collectionPathFor(const ScanOptions& options, const Settings& settings,
                              const Shard& shard);

struct CollectionRun {
    std::unique_ptr<CollectionDb> db;
    std::unique_ptr<CollectionMemory> memory;
};

// Opens the run's database. A database that cannot be used is no reason to stop: `warn` is
// told why and the scan runs without it (a run without a memory), as it is told of a
// database that fails during the scan.
CollectionRun startCollection(const ScanOptions& options, const Settings& settings,
                              const Shard& shard, const std::vector<std::string>& roots,
                              std::function<void(const std::string&)> warn);

}  // namespace vellicor::cli
