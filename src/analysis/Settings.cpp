#include "analysis/Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/NearestName.h"
#include "analysis/UserDefaultsResource.h"
#include "base/Utf8.h"

namespace vellicor {

namespace {

using Kind = Settings::Kind;

struct Binding {
    std::string_view name;
    bool Settings::*flag = nullptr;
    int64_t Settings::*number = nullptr;
    std::string Settings::*text = nullptr;
    std::vector<std::string> Settings::*list = nullptr;
};

const std::vector<Binding>& bindings() {
    static const std::vector<Binding> table = {
        {"LogPath", nullptr, nullptr, &Settings::LogPath},
        {"LogPrompt", &Settings::LogPrompt},
        {"FirstTimeUsage", &Settings::FirstTimeUsage},
        {"LogAllFiles", &Settings::LogAllFiles},
        {"LogPriv", &Settings::LogPriv},
        {"LogID3v1", &Settings::LogID3v1},
        {"LogDups", &Settings::LogDups},
        {"SuppressTimeErrors", &Settings::SuppressTimeErrors},
        {"MPEG4_MulData", &Settings::MPEG4_MulData},
        {"MPEG4_MulAtoms", &Settings::MPEG4_MulAtoms},
        {"CheckAudio", &Settings::CheckAudio},
        {"CheckAudioEnds", &Settings::CheckAudioEnds},
        {"LogFixedFontSize", nullptr, &Settings::LogFixedFontSize},
        {"IgnoreFindings", nullptr, nullptr, nullptr, &Settings::IgnoreFindings},
        {"MuteClasses", nullptr, nullptr, nullptr, &Settings::MuteClasses},
        {"CollectionDatabase", nullptr, nullptr, &Settings::CollectionDatabase},
        {"Incremental", &Settings::Incremental},
        {"VerifyContent", &Settings::VerifyContent},
    };
    return table;
}

// Keys are matched without regard to case: logallfiles is LogAllFiles.
const Binding* findBinding(std::string_view key) {
    for (const auto& b : bindings())
        if (equalsIgnoringCase(b.name, key)) return &b;
    return nullptr;
}

std::optional<bool> parseBool(std::string_view v) {
    for (const char* word : {"true", "1", "yes"})
        if (equalsIgnoringCase(v, word)) return true;
    for (const char* word : {"false", "0", "no"})
        if (equalsIgnoringCase(v, word)) return false;
    return std::nullopt;
}

std::optional<int64_t> parseInteger(std::string_view v) {
    if (v.empty()) return std::nullopt;
    std::string s(v);
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return int64_t(n);
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// An array of strings; none when the node is anything else.
std::optional<std::vector<std::string>> stringList(const toml::node& node) {
    const toml::array* array = node.as_array();
    if (!array) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : *array) {
        auto v = item.value<std::string>();
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
    }
    return items;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        if (end > 0) items.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return items;
}

// What a key's value must be, for the messages that refuse one.
std::string expectedValue(const Binding& b) {
    if (b.flag) return "a boolean, true or false";
    if (b.number) {
        const Settings::Key* k = Settings::findKey(b.name);
        return k && k->min != INT64_MIN
                   ? "an integer from " + std::to_string(k->min) + " to " + std::to_string(k->max)
                   : "an integer";
    }
    if (b.list) return "an array of strings";
    return "a string";
}

// " (did you mean LogAllFiles?)" for a key near a known one, else nothing.
std::string keySuggestion(std::string_view key) {
    std::vector<std::string> names;
    for (const auto& b : bindings()) names.emplace_back(b.name);
    const auto near = nearestName(key, names);
    return near ? " (did you mean " + *near + "?)" : std::string();
}

// "FILE:LINE:COLUMN: " for a place in the preferences file.
std::string placeIn(const std::string& file, const toml::source_position& at) {
    return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
}

// Reads settings from a parsed TOML table. A key of the wrong type or out of range, and a
// key that is none of ours, is left out with a line in `warnings` naming its place.
void applyTable(Settings& s, const toml::table& table, const std::string& file,
                std::vector<std::string>* warnings) {
    for (const auto& [key, node] : table) {
        const Binding* b = findBinding(key.str());
        if (!b) {
            if (warnings)
                warnings->push_back(placeIn(file, key.source().begin) + "unknown setting \"" +
                                    escapeName(key.str()) + "\"" + keySuggestion(key.str()) +
                                    ", left out");
            continue;
        }
        bool ok = false;
        // Exact types: the TOML library would take 3 for true and true for 1, and a font
        // size of true is a typing slip to report, not a size.
        if (b->flag) {
            if (const auto* v = node.as_boolean()) s.*(b->flag) = v->get(), ok = true;
        } else if (b->number) {
            const Settings::Key* k = Settings::findKey(b->name);
            if (const auto* n = node.as_integer()) {
                const int64_t v = n->get();
                if (!k || (v >= k->min && v <= k->max)) s.*(b->number) = v, ok = true;
            }
        } else if (b->list) {
            if (auto items = stringList(node))
                s.*(b->list) = std::move(*items), ok = true;
            else if (auto text = node.value<std::string>())  // one item a line, as --set has it
                s.*(b->list) = splitLines(*text), ok = true;
        } else if (auto v = node.value<std::string>()) {
            s.*(b->text) = *v, ok = true;
        }
        if (!ok && warnings)
            warnings->push_back(placeIn(file, node.source().begin) + "bad value for " +
                                std::string(b->name) + " (expected " + expectedValue(*b) +
                                "), left out");
    }
}

// A preferences file is a few hundred bytes; a larger one is no file of ours.
constexpr int64_t kMaxPreferencesBytes = 1 << 20;
// The parser nests a call for each part of a dotted key and has no bound of its own for
// them, so a header of 50,000 parts overflows the stack. Keys cannot span lines.
constexpr size_t kMaxDotsOnALine = 128;

// The preferences file's text, read without blocking on a FIFO or a device; false with
// `fault` saying why the file is not taken.
// `unreadable` tells a refusal of the system (permissions) from one of ours.
bool readPreferencesText(const std::string& path, std::string& text, std::string& fault,
                         bool& unreadable) {
    unreadable = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fault = std::strerror(errno);
        unreadable = true;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        fault = std::strerror(errno), unreadable = true;
    else if (!S_ISREG(st.st_mode))
        fault = "not a regular file", ok = false;
    else if (st.st_size > kMaxPreferencesBytes)
        fault = "larger than 1 MiB", ok = false;
    // Read one byte past the bound, so that a file growing meanwhile is still refused.
    for (char buffer[16384]; ok;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fault = std::strerror(errno), ok = false, unreadable = true;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        if (int64_t(text.size()) > kMaxPreferencesBytes) fault = "larger than 1 MiB", ok = false;
    }
    ::close(fd);
    return ok;
}

// Walks TOML text: `onCode(c, line)` for each character outside strings and comments,
// `onLine(line, inString)` at the start of each line after the first (inString: within a
// multi-line string). A callback that returns true stops the walk.
template <typename OnCode, typename OnLine>
void walkToml(std::string_view text, OnCode onCode, OnLine onLine) {
    size_t line = 1;
    std::string_view closing;  // the quote that ends the string we are in; empty: none
    bool comment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line, comment = false;
            if (closing.size() == 1) closing = {};  // a one-line string ends here at the latest
            if (onLine(line, !closing.empty())) return;
            continue;
        }
        if (comment) continue;
        if (!closing.empty()) {
            if (c == '\\' && closing[0] == '"')
                ++i;  // an escape in a basic string
            else if (text.substr(i, closing.size()) == closing)
                i += closing.size() - 1, closing = {};
            continue;
        }
        if (c == '#') {
            comment = true;
        } else if (c == '"' || c == '\'') {
            const bool multiLine = text.substr(i, 3) == std::string(3, c);
            closing = multiLine ? text.substr(i, 3) : text.substr(i, 1);
            i += closing.size() - 1;
        } else if (onCode(c, line)) {
            return;
        }
    }
}

