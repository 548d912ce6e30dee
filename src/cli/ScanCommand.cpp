#include "cli/ScanCommand.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string_view>

#include "analysis/Settings.h"
#include "base/Utf8.h"
#include "cli/CollectionRun.h"
#include "cli/DbCommand.h"
#include "cli/ExplainCommand.h"
#include "cli/HelpFormatter.h"
#include "cli/RunChoices.h"
#include "cli/UsageMessage.h"
#include "scan/FindingTally.h"
#include "scan/JsonLinesFormat.h"
#include "scan/Scan.h"
#include "scan/ScanLog.h"
#include "scan/Selection.h"
#include "scan/Version.h"

namespace vellicor::cli {

namespace {

// Progress on a terminal: one line, redrawn in place, at most every 50 ms.
class TerminalObserver : public ScanObserver {
  public:
    // The log is held by reference and asked about its reader during alerts, so it has to outlive
    // the observer; runScan declares it first.
    TerminalObserver(std::ostream& err, bool drawProgress, const ScanLog& log)
        : err_(err), draw_(drawProgress), log_(log) {}

    // A text that arrives within 50 ms of the last drawing is dropped, not kept for later. The
    // steady clock keeps the interval right when the system time is changed.
    void setStatus(const std::string& text, bool) override {
        if (!draw_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - lastDraw_ < std::chrono::milliseconds(50)) return;
        lastDraw_ = now;
        // The carriage return and the erase sequence clear the old line first, so a shorter text
        // leaves no tail of a longer one. Without a line feed, the flush is what makes it appear.
        err_ << "\r\033[K" << fitToTerminal(text) << std::flush;
        drawn_ = true;
    }

    // The scan's one alert is a failed write of the log; the dialog's title and wording
    // stay in the desktop application.
    void threadedAlert(const std::string&, const std::string&) override {
        alerted = true;
        // Nobody reads the log any more (`--log - | head`): stop as quietly as a tool that
        // SIGPIPE ends.
        readerGone = log_.readerGone();
        if (readerGone) return;
        clearLine();
        err_ << "vellicor: " << log_.writeAlert().brief << "\n";
    }

    void warning(const std::string& text) override {
        clearLine();
        err_ << "vellicor: " << text << "\n";
    }

    // Removes the progress line, so that the summary starts on an empty line.
    void done(bool wasCancelled) override {
        clearLine();
        cancelled = wasCancelled;
    }

    bool cancelled = false;
    bool alerted = false;
    bool readerGone = false;

  private:
    // Writes the erase sequence only if a progress line is showing; an error stream that never had
    // progress drawn gets no escape codes from here.
    void clearLine() {
        if (drawn_) err_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }

    // Keeps the line shorter than the terminal, so that it never wraps: wide characters
    // count two columns, and control characters of a folder name (a line feed) show as "?".
    static std::string fitToTerminal(const std::string& text) {
        winsize ws{};
        size_t width = 80;
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width = ws.ws_col;
        std::string out;
        size_t columns = 0;
        for (size_t pos = 0; pos < text.size();) {
            size_t start = pos;
            const char32_t cp = nextCodePoint(text, pos);
            const bool control = isControlCharacter(cp) || (cp >= 0xD800 && cp <= 0xDFFF);
            const int w = control ? 1 : std::max(0, utf8proc_charwidth(utf8proc_int32_t(cp)));
            if (columns + size_t(w) >= width) break;
            columns += size_t(w);
            if (control)
                out += '?';
            else
                out.append(text, start, pos - start);
        }
        return out;
    }

