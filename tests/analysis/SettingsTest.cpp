/*
 * Checks how settings are compared, set by name, saved to and loaded from a TOML preferences file,
 * and how the default log path is derived. The tests of single keys call set() and look at its
 * error text. The file tests write small files into a temporary folder, load them with
 * loadSettingsFrom and compare both the returned Settings and the warning. A load hands back a
 * Settings even for a refused file, so failure shows in the warning and in values left at their
 * defaults. The last test changes HOME and XDG_CONFIG_HOME for the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "analysis/Settings.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

TEST(Settings, BuiltInResourceHoldsEveryKey) {
    // The resource and the struct's initial values agree, and every key is in the resource.
    EXPECT_EQ(Settings::registeredDefaults(), Settings{});
    // Booleans get the opposite of their present value, so a key that saving or loading drops
    // shows up in the final comparison. Defaults alone would survive the round trip even if
    // nothing were written.
    Settings flipped;
    for (const auto& key : Settings::keys()) {
        std::string error;
        // The list text has line feeds, an empty line, brackets and asterisks, which saving must
        // quote so that the TOML parser gives them back unchanged.
        const char* value = key.kind == Settings::Kind::Bool
                                ? (*flipped.get(key.name) == "true" ? "no" : "yes")
                            : key.kind == Settings::Kind::Integer ? "31"
                            : key.kind == Settings::Kind::List    ? "*nil(s)\n\n[ab] *"
                                                                  : "~/x.txt";
        ASSERT_TRUE(flipped.set(key.name, value, &error)) << error;
    }
    TempDir dir;
    // The cfg folder does not exist yet, so saving has to create it too.
    const std::string file = dir.path() + "/cfg/preferences.toml";
    ASSERT_TRUE(saveSettingsTo(flipped, file));
    EXPECT_EQ(loadSettingsFrom(file), flipped);
}

TEST(Settings, SetRefusesUnknownKeysAndBadValues) {
    Settings s;
    std::string error;
    EXPECT_FALSE(s.set("Nope", "1", &error));
    EXPECT_EQ(error, "unknown setting \"Nope\"");
    // Of the digits only 0 and 1 are booleans; 2 is refused, not read as true.
    EXPECT_FALSE(s.set("LogPriv", "2", &error));
    // The whole value must be a number: 12pt is not cut down to its leading 12.
    EXPECT_FALSE(s.set("LogFixedFontSize", "12pt", &error));
    EXPECT_TRUE(s.set("LogPriv", "1", &error));
    EXPECT_TRUE(s.LogPriv);
}

TEST(Settings, SetTakesKeysAndBooleansInAnyCase) {
    Settings s;
    std::string error;
    EXPECT_TRUE(s.set("logpriv", "YES", &error)) << error;
    EXPECT_TRUE(s.LogPriv);
    EXPECT_TRUE(s.set("LOGPRIV", "False", &error)) << error;
    EXPECT_FALSE(s.LogPriv);
    // One letter too many is close enough to a known key for a suggestion, while "Nope" above gets
    // none. The suggestion is only text: the call still fails.
    EXPECT_FALSE(s.set("LogPrivv", "1", &error));
    EXPECT_EQ(error, "unknown setting \"LogPrivv\" (did you mean LogPriv?)");
    EXPECT_FALSE(s.set("logdups", "maybe", &error));
    // The message spells the key as it is registered, LogDups, not as the caller wrote it.
    EXPECT_EQ(error, "bad value \"maybe\" for LogDups (expected true/false, 1/0 or yes/no)");
}

// What the preferences file cannot give costs that key alone: one line each, naming the
// file, the line and the column, and the type expected.
TEST(Settings, BrokenValuesInThePreferencesCostTheirKeyAlone) {
    TempDir dir;
    // A value of the wrong type is reported at the column where it starts: in LogPriv = "yes" the
    // name takes 7 columns, then come a space, the equals sign and a space, so the value is at 11.
    // A value that does not parse is reported where the parser gave up: for LogDups = [oops that
    // is 12, just after the bracket at 11.
    struct Case {
        std::string text, warning;  // the warning after "FILE:"
        // True shows that a good line survived beside a broken one, false that the default stayed.
        bool logPriv;
    } cases[] = {
        {"LogPriv = true\nLogDups = [oops\n",
         "2:12: bad value for LogDups (expected a boolean, true or false): Error while parsing "
         "value: could not determine value type, left out",
         true},
        // Values of another TOML type are not converted: 3 is no boolean, true no font size.
        {"LogPriv = \"yes\"\n",
         "1:11: bad value for LogPriv (expected a boolean, true or false), left out", false},
        {"LogPriv = 3\n",
         "1:11: bad value for LogPriv (expected a boolean, true or false), left out", false},
        {"LogPriv = true\nLogFixedFontSize = true\n",
         "2:20: bad value for LogFixedFontSize (expected an integer from 1 to 999), left out",
         true},
        {"LogFixedFontSize = 14.0\n",
         "1:20: bad value for LogFixedFontSize (expected an integer from 1 to 999), left out",
         false},
        {"LogFixedFontSize = -5\n",
         "1:20: bad value for LogFixedFontSize (expected an integer from 1 to 999), left out",
         false},
        {"IgnoreFindings = [1]\nlogpriv = true\n",
         "1:18: bad value for IgnoreFindings (expected an array of strings), left out", true},
        {"LogPrv = true\n", "1:1: unknown setting \"LogPrv\" (did you mean LogPriv?), left out",
         false},
        {"LOGPRIV = true\n", "", true},
        // A line that is no assignment at all is left out too.
        {"LogPriv = true\n= 1\n",
         "2:1: Error while parsing root table: expected keys, tables, whitespace or comments, "
         "saw '=', the line is left out",
         true},
    };
    for (const auto& c : cases) {
        const std::string file = dir.write("preferences.toml", c.text);
        std::string warning;
        const Settings s = loadSettingsFrom(file, &warning);
        // An empty expectation means no warning at all, so the file name is not put in front of
        // it.
        EXPECT_EQ(warning, c.warning.empty() ? "" : file + ":" + c.warning) << c.text;
        EXPECT_EQ(s.LogPriv, c.logPriv) << c.text;
        // 12 is the default, so a refused 14.0, true or -5 is neither converted nor brought into
        // range.
        EXPECT_EQ(s.LogFixedFontSize, 12) << c.text;
    }
    // Two broken lines: two warnings, the rest read.
    const std::string two =
        dir.write("two.toml", "LogDups = [\nLogPriv = true\nLogID3v1 = yes\nLogAllFiles = true\n");
    std::string warning;
    const Settings s = loadSettingsFrom(two, &warning);
    EXPECT_TRUE(s.LogAllFiles);
    // Warnings are joined by line feeds with none at the end, so one line feed means two warnings.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(two + ":3:"), std::string::npos) << warning;
    // A file the system refuses to read says so, not that it is broken.
    if (::geteuid() != 0) {
        // Mode 0 keeps ordinary users from reading the file but not root, hence the check of the
        // user id.
        ASSERT_EQ(::chmod(two.c_str(), 0), 0);
        loadSettingsFrom(two, &warning);
        EXPECT_EQ(warning, "cannot read " + two + ": Permission denied (the defaults are used)");
    }
}

// Files the parser must not see: one it would wait on, one too large to be ours, and keys
// nested so deep that the parser's recursion would overflow the stack.
TEST(Settings, HostilePreferencesFilesAreRefusedBeforeParsing) {
    TempDir dir;
    // Opening a FIFO for reading waits for a writer. None comes here, so a loader that opened it
    // in the plain way would hang.
    const std::string fifo = dir.path() + "/fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string deepHeader = "[", deepKey;
    // With the final b this makes a key of 50001 parts, tried both as a table header and inside an
    // inline table.
    for (int i = 0; i < 50000; ++i) deepHeader += "a.", deepKey += "a.";
    struct Case {
        std::string path, warning;
    } cases[] = {
        {fifo, fifo + ": broken preferences file, the defaults are used: not a regular file"},
        {dir.mkdir("folder.toml"), dir.path() + "/folder.toml" +
                                       ": broken preferences file, the defaults are used: "
                                       "not a regular file"},
        {dir.write("big.toml", "LogPriv = true\n" + std::string(1 << 20, '#')),
         dir.path() + "/big.toml: broken preferences file, the defaults are used: "
                      "larger than 1 MiB"},
        {dir.write("header.toml", "LogPriv = true\n" + deepHeader + "b]\n"),
         dir.path() + "/header.toml:2: broken preferences file, the defaults are used: "
                      "a key of more than 129 parts"},
        {dir.write("key.toml", "LogPriv = true\n\nx = { " + deepKey + "b = 1 }\n"),
         dir.path() + "/key.toml:3: broken preferences file, the defaults are used: "
                      "a key of more than 129 parts"},
    };
    // The three regular files begin with a valid LogPriv = true, so LogPriv staying false shows
    // that the file was refused as a whole. That first line of 15 bytes is also what takes
    // big.toml over 1 MiB.
    for (const auto& c : cases) {
        std::string warning;
        const Settings s = loadSettingsFrom(c.path, &warning);
        EXPECT_EQ(warning, c.warning);
        EXPECT_FALSE(s.LogPriv) << c.path;
    }
    // Dots in strings and comments are no key's parts.
    const std::string dots(5000, '.');
    // If counted, 5000 dots would be far beyond 129 parts. They stand in a comment, a string with
    // an escaped quote, a literal string over two lines and a plain literal string.
    const std::string fine =
        dir.write("fine.toml", "LogPriv = true # " + dots + "\nLogPath = \"" + dots + "\\\"" +
                                   dots + "\"\nIgnoreFindings = ['''" + dots + "\n" + dots +
                                   "''', '" + dots + "']\n[a.b.c]\nd.e = 1.5\n");
    std::string warning;
    const Settings s = loadSettingsFrom(fine, &warning);
    EXPECT_EQ(warning, dir.path() + "/fine.toml:5:2: unknown setting \"a\", left out");
    EXPECT_TRUE(s.LogPriv);
    EXPECT_EQ(s.LogPath, dots + "\"" + dots);
    EXPECT_EQ(s.IgnoreFindings, (std::vector<std::string>{dots + "\n" + dots, dots}));
}

TEST(Settings, DefaultLogPathFollowsUserDirectories) {
    TempDir dir;
    const char* oldHome = std::getenv("HOME");
    // Copied before HOME changes, because the pointer from getenv may not stay valid after setenv.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
    EXPECT_EQ(defaultLogPath(), "~/Documents/Vellicor.txt");
    dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The folder is looked up again at each call, so the new file counts at once, and its $HOME
    // comes out as a tilde.
    EXPECT_EQ(defaultLogPath(), "~/Dokumente/Vellicor.txt");
    EXPECT_EQ(expandTilde("~/Dokumente/Vellicor.txt"), dir.path() + "/Dokumente/Vellicor.txt");
    // Only a leading tilde stands for the home folder.
    EXPECT_EQ(expandTilde("/abs/~"), "/abs/~");
    // An empty LogPath in the preferences is filled in.
    EXPECT_EQ(loadSettingsFrom(dir.path() + "/none.toml").LogPath, "~/Dokumente/Vellicor.txt");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace vellicor