// The first line (from 1) with more than kMaxDotsOnALine dots outside strings and
// comments, or 0. A dotted key's parts are the dots between them; a float holds one.
size_t lineWithTooDeepKey(std::string_view text) {
    size_t found = 0, dots = 0;
    walkToml(
        text,
        [&](char c, size_t line) {
            if (c == '.' && ++dots > kMaxDotsOnALine) found = line;
            return found != 0;
        },
        [&](size_t, bool) {
            dots = 0;
            return false;
        });
    return found;
}

// The line where the statement holding line `line` begins: the last line up to it that
// starts outside brackets and multi-line strings (an array left open swallows the lines
// after it, which are not at fault).
size_t statementStartLine(std::string_view text, size_t line) {
    size_t start = 1;
    int depth = 0;
    walkToml(
        text,
        [&](char c, size_t) {
            if (c == '[' || c == '{') ++depth;
            if ((c == ']' || c == '}') && depth > 0) --depth;
            return false;
        },
        [&](size_t next, bool inString) {
            if (next > line) return true;
            if (depth == 0 && !inString) start = next;
            return false;
        });
    return start;
}

}  // namespace

const std::vector<Settings::Key>& Settings::keys() {
    static const std::vector<Key> table = {
        {"LogPath", Kind::String,
         "path of the log file; a leading ~ is the home folder (default "
         "~/Documents/Vellicor.txt, the Documents folder of the XDG user directories)"},
        {"LogPrompt", Kind::Bool, "ask before overwriting the log", true},
        {"FirstTimeUsage", Kind::Bool, "show the first-time usage sheet", true},
        {"LogAllFiles", Kind::Bool,
         "log every scanned file, not only files with findings; each write is forced to disk "
         "and files are analysed one at a time"},
        {"LogPriv", Kind::Bool, "report owner and identification information embedded in files"},
        {"LogID3v1", Kind::Bool,
         "report additional tags: ID3v1 and APE in MP3 files, ID3 in FLAC and APE files"},
        {"LogDups", Kind::Bool, "report list items (comments, lyrics...) that repeat one another"},
        {"SuppressTimeErrors", Kind::Bool,
         "do not check the time stamp fields (release, original release and tagging time, "
         "year)"},
        {"MPEG4_MulData", Kind::Bool, "accept MP4 items holding more than one data atom"},
        {"MPEG4_MulAtoms", Kind::Bool, "do not report fields repeated in MP4 files"},
        {"CheckAudio", Kind::Bool,
         "walk every audio stream to its end: findings of type Audio (slower; --check-audio)"},
        {"CheckAudioEnds", Kind::Bool,
         "check that every audio stream reaches the end its headers declare, from one read near "
         "the end of the file: findings of type Audio (--no-check-ends turns it off for a run)"},
        {"LogFixedFontSize", Kind::Integer, "point size of the log viewer's font", true, 1, 999},
        {"IgnoreFindings", Kind::List,
         "shell patterns of finding texts left out of the log, one a line, matched without "
         "regard to case (--ignore adds one for a run; so does each --set IgnoreFindings=)"},
        {"MuteClasses", Kind::List,
         "verdict classes left out of the log, the count and the exit status: damaged, wrong "
         "name, suspect, not checked, cosmetic, privacy (--mute)"},
        {"CollectionDatabase", Kind::String,
         "the collection database that remembers every scanned file; a leading "
         "$XDG_DATA_HOME is that folder (else ~/.local/share); empty: none (--db, --no-db)"},
        {"Incremental", Kind::Bool,
         "leave unopened the files the collection database knows unchanged and log what it "
         "holds of them: the same log, faster (--incremental)"},
        {"VerifyContent", Kind::Bool,
         "read every file whole and compare it with the digest the collection database "
         "keeps: finds content changed behind an unchanged modification time (--verify)"},
    };
    return table;
}