    std::ostream& err_;
    bool draw_;
    const ScanLog& log_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The settings' table of --help: aligned columns with each key's type and whole meaning,
// the keys that only the desktop application reads apart. Continuation lines start under
// the meaning, which is also what help2man reads as one tagged paragraph for the man page.
std::string settingsHelp() {
    static constexpr const char* kKinds[] = {"boolean", "integer", "text", "list"};
    auto tag = [](const Settings::Key& key) {
        return std::string(key.name) + " (" + kKinds[int(key.kind)] + ")";
    };
    size_t width = 0;
    for (const auto& key : Settings::keys()) width = std::max(width, tag(key).size());
    auto row = [&](const Settings::Key& key) {
        std::string meaning(key.meaning);
        if (key.kind == Settings::Kind::Integer && key.min != INT64_MIN)
            meaning += " (" + std::to_string(key.min) + " to " + std::to_string(key.max) + ")";
        return helpRow(tag(key), meaning, width + 4);
    };
    std::string text = "Settings for --set KEY=VALUE (booleans: true/false, 1/0, yes/no):\n";
    for (const auto& key : Settings::keys())
        if (!key.desktopOnly) text += row(key);
    text += "\nRead by the desktop application only:\n";
    for (const auto& key : Settings::keys())
        if (key.desktopOnly) text += row(key);
    return text;
}

}  // namespace

int runScan(const ScanOptions& options, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& cancelled, bool progressToTerminal) {
    std::string warning;
    Settings settings = loadSettings(&warning);
    // One line for each thing the preferences file could not give.
    for (size_t start = 0; start < warning.size();) {
        const size_t end = std::min(warning.find('\n', start), warning.size());
        err << "vellicor: " << std::string_view(warning).substr(start, end - start) << "\n";
        start = end + 1;
    }
    for (const auto& assignment : options.overrides) {
        auto eq = assignment.find('=');
        std::string error;
        if (eq == std::string::npos) {
            err << "vellicor: --set expects KEY=VALUE, got \"" << escapeName(assignment) << "\"\n";
            return kExitFailure;
        }
        const std::string key = assignment.substr(0, eq);
        std::string value = assignment.substr(eq + 1);
        // A list takes one item from each --set (IgnoreFindings=PATTERN, repeatable), after
        // the preferences' items; an empty value empties it.
        const Settings::Key* k = Settings::findKey(key);
        if (k && k->kind == Settings::Kind::List && !value.empty()) {
            const std::string items = settings.get(key).value_or("");
            if (!items.empty()) value = items + "\n" + value;
        }
        if (!settings.set(key, value, &error)) {
            err << "vellicor: " << error << "\n";
            return kExitFailure;
        }
    }
    if (options.checkAudio) settings.CheckAudio = true;
    if (options.noCheckEnds) settings.CheckAudioEnds = false;
    const bool logToStdout = options.logFile == "-";
    if (!options.logFile.empty() && !logToStdout) settings.LogPath = options.logFile;
    std::string choiceError;
    const auto choices = readRunChoices(options, settings, &choiceError);
    if (!choices) {
        err << "vellicor: " << choiceError << "\n";
        return kExitFailure;
    }

    // Admission: a missing PATH is an error before anything is written. Links named here
    // are followed, as find -H does; links met inside folders are not.
    // A missing name of a --files-from list (a file gone since the list was made) is
    // warned about and ends the run with status 1; one of the command line stops it.
    Admission admission = admitDrop(choices->paths, true);
    bool missingListed = false;
    bool missingGiven = false;
    for (const auto& p : admission.missing) {
        const bool given =
            std::find(options.paths.begin(), options.paths.end(), p) != options.paths.end();
        err << "vellicor: " << (given ? "" : "warning: ") << "cannot access " << escapeName(p)
            << ": " << std::strerror(ENOENT) << "\n";
        (given ? missingGiven : missingListed) = true;
    }
    if (missingGiven) return kExitFailure;
    for (const auto& r : admission.unreadable)
        err << "vellicor: cannot read " << escapeName(r.path) << ": " << r.reason << "\n";
    for (const auto& r : admission.refused)
        err << "vellicor: warning: skipping " << escapeName(r.path) << ": " << r.reason << "\n";
    // A list may hold nothing to scan (a nightly `find -newer` that found nothing).
    if (admission.empty() && options.filesFrom.empty()) {
        err << "vellicor: nothing to scan\n";
        return kExitFailure;
    }
    if (!options.logFile.empty() && !logToStdout) {
        if (std::string clash = logPathClash(options.logFile, admission); !clash.empty()) {
            err << "vellicor: cannot use log " << escapeName(options.logFile) << ": " << clash
                << "\n";
            return kExitFailure;
        }
    }
    Selection selection;
    selection.add(admission.folders, admission.files);

    ScanLog log;
    JsonLinesFormat jsonFormat;
    FindingTally tally;
    if (choices->jsonLines) log.setFormat(&jsonFormat);
    if (options.summary) log.setTally(&tally);
    const FindingMute mute(settings.IgnoreFindings, choices->muted);
    log.setMute(mute);
    VerdictTally verdicts;
    verdicts.setListed(choices->listed);
    log.setVerdicts(&verdicts);
    const std::string header = choices->jsonLines ? std::string() : logHeaderLine();
    std::optional<LogAlert> alert;
    if (logToStdout) {
        out.flush();
        alert = log.prepareDescriptor(::dup(STDOUT_FILENO), header);
    } else {
        const std::string logPath = settings.expandedLogPath();
        if (logPath.empty()) {
            err << "vellicor: no log file: set LogPath or give --log FILE\n";
            return kExitFailure;
        }
        // The default log's folder (Documents) may not exist yet in a fresh home.
        alert = log.prepare(logPath, header, settings.LogPath == defaultLogPath());
    }
    if (alert) {
        log.close();
        if (log.readerGone()) return kExitBrokenPipe;
        err << "vellicor: " << alert->brief << "\n";
        return kExitFailure;
    }

    TerminalObserver observer(err, progressToTerminal && options.quiet == 0, log);
    std::vector<std::string> roots = admission.folders;
    roots.insert(roots.end(), admission.files.begin(), admission.files.end());
    CollectionRun collection =
        startCollection(options, settings, choices->shard, roots,
                        [&observer](const std::string& text) { observer.warning(text); });
    workthread scan(selection, settings, log, observer, cancelled, options.jobs);
    scan.setShard(choices->shard);
    scan.setMemory(collection.memory.get());
    scan.main();
    // Folders the walk could not open and PATHs that could not be read are not checked.
    verdicts.addUnreadable(scan.itemsUnreadable() + admission.unreadable.size());
    if (choices->jsonLines && !observer.alerted &&
        !log.append(JsonLinesFormat::summaryLine(scan.filesScanned(), log.errorsLogged,
                                                 log.findingsMuted, observer.cancelled,
                                                 &verdicts))) {
        const LogAlert summaryAlert = log.writeAlert();
        observer.threadedAlert(summaryAlert.title, summaryAlert.text);
    }
    log.close();
    if (observer.readerGone) return kExitBrokenPipe;

    if (!observer.cancelled)
        for (const auto& pattern : mute.unusedPatterns())
            err << "vellicor: warning: the pattern \"" << escapeName(pattern)
                << "\" muted no finding\n";

    std::ostream& summaryStream = logToStdout ? err : out;
    if (options.summary) summaryStream << tally.table();
    for (const auto& path : verdicts.listedPaths()) summaryStream << escapeName(path) << "\n";
    // Where the log went, for the user who did not choose it; never with --log -.
    if (!logToStdout && options.quiet == 0)
        out << "Log: " << escapeName(abbreviateHome(settings.expandedLogPath())) << "\n";
    // Exit status 1: a file judged at or above --fail-on, or something not read (a listed
    // name that was missing among them).
    const int verdictStatus =
        verdicts.anyAtOrAbove(choices->failOn) || verdicts.unreadable() > 0 || missingListed
            ? kExitFindings
            : kExitClean;
    if (options.quiet >= 2) {
        summaryStream << std::flush;
        if (observer.cancelled) return kExitInterrupted;
        if (observer.alerted) return kExitFailure;
        return verdictStatus;
    }
    summaryStream << verdicts.line() << "\n";
    if (observer.cancelled) {
        summaryStream << "Cancelled\n" << std::flush;
        return kExitInterrupted;
    }
    errno = 0;
    summaryStream << summaryText(scan.filesScanned(), log.errorsLogged) << "\n" << std::flush;
    if (!summaryStream) {
        // The summary is the result a script reads: losing it is a failure, as for any
        // tool whose output cannot be written (a full disk, a closed descriptor); a
        // reader gone away ends it as SIGPIPE would.
        const int error = errno;
        if (error == EPIPE) return kExitBrokenPipe;
        err << "vellicor: cannot write the summary: "
            << (error ? std::strerror(error) : "write error") << "\n";
        return kExitFailure;
    }
    if (observer.alerted) return kExitFailure;
    return verdictStatus;
}

int runCommandLine(int argc, char** argv, const std::atomic<bool>& cancelled) {
    CLI::App app{
        "Vellicor checks a music collection for structural and metadata problems "
        "and writes every finding, with its byte offset, to a plain-text log.",
        "vellicor"};
    app.formatter(std::make_shared<HelpFormatter>());  // before the commands, which copy it
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version",
                         std::string(kAppName) + " " + kAppVersion + " (Build " + kAppBuild + ")",
                         "print the name, version and build, and exit");
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "print the help of every command and exit");

