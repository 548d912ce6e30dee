// End-to-end runs of build/vellicor on small trees: the contract of the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analysis/Settings.h"
#include "cli/CliRun.h"
#include "cli/ScanCommand.h"
#include "scan/Dispatch.h"
#include "support/CleanAudio.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

using Result = test::CliResult;
using test::lastLine;

std::string quote(const std::string& s) {
    return test::shellQuote(s);
}

// `wrapper` is a command that runs the scanner (setpriv...).
Result run(const TempDir& dir, const std::string& args, const std::string& wrapper = "") {
    return test::runCli(dir, args, "/dev/null", wrapper);
}

TEST(Cli, CleanScanExitsZeroWithSummary) {
    TempDir dir;
    dir.write("M/a.mp3", test::cleanMP3());
    const std::string log = dir.path() + "/log.txt";
    auto r = run(dir, "scan --log " + quote(log) + " " + quote(dir.path() + "/M"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lastLine(r.out), "1 file scanned. 0 errors logged.");
    EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
    const std::string text = test::readFile(log);
    EXPECT_EQ(text.rfind("Vellicor Version ", 0), 0u);
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // the header line only
}

TEST(Cli, FindingsExitOneAndLogToStandardOutput) {
    if (!dispatchRowFor("x.mp3")->make) GTEST_SKIP() << "MP3 files are not analysed in this build";
    TempDir dir;
    const std::string file = dir.write("M/broken.mp3", std::vector<uint8_t>(64, 0));
    dir.write("M/a.flac", "");
    auto r = run(dir, "scan --log - " + quote(file) + " " + quote(dir.path() + "/M"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  " + file + "\n    0000"), std::string::npos) << r.out;
    const std::string summary = lastLine(r.err);
    EXPECT_EQ(summary.rfind("2 files scanned. ", 0), 0u) << summary;
    EXPECT_EQ(summary.find(" 0 errors"), std::string::npos) << summary;
}

TEST(Cli, SettingsOverridesAndDefaultLogPath) {
    TempDir dir;
    dir.write("M/a.wav", test::cleanWAV());
    dir.write("N/b.wav", test::cleanWAV());
    dir.mkdir("Documents");
    // --set takes one KEY=VALUE: both PATHs after it are scanned.
    auto r = run(dir, "scan --set LogAllFiles=yes " + quote(dir.path() + "/M/") + " " +
                          quote(dir.path() + "/N"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = test::readFile(dir.path() + "/Documents/Vellicor.txt");
    // The trailing separator of the argument does not change the logged path.
    EXPECT_NE(text.find("  " + dir.path() + "/M/a.wav\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  " + dir.path() + "/N/b.wav\n"), std::string::npos) << text;
}

// --check-audio turns CheckAudio on for one run and --no-check-ends CheckAudioEnds off; a
// cut stream has the same one finding from the default scan's end check as from the full
// check.
TEST(Cli, CheckAudioShorthand) {
    TempDir dir;
    std::vector<uint8_t> cut = test::cleanMP3();
    cut.resize(cut.size() - 17);
    const std::string file = dir.write("cut.mp3", cut);
    auto plain = run(dir, "scan --no-check-ends --log - " + quote(file));
    EXPECT_EQ(plain.status, 0) << plain.out;
    const std::string finding = "    000000000834  Audio: Last frame truncated: 17 bytes missing\n";
    auto byDefault = run(dir, "scan --log - " + quote(file));
    EXPECT_EQ(byDefault.status, 1);
    EXPECT_NE(byDefault.out.find(finding), std::string::npos) << byDefault.out;
    auto checked = run(dir, "scan --check-audio --log - " + quote(file));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out.substr(checked.out.find('\n')),
              byDefault.out.substr(byDefault.out.find('\n')));
    auto set = run(dir, "scan --set CheckAudio=true --log - " + quote(file));
    EXPECT_EQ(set.out.substr(set.out.find('\n')), checked.out.substr(checked.out.find('\n')));
}

TEST(Cli, PreferencesFileIsReadAndOverridable) {
    TempDir dir;
    dir.write("M/a.wav", test::cleanWAV());
    dir.write(".config/vellicor/preferences.toml", "LogAllFiles = true\n");
    auto on = run(dir, "scan --log - " + quote(dir.path() + "/M"));
    EXPECT_NE(on.out.find("/M/a.wav"), std::string::npos);
    auto off = run(dir, "scan --log - --set LogAllFiles=false " + quote(dir.path() + "/M"));
    EXPECT_EQ(off.out.find("/M/a.wav"), std::string::npos);
    // A broken file: named in one line with the line and column of the fault; the scan
    // goes on with the defaults.
    const std::string prefs =
        dir.write(".config/vellicor/preferences.toml", "LogDups = true\nLogAllFiles = [yes\n");
    auto broken =
        run(dir, "scan --log " + quote(dir.path() + "/log.txt") + " " + quote(dir.path() + "/M"));
    EXPECT_LE(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("vellicor: " + prefs + ":2:", 0), 0u) << broken.err;
    EXPECT_EQ(broken.err.find('\n'), broken.err.size() - 1) << broken.err;
}

TEST(Cli, UsageErrorsExitTwo) {
    TempDir dir;
    dir.write("M/a.mp3", "");
    dir.write("notes.txt", "");
    const std::string m = quote(dir.path() + "/M");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"scan --log - --set NoSuchKey=1 " + m, "unknown setting \"NoSuchKey\""},
        {"scan --log - --set LogDups=maybe " + m, "bad value \"maybe\" for LogDups"},
        {"scan --log - " + quote(dir.path() + "/nothere") + " " + m,
         "vellicor: cannot access " + dir.path() + "/nothere: No such file or directory\n"},
        {"scan --log - " + quote(dir.path() + "/notes.txt"), "nothing to scan"},
        {"scan --log " + quote(dir.path()) + " " + m,
         "vellicor: cannot create log " + dir.path() + ": Is a directory\n"},
        {"scan --log " + quote(dir.path() + "/no/log.txt") + " " + m,
         "vellicor: cannot create log " + dir.path() + "/no/log.txt: No such file or directory\n"},
        {"scan --log - --set LogFixedFontSize=-5 " + m,
         "bad value \"-5\" for LogFixedFontSize (expected an integer from 1 to 999)"},
        {"scan --log - \"\" " + m, "vellicor: an empty PATH names no file or directory\n"},
        {"scan --log '' " + m,
         "vellicor: an empty --log names no file (see vellicor scan --help)\n"},
        {"scan", "vellicor: no PATH given (see vellicor scan --help)\n"},
        {"scan --frobnicate " + m,
         "vellicor: unknown option --frobnicate (see vellicor scan --help)\n"},
        {"scan --formt jsonl " + m, "vellicor: unknown option --formt (did you mean --format?)\n"},
        {"scan " + m + " --sumary",
         "vellicor: unknown option --sumary (did you mean --summary?)\n"},
        {"scan --log - --jobs abc " + m,
         "vellicor: --jobs: \"abc\" is not a number (see vellicor scan --help)\n"},
        {"scan --log - --jobs 0 " + m, "vellicor: --jobs: 0 is not from 1 to 1024"},
        {"scan --log - --jobs 1.5 " + m, "vellicor: --jobs: \"1.5\" is not a number"},
        {"scan --log", "vellicor: --log needs FILE (see vellicor scan --help)\n"},
        {"frobnicate", "vellicor: unknown command \"frobnicate\" (see vellicor --help)\n"},
        {"sacn " + m, "vellicor: unknown command \"sacn\" (did you mean scan?)\n"},
        {"--frobnicate", "vellicor: unknown option --frobnicate (see vellicor --help)\n"},
        {"--log x", "vellicor: unknown option --log (see vellicor --help)\n"},
        {"db stat", "vellicor: unknown command \"stat\" (did you mean stats?)\n"},
        {"db frob", "vellicor: unknown command \"frob\" (see vellicor db --help)\n"},
        {"db --frob", "vellicor: unknown option --frob (see vellicor db --help)\n"},
        {"db", "vellicor: no command given (see vellicor db --help)\n"},
        {"scan --log - --set LogAllFile=1 " + m,
         "vellicor: unknown setting \"LogAllFile\" (did you mean LogAllFiles?)\n"},
        // The user's own arguments are quoted escaped, as names are: no terminal control
        // reaches standard error.
        {"scan --log - --shard " + quote("1\x1b[2J/2") + " " + m,
         "vellicor: bad shard \"1\\x1b[2J/2\""},
        {"scan --log - --set " + quote("Log\x1b[2J") + " " + m,
         "vellicor: --set expects KEY=VALUE, got \"Log\\x1b[2J\""},
        {"scan --log - --set " + quote("No\x1b[2J=1") + " " + m,
         "vellicor: unknown setting \"No\\x1b[2J\""},
        {"scan --log - --set " +
             quote("LogDups=\xe2\x80\xae"
                   "1") +
             " " + m,
         "vellicor: bad value \"\\xe2\\x80\\xae1\" for LogDups"},
        {"scan --log - --format " + quote("\x1b[2J") + " " + m,
         "vellicor: unknown log format \"\\x1b[2J\""},
        {"scan --log - --jobs " + quote("\x1b[2J") + " " + m,
         "vellicor: --jobs: \"\\x1b[2J\" is not a number"},
    };
    for (const auto& c : cases) {
        auto r = run(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.args << "\n" << r.err;
        // Each message is one line naming the program.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("vellicor: ", 0), 0u) << r.err;
    }
    // A missing path stops everything before the log is touched.
    EXPECT_FALSE(std::ifstream(dir.path() + "/Documents/Vellicor.txt"));
}

// Path lists and the preferences file: what each case says and the status it ends with.
TEST(Cli, ListsAndPreferencesTable) {
    TempDir dir;
    const std::string wav = dir.write("M/a.wav", test::cleanWAV());
    const std::string gone = dir.path() + "/gone.wav";
    const std::string prefs = dir.path() + "/.config/vellicor/preferences.toml";
    const std::string list = dir.path() + "/list", scanned = "1 file scanned. 0 errors logged.\n";
    struct Case {
        std::string list, prefs, args;
        int status;
        std::string err, out;  // err whole; out a part of it
    } cases[] = {
        // A nightly `find -newer` that found nothing.
        {"", "", "--files-from LIST", 0, "", "0 files scanned. 0 errors logged.\n"},
        {gone + "\n" + wav + "\n", "", "--files-from LIST", 1,
         "vellicor: warning: cannot access " + gone + ": No such file or directory\n", scanned},
        {wav + '\0' + wav + '\0', "", "--files-from LIST", 2,
         "vellicor: the list of paths in " + list +
             " holds NUL bytes: add -0 if its names end with NUL (find -print0)\n",
         ""},
        {wav + '\0', "", "-0 --files-from LIST", 0, "", scanned},
        // Keys and booleans in any case; a near miss named.
        {"", "", "--set logallfiles=YES " + quote(wav), 0, "", "/M/a.wav\n"},
        {"", "LOGALLFILES = true\n", quote(wav), 0, "", "/M/a.wav\n"},
        // A broken value costs its key alone, with its place and the type expected.
        {"", "LogAllFiles = true\nLogPriv = [yes\n", quote(wav), 0,
         "vellicor: " + prefs +
             ":2:12: bad value for LogPriv (expected a boolean, true or false): ",
         "/M/a.wav\n"},
        {"", "LogAllFiles = 1\n", quote(wav), 0,
         "vellicor: " + prefs +
             ":1:15: bad value for LogAllFiles (expected a boolean, true or false), left out\n",
         scanned},
        {"", "LogAllFile = true\nLogDups = false\n", quote(wav), 0,
         "vellicor: " + prefs +
             ":1:1: unknown setting \"LogAllFile\" (did you mean LogAllFiles?), left out\n",
         scanned},
    };
    for (const auto& c : cases) {
        dir.write("list", c.list);
        if (c.prefs.empty())
            std::remove(prefs.c_str());
        else
            dir.write(".config/vellicor/preferences.toml", c.prefs);
        std::string args = c.args;
        if (auto at = args.find("LIST"); at != std::string::npos) args.replace(at, 4, quote(list));
        const bool logged = c.out.find('/') == 0;
        auto r = run(dir, "scan " + std::string(logged ? "--log - " : "--log /dev/null ") + args);
        SCOPED_TRACE(c.args + " with " + c.prefs);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.ends_with("\n"))
            EXPECT_EQ(
                r.err.substr(0, r.err.rfind(scanned) == std::string::npos ? r.err.size()
                                                                          : r.err.rfind(scanned)),
                c.err);
        else
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    // A preferences file that may not be read says so, and the defaults are used.
    dir.write(".config/vellicor/preferences.toml", "LogAllFiles = true\n");
    ASSERT_EQ(::chmod(prefs.c_str(), 0), 0);
    std::string wrapper;
    if (::geteuid() == 0) {
        if (!test::haveTool("setpriv")) GTEST_SKIP() << "root without setpriv";
        wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search";
    }
    auto r = run(dir, "scan --log /dev/null " + quote(wav), wrapper);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "vellicor: cannot read " + prefs + ": Permission denied (the defaults are used)\n");
}

// Log writes that the system refuses with a signal by default: never a death by SIGXFSZ or
// SIGPIPE.
TEST(Cli, RefusedLogWritesGiveTheAlertAndExitTwo) {
#if defined(__SANITIZE_THREAD__)
    // The ThreadSanitizer runtime writes before main can ignore SIGXFSZ, so under a file size
    // limit of 0 the program is killed before it runs.
    GTEST_SKIP() << "a ThreadSanitizer build is killed by the file size limit before main";
#endif
    TempDir dir;
    dir.write("One/a.flac", "");
    for (int i = 0; i < 3000; ++i) dir.write("Many/f" + std::to_string(i) + ".flac", "");
    const std::string env = "XDG_CONFIG_HOME=" + quote(dir.path() + "/.config") +
                            " XDG_DATA_HOME=" + quote(dir.path() + "/.local/share") +
                            " HOME=" + quote(dir.path()) + " " + VELLICOR_CLI_BINARY;
    const std::string log = dir.path() + "/log.txt", out = dir.path() + "/out.txt";
    const std::string alert = "vellicor: cannot write log " + log + ": File too large\n";
    // The header under a file size limit of 0: the new, empty log file stays.
    std::system(("{ ulimit -f 0; " + env + " scan --log " + quote(log) + " " +
                 quote(dir.path() + "/One") + "; echo \"exit $?\"; } 2>&1 | cat >" + quote(out))
                    .c_str());
    std::string text = test::readFile(out);
    EXPECT_NE(text.find(alert), std::string::npos) << text;
    EXPECT_NE(text.find("exit 2"), std::string::npos) << text;
    EXPECT_EQ(test::readFile(log), "");
    // Standard output as the log, its reader gone after one byte: a quiet end with the
    // status of a death by SIGPIPE.
    std::system(("{ " + env + " scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/Many") +
                 "; echo \"exit $?\" >&2; } 2>" + quote(out) + " | head -c 1 >/dev/null")
                    .c_str());
    EXPECT_EQ(test::readFile(out), "exit 141\n");
    // The summary on a full device is lost output: the status says so.
    std::system(("{ " + env + " scan --log " + quote(log) + " " + quote(dir.path() + "/One") +
                 " >/dev/full; echo \"exit $?\" >&2; } 2>" + quote(out))
                    .c_str());
    EXPECT_EQ(test::readFile(out),
              "vellicor: cannot write the summary: No space left on device\nexit 2\n");
}

// Where the log went, on standard output before the summary; -q drops it, -qq the summary too.
TEST(Cli, LogLineAndQuietLevels) {
    TempDir dir;
    const std::string m = quote(dir.write("M/a.wav", test::cleanWAV()));
    const std::string summary =
        "Verdicts: 0 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 cosmetic only, 1 "
        "clean.\n1 file scanned. 0 errors logged.\n";
    struct Case {
        std::string options, out;
    } cases[] = {
        {"--log '~/log.txt'", "Log: ~/log.txt\n" + summary},
        {"--log " + quote(dir.path() + "/log.txt"), "Log: ~/log.txt\n" + summary},
        {"", "Log: ~/Documents/Vellicor.txt\n" + summary},
        {"--log /dev/null", "Log: /dev/null\n" + summary},
        {"-q --log '~/log.txt'", summary},
        {"-qq --log '~/log.txt'", ""},
        {"-q -q --log '~/log.txt'", ""},
        {"--silent --log '~/log.txt'", ""},
    };
    for (const auto& c : cases) {
        auto r = run(dir, "scan " + c.options + " " + m);
        EXPECT_EQ(r.status, 0) << c.options << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
    }
    // The log on standard output: no "Log:" line; the summary on standard error as before.
    auto piped = run(dir, "scan --log - " + m);
    EXPECT_EQ(piped.out.find("Log:"), std::string::npos) << piped.out;
    EXPECT_EQ(piped.err, summary);
    EXPECT_EQ(run(dir, "scan -qq --log - " + m).err, "");
}

// A device or a named pipe as the log has no length to cut: it is written as it stands.
TEST(Cli, LogToADeviceOrANamedPipe) {
    TempDir dir;
    const std::string tree = quote(dir.path() + "/M");
    dir.write("M/a.flac", "");
    auto r = run(dir, "scan --log /dev/null " + tree);
    EXPECT_EQ(r.status, 1) << r.err;  // an empty FLAC file is a finding
    EXPECT_EQ(lastLine(r.out), "1 file scanned. 1 error logged.");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is there before the scanner opens the pipe, which fails at once without one.
    // The log of one file fits in the pipe: it is read whole once the scanner has ended.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    r = run(dir, "scan --quiet --log " + quote(fifo) + " --set LogAllFiles=yes " + tree,
            "timeout 60");
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(reader);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(text.rfind("Vellicor Version ", 0), 0u) << text;
    EXPECT_NE(text.find("/M/a.flac\n"), std::string::npos) << text;
}

