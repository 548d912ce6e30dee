// The catalogue against the sources: every text an analyser can write has an entry, and
// every entry is a text the sources still write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "scan/verdict/FindingCatalogue.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;

// The files that make findings: the analysers, the field checks, the record, the audio
// checks, the dispatch table (the unknown-extension finding is made of its extensions) and
// the collection database's check of the content. The field table holds names only.
std::vector<fs::path> findingSources() {
    const fs::path src = fs::path(VELLICOR_SOURCE_DIR) / "src";
    std::vector<fs::path> files;
    for (const char* folder : {"formats", "fields"})
        for (const auto& entry : fs::recursive_directory_iterator(src / folder))
            if (entry.is_regular_file() && entry.path().filename() != "FieldTable.cpp")
                files.push_back(entry.path());
    for (const char* file : {"Tag.cpp", "TagFields.cpp", "AudioProblems.cpp", "FileHandle.cpp"})
        files.push_back(src / "analysis" / file);
    for (const char* file : {"TagAnalysis.cpp", "Dispatch.cpp"})
        files.push_back(src / "scan" / file);
    files.push_back(src / "collection" / "ContentChanged.cpp");
    std::sort(files.begin(), files.end());
    return files;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The string literals of a C++ source with their escapes read, comments and character
// literals skipped. Adjacent literals ("ab" "cd") are joined, as the compiler joins them.
std::vector<std::string> stringLiterals(const std::string& s) {
    std::vector<std::string> out;
    bool joinNext = false;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        if (s[i] == '\'') {  // a character literal ('"' among them)
            i += s[i + 1] == '\\' ? 4 : 3;
            while (i < s.size() && s[i - 1] != '\'') ++i;
            joinNext = false;
            continue;
        }
        if (s[i] != '"') {
            if (s[i] != ' ' && s[i] != '\n') joinNext = false;
            ++i;
            continue;
        }
        std::string text;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] != '\\') {
                text += s[i];
                continue;
            }
            const char e = s[++i];
            text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        ++i;
        if (joinNext && !out.empty())
            out.back() += text;
        else
            out.push_back(text);
        joinNext = true;
    }
    return out;
}

// A literal with its placeholders (printf's, fmt's and the MP4 texts' %@) made stars.
std::string asPattern(const std::string& literal) {
    static const std::regex kPlaceholder(R"(%%@|%@|%[0-9]*l?[udsx]|\{[^{}]*\})");
    return std::regex_replace(literal, kPlaceholder, "*");
}