    ScanOptions options;
    auto* scan = app.add_subcommand(
        "scan", "check files and folders (folders to any depth) and write the findings to the log");
    scan->group("Commands");
    auto* logOption =
        scan->add_option(
                "--log", options.logFile,
                "write the log to FILE (default: the file of LogPath, ~/Documents/Vellicor.txt, "
                "not standard output; \"-\": standard output)")
            ->type_name("FILE");
    scan->add_option("--set", options.overrides,
                     "override one setting for this run (booleans: true/false, 1/0, yes/no; "
                     "the keys are listed below)")
        ->type_name("KEY=VALUE")
        ->take_all()
        ->allow_extra_args(false);  // one KEY=VALUE per --set: the PATHs that follow stay PATHs
    scan->add_option("-j,--jobs", options.jobs,
                     "analyse N files at a time, from 1 to 1024 (default: one per online "
                     "processor); the log is the same for every N. With LogAllFiles on, files are "
                     "analysed one at a time")
        ->type_name("N")
        ->check(wholeNumberFrom(1, 1024));
    scan->add_flag("--check-audio", options.checkAudio,
                   "walk every audio stream to its end (CheckAudio=true for this run)");
    scan->add_flag("--no-check-ends", options.noCheckEnds,
                   "do not check that the audio streams reach their ends (CheckAudioEnds=false "
                   "for this run)");
    bool silent = false;
    scan->add_flag("-q,--quiet", options.quiet,
                   "draw no progress and leave out the \"Log:\" line; twice (-qq), leave out "
                   "the summary too: only errors and warnings are printed");
    scan->add_flag("--silent", silent, "the same as -qq");
    addRunChoiceOptions(*scan, options);
    addCollectionOptions(*scan, options);
    scan->add_option("PATH", options.paths, "audio files and folders to scan");
    scan->footer(settingsHelp() +
                 "\nExit status:\n"
                 "  0    the scan is complete, every file was read and none is judged at or\n"
                 "       above the --fail-on class (default: suspect)\n"
                 "  1    a file is judged at or above the --fail-on class, or a file or folder\n"
                 "       could not be read\n"
                 "  2    a usage error, or the log or summary could not be prepared or written\n"
                 "  130  interrupted (Ctrl-C): the log keeps every file written so far\n"
                 "  141  the reader of the log or of the summary went away (--log - | head)\n");
    // Every message of the parser is one line that starts with the program's name.
    auto oneLine = [](const CLI::App* parser, const CLI::Error& e) {
        return usageMessage(*parser, e);
    };
    DbOptions dbOptions;
    CLI::App* db = addDbCommand(app, dbOptions);
    ExplainOptions explainOptions;
    CLI::App* explain = addExplainCommand(app, explainOptions);
    app.failure_message(oneLine);

    if (argc > 1 && argv[1][0] != '-') {
        if (std::string message = unknownCommandMessage(app, argv[1]); !message.empty()) {
            std::cerr << message;
            return kExitFailure;
        }
    }
    try {
        app.parse(argc, argv);
        if (db->parsed()) return runDb(dbOptions, std::cout, std::cerr);
        if (explain->parsed()) return runExplain(explainOptions, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : kExitFailure;
    }
    // An empty FILE, like an empty PATH, names nothing; taken as none it would be LogPath.
    if (logOption->count() > 0 && options.logFile.empty()) {
        std::cerr << "vellicor: an empty --log names no file (see vellicor scan --help)\n";
        return kExitFailure;
    }
    if (options.paths.empty() && options.filesFrom.empty()) {
        std::cerr << "vellicor: no PATH given (see vellicor scan --help)\n";
        return kExitFailure;
    }
    if (silent) options.quiet = std::max(options.quiet, 2);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return runScan(options, std::cout, std::cerr, cancelled, terminal);
}

}  // namespace vellicor::cli