const Settings::Key* Settings::findKey(std::string_view name) {
    for (const auto& key : keys())
        if (equalsIgnoringCase(key.name, name)) return &key;
    return nullptr;
}

bool Settings::set(std::string_view key, std::string_view value, std::string* error) {
    const Binding* b = findBinding(key);
    if (!b) {
        if (error) *error = "unknown setting \"" + escapeName(key) + "\"" + keySuggestion(key);
        return false;
    }
    if (b->flag) {
        auto v = parseBool(value);
        if (!v) {
            if (error)
                *error = "bad value \"" + escapeName(value) + "\" for " + std::string(b->name) +
                         " (expected true/false, 1/0 or yes/no)";
            return false;
        }
        this->*(b->flag) = *v;
    } else if (b->number) {
        auto v = parseInteger(value);
        const Key* k = findKey(b->name);
        if (!v || (k && (*v < k->min || *v > k->max))) {
            if (error)
                *error = "bad value \"" + escapeName(value) + "\" for " + std::string(b->name) +
                         " (expected an integer" +
                         (k ? " from " + std::to_string(k->min) + " to " + std::to_string(k->max)
                            : std::string()) +
                         ")";
            return false;
        }
        this->*(b->number) = *v;
    } else if (b->list) {
        this->*(b->list) = splitLines(value);
    } else {
        this->*(b->text) = std::string(value);
    }
    return true;
}

