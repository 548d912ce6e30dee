// The settings of a scan and of the desktop application, as one plain value.
// A scan takes a copy when it starts, so every analysis reads the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

struct Settings {
    std::string LogPath;              // log file; may begin with a tilde
    bool LogPrompt = true;            // ask before overwriting the log
    bool FirstTimeUsage = true;       // show the first-time usage sheet
    bool LogAllFiles = false;         // log every scanned file, forcing each write to disk
    bool LogPriv = false;             // report owner and identification information
    bool LogID3v1 = false;            // report additional tags (ID3v1, APE, ID3 in FLAC/APE)
    bool LogDups = true;              // report list items with the same description
    bool SuppressTimeErrors = false;  // skip validation of time stamp fields
    bool MPEG4_MulData = false;       // accept MP4 items with more than one data atom
    bool MPEG4_MulAtoms = false;      // accept repeated fields in MP4 files
    bool CheckAudio = false;          // walk every file's audio stream to its end
    bool CheckAudioEnds = true;       // check that each audio stream reaches the end it declares
    int64_t LogFixedFontSize = 12;    // point size of the log viewer's font
    // Shell-style patterns; a finding whose text one of them matches is left out of the log.
    std::vector<std::string> IgnoreFindings;
    // Verdict classes ("cosmetic", "privacy") whose findings are left out of the log, the
    // count and the verdicts.
    std::vector<std::string> MuteClasses;
    // The collection database; a leading $XDG_DATA_HOME or ~ is expanded; empty: none.
    std::string CollectionDatabase = "$XDG_DATA_HOME/vellicor/collection.sqlite";
    bool Incremental = false;    // leave files unopened that the database knows unchanged
    bool VerifyContent = false;  // read files whole to compare them with their kept digest

    enum class Kind { Bool, Integer, String, List };
    struct Key {
        std::string_view name;
        Kind kind;
        std::string_view meaning;
        bool desktopOnly = false;                  // read by the desktop application alone
        int64_t min = INT64_MIN, max = INT64_MAX;  // the range of an integer
    };
    // The key of that name, or null.
    static const Key* findKey(std::string_view name);
    // Every key, in the order the preferences show them.
    static const std::vector<Key>& keys();

    // Sets one key from its text form (booleans: true/false, 1/0, yes/no; lists: one item
    // a line, empty for none).
    // False with `error` naming the key or the value when either is not acceptable.
    bool set(std::string_view key, std::string_view value, std::string* error);
    // The text form of one key's value; none for an unknown key.
    std::optional<std::string> get(std::string_view key) const;

    // LogPath with a leading tilde expanded; empty stays empty.
    std::string expandedLogPath() const;

    // The defaults registered from the built-in UserDefaults resource.
    static Settings registeredDefaults();
    bool operator==(const Settings&) const = default;
};

// $XDG_CONFIG_HOME/vellicor/preferences.toml (else ~/.config/vellicor/preferences.toml).
std::string preferencesFilePath();

// The registered defaults with the preferences file read over them, and LogPath filled
// in with the default log path when it is empty. A preferences file that cannot be
// parsed leaves the defaults in place and describes the problem in `warning`.
Settings loadSettings(std::string* warning = nullptr);
Settings loadSettingsFrom(const std::string& preferencesFile, std::string* warning = nullptr);

// Writes every key to the preferences file, creating its folder; false with `error` on failure.
bool saveSettings(const Settings& settings, std::string* error = nullptr);
bool saveSettingsTo(const Settings& settings, const std::string& preferencesFile,
                    std::string* error = nullptr);

// The user's Documents folder in tilde form joined with "Vellicor.txt", or empty when no
// home folder is known. The Documents folder comes from the XDG user directories.
std::string defaultLogPath();

// A leading "~" or "~/" replaced with the home folder.
std::string expandTilde(const std::string& path);

// The inverse, for showing a path: a leading home folder written as "~".
std::string abbreviateHome(const std::string& path);

}  // namespace vellicor
