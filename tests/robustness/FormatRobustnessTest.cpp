// Every format of the dispatch table, damaged: its builders' well-formed files (those of
// the table below, or those a newer format's builder registered) edited and cut at random
// (and the chunked formats' headers overwritten with hostile sizes), and its fuzz seeds
// (encoder output) cut, edited and overwritten with runs of zeros or 0xFF.
// Every analysis must end, under the asan preset without a report, and every finding must
// lie inside the file; a damaged seed's findings must be texts the catalogue knows; and a
// seed cut anywhere is flagged by the default scan.
//
// The files of one family (the chunked formats, Monkey's Audio and WavPack, the MP3 tags)
// share one random generator in a fixed order, so that each copy is the same at every run
// whichever format is being tested: a format's test damages the other formats' files too,
// to move the generator on, and analyses only its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "analysis/Tag.h"
#include "formats/ape_wv/ApeBuilders.h"
#include "formats/chunked/ChunkBuilder.h"
#include "formats/flac_ogg/FlacOggBuilders.h"
#include "formats/id3/ID3Builders.h"
#include "formats/mp4/AtomBuilder.h"
#include "scan/Dispatch.h"
#include "scan/verdict/FindingCatalogue.h"
#include "support/CleanFiles.h"
#include "support/Damage.h"
#include "support/Findings.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

// How a round of random damage may cut the file.
enum class Cuts {
    anyEdit,               // any edit may be a cut
    tenthRoundEdit,        // in every tenth round, any edit may be a cut
    tenthRoundAfterEdits,  // every tenth round cuts the edited file at a random length
};

// Rounds of random damage over each of a family's files.
struct DamageRounds {
    uint32_t seed;
    int rounds;
    Cuts cuts;
    bool generatorPerFile = false;  // a fresh generator for each file, not one for all
    void (*afterDamage)(ByteVec&) = nullptr;
};

// Well-formed files of one or more formats and the damage they take, in order.
struct Family {
    std::vector<NamedFile> (*files)();
    std::vector<DamageRounds> damage;
    bool hostileSizes = false;  // sizes of 0 and all ones written at every header offset
    // Findings that may lie past the end (catalogue patterns): the damaged-stream finding
    // names the block where the stream was lost, whose stated position may be anywhere.
    std::vector<std::string_view> mayLieOutside = {};
};

const Family kMp3{cleanMp3Files, {{2024, 150, Cuts::tenthRoundAfterEdits}}};
const Family kMp4{mp4::cleanMp4Files, {{4, 1500, Cuts::anyEdit}}};
const Family kFlac{cleanFlacFiles, {{9, 1500, Cuts::anyEdit}}};
// The second rounds make the page CRCs right again, so that damaged lengths and comments
// reach the comment parser, whose positions go through the page layout to file offsets.
const Family kOgg{cleanOggFiles,
                  {{11, 1000, Cuts::anyEdit, true}, {12, 1000, Cuts::anyEdit, true, resealPages}}};
const Family kChunked{chunked::cleanChunkedFiles, {{10, 300, Cuts::anyEdit}}, true};
const Family kApeWv{cleanApeWvFiles,
                    {{2026, 200, Cuts::tenthRoundEdit}},
                    false,
                    {"The audio stream appears to be damaged"}};

struct FormatCase {
    std::string_view key;  // of the dispatch row
    const Family* family;
    std::vector<std::string> seedExtensions;  // each found among the row's seeds
    // With the deep check on, a finding about a structure that the damaged file places
    // past its end gives that structure's stated position (catalogue patterns).
    std::vector<std::string_view> seedFindingsMayLieOutside = {};
};

const FormatCase kCases[] = {
    {"mp3", &kMp3, {".mp3"}},
    {"mp4", &kMp4, {".m4a"}, {"Sound samples reach past the end of the file: * bytes"}},
    {"flac", &kFlac, {".flac"}},
    {"wav", &kChunked, {".wav"}},
    {"dsf", &kChunked, {".dsf"}},
    {"dff", &kChunked, {".dff"}},
    {"aiff", &kChunked, {".aiff", ".aifc"}},
    {"ogg", &kOgg, {".ogg", ".opus"}},
    {"ape", &kApeWv, {".ape"}, {"The seek table reaches past the end of the file"}},
    {"wv", &kApeWv, {".wv"}},
};

