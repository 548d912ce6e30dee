// The dispatch table is the one list of formats: these check that it is well formed and
// that what is written outside the code (README, fuzz seeds) and what the build fills from
// it (.desktop file, help page, manual page source) name every format it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "scan/Dispatch.h"
#include "scan/FileTypes.h"
#include "scan/verdict/FindingCatalogue.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;

std::string sourceText(const std::string& relative) {
    return test::readFile(std::string(VELLICOR_SOURCE_DIR) + "/" + relative);
}

// A document the build fills from the dispatch table (cmake/FormatDocuments.cmake).
std::string builtText(const std::string& relative) {
    return test::readFile(std::string(VELLICOR_BUILD_DIR) + "/" + relative);
}

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every extension a row selects, listed or not.
std::vector<std::string_view> allExtensions(const DispatchRow& row) {
    std::vector<std::string_view> all(row.extensions.begin(), row.extensions.end());
    all.insert(all.end(), row.unlistedExtensions.begin(), row.unlistedExtensions.end());
    return all;
}

TEST(Dispatch, RowsAreWellFormedAndApart) {
    std::set<std::string_view> keys, extensions, mimeTypes;
    for (const DispatchRow& row : dispatchRows()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "key used twice";
        EXPECT_FALSE(row.extensions.empty());
        EXPECT_FALSE(row.mimeTypes.empty());
        EXPECT_FALSE(row.formatName.empty());
        EXPECT_NE(row.make, nullptr);
        // A single bit, shared with the field table's format masks.
        EXPECT_TRUE(row.tagType > 0 && (row.tagType & (row.tagType - 1)) == 0) << row.tagType;
        for (std::string_view extension : allExtensions(row)) {
            EXPECT_TRUE(extensions.insert(extension).second) << extension << " used twice";
            EXPECT_EQ(lowered(std::string(extension)), extension);
            EXPECT_EQ(extension.find('.'), std::string_view::npos) << extension;
            const std::string name = "/M/a." + std::string(extension);
            EXPECT_EQ(dispatchRowFor(name), &row) << name;
            EXPECT_TRUE(isAudioFile(name)) << name;
        }
        for (std::string_view mime : row.mimeTypes)
            EXPECT_TRUE(mimeTypes.insert(mime).second) << mime << " used twice";
        EXPECT_EQ(dispatchRowNamed(row.key), &row);
    }
    EXPECT_EQ(dispatchRowNamed("nothing"), nullptr);
}

// The unknown-extension finding names the listed extensions of every row, and no other;
// the catalogue knows it.
TEST(Dispatch, UnknownExtensionTextNamesTheListedExtensions) {
    const std::string& text = unknownExtensionText();
    const std::string prefix = "File must be ";
    // The wording the logs have always had: a list joined by ", " with " or " before the last.
    ASSERT_TRUE(
        std::regex_match(text, std::regex("File must be ([a-z0-9]+, )+[a-z0-9]+ or [a-z0-9]+")))
        << text;
    // The names the logs have always had, in their order (the rows by key, each row's
    // alphabetically, so mp3 before m4a). A new format's may come anywhere among them.
    const std::vector<std::string> kHistoric = {"aif",  "aifc", "aiff", "ape", "dff", "dsf",
                                                "flac", "mp3",  "m4a",  "m4b", "m4v", "mp4",
                                                "oga",  "ogg",  "opus", "wav", "wv"};
    std::multiset<std::string> named;
    std::vector<std::string> historic;
    std::stringstream words(
        std::regex_replace(text.substr(prefix.size()), std::regex(",| or "), " "));
    for (std::string word; words >> word;) {
        named.insert(word);
        if (std::find(kHistoric.begin(), kHistoric.end(), word) != kHistoric.end())
            historic.push_back(word);
    }
    EXPECT_EQ(historic, kHistoric) << text;
    std::multiset<std::string> listed;
    for (const DispatchRow& row : dispatchRows())
        for (std::string_view extension : row.extensions) listed.insert(std::string(extension));
    EXPECT_EQ(named, listed) << text;
    // Its catalogue entry follows the table.
    const CatalogueEntry* entry = catalogueEntryFor(kContainer, text);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pattern, text);
}

// The extensions in the Extensions column of the README's Formats table.
std::set<std::string> readmeExtensions() {
    const std::string readme = sourceText("README.md");
    const size_t start = readme.find("\n## Formats\n");
    EXPECT_NE(start, std::string::npos);
    const size_t end = readme.find("\n#", start + 1);
    std::set<std::string> found;
    std::stringstream lines(readme.substr(start, end - start));
    const std::regex row(R"(^\|[^|]*\|([^|]*)\|)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::stringstream cell(m[1].str());
        for (std::string word; cell >> word;)
            if (word.size() > 1 && word[0] == '.') found.insert(word.substr(1));
    }
    return found;
}

// Whether `text` holds `word` with no letter or digit on either side, in any case.
bool namesWord(const std::string& text, std::string_view word) {
    const std::string lower = lowered(text);
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        const size_t after = at + word.size();
        if ((at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]))) &&
            (after == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[after]))))
            return true;
    }
    return false;
}

TEST(Dispatch, DocumentsNameEveryFormat) {
    const std::set<std::string> readme = readmeExtensions();
    const std::string help = builtText("help/VellicorHelp.html");
    const std::string manual = builtText("generated/vellicor.h2m");
    std::set<std::string> registered;
    for (const DispatchRow& row : dispatchRows())
        for (std::string_view extension : allExtensions(row)) {
            registered.insert(std::string(extension));
            EXPECT_TRUE(namesWord(help, extension)) << "help page: " << extension;
            EXPECT_TRUE(namesWord(manual, extension)) << "vellicor.h2m: " << extension;
        }
    EXPECT_EQ(readme, registered) << "the README's Formats table";
}

TEST(Dispatch, DesktopFileNamesEveryMimeType) {
    const std::string desktop = builtText("generated/vellicor.desktop");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(desktop, m, std::regex("\nMimeType=([^\n]*)")));
    std::set<std::string> named;
    std::stringstream list(m[1].str());
    for (std::string type; std::getline(list, type, ';');)
        if (!type.empty()) named.insert(type);
    std::set<std::string> registered;
    for (const DispatchRow& row : dispatchRows())
        registered.insert(row.mimeTypes.begin(), row.mimeTypes.end());
    EXPECT_EQ(named, registered);
}

// Each format has its seeds, from which CMake makes its fuzz target (its dictionary is
// optional).
TEST(Dispatch, FuzzSeedsAreThoseOfTheFormats) {
    const fs::path fuzz = fs::path(VELLICOR_SOURCE_DIR) / "fuzz";
    std::set<std::string> folders;
    // Every seed folder but those of the targets with a source of their own (the field
    // checks, the PNG walk) is a format's.
    for (const auto& entry : fs::directory_iterator(fuzz / "corpus")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && !fs::exists(fuzz / ("fuzz_" + name + ".cpp")))
            folders.insert(name);
    }
    std::set<std::string> keys;
    for (const DispatchRow& row : dispatchRows()) keys.insert(std::string(row.key));
    EXPECT_EQ(folders, keys);
}

}  // namespace
}  // namespace vellicor
