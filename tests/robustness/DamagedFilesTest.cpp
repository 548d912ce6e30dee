// Damaged real files of every format: encoder output (the fuzz seed corpus) cut short,
// bit-flipped, and overwritten with runs of zeros or 0xFF at many places chosen by a
// seeded generator. Every analysis must end, and under the asan preset without a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "scan/Tag.h"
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

std::vector<uint8_t> bytesOfFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Settings everyReportOn() {
    Settings settings;
    settings.LogID3v1 = settings.LogPriv = settings.LogDups = settings.CheckAudio = true;
    return settings;
}

// The damaged copies of one file: cuts at evenly spread and at random places, single-byte
// edits (random byte, zero, 0xFF, a flipped bit) at up to four places, and runs of zeros or
// 0xFF of up to 64 bytes.
std::vector<std::vector<uint8_t>> damagedCopies(const std::vector<uint8_t>& file,
                                                std::mt19937& rng) {
    std::vector<std::vector<uint8_t>> copies;
    if (file.empty()) return copies;
    for (size_t cut = 0; cut < 48; ++cut) {
        const size_t at = cut < 24 ? file.size() * cut / 24 : rng() % file.size();
        copies.emplace_back(file.begin(), file.begin() + ptrdiff_t(at));
    }
    for (int i = 0; i < 96; ++i) {
        copies.push_back(file);
        damageBytes(copies.back(), rng, 4, false);
    }
    for (int i = 0; i < 48; ++i) {
        copies.push_back(file);
        const size_t at = rng() % file.size();
        const size_t length = std::min<size_t>(1 + rng() % 64, file.size() - at);
        std::fill_n(copies.back().begin() + ptrdiff_t(at), length, i % 2 ? 0xFF : 0x00);
    }
    return copies;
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
        for (const auto& copy : damagedCopies(bytesOfFile(seed), rng)) {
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

}  // namespace
}  // namespace vellicor::test