// Every finding of the record lies inside the file (or at its end), save those whose text
// matches one of the catalogue patterns `exempt`. A failure names the file and `where`
// (its round or the offset of the size written).
void expectInside(const Tag& record, uint64_t size, const std::string& name, const char* what,
                  uint64_t where, const std::vector<std::string_view>& exempt) {
    const auto* findings = record.errors();
    if (!findings) return;
    for (const LogError& f : *findings) {
        const bool mayLieOutside = std::any_of(exempt.begin(), exempt.end(), [&](auto pattern) {
            return matchesPattern(pattern, f.reason.view());
        });
        if (!mayLieOutside) {
            EXPECT_LE(f.offset, size) << name << " " << what << " " << where << ": " << f.reason;
        }
    }
}

void damage(ByteVec& file, std::mt19937& rng, const DamageRounds& d, int round) {
    const bool tenth = round % 10 == 9;
    damageBytes(file, rng, 4, d.cuts == Cuts::anyEdit || (d.cuts == Cuts::tenthRoundEdit && tenth));
    if (d.cuts == Cuts::tenthRoundAfterEdits && tenth) file.resize(rng() % file.size() + 1);
    if (d.afterDamage) d.afterDamage(file);
}

// Every finding of the record is a text the catalogue knows; those that are not go into
// `uncatalogued`.
void collectUncatalogued(const Tag& record, std::set<std::string>& uncatalogued) {
    if (const auto* findings = record.errors())
        for (const LogError& f : *findings)
            if (!catalogueEntryFor(f.logtype, f.reason.view()))
                uncatalogued.insert(std::string(labelForLogType(f.logtype)) + ": " +
                                    f.reason.str());
}

// Seeds of every format (files of fuzz/corpus with an extension), in name order.
std::vector<fs::path> allSeeds() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS))
        if (entry.is_regular_file() && !entry.path().extension().empty())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool isSeedOf(const fs::path& seed, std::string_view key) {
    return seed.parent_path().filename() == key;
}

class FormatRobustness : public testing::TestWithParam<std::string_view> {
  protected:
    void SetUp() override {
        row_ = dispatchRowNamed(GetParam());
        for (const FormatCase& c : kCases)
            if (c.key == GetParam()) case_ = &c;
        if (case_) return;
        // A format without a row of its own: the files its builder registered, damaged by
        // a generator of its own, and seeds of its first extension.
        const CleanFilesMaker files = registeredCleanFiles(GetParam());
        ASSERT_TRUE(files) << "no files to damage for the format " << GetParam()
                           << ": register its builders' well-formed files (CleanFiles.h)";
        registeredFamily_ = {files, {{1, 1000, Cuts::anyEdit}}};
        registeredCase_ = {
            GetParam(), &registeredFamily_, {"." + std::string(row_->extensions[0])}};
        case_ = &registeredCase_;
    }

    const DispatchRow* row_ = nullptr;
    const FormatCase* case_ = nullptr;
    Family registeredFamily_;
    FormatCase registeredCase_;
    TempDir dir_;
};

