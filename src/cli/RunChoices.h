// The options that shape one run beyond the core ones: the form of the log, the summary
// table, muting, path lists and shards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/Settings.h"
#include "cli/ScanCommand.h"
#include "scan/Shard.h"
#include "scan/verdict/FindingClass.h"

namespace CLI {
class App;
}

namespace vellicor::cli {

struct RunChoices {
    bool jsonLines = false;
    Shard shard;
    std::vector<std::string> paths;  // the PATHs, then those of the --files-from list
    ClassSet listed;                 // --list
    FindingClass failOn = FindingClass::kSuspect;
    ClassSet muted;  // --mute and MuteClasses
};

// Declares --format, --summary, --ignore, --list, --fail-on, --mute, --files-from, -0 and
// --shard on `scan`.
void addRunChoiceOptions(CLI::App& scan, ScanOptions& options);

// Checks the options (an empty PATH among them, the class names) and reads the path list;
// adds the --ignore patterns to `settings`. None with `error` for the user when an option
// is not acceptable.
std::optional<RunChoices> readRunChoices(const ScanOptions& options, Settings& settings,
                                         std::string* error);

}  // namespace vellicor::cli