std::optional<std::string> Settings::get(std::string_view key) const {
    const Binding* b = findBinding(key);
    if (!b) return std::nullopt;
    if (b->flag) return std::string(this->*(b->flag) ? "true" : "false");
    if (b->number) return std::to_string(this->*(b->number));
    if (b->list) {
        std::string text;
        for (const auto& item : this->*(b->list)) text += (text.empty() ? "" : "\n") + item;
        return text;
    }
    return this->*(b->text);
}

std::string Settings::expandedLogPath() const {
    return expandTilde(LogPath);
}

Settings Settings::registeredDefaults() {
    Settings s;
    try {
        applyTable(s, toml::parse(kUserDefaultsToml), {}, nullptr);
    } catch (const toml::parse_error&) {
        // The resource is built into the binary and tested; the struct's values stand.
    }
    return s;
}

std::string preferencesFilePath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = homeFolder() + "/.config";
    return base + "/vellicor/preferences.toml";
}

Settings loadSettings(std::string* warning) {
    return loadSettingsFrom(preferencesFilePath(), warning);
}

// The text of line `line` (from 1) of `text`.
std::string_view lineOf(std::string_view text, size_t line) {
    size_t start = 0;
    for (size_t i = 1; i < line && start != std::string_view::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start > text.size()) return {};
    return text.substr(start, text.find('\n', start) - start);
}

// The key a line of TOML assigns, trimmed; empty when it assigns none.
std::string_view keyOfLine(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return key;
}

// A syntax error costs the line it is on, not the whole file: the line is blanked and
// the text parsed again, up to this many times.
constexpr int kMaxBrokenLines = 16;

