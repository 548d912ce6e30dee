/*
 * Checks the settings from their built-in defaults through set and get to the TOML file and back.
 * Loading always yields usable settings: a broken file, a wrong type or a value out of range
 * leaves the default in place and gives a one-line warning. The last test also covers the default
 * log path, which depends on environment variables and is filled in when the preferences have
 * none.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "scan/Settings.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

TEST(Settings, BuiltInResourceHoldsEveryKey) {
    // The resource and the struct's initial values agree, and every key is in the resource.
    EXPECT_EQ(Settings::registeredDefaults(), Settings{});
    // Each key gets a value meant to differ from its default, so one lost in saving or loading
    // would fall back and break the final comparison. The list value has an empty line and pattern
    // characters to test the quoting as well.
    Settings flipped;
    for (const auto& key : Settings::keys()) {
        std::string error;
        const char* value = key.kind == Settings::Kind::Bool
                                ? (*flipped.get(key.name) == "true" ? "no" : "yes")
                            : key.kind == Settings::Kind::Integer ? "31"
                            : key.kind == Settings::Kind::List    ? "*nil(s)\n\n[ab] *"
                                                                  : "~/x.txt";
        ASSERT_TRUE(flipped.set(key.name, value, &error)) << error;
    }
    TempDir dir;
    // The cfg folder does not exist yet, so saving has to create it.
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
    // A number followed by other characters is refused whole; it is not read as 12.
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
        const Settings read = loadSettingsFrom(typed, &warning);
        EXPECT_EQ(warning, typed + ": Setting \"" + key + "\" has the wrong type") << line;
        EXPECT_FALSE(read.LogPriv) << line;
        EXPECT_EQ(read.LogFixedFontSize, 12) << line;
    }
    // An integer has the right type here, so this reaches the range check, which has its own
    // message.
    const std::string big = dir.write("big.toml", "LogFixedFontSize = -5\n");
    EXPECT_EQ(loadSettingsFrom(big, &warning).LogFixedFontSize, 12);
    EXPECT_EQ(warning, big + ": Setting \"LogFixedFontSize\" is out of range");
}

TEST(Settings, DefaultLogPathFollowsUserDirectories) {
    TempDir dir;
    const char* oldHome = std::getenv("HOME");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
    EXPECT_EQ(defaultLogPath(), "~/Documents/Vellicor.txt");
    dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The same process now gets another answer, so the user directories are read on each call and
    // not kept. $HOME comes back as "~".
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
