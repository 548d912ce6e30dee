// The files kept in tests/data/<format>/ (a fuzz find under a name that says what it
// triggered, a file another program wrote) and the exact findings of each, kept beside it
// in <name>.findings, one "Label@offset: text" line a finding. Each is scanned as the fuzz
// targets scan: every report and the deep check on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "analysis/Tag.h"
#include "scan/Dispatch.h"
#include "support/Findings.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFindingsSuffix = ".findings";

// Every file of tests/data that the dispatch table would analyse, in name order.
std::vector<std::string> keptFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_TEST_DATA))
        if (entry.is_regular_file() && dispatchRowFor(entry.path().filename().string()))
            files.push_back(fs::relative(entry.path(), VELLICOR_TEST_DATA).string());
    std::sort(files.begin(), files.end());
    return files;
}

Findings linesOf(const std::string& text) {
    Findings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// One test over the folder, so that a file added to it is checked at the next run without
// a new build.
TEST(KeptFiles, GiveTheFindingsKeptBesideThem) {
    const Settings settings = everyReportOn();
    for (const std::string& file : keptFiles()) {
        const std::string path = std::string(VELLICOR_TEST_DATA) + "/" + file;
        Tag record(path, settings);
        const Findings found = findingsOf(record);
        const std::string expectedPath = path + std::string(kFindingsSuffix);
        if (!fs::exists(expectedPath)) {
            std::string lines;
            for (const std::string& line : found) lines += line + "\n";
            ADD_FAILURE() << "no " << expectedPath << "; the file gives, one line a finding:\n"
                          << lines;
            continue;
        }
        EXPECT_EQ(found, linesOf(readFile(expectedPath))) << file;
    }
}

// A findings file whose file was renamed or removed would check nothing.
TEST(KeptFiles, EveryFindingsFileHasItsFile) {
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_TEST_DATA)) {
        const std::string name = entry.path().string();
        if (!name.ends_with(kFindingsSuffix)) continue;
        const std::string file = name.substr(0, name.size() - kFindingsSuffix.size());
        EXPECT_TRUE(fs::exists(file) && dispatchRowFor(file)) << name;
    }
}

}  // namespace
}  // namespace vellicor::test