Settings loadSettingsFrom(const std::string& preferencesFile, std::string* warning) {
    Settings s = Settings::registeredDefaults();
    std::vector<std::string> warnings;
    std::error_code ec;
    if (std::filesystem::exists(preferencesFile, ec)) {
        const std::string refused = ": broken preferences file, the defaults are used: ";
        std::string text, fault;
        bool unreadable = false;
        if (!readPreferencesText(preferencesFile, text, fault, unreadable)) {
            warnings.push_back(unreadable ? "cannot read " + preferencesFile + ": " + fault +
                                                " (the defaults are used)"
                                          : preferencesFile + refused + fault);
        } else if (const size_t line = lineWithTooDeepKey(text)) {
            warnings.push_back(preferencesFile + ":" + std::to_string(line) + refused +
                               "a key of more than " + std::to_string(kMaxDotsOnALine + 1) +
                               " parts");
        } else {
            for (int attempt = 0;; ++attempt) {
                try {
                    applyTable(s, toml::parse(text, preferencesFile), preferencesFile, &warnings);
                    break;
                } catch (const toml::parse_error& e) {
                    // One line, as compilers name a fault: file, line and column, then what
                    // is wrong.
                    std::string what(e.description());
                    for (char& c : what)
                        if (c == '\n' || c == '\r') c = ' ';
                    const toml::source_position at = e.source().begin;
                    std::string_view faulty = lineOf(text, statementStartLine(text, at.line));
                    if (attempt == kMaxBrokenLines ||
                        faulty.find_first_not_of(" \t\r") == std::string_view::npos) {
                        warnings.push_back(preferencesFile + ":" + std::to_string(at.line) + ":" +
                                           std::to_string(at.column) + refused + what);
                        s = Settings::registeredDefaults();
                        break;
                    }
                    const Binding* b = findBinding(keyOfLine(faulty));
                    warnings.push_back(placeIn(preferencesFile, at) +
                                       (b ? "bad value for " + std::string(b->name) +
                                                " (expected " + expectedValue(*b) + "): " + what +
                                                ", left out"
                                          : what + ", the line is left out"));
                    const size_t start = size_t(faulty.data() - text.data());
                    text.replace(start, faulty.size(), std::string(faulty.size(), ' '));
                }
            }
        }
    }
    if (warning) {
        warning->clear();
        for (const auto& w : warnings) *warning += (warning->empty() ? "" : "\n") + w;
    }
    if (s.LogPath.empty()) s.LogPath = defaultLogPath();
    return s;
}

bool saveSettings(const Settings& settings, std::string* error) {
    return saveSettingsTo(settings, preferencesFilePath(), error);
}

bool saveSettingsTo(const Settings& settings, const std::string& preferencesFile,
                    std::string* error) {
    toml::table table;
    for (const auto& b : bindings()) {
        if (b.flag)
            table.insert(b.name, settings.*(b.flag));
        else if (b.number)
            table.insert(b.name, settings.*(b.number));
        else if (b.list) {
            toml::array items;
            for (const auto& item : settings.*(b.list)) items.push_back(item);
            table.insert(b.name, std::move(items));
        } else
            table.insert(b.name, settings.*(b.text));
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(preferencesFile).parent_path(), ec);
    // Write beside the file and rename, so a crash never leaves half a preferences file.
    const std::string temp = preferencesFile + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << table << "\n";
        if (!out.flush()) {
            if (error) *error = "Cannot write the preferences file " + preferencesFile;
            return false;
        }
    }
    std::filesystem::rename(temp, preferencesFile, ec);
    if (ec) {
        if (error)
            *error = "Cannot write the preferences file " + preferencesFile + ": " + ec.message();
        return false;
    }
    return true;
}

std::string defaultLogPath() {
    const std::string home = homeFolder();
    if (home.empty()) return {};
    // XDG user directories: XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs.
    std::string documents = "~/Documents";
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME/", 0) == 0)
            documents = "~/" + value.substr(6);
        else if (value.rfind(home + "/", 0) == 0)
            documents = "~/" + value.substr(home.size() + 1);
        else if (!value.empty() && value.front() == '/')
            documents = value;
        // A documents folder equal to the home folder itself is the XDG way of saying "none".
        if (value == "$HOME" || value == "$HOME/") documents = "~";
    }
    while (documents.size() > 1 && documents.back() == '/') documents.pop_back();
    return documents + "/Vellicor.txt";
}

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    if (path.size() == 1 || path[1] == '/') return homeFolder() + path.substr(1);
    return path;  // ~user forms are left as written
}

std::string abbreviateHome(const std::string& path) {
    std::string home = homeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty() || home == "/" || path.compare(0, home.size(), home) != 0) return path;
    if (path.size() == home.size()) return "~";
    return path[home.size()] == '/' ? "~" + path.substr(home.size()) : path;
}

}  // namespace vellicor
