// Damaged real files of every format: encoder output (the fuzz seed corpus) cut short,
// bit-flipped, and overwritten with runs of zeros or 0xFF at many places chosen by a
// seeded generator. Every analysis must end, and under the asan preset without a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "analysis/Tag.h"
#include "scan/verdict/FindingCatalogue.h"
#include "support/Damage.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

// Files of `folder` and its subfolders, in name order.
std::vector<fs::path> filesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

Settings everyReportOn() {
    Settings settings;
    settings.LogID3v1 = settings.LogPriv = settings.LogDups = settings.CheckAudio = true;
    return settings;
}

TEST(DamagedFiles, EveryFormatsEncoderOutputSurvivesDamage) {
    const auto seeds = filesUnder(VELLICOR_FUZZ_CORPUS);
    const Settings settings = everyReportOn();
    TempDir dir;
    std::mt19937 rng(15);
    std::set<std::string> extensions;
    // Every finding of the damaged files is a text the catalogue knows.
    std::set<std::string> uncatalogued;
    for (const fs::path& seed : seeds) {
        const std::string extension = seed.extension().string();
        if (extension.empty()) continue;  // field-check scripts, not files
        extensions.insert(extension);
        const std::string path = dir.path() + "/damaged" + extension;
        SCOPED_TRACE(seed.string());
        for (const auto& copy : damagedCopies(readBytes(seed), rng)) {
            dir.write("damaged" + extension, copy);
            Tag record(path, settings);
            if (const auto* findings = record.errors())
                for (const LogError& f : *findings)
                    if (!catalogueEntryFor(f.logtype, f.reason.view()))
                        uncatalogued.insert(std::string(labelForLogType(f.logtype)) + ": " +
                                            f.reason.str());
        }
    }
    for (const std::string& text : uncatalogued) ADD_FAILURE() << "not in the catalogue: " << text;
    // Every analyser's extension family is among the seeds.
    for (const char* extension : {".mp3", ".m4a", ".flac", ".ogg", ".opus", ".wav", ".aiff",
                                  ".aifc", ".dsf", ".dff", ".ape", ".wv"})
        EXPECT_TRUE(extensions.count(extension)) << extension;
}

// Every seed cut short anywhere is flagged by the default scan (the stream-end check and
// the analysis together), save a cut that drops whole tags after the audio only, and a
// cut between two frames of an MPEG stream that states no length (no Xing, Info or VBRI
// header): such a stream is whole at every frame.
TEST(DamagedFiles, TruncatedFilesAreFlaggedByDefault) {
    const Settings defaults;
    TempDir dir;
    uint64_t cuts = 0, flagged = 0;
    auto startsWith = [](const std::vector<uint8_t>& b, size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return b.size() - at >= n && std::memcmp(b.data() + at, text, n) == 0;
    };
    for (const fs::path& seed : filesUnder(VELLICOR_FUZZ_CORPUS)) {
        const std::string extension = seed.extension().string();
        if (extension.empty()) continue;
        SCOPED_TRACE(seed.string());
        const std::vector<uint8_t> bytes = readBytes(seed);
        bool statesLength = false;
        for (const char* info : {"Xing", "Info", "VBRI"})
            statesLength |= std::search(bytes.begin(), bytes.end(), info, info + 4) != bytes.end();
        const bool frameCutsUnseen = extension == ".mp3" && !statesLength;
        const std::string path = dir.write("cut" + extension, bytes);
        std::vector<size_t> unflagged;
        cutFromTheEnd(path, bytes.size(), [&](size_t at) {
            if (startsWith(bytes, at, "APETAGEX") || startsWith(bytes, at, "TAG") ||
                (frameCutsUnseen && at + 1 < bytes.size() && bytes[at] == 0xFF &&
                 (bytes[at + 1] & 0xE0) == 0xE0))
                return;
            Tag record(path, defaults);
            ++cuts;
            if (record.errorCount() > 0)
                ++flagged;
            else
                unflagged.push_back(at);
        });
        EXPECT_TRUE(unflagged.empty())
            << unflagged.size() << " cuts unflagged, the last at " << unflagged.front();
    }
    RecordProperty("cuts", std::to_string(cuts));
    RecordProperty("flagged", std::to_string(flagged));
    EXPECT_EQ(flagged, cuts);
}

}  // namespace
}  // namespace vellicor::test
