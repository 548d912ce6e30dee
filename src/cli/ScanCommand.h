// The command-line scanner:
// `vellicor scan [--log FILE] [--set KEY=VALUE]... [--jobs N] [--check-audio] [--no-check-ends]
// [--quiet] PATH...`, with the log as JSON Lines, a table of finding kinds, muting, path lists and
// shards.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace vellicor::cli {

enum ExitStatus : int {
    kExitClean = 0,     // scan complete, no file judged at or above --fail-on, all read
    kExitFindings = 1,  // such a file, or a file or folder that could not be read
    kExitFailure = 2,   // usage error, or the log or summary could not be prepared or written
    kExitInterrupted = 130,
    kExitBrokenPipe = 141,  // the log's or summary's reader went away, as SIGPIPE shows it
};

struct ScanOptions {
    std::vector<std::string> paths;
    std::string logFile;                 // empty: the LogPath setting; "-": standard output
    std::vector<std::string> overrides;  // KEY=VALUE
    int quiet = 0;                    // 1: no progress nor "Log:" line; 2: not the summary either
    unsigned jobs = 0;                // files analysed at a time; 0: one per online processor
    bool checkAudio = false;          // CheckAudio on for this run
    bool noCheckEnds = false;         // CheckAudioEnds off for this run
    std::string format = "text";      // of the log: "text" or "jsonl"
    bool summary = false;             // the table of finding kinds before the summary line
    std::vector<std::string> ignore;  // patterns muted for this run, beside IgnoreFindings
    std::string list;                 // CLASS[,CLASS...]: print the paths of files so judged
    std::string failOn = "suspect";   // exit 1 for a file judged at or above this class
    std::string mute;                 // CLASS[,CLASS...] muted for this run, beside MuteClasses
    std::string filesFrom;            // more PATHs, one a line ("-": standard input)
    bool nulSeparated = false;        // the list's names end with NUL, not a line feed
    std::string shard;                // "K/N": analyse only that shard; empty: every file
    std::string db;                   // the collection database; empty: the setting's
    bool noDb = false;                // no collection database for this run
    bool incremental = false;         // Incremental on for this run
    bool verify = false;              // VerifyContent on for this run
};

// Runs one scan. `cancelled` is set from outside (Ctrl-C) to stop the scan.
// `progressToTerminal` draws progress on `err` as one line redrawn in place.
int runScan(const ScanOptions& options, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& cancelled, bool progressToTerminal);

// Parses the arguments and runs the command; the whole program but for signal set-up.
int runCommandLine(int argc, char** argv, const std::atomic<bool>& cancelled);

}  // namespace vellicor::cli