TEST(Cli, SkipsWhatIsNotAdmittedWithAWarning) {
    TempDir dir;
    dir.write("M/a.mp3", test::cleanMP3());
    const std::string notes = dir.write("notes.txt", "");
    auto r = run(dir, "scan --log - " + quote(notes) + " " + quote(dir.path() + "/M"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: skipping " + notes + ": not an audio file"), std::string::npos)
        << r.err;
}

TEST(Cli, VersionAndHelp) {
    TempDir dir;
    for (const char* flag : {"--version", "-V"}) {
        auto v = run(dir, flag);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out.rfind("Vellicor 0.", 0), 0u) << v.out;
    }
    auto h = run(dir, "scan --help");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: vellicor scan [OPTION]... PATH...\n", 0), 0u) << h.out;
    // The classic form: short and long names, the value's name alone, 80 columns.
    EXPECT_NE(h.out.find("\n  -j, --jobs N            analyse N files"), std::string::npos)
        << h.out;
    EXPECT_NE(h.out.find("\n      --set KEY=VALUE     override"), std::string::npos) << h.out;
    for (const char* leftover : {"TEXT", "UINT", "Needs:", "[1 - 1024]"})
        EXPECT_EQ(h.out.find(leftover), std::string::npos) << leftover;
    std::istringstream lines(h.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    // Where the log goes when --log is not given.
    EXPECT_NE(
        h.out.find("(default: the file of LogPath,\n"
                   "                          ~/Documents/Vellicor.txt, not standard output;"),
        std::string::npos)
        << h.out;
    auto top = run(dir, "--help");
    EXPECT_NE(top.out.find("\nCommands:\n  scan "), std::string::npos) << top.out;
    // Aligned rows with the whole meaning, wrapped under it; the desktop's keys apart.
    EXPECT_NE(h.out.find("\n  MPEG4_MulAtoms (boolean)      do not report fields repeated in "
                         "MP4 files\n"),
              std::string::npos)
        << h.out;
    EXPECT_NE(h.out.find("\n  SuppressTimeErrors (boolean)  do not check the time stamp fields "
                         "(release,\n                                original release and"),
              std::string::npos)
        << h.out;
    const auto desktop = h.out.find("Read by the desktop application only:\n");
    ASSERT_NE(desktop, std::string::npos) << h.out;
    EXPECT_GT(h.out.find("  LogPrompt "), desktop);
    EXPECT_LT(h.out.find("  LogAllFiles "), desktop);
    EXPECT_NE(h.out.find("--check-audio"), std::string::npos);
    EXPECT_NE(h.out.find("  CheckAudio (boolean)"), std::string::npos);
}

}  // namespace
}  // namespace vellicor

