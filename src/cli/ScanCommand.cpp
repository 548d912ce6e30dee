#include "cli/ScanCommand.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "cli/RunChoices.h"
#include "scan/FindingTally.h"
#include "scan/JsonLinesFormat.h"
#include "scan/Scan.h"
#include "scan/ScanLog.h"
#include "scan/Selection.h"
#include "scan/Settings.h"
#include "scan/Utf8.h"
#include "scan/Version.h"

namespace vellicor::cli {

namespace {

// Progress on a terminal: one line, redrawn in place, at most every 50 ms.
class TerminalObserver : public ScanObserver {
  public:
    TerminalObserver(std::ostream& err, bool drawProgress) : err_(err), draw_(drawProgress) {}

    void setStatus(const std::string& text, bool) override {
        if (!draw_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - lastDraw_ < std::chrono::milliseconds(50)) return;
        lastDraw_ = now;
        err_ << "\r\033[K" << fitToTerminal(text) << std::flush;
        drawn_ = true;
    }

    void threadedAlert(const std::string& title, const std::string& text) override {
        clearLine();
        err_ << "vellicor: " << title << ": " << text << "\n";
        alerted = true;
    }

    void done(bool wasCancelled) override {
        clearLine();
        cancelled = wasCancelled;
    }

    bool cancelled = false;
    bool alerted = false;

  private:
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
            const bool control =
                cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF);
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
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace

int runScan(const ScanOptions& options, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& cancelled, bool progressToTerminal) {
    std::string warning;
    Settings settings = loadSettings(&warning);
    if (!warning.empty()) err << "vellicor: " << warning << "\n";
    for (const auto& assignment : options.overrides) {
        auto eq = assignment.find('=');
        std::string error;
        if (eq == std::string::npos) {
            err << "vellicor: --set expects KEY=VALUE, got \"" << assignment << "\"\n";
            return kExitFailure;
        }
        if (!settings.set(assignment.substr(0, eq), assignment.substr(eq + 1), &error)) {
            err << "vellicor: " << error << "\n";
            return kExitFailure;
        }
    }
    const bool logToStdout = options.logFile == "-";
    if (!options.logFile.empty() && !logToStdout) settings.LogPath = options.logFile;
    std::string choiceError;
    const auto choices = readRunChoices(options, settings, &choiceError);
    if (!choices) {
        err << "vellicor: " << choiceError << "\n";
        return kExitFailure;
    }

    // Admission: a missing PATH is an error before anything is written.
    Admission admission = admitDrop(choices->paths);
    if (!admission.missing.empty()) {
        for (const auto& p : admission.missing)
            err << "vellicor: " << p << ": No such file or folder\n";
        return kExitFailure;
    }
    for (const auto& r : admission.refused)
        err << "vellicor: warning: skipping " << r.path << ": " << r.reason << "\n";
    if (admission.empty()) {
        err << "vellicor: nothing to scan\n";
        return kExitFailure;
    }
    Selection selection;
    selection.add(admission.folders, admission.files);

    ScanLog log;
    JsonLinesFormat jsonFormat;
    FindingTally tally;
    if (choices->jsonLines) log.setFormat(&jsonFormat);
    if (options.summary) log.setTally(&tally);
    log.setMute(FindingMute(settings.IgnoreFindings));
    const std::string header = choices->jsonLines ? std::string() : logHeaderLine();
    std::optional<LogAlert> alert;
    std::string logPath;
    if (logToStdout) {
        out.flush();
        alert = log.prepareDescriptor(::dup(STDOUT_FILENO), header);
    } else {
        logPath = settings.expandedLogPath();
        if (logPath.empty()) {
            err << "vellicor: no log file: set LogPath or give --log FILE\n";
            return kExitFailure;
        }
        alert = log.prepare(logPath, header);
    }
    if (alert) {
        err << "vellicor: " << alert->title << ": " << alert->text;
        if (!logPath.empty()) err << " (" << logPath << ")";
        err << "\n";
        log.close();
        return kExitFailure;
    }

    TerminalObserver observer(err, progressToTerminal && !options.quiet);
    workthread scan(selection, settings, log, observer, cancelled, options.jobs);
    scan.setShard(choices->shard);
    scan.main();
    if (choices->jsonLines && !observer.alerted &&
        !log.append(JsonLinesFormat::summaryLine(scan.filesScanned(), log.errorsLogged,
                                                 log.findingsMuted, observer.cancelled)))
        observer.threadedAlert(kLogWriteAlert.title, kLogWriteAlert.text);
    log.close();

    std::ostream& summaryStream = logToStdout ? err : out;
    if (options.summary) summaryStream << tally.table();
    if (observer.cancelled) {
        summaryStream << "Cancelled\n" << std::flush;
        return kExitInterrupted;
    }
    summaryStream << summaryText(scan.filesScanned(), log.errorsLogged) << "\n" << std::flush;
    if (observer.alerted) return kExitFailure;
    return log.errorsLogged > 0 ? kExitFindings : kExitClean;
}

int runCommandLine(int argc, char** argv, const std::atomic<bool>& cancelled) {
    CLI::App app{
        "Vellicor checks a music collection for structural and metadata problems\n"
        "and writes every finding, with its byte offset, to a plain-text log.",
        "vellicor"};
    app.set_version_flag("--version",
                         std::string(kAppName) + " " + kAppVersion + " (Build " + kAppBuild + ")");
    app.require_subcommand(1);

    ScanOptions options;
    auto* scan = app.add_subcommand("scan", "Scan files and folders (folders to any depth)");
    scan->add_option("--log", options.logFile, "Write the log to FILE (\"-\" for standard output)")
        ->type_name("FILE");
    scan->add_option("--set", options.overrides,
                     "Override one setting for this run (booleans: true/false, 1/0, yes/no)")
        ->type_name("KEY=VALUE")
        ->take_all()
        ->allow_extra_args(false);  // one KEY=VALUE per --set: the PATHs that follow stay PATHs
    scan->add_option("-j,--jobs", options.jobs,
                     "Analyse N files at a time (default: one per online processor); the log is "
                     "the same for every N. With LogAllFiles on, files are analysed one at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    scan->add_flag("-q,--quiet", options.quiet, "Draw no progress");
    addRunChoiceOptions(*scan, options);
    auto* pathOption = scan->add_option("PATH", options.paths, "Audio files and folders to scan");
    std::string keys = "Settings:\n";
    for (const auto& key : Settings::keys())
        keys += "  " + std::string(key.name) + "  " + std::string(key.meaning) + "\n";
    scan->footer(keys +
                 "\nExit status: 0 no finding, 1 findings logged, 2 error, 130 interrupted.");

    try {
        app.parse(argc, argv);
        if (options.paths.empty() && options.filesFrom.empty())
            throw CLI::RequiredError(pathOption->get_name());  // no PATH and no list
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : kExitFailure;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return runScan(options, std::cout, std::cerr, cancelled, terminal);
}

}  // namespace vellicor::cli
