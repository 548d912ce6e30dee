// End-to-end runs of build/vellicor on small trees: the contract of the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

Result run(const TempDir& dir, const std::string& args) {
    return test::runCli(dir, args);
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

TEST(Cli, PreferencesFileIsReadAndOverridable) {
    TempDir dir;
    dir.write("M/a.wav", test::cleanWAV());
    dir.write(".config/vellicor/preferences.toml", "LogAllFiles = true\n");
    auto on = run(dir, "scan --log - " + quote(dir.path() + "/M"));
    EXPECT_NE(on.out.find("/M/a.wav"), std::string::npos);
    auto off = run(dir, "scan --log - --set LogAllFiles=false " + quote(dir.path() + "/M"));
    EXPECT_EQ(off.out.find("/M/a.wav"), std::string::npos);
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
        {"scan --log - " + quote(dir.path() + "/nothere") + " " + m, "No such file or folder"},
        {"scan --log - " + quote(dir.path() + "/notes.txt"), "nothing to scan"},
        {"scan --log " + quote(dir.path()) + " " + m,
         "Invalid Log File: The specified log file is a folder"},
        {"scan --log /dev/null " + m, "Truncate Error: Error truncating the log file"},
        {"scan", "PATH is required"},
        {"frobnicate", ""},
    };
    for (const auto& c : cases) {
        auto r = run(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // A missing path stops everything before the log is touched.
    EXPECT_FALSE(std::ifstream(dir.path() + "/Documents/Vellicor.txt"));
}

// Log writes that the system refuses with a signal by default: the alert and exit 2,
// never a death by SIGXFSZ or SIGPIPE.
TEST(Cli, RefusedLogWritesGiveTheAlertAndExitTwo) {
    TempDir dir;
    dir.write("One/a.flac", "");
    for (int i = 0; i < 3000; ++i) dir.write("Many/f" + std::to_string(i) + ".flac", "");
    const std::string env = "XDG_CONFIG_HOME=" + quote(dir.path() + "/.config") +
                            " HOME=" + quote(dir.path()) + " " + VELLICOR_CLI_BINARY;
    const std::string log = dir.path() + "/log.txt", out = dir.path() + "/out.txt";
    const std::string alert = "vellicor: Error: An error occurred while writing the log file";
    // The header under a file size limit of 0: the new, empty log file stays.
    std::system(("{ ulimit -f 0; " + env + " scan --log " + quote(log) + " " +
                 quote(dir.path() + "/One") + "; echo \"exit $?\"; } 2>&1 | cat >" + quote(out))
                    .c_str());
    std::string text = test::readFile(out);
    EXPECT_NE(text.find(alert), std::string::npos) << text;
    EXPECT_NE(text.find("exit 2"), std::string::npos) << text;
    EXPECT_EQ(test::readFile(log), "");
    // Standard output as the log, its reader gone after one byte.
    std::system(("{ " + env + " scan --log - --set LogAllFiles=yes " + quote(dir.path() + "/Many") +
                 "; echo \"exit $?\" >&2; } 2>" + quote(out) + " | head -c 1 >/dev/null")
                    .c_str());
    text = test::readFile(out);
    EXPECT_NE(text.find(alert), std::string::npos) << text;
    EXPECT_NE(text.find("exit 2"), std::string::npos) << text;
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
    auto v = run(dir, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("Vellicor 0.", 0), 0u) << v.out;
    auto h = run(dir, "scan --help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("--set"), std::string::npos);
    EXPECT_NE(h.out.find("MPEG4_MulAtoms"), std::string::npos);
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
    EXPECT_EQ(out.str(), "Cancelled\n");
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
    EXPECT_NE(err.str().find("Examining folder " + dir.path() + "/M?N"), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find('\n'), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vellicor