// Prose: words a user reads, not an identifier, a key or a MIME type.
bool isProse(const std::string& literal) {
    const bool lower =
        std::any_of(literal.begin(), literal.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const size_t space = literal.find(' ', 1);
    return lower && space != std::string::npos && space + 1 < literal.size();
}

// Prose literals of the finding sources that are no part of any finding text.
const std::set<std::string> kNotFindings = {
    "beyond the budget",  // libpng's error messages inside the image check
    "too large",
    "MPEG audio",  // dispatch names
    "Monkey's Audio",
    "Cover Art (front)",  // an APE item key
    "WAVEfmt ",
    "fact chunk",  // values of placeholders
    " -data",
    " -fmt",
    " times)",  // the count of a repeated Audio finding, not part of its pattern
    "The item is not a regular file",  // File findings, catalogued with their own entries
};

bool anyPatternHolds(const std::string& piece) {
    for (const CatalogueEntry& e : findingCatalogue())
        if (matchesPattern("*" + piece + "*", e.pattern)) return true;
    return false;
}

TEST(FindingCatalogue, EveryProseLiteralOfTheAnalysersIsCatalogued) {
    std::vector<std::string> unknown;
    for (const fs::path& file : findingSources()) {
        for (const std::string& literal : stringLiterals(readText(file))) {
            if (!isProse(literal) || kNotFindings.count(literal)) continue;
            if (!anyPatternHolds(asPattern(literal)))
                unknown.push_back(file.filename().string() + ": \"" + literal + "\"");
        }
    }
    EXPECT_TRUE(unknown.empty()) << "texts without a catalogue entry (add one to "
                                    "src/scan/verdict/FindingCatalogue.cpp):\n"
                                 << [&] {
                                        std::string list;
                                        for (const auto& u : unknown) list += "  " + u + "\n";
                                        return list;
                                    }();
}

TEST(FindingCatalogue, EveryEntryIsATextTheSourcesWrite) {
    // Each pattern must be made of the sources' literals: what no literal covers may only
    // be stars (what the code inserts) and single characters between them.
    std::vector<std::string> pieces;
    for (const fs::path& file : findingSources())
        for (const std::string& literal : stringLiterals(readText(file))) {
            const std::string p = asPattern(literal);
            size_t start = 0;
            for (size_t star; start <= p.size(); start = star + 1) {
                star = std::min(p.find('*', start), p.size());
                if (star - start >= 2) pieces.push_back(p.substr(start, star - start));
            }
        }
    std::vector<std::string> stale;
    for (const CatalogueEntry& e : findingCatalogue()) {
        const std::string pattern(e.pattern);
        if (pattern.front() == '<') continue;  // the system's reasons
        std::vector<bool> covered(pattern.size(), false);
        for (const std::string& piece : pieces)
            for (size_t at = pattern.find(piece); at != std::string::npos;
                 at = pattern.find(piece, at + 1))
                std::fill_n(covered.begin() + ptrdiff_t(at), piece.size(), true);
        size_t run = 0;
        bool ok = true;
        for (size_t i = 0; i < pattern.size() && ok; ++i) {
            run = covered[i] || pattern[i] == '*' ? 0 : run + 1;
            ok = run < 2;
        }
        if (!ok) stale.push_back(pattern);
    }
    EXPECT_TRUE(stale.empty()) << "entries no source writes:\n"
                               << [&] {
                                      std::string list;
                                      for (const auto& s : stale) list += "  " + s + "\n";
                                      return list;
                                  }();
}

TEST(FindingCatalogue, PatternsMatchWholeTexts) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"Read error", "Read error", true},
        {"Read error", "Read error (packet data)", false},
        {"'*' (*) *invalid URL", "'WXXX' (User URL) [home] invalid URL", true},
        {"'*' (*) *invalid URL", "'WOAR' (Artist URL) invalid URL", true},
        {"* bytes skipped", " bytes skipped", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesPattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(FindingCatalogue, ClassifiesByTypeAndText) {
    struct Case {
        int32_t type;
        const char* text;
        FindingClass expected;
        bool known;
    } cases[] = {
        {kFraming, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)",
         FindingClass::kCosmetic, true},
        {kFatal, "Missing or unsupported Ogg identification packet", FindingClass::kNotChecked,
         true},
        {kAudio, "Lost frame sync: 417 bytes skipped (3 times)", FindingClass::kDamaged, true},
        {kAudio, "Frame CRC mismatch (12 times)", FindingClass::kDamaged, true},
        {kRenameMP3,
         "The file starts with an ID3 marker. More than likely the file is an mp3 file.  Try "
         "changing the filename extension to .mp3",
         FindingClass::kWrongName, true},
        {kFile, "Permission denied", FindingClass::kNotChecked, true},
        {kPrivacy, "Owner information is embedded", FindingClass::kPrivacy, true},
        {kTagFinding, "'TDRC' (Year) Time stamp is not a valid subset of ISO 8601",
         FindingClass::kCosmetic, true},
        // The same text under another type is another finding; unknown texts go by type.
        {kTagFinding, "Read error", FindingClass::kCosmetic, false},
        {kFatal, "No such text", FindingClass::kDamaged, false},
        {99, "Page fault", FindingClass::kDamaged, true},  // unknown types are Container
    };
    for (const Case& c : cases) {
        const Classification got = classify(c.type, c.text);
        EXPECT_EQ(got.findingClass, c.expected) << c.text;
        EXPECT_EQ(got.entry != nullptr, c.known) << c.text;
        EXPECT_FALSE(got.sentence.empty()) << c.text;
    }
    EXPECT_TRUE(classify(kFile, "Permission denied").unreadable);
    EXPECT_FALSE(classify(kFile, "Read error").unreadable);
}

// What the encoders and taggers of the real-files tests write into healthy files: never
// damaged or suspect, so a healthy collection passes the default --fail-on.
TEST(FindingCatalogue, WhatHealthyToolOutputGivesIsNeitherDamagedNorSuspect) {
    const std::pair<int32_t, const char*> healthy[] = {
        {kFraming, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)"},
        {kFraming, "ID3 'TXXX' frame: text string contains redundant nil(s)"},
        {kFatal, "Missing or unsupported Ogg identification packet"},   // FLAC in Ogg
        {kFatal, "Ogg files with multiple streams not supported"},      // chained streams
        {kFatal, "File contains at least one unsupported moof atom."},  // fragmented MP4
    };
    for (const auto& [type, text] : healthy) {
        const Classification c = classify(type, text);
        EXPECT_NE(c.entry, nullptr) << text;
        EXPECT_FALSE(atOrAbove(c.findingClass, FindingClass::kSuspect)) << text;
    }
}

TEST(FindingCatalogue, EntriesAreDistinctAndComplete) {
    std::set<std::pair<int32_t, std::string_view>> seen;
    for (const CatalogueEntry& e : findingCatalogue()) {
        EXPECT_TRUE(seen.insert({e.logtype, e.pattern}).second) << "twice: " << e.pattern;
        EXPECT_NE(e.findingClass, FindingClass::kClean) << e.pattern;
        EXPECT_FALSE(e.sentence.empty()) << e.pattern;
        EXPECT_EQ(e.sentence.back(), '.') << e.pattern;
        // No entry hides behind an earlier one of its type.
        const std::string sample =
            std::regex_replace(std::string(e.pattern), std::regex("\\*"), "7");
        if (e.pattern.front() != '<') {
            EXPECT_EQ(catalogueEntryFor(e.logtype, sample), &e) << e.pattern;
        }
    }
}

}  // namespace
}  // namespace vellicor
