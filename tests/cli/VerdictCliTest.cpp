// The verdicts on the command line: the verdict line, --list, the exit status from
// --fail-on, --mute and MuteClasses, the patterns that muted nothing, and explain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "cli/CliRun.h"
#include "support/ByteWriters.h"
#include "support/CleanAudio.h"

namespace vellicor::test {
namespace {

std::string q(const std::string& s) {
    return shellQuote(s);
}

// Clean MPEG frames behind an ID3v2.3 tag whose title ends with a NUL, as taggers write
// it: the finding "text string contains redundant trailing nil(s)", a cosmetic one.
std::vector<uint8_t> mp3WithTrailingNil() {
    const std::vector<uint8_t> text = {0, 'A', 'b', 0};
    std::vector<uint8_t> frame = {'T', 'I', 'T', '2'};
    const auto size = beBytes(text.size(), 4);
    frame.insert(frame.end(), size.begin(), size.end());
    frame.insert(frame.end(), {0, 0});
    frame.insert(frame.end(), text.begin(), text.end());
    std::vector<uint8_t> out = {'I', 'D', '3', 3, 0, 0, 0, 0, 0};
    out.push_back(uint8_t(frame.size()));  // a syncsafe size below 128
    out.insert(out.end(), frame.begin(), frame.end());
    const auto audio = cleanMP3();
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

// One damaged, one cosmetic and one clean file.
std::string threeFiles(TempDir& dir) {
    dir.write("M/a empty.mp3", "");  // "Invalid file size"
    dir.write("M/b nil.mp3", mp3WithTrailingNil());
    dir.write("M/c clean.wav", cleanWAV());
    return q(dir.path() + "/M");
}

TEST(CliVerdicts, VerdictLineListAndExitStatusFollowTheClasses) {
    TempDir dir;
    const std::string m = threeFiles(dir);
    const std::string counts =
        "Verdicts: 1 damaged, 0 wrong name, 0 suspect, 0 not checked, 1 cosmetic only, 1 "
        "clean.\n3 files scanned. 2 errors logged.\n";
    const CliResult plain = runCli(dir, "scan --log - " + m);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, counts);

    const CliResult listed = runCli(dir, "scan -q --log /dev/null --list Damaged,cosmetic " + m);
    EXPECT_EQ(listed.out, dir.path() + "/M/a empty.mp3\n" + dir.path() + "/M/b nil.mp3\n" + counts);

    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--fail-on damaged", 1},
        {"--fail-on wrong-name", 1},
        {"--fail-on cosmetic", 1},
        // The damaged file muted by its pattern (without regard to case): cosmetic is left.
        {"--ignore '*FILE SIZE'", 0},
        {"--ignore '*file size' --fail-on cosmetic", 1},
        {"--ignore '*file size' --mute cosmetic --fail-on privacy", 0},
        {"--mute damaged,cosmetic --fail-on cosmetic", 0},
        {"--set MuteClasses=damaged", 0},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli(dir, "scan -qq --log /dev/null " + c.args + " " + m);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    }
    // Muted classes are out of the log and the count.
    const CliResult muted = runCli(dir, "scan --log - --mute damaged " + m);
    EXPECT_EQ(muted.out.find("empty.mp3"), std::string::npos) << muted.out;
    EXPECT_EQ(muted.err,
              "Verdicts: 0 damaged, 0 wrong name, 0 suspect, 0 not checked, 1 cosmetic only, 2 "
              "clean.\n3 files scanned. 1 error logged.\n");
}

TEST(CliVerdicts, PatternsThatMutedNothingAreNamedAndListsAddUp) {
    TempDir dir;
    const std::string m = threeFiles(dir);
    dir.write(".config/vellicor/preferences.toml",
              "IgnoreFindings = ['*trailing NIL(s)', 'Never seen*']\n");
    // --set IgnoreFindings= adds to the preferences' patterns, once for each.
    const CliResult r = runCli(dir,
                               "scan --log - --set 'IgnoreFindings=Invalid file*' --set "
                               "'IgnoreFindings=Nor this*' --ignore 'Nor that*' " +
                                   m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "vellicor: warning: the pattern \"Never seen*\" muted no finding\n"
              "vellicor: warning: the pattern \"Nor this*\" muted no finding\n"
              "vellicor: warning: the pattern \"Nor that*\" muted no finding\n"
              "Verdicts: 0 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 cosmetic only, 3 "
              "clean.\n3 files scanned. 0 errors logged.\n");
    // An empty --set IgnoreFindings= empties the list.
    EXPECT_EQ(runCli(dir, "scan -qq --log /dev/null --set IgnoreFindings= " + m).status, 1);
    // A plain string in the preferences is one pattern a line.
    dir.write(".config/vellicor/preferences.toml", "IgnoreFindings = \"Invalid file*\"\n");
    EXPECT_EQ(runCli(dir, "scan -qq --log /dev/null " + m).status, 0);
}

TEST(CliVerdicts, ClassNamesAreChecked) {
    TempDir dir;
    const std::string m = threeFiles(dir);
    for (const char* args :
         {"--list broken", "--fail-on clean", "--mute clean", "--set MuteClasses=nothing"}) {
        const CliResult r = runCli(dir, "scan --log - " + std::string(args) + " " + m);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("is no class"), std::string::npos) << args << "\n" << r.err;
    }
}

TEST(CliVerdicts, AFolderThatCannotBeReadFailsTheScan) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir dir;
    dir.write("M/a.wav", cleanWAV());
    dir.write("M/locked/b.wav", cleanWAV());
    ASSERT_EQ(::chmod((dir.path() + "/M/locked").c_str(), 0), 0);
    const CliResult r = runCli(dir, "scan --log - " + q(dir.path() + "/M"));
    ::chmod((dir.path() + "/M/locked").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Verdicts: 0 damaged, 0 wrong name, 0 suspect, 1 not checked, 0 "
                         "cosmetic only, 1 clean.\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace vellicor::test

namespace vellicor::test {
namespace {

TEST(CliExplain, TheCatalogueOrTheEntriesALogLineMatches) {
    TempDir dir;
    const CliResult all = runCli(dir, "explain");
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("damaged      Fatal: Invalid file size\n"
                           "             The file is too small to hold any audio"),
              std::string::npos)
        << all.out;
    // A line copied from the log: its type and text pick the one entry.
    const CliResult line =
        runCli(dir,
               "explain '    000000000010  Framing: ID3 '\\''TIT2'\\'' frame: text string contains "
               "redundant trailing nil(s)'");
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_TRUE(
        line.out.starts_with("cosmetic     Framing: ID3 '*' frame: text string contains "
                             "redundant trailing nil(s)\n"))
        << line.out;
    EXPECT_EQ(std::count(line.out.begin(), line.out.end(), '\n'), 3) << line.out;
    // Words of a text, without regard to case; a class; nothing.
    EXPECT_NE(runCli(dir, "explain 'OGG IDENTIFICATION'").out.find("FLAC in Ogg"),
              std::string::npos);
    const CliResult privacy = runCli(dir, "explain privacy");
    EXPECT_EQ(std::count(privacy.out.begin(), privacy.out.end(), '\n'), 7) << privacy.out;
    const CliResult none = runCli(dir, "explain 'no such words'");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no finding of the catalogue matches"), std::string::npos);
}

}  // namespace
}  // namespace vellicor::test
