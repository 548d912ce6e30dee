/*
 * Checks settings on their way in and out: set by name from text, saved to a TOML file, and loaded
 * back with a warning when something in the file cannot be used. Loading yields a Settings object
 * in each case tried here, so the tests look at the warning text and the values together. The last
 * test swaps the process's HOME and XDG_CONFIG_HOME, because the default log path is worked out
 * from them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "scan/Settings.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

TEST(Settings, BuiltInResourceHoldsEveryKey) {
    // The resource and the struct's initial values agree, and every key is in the resource.
    EXPECT_EQ(Settings::registeredDefaults(), Settings{});
    Settings flipped;
    // Each key is moved off its default before the round trip; a key left at its default would
    // compare equal even if saving or loading dropped it.
    for (const auto& key : Settings::keys()) {
        std::string error;
        // Booleans go in as yes or no although get returns true or false, so the current value is
        // read first and its opposite chosen. The list value carries quotes-sensitive characters,
        // a blank line and brackets, which must survive being written as TOML.
        const char* value = key.kind == Settings::Kind::Bool
                                ? (*flipped.get(key.name) == "true" ? "no" : "yes")
                            : key.kind == Settings::Kind::Integer ? "31"
                            : key.kind == Settings::Kind::List    ? "*nil(s)\n\n[ab] *"
                                                                  : "~/x.txt";
        ASSERT_TRUE(flipped.set(key.name, value, &error)) << error;
    }
    TempDir dir;
    // Nothing has created the cfg folder, so saving must make it.
    const std::string file = dir.path() + "/cfg/preferences.toml";
    ASSERT_TRUE(saveSettingsTo(flipped, file));
    EXPECT_EQ(loadSettingsFrom(file), flipped);
}

TEST(Settings, SetRefusesUnknownKeysAndBadValues) {
    Settings s;
    std::string error;
    EXPECT_FALSE(s.set("Nope", "1", &error));
    EXPECT_EQ(error, "unknown setting \"Nope\"");
    EXPECT_FALSE(s.set("LogPriv", "2", &error));
    // A number followed by other text is refused whole, not read as 12.
    EXPECT_FALSE(s.set("LogFixedFontSize", "12pt", &error));
    EXPECT_TRUE(s.set("LogPriv", "1", &error));
    EXPECT_TRUE(s.LogPriv);
}

TEST(Settings, UnreadablePreferencesKeepDefaultsWithWarning) {
    TempDir dir;
    const std::string file = dir.write("preferences.toml", "LogDups = true\nLogPriv = [oops");
    std::string warning;
    Settings s = loadSettingsFrom(file, &warning);
    EXPECT_FALSE(s.LogPriv);
    // One line naming the file, the line and the column of the fault.
    EXPECT_EQ(warning.rfind(file + ":2:", 0), 0u) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    // Values of another TOML type are not converted: 3 is no boolean, true no font size.
    for (const auto& [line, key] : {std::pair{"LogPriv = \"yes\"", "LogPriv"},
                                    {"LogPriv = 3", "LogPriv"},
                                    {"LogFixedFontSize = true", "LogFixedFontSize"},
                                    {"LogFixedFontSize = 14.0", "LogFixedFontSize"}}) {
        const std::string typed = dir.write("typed.toml", std::string(line) + "\n");
        // The same warning string serves each round, so the exact comparison also shows that an
        // earlier message is replaced.
        const Settings read = loadSettingsFrom(typed, &warning);
        EXPECT_EQ(warning, typed + ": Setting \"" + key + "\" has the wrong type") << line;
        EXPECT_FALSE(read.LogPriv) << line;
        // 12 is the default. Even 14.0, a whole number, is a TOML float and is not taken as an
        // integer.
        EXPECT_EQ(read.LogFixedFontSize, 12) << line;
    }
    // The type is right but the value is not: the default stays, with no clamping to the nearest
    // allowed size.
    const std::string big = dir.write("big.toml", "LogFixedFontSize = -5\n");
    EXPECT_EQ(loadSettingsFrom(big, &warning).LogFixedFontSize, 12);
    EXPECT_EQ(warning, big + ": Setting \"LogFixedFontSize\" is out of range");
}

// Files the parser must not see: one it would wait on, one too large to be ours, and keys
// nested so deep that the parser's recursion would overflow the stack.
TEST(Settings, HostilePreferencesFilesAreRefusedBeforeParsing) {
    TempDir dir;
    const std::string fifo = dir.path() + "/fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string deepHeader = "[", deepKey;
    // Each key comes to 50001 parts but only about 100 kB, well under the 1 MiB limit, so it is
    // the part count that refuses these files.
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
    for (const auto& c : cases) {
        std::string warning;
        const Settings s = loadSettingsFrom(c.path, &warning);
        EXPECT_EQ(warning, c.warning);
        // In the regular files LogPriv = true stands before the fault, so false here shows that no
        // earlier line of a refused file is applied.
        EXPECT_FALSE(s.LogPriv) << c.path;
    }
    // Dots in strings and comments are no key's parts.
    const std::string dots(5000, '.');
    // Each run of 5000 dots would exceed the 129-part limit if counted. The escaped quote matters:
    // taking it for the end of the string would expose the dots after it.
    const std::string fine =
        dir.write("fine.toml", "LogPriv = true # " + dots + "\nLogPath = \"" + dots + "\\\"" +
                                   dots + "\"\nIgnoreFindings = ['''" + dots + "\n" + dots +
                                   "''', '" + dots + "']\n[a.b.c]\nd.e = 1.5\n");
    std::string warning;
    const Settings s = loadSettingsFrom(fine, &warning);
    // The table a.b.c holds no known setting, and loading passes over it without a warning.
    EXPECT_EQ(warning, "");
    EXPECT_TRUE(s.LogPriv);
    EXPECT_EQ(s.LogPath, dots + "\"" + dots);
    EXPECT_EQ(s.IgnoreFindings, (std::vector<std::string>{dots + "\n" + dots, dots}));
}

TEST(Settings, DefaultLogPathFollowsUserDirectories) {
    TempDir dir;
    const char* oldHome = std::getenv("HOME");
    // Copied at once, since the setenv calls below may invalidate the pointer from getenv.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
    // There is no user-dirs.dirs yet, so the path falls back to Documents.
    EXPECT_EQ(defaultLogPath(), "~/Documents/Vellicor.txt");
    dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The new file counts at the next call, so the answer is not cached, and its $HOME comes back
    // as a tilde.
    EXPECT_EQ(defaultLogPath(), "~/Dokumente/Vellicor.txt");
    EXPECT_EQ(expandTilde("~/Dokumente/Vellicor.txt"), dir.path() + "/Dokumente/Vellicor.txt");
    // Only a leading tilde is expanded.
    EXPECT_EQ(expandTilde("/abs/~"), "/abs/~");
    // An empty LogPath in the preferences is filled in.
    EXPECT_EQ(loadSettingsFrom(dir.path() + "/none.toml").LogPath, "~/Dokumente/Vellicor.txt");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace vellicor
