/*
 * Declares a scan's optional switches on the parser, then turns the raw strings they leave in
 * ScanOptions into typed choices. The two halves meet only in ScanOptions: parsing fills it, and
 * runScan later passes it to the reader along with the loaded settings. The reader stops at the
 * first bad value, with one message in `error` and no choices. It must run before the finding mute
 * is built, since that takes the patterns added here to the settings.
 */
#include "cli/RunChoices.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "base/Utf8.h"
#include "cli/PathList.h"

namespace vellicor::cli {

// The parser keeps references to the fields of `options`, so that object must outlive the parse.
// An option that is not given leaves its field's default in place.
void addRunChoiceOptions(CLI::App& scan, ScanOptions& options) {
    scan.add_option("--format", options.format,
                    "form of the log: text (the default) or jsonl (one JSON object a line)")
        ->type_name("FORMAT");
    scan.add_flag("--summary", options.summary,
                  "before the summary line, count the findings by kind");
    scan.add_option("--ignore", options.ignore,
                    "leave findings whose text matches the shell PATTERN out of the log "
                    "(repeatable; added to IgnoreFindings)")
        ->type_name("PATTERN")
        ->take_all()
        ->allow_extra_args(false);  // one PATTERN per --ignore: the PATHs after it stay PATHs
    scan.add_option("--list", options.list,
                    "print the paths of the files judged CLASS (damaged, wrong name, suspect, "
                    "not checked, cosmetic, privacy, clean), one a line, before the verdicts")
        ->type_name("CLASS[,CLASS...]");
    scan.add_option("--fail-on", options.failOn,
                    "exit with status 1 when a file is judged CLASS or worse (default: suspect)")
        ->type_name("CLASS");
    scan.add_option("--mute", options.mute,
                    "leave the findings of these classes out of the log, the count and the exit "
                    "status (added to MuteClasses)")
        ->type_name("CLASS[,CLASS...]");
    auto* filesFrom =
        scan.add_option("--files-from", options.filesFrom,
                        "also scan the paths listed in FILE, one a line (\"-\": standard input)")
            ->type_name("FILE");
    // Without --files-from, -0 is a usage error from the parser itself.
    scan.add_flag("-0,--null", options.nulSeparated,
                  "the --files-from list is NUL-separated, as find -print0 writes it")
        ->needs(filesFrom);
    scan.add_option("--shard", options.shard,
                    "analyse only the K-th of N equal ranges of the ordered files")
        ->type_name("K/N");
}

std::optional<RunChoices> readRunChoices(const ScanOptions& options, Settings& settings,
                                         std::string* error) {
    RunChoices choices;
    choices.jsonLines = options.format == "jsonl";
    if (!choices.jsonLines && options.format != "text") {
        *error = "unknown log format \"" + escapeName(options.format) + "\" (text or jsonl)";
        return std::nullopt;
    }
    // An empty text means no --shard, and the default Shard stays.
    if (!options.shard.empty()) {
        auto shard = Shard::parse(options.shard, error);
        if (!shard) return std::nullopt;
        choices.shard = *shard;
    }
    choices.paths = options.paths;
    if (!options.filesFrom.empty() &&
        !readPathListFile(options.filesFrom, options.nulSeparated, choices.paths, error))
        return std::nullopt;
    // An empty PATH names nothing; taken as a path it would be the working folder.
    if (std::find(options.paths.begin(), options.paths.end(), "") != options.paths.end()) {
        *error = "an empty PATH names no file or directory";
        return std::nullopt;
    }
    // Parses one list of class names and puts the option's name before any error. The inner
    // parentheses make a std::string first, because two plain C strings cannot be added.
    auto classes = [&](const std::string& text, const char* option) -> std::optional<ClassSet> {
        auto list = classList(text, error);
        if (!list) *error = option + (": " + *error);
        if (!list) return std::nullopt;
        return ClassSet(*list);
    };
    const auto listed = classes(options.list, "--list");
    if (!listed) return std::nullopt;
    choices.listed = *listed;
    // "clean" is refused although it is a class name: every file is judged clean or worse, so each
    // run would end with status 1.
    const auto failOn = classNamed(options.failOn);
    if (!failOn || *failOn == FindingClass::kClean) {
        *error = "--fail-on: \"" + escapeName(options.failOn) +
                 "\" is no class (the classes: " + classNames(false) + ")";
        return std::nullopt;
    }
    choices.failOn = *failOn;
    // Both sources are joined and parsed as one list: --mute "privacy" with MuteClasses holding
    // "cosmetic" gives "privacy,cosmetic". Without --mute the text starts with a comma.
    std::string mutedClasses = options.mute;
    for (const auto& name : settings.MuteClasses) mutedClasses += "," + name;
    const auto muted = classes(mutedClasses, "--mute or MuteClasses");
    if (!muted) return std::nullopt;
    if (muted->has(FindingClass::kClean)) {
        *error = "--mute or MuteClasses: \"clean\" is no class of findings";
        return std::nullopt;
    }
    choices.muted = *muted;
    // Comes after the last check, so a refused option leaves `settings` unchanged.
    settings.IgnoreFindings.insert(settings.IgnoreFindings.end(), options.ignore.begin(),
                                   options.ignore.end());
    return choices;
}

}  // namespace vellicor::cli