namespace vellicor {
namespace {

TEST(Cli, CancelledScanSaysSoAndExits130) {
    test::TempDir dir;
    dir.write("M/a.mp3", "");
    std::atomic<bool> cancelled{true};
    std::ostringstream out, err;
    cli::ScanOptions options;
    options.paths = {dir.path() + "/M"};
    options.logFile = dir.path() + "/log.txt";
    EXPECT_EQ(cli::runScan(options, out, err, cancelled, false), 130);
    EXPECT_EQ(out.str(), "Log: " + abbreviateHome(options.logFile) +
                             "\nVerdicts: 0 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 "
                             "cosmetic only, 0 clean.\nCancelled\n");
}

TEST(Cli, ProgressStaysOneLine) {
    test::TempDir dir;
    const std::string folder = dir.mkdir("M\nN");  // a line feed in a folder name
    dir.write("M\nN/a.mp3", test::cleanMP3());
    std::atomic<bool> cancelled{false};
    std::ostringstream out, err;
    cli::ScanOptions options;
    options.paths = {folder};
    options.logFile = dir.path() + "/log.txt";
    EXPECT_EQ(cli::runScan(options, out, err, cancelled, true), 0);
    EXPECT_NE(err.str().find("Examining folder " + dir.path() + "/M\\nN"), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find('\n'), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vellicor

namespace vellicor {
namespace {

using test::TempDir;

// The first scan of a fresh home: the default log's folder is made for it.
TEST(Cli, FreshHomeGetsItsDocumentsFolder) {
    TempDir dir;
    dir.write("M/a.wav", "");
    auto r = run(dir, "scan " + quote(dir.path() + "/M"));
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_EQ(test::readFile(dir.path() + "/Documents/Vellicor.txt").rfind("Vellicor Version", 0),
              0u);
}

// --log never names music nor a file the scan covers; nothing is written when it does.
TEST(Cli, LogThatWouldOverwriteScannedFilesIsRefused) {
    TempDir dir;
    const std::string song = dir.write("M/a.mp3", test::cleanMP3());
    dir.write("M/Sub/notes.txt", "mine");
    dir.write("elsewhere/c.wav", "");
    const std::string m = quote(dir.path() + "/M");
    struct Case {
        std::string log, paths, message;
    } cases[] = {
        {song, quote(song), "cannot use log " + song + ": it would overwrite a file of the scan"},
        {dir.path() + "/M/b.mp3", quote(dir.path() + "/elsewhere"),
         "vellicor: cannot use log " + dir.path() +
             "/M/b.mp3: it is named as an audio file, which is never written\n"},
        {dir.path() + "/elsewhere.FLAC", m, "it is named as an audio file"},
        {dir.path() + "/M/Sub/notes.txt", m, "it would lie inside a directory of the scan"},
        {dir.path() + "/M/new.txt", quote(song) + " " + m,
         "it would lie inside a directory of the scan"},
    };
    for (const auto& c : cases) {
        auto r = run(dir, "scan --log " + quote(c.log) + " " + c.paths);
        EXPECT_EQ(r.status, 2) << c.log;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const auto mp3 = test::cleanMP3();
    EXPECT_EQ(test::readFile(song), std::string(mp3.begin(), mp3.end()));
    EXPECT_FALSE(std::ifstream(dir.path() + "/M/b.mp3"));
    EXPECT_EQ(test::readFile(dir.path() + "/M/Sub/notes.txt"), "mine");
    EXPECT_FALSE(std::ifstream(dir.path() + "/elsewhere.FLAC"));
    EXPECT_FALSE(std::ifstream(dir.path() + "/M/new.txt"));
}

// The inverse of the log's escaping: \\, \n and the like, \xHH.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        const std::string letters = "abtnvfr", codes = "\a\b\t\n\v\f\r";
        if (c == 'x' && i + 2 < s.size() + 1) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (auto k = letters.find(c); k != std::string::npos) {
            out += codes[k];
        } else {
            out += c;
        }
    }
    return out;
}

// Names with a line feed, an escape sequence, bytes that are not UTF-8 and a backslash:
// one block each, no control byte but the line ends, and every path found again.
TEST(Cli, AwkwardNamesAreEscapedInTheLog) {
    TempDir dir;
    const std::vector<std::string> names = {"a\nb.wav",        "\x1b[31mred.wav", "bad\xff\xfe.wav",
                                            "back\\slash.wav", "tab\there.wav",   "plain é.wav"};
    for (const auto& name : names) dir.write("M/" + name, "");
    const std::string sub = dir.mkdir("M/sub\x1b]0;title\x07");
    dir.write("M/sub\x1b]0;title\x07/c.wav", "");
    auto r = run(dir, "scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/M"));
    ASSERT_LE(r.status, 1) << r.err;
    size_t blocks = 0;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        for (unsigned char c : line) EXPECT_GE(c, 0x20) << line;
        if (line.empty() || line.rfind("    ", 0) == 0) continue;  // a finding's line
        const auto path = line.find("  /");
        ASSERT_NE(path, std::string::npos) << line;
        const std::string file = unescape(line.substr(path + 2));
        EXPECT_TRUE(std::ifstream(file)) << line;
        ++blocks;
    }
    EXPECT_EQ(blocks, names.size() + 1);
    EXPECT_NE(r.out.find("/M/a\\nb.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/M/\\x1b[31mred.wav\n"), std::string::npos);
    EXPECT_NE(r.out.find("/M/bad\\xff\\xfe.wav\n"), std::string::npos);
    EXPECT_NE(r.out.find("/M/back\\\\slash.wav\n"), std::string::npos);
    EXPECT_NE(r.out.find("/M/plain é.wav\n"), std::string::npos);  // unchanged
    // The terminal gets the same form.
    auto missing = run(dir, "scan --log - " + quote(dir.path() + "/\x1b[2Jgone.mp3"));
    EXPECT_NE(missing.err.find("/\\x1b[2Jgone.mp3: No such file or directory"), std::string::npos)
        << missing.err;
}

// (Exit status 1 in these tests is the findings of empty audio files.)

// What the scan cannot look at is named on standard error, and the rest is scanned.
TEST(Cli, UnreadablePathsAreWarnedAboutAndSkipped) {
    TempDir dir;
    dir.write("M/a.wav", "");
    dir.write("M/locked/b.wav", "");
    // Root reads any folder; without these two capabilities it is refused as anyone else.
    std::string wrapper;
    if (::geteuid() == 0) {
        if (!test::haveTool("setpriv")) GTEST_SKIP() << "root without setpriv";
        wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search";
    }
    ASSERT_EQ(::chmod((dir.path() + "/M/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.write("M/closed.wav", "").c_str(), 0), 0);
    dir.write("M/unsearchable/c.wav", "");
    ASSERT_EQ(::chmod((dir.path() + "/M/unsearchable").c_str(), 0644), 0);
    auto r = run(dir,
                 "scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/M") + " " +
                     quote(dir.path() + "/M/locked/b.wav"),
                 wrapper);
    ::chmod((dir.path() + "/M/locked").c_str(), 0755);
    ::chmod((dir.path() + "/M/unsearchable").c_str(), 0755);
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find("vellicor: cannot read " + dir.path() + "/M/locked/b.wav: Permission denied\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vellicor: cannot read directory " + dir.path() +
                         "/M/locked: Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("/M/a.wav\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("b.wav"), std::string::npos) << r.out;
    // A file listed but not opened is logged with its finding.
    EXPECT_NE(r.out.find("/M/closed.wav\n    000000000000  File: Permission denied\n"),
              std::string::npos)
        << r.out;
    // So is each file of a folder listed but not entered, without a modification time.
    EXPECT_NE(r.out.find("\n  " + dir.path() +
                         "/M/unsearchable/c.wav\n    000000000000  File: Permission denied\n"),
              std::string::npos)
        << r.out;
}

TEST(Cli, FolderPathsLongerThanTheSystemAllowsAreWarnedAbout) {
    TempDir dir;
    std::string deep = "D";
    for (int i = 0; i < 25; ++i) deep += "/" + std::string(200, char('a' + i % 26));
    ASSERT_TRUE(test::runQuietly("cd " + quote(dir.path()) + " && mkdir -p " + quote(deep)));
    dir.write("D/a.wav", "");
    auto r = run(dir, "scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/D"));
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(": File name too long\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("vellicor: cannot read directory " + dir.path() + "/D/", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("/D/a.wav\n"), std::string::npos);
}

// A link named on the command line is followed (find -H); links inside folders are not.
TEST(Cli, LinksNamedOnTheCommandLineAreFollowed) {
    TempDir dir;
    dir.write("Disk/Music/a.wav", "");
    dir.write("Other/b.wav", "");
    ASSERT_EQ(::symlink((dir.path() + "/Disk/Music").c_str(), (dir.path() + "/Music").c_str()), 0);
    ASSERT_EQ(
        ::symlink((dir.path() + "/Other").c_str(), (dir.path() + "/Disk/Music/Other").c_str()), 0);
    ASSERT_EQ(::symlink((dir.path() + "/Other/b.wav").c_str(), (dir.path() + "/b.wav").c_str()), 0);
    auto r = run(dir, "scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/Music") + " " +
                          quote(dir.path() + "/b.wav"));
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("  " + dir.path() + "/Music/a.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + dir.path() + "/b.wav\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/Other/b.wav"), std::string::npos) << r.out;
}

// Two interrupts at once (timeout -s INT signals the program and its group) are one
// Cancel: the scan says so and exits 130.
TEST(Cli, DoubleInterruptStillCancels) {
    TempDir dir;
    for (int i = 0; i < 3000; ++i) dir.write("Many/f" + std::to_string(i) + ".flac", "");
    // The log goes to a named pipe, read up to the header's first byte only: by then the
    // scanner runs with its handler in place, and it stays busy until the pipe is read on,
    // as the log is larger than a pipe holds.
    const std::string out = quote(dir.path() + "/out");
    ASSERT_EQ(::mkfifo((dir.path() + "/out").c_str(), 0600), 0);
    std::string script = "XDG_CONFIG_HOME=" + quote(dir.path() + "/.config") +
                         " XDG_DATA_HOME=" + quote(dir.path() + "/.local/share") +
                         " HOME=" + quote(dir.path()) + " " + VELLICOR_CLI_BINARY +
                         " scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/Many") +
                         " >" + out + " 2>" + quote(dir.path() + "/err") + " &\n";
    script += "pid=$!\nexec 3<" + out + "\n";
    script += "head -c 1 <&3 >/dev/null\n";
    script += "kill -INT $pid; kill -INT $pid\n";
    script += "cat <&3 >/dev/null\nwait $pid\necho $?\n";
    dir.write("run.sh", script);
    FILE* p = ::popen(("timeout -k 5 120 bash " + quote(dir.path() + "/run.sh")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[32] = {};
    std::fgets(buf, sizeof buf, p);
    ::pclose(p);
    EXPECT_STREQ(buf, "130\n");
    EXPECT_EQ(lastLine(test::readFile(dir.path() + "/err")), "Cancelled");
}

}  // namespace
}  // namespace vellicor