TEST_P(FormatRobustness, DamagedFilesStayInBounds) {
    const std::vector<NamedFile> files = case_->family->files();
    int analysed = 0, expected = 0;
    for (const DamageRounds& d : case_->family->damage) {
        std::mt19937 rng(d.seed);
        for (const NamedFile& base : files) {
            if (d.generatorPerFile) rng.seed(d.seed);
            const bool ours = row_->selects(base.name);
            if (ours) expected += d.rounds;
            for (int round = 0; round < d.rounds; ++round) {
                ByteVec file = base.bytes;
                damage(file, rng, d, round);
                if (!ours) continue;
                Tag record(dir_.write(base.name, file), Settings{});
                expectInside(record, file.size(), base.name, "round", uint64_t(round),
                             case_->family->mayLieOutside);
                ++analysed;
            }
        }
    }
    EXPECT_GT(expected, 0) << "none of the files is named for " << GetParam();
    EXPECT_EQ(analysed, expected);

    if (!case_->family->hostileSizes) return;
    // Sizes of 0, all ones and just below the largest 64-bit value, in either byte order
    // and width, at every offset of the headers.
    const ByteVec values[] = {
        leBytes(0xFFFFFFFF, 4), beBytes(0xFFFFFFFF, 4),      leBytes(UINT64_MAX, 8),
        beBytes(UINT64_MAX, 8), leBytes(UINT64_MAX - 11, 8), beBytes(UINT64_MAX - 11, 8),
        ByteVec(8, 0)};
    for (const NamedFile& base : files) {
        if (!row_->selects(base.name)) continue;
        for (size_t at = 4; at + 8 <= std::min<size_t>(base.bytes.size(), 160); ++at) {
            for (const ByteVec& v : values) {
                ByteVec file = base.bytes;
                std::copy(v.begin(), v.end(), file.begin() + long(at));
                Tag record(dir_.write(base.name, file), Settings{});
                expectInside(record, file.size(), base.name, "size at", at,
                             case_->family->mayLieOutside);
            }
        }
    }
}

TEST_P(FormatRobustness, DamagedSeedsStayInBounds) {
    const Settings settings = everyReportOn();
    std::mt19937 rng(15);
    std::set<std::string> extensions, uncatalogued;
    for (const fs::path& seed : allSeeds()) {
        const auto copies = damagedCopies(readBytes(seed), rng);
        if (!isSeedOf(seed, GetParam())) continue;
        SCOPED_TRACE(seed.string());
        const std::string name = "damaged" + seed.extension().string();
        extensions.insert(seed.extension().string());
        for (const ByteVec& copy : copies) {
            Tag record(dir_.write(name, copy), settings);
            collectUncatalogued(record, uncatalogued);
            expectInside(record, copy.size(), name, "copy", uint64_t(&copy - copies.data()),
                         case_->seedFindingsMayLieOutside);
        }
    }
    for (const std::string& text : uncatalogued) ADD_FAILURE() << "not in the catalogue: " << text;
    for (const std::string& extension : case_->seedExtensions)
        EXPECT_TRUE(extensions.count(extension)) << "no seed " << extension;
}

// Every seed cut short anywhere is flagged by the default scan (the stream-end check and
// the analysis together), save a cut that drops whole tags after the audio only, and a
// cut between two frames of an MPEG stream that states no length (no Xing, Info or VBRI
// header): such a stream is whole at every frame.
TEST_P(FormatRobustness, SeedsCutAnywhereAreFlagged) {
    const Settings defaults;
    uint64_t cuts = 0, flagged = 0;
    auto startsWith = [](const std::vector<uint8_t>& b, size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return b.size() - at >= n && std::memcmp(b.data() + at, text, n) == 0;
    };
    for (const fs::path& seed : allSeeds()) {
        if (!isSeedOf(seed, GetParam())) continue;
        const std::string extension = seed.extension().string();
        SCOPED_TRACE(seed.string());
        const std::vector<uint8_t> bytes = readBytes(seed);
        bool statesLength = false;
        for (const char* info : {"Xing", "Info", "VBRI"})
            statesLength |= std::search(bytes.begin(), bytes.end(), info, info + 4) != bytes.end();
        const bool frameCutsUnseen = extension == ".mp3" && !statesLength;
        const std::string path = dir_.write("cut" + extension, bytes);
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

std::vector<std::string_view> dispatchKeys() {
    std::vector<std::string_view> keys;
    for (const DispatchRow& row : dispatchRows()) keys.push_back(row.key);
    return keys;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRobustness, testing::ValuesIn(dispatchKeys()),
                         [](const auto& row) { return std::string(row.param); });

}  // namespace
}  // namespace vellicor::test
