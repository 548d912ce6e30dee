// The Monkey's Audio analyser: the file size test, finding the "MAC " header behind an
// ID3v2 tag or other bytes, both header layouts, ID3v1 and APE tags at the end.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/FileCase.h"

namespace vellicor::test {
namespace {

Findings scanApe(const ByteVec& bytes, const Settings& settings = {}) {
    return scanFindings(bytes, settings, "t.ape");
}

Settings logTags() {
    Settings s;
    s.LogID3v1 = true;
    return s;
}

const ByteVec kTitleTag = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});  // 25 bytes
const ByteVec kAudio(200, 0x55);

class MacHeaderTable : public testing::TestWithParam<FileCase> {};

TEST_P(MacHeaderTable, Findings) {
    EXPECT_EQ(scanApe(GetParam().file), GetParam().expected);
}

const ByteVec kJunk(300, 'j');

const std::string kNoProps = "Cannot extract file properties";

INSTANTIATE_TEST_SUITE_P(
    ApeTag, MacHeaderTable,
    testing::Values(FileCase{"NewLayout", cleanApe(), {}},
                    FileCase{"OldLayout", macOld() + kAudio, {}},
                    FileCase{"OldLayoutWithoutWave",
                             macOld(3970, "WAVEjunk") + kAudio,
                             {finding("File", 0, "Cannot determine audio properties")}},
                    // The header is found wherever it starts; the bytes before it give no finding.
                    FileCase{"JunkBeforeHeader", kJunk + cleanApe(), {}},
                    FileCase{"JunkBeforeOldHeader",
                             kJunk + macOld(3970, "WAVEjunk") + kAudio,
                             {finding("File", 300, "Cannot determine audio properties")}},
                    FileCase{"LeadingID3v2", kTitleTag + kJunk + cleanApe(), {}},
                    // A descriptor of another size: the header is read after the descriptor,
                    // measured from the descriptor's own start.
                    FileCase{"LongDescriptor", kJunk + macNew(3990, 64) + kAudio, {}},
                    FileCase{"LongDescriptorCutShort",
                             kJunk + cutTo(macNew(3990, 64), 64 + 24 - 10),
                             {finding("File", 300, "Read error"), finding("File", 300, kNoProps)}},
                    FileCase{"DescriptorCutShort",
                             kJunk + bytesOf("MAC ") + leBytes(3990, 2) + ByteVec(50, 0),
                             {finding("File", 300, "Read error"), finding("File", 300, kNoProps)}},
                    FileCase{"OldHeaderCutShort",
                             kJunk + bytesOf("MAC ") + leBytes(3970, 2) + ByteVec(60, 0),
                             {finding("File", 300, "Read error"), finding("File", 300, kNoProps)}},
                    // No header: the header checks then read from offset 0.
                    FileCase{"NoHeader",
                             ByteVec(42, 0),
                             {finding("File", 0, "Missing 'MAC ' header"),
                              finding("File", 0, "Read error"), finding("File", 0, kNoProps)}},
                    FileCase{"TooSmall",
                             ByteVec(41, 0),
                             {finding("File", 0, "Invalid file size for APE file"),
                              finding("File", 0, "Read error"), finding("File", 0, kNoProps)}},
                    FileCase{"TooSmallHeader",
                             cutTo(macOld(), 41),
                             {finding("File", 0, "Invalid file size for APE file"),
                              finding("File", 0, "Read error"), finding("File", 0, kNoProps)}},
                    // The search starts after a leading ID3v2 tag, and so do the header checks.
                    FileCase{"MarkerOnlyInsideID3v2",
                             tag({3, 0, 0, textFrame(3, "TIT2", "MAC ")}) + ByteVec(100, 0),
                             {finding("File", 0, "Missing 'MAC ' header"),
                              finding("File", 25, "Cannot determine audio properties")}}),
    caseName);

TEST(ApeTag, LeadingID3v2Tag) {
    // The tag's frames are decoded and its fields validated; LogID3v1 reports the tag.
    const ByteVec twoTitles =
        tag({3, 0, 0, textFrame(3, "TIT2", "Song") + textFrame(3, "TIT2", "Song")});
    EXPECT_EQ(scanApe(twoTitles + cleanApe()),
              Findings{finding("Tag", 10, "'TIT2' (Title) found 2 times")});
    EXPECT_EQ(scanApe(kTitleTag + cleanApe(), logTags()),
              Findings{finding("File", 0, "File contains an ID3v2 tag")});

    // A rejected header: the tag reader's own finding, then this analyser's; the header
    // checks then read from offset 0.
    const ByteVec badVersion = bytesOf("ID3") + ByteVec{9, 0, 0, 0, 0, 0, 0, 10} + cleanApe();
    const Findings found = scanApe(badVersion);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1], finding("File", 0, "Error extracting ID3v2 tag"));
    EXPECT_EQ(found[2], finding("File", 0, "Cannot determine audio properties"));
}

TEST(ApeTag, ID3v1Tag) {
    const ByteVec file = cleanApe() + id3v1Tag();
    EXPECT_EQ(scanApe(file), Findings{});
    EXPECT_EQ(scanApe(file, logTags()),
              Findings{finding("File", file.size() - 128, "Contains an ID3V1 tag")});
}

// The walk reports an item only when something is wrong with it, so an item with an
// empty key shows where the walk found the tag.
const ByteVec kEmptyKeyItem = apeItem("", "x");

TEST(ApeTag, APETagLocation) {
    const ByteVec ape = apeTag({kEmptyKeyItem});
    const std::string empty = "Tag Item key is empty";
    const uint64_t base = cleanApe().size() + 32;
    // Before an ID3v1 tag or at the very end.
    EXPECT_EQ(scanApe(cleanApe() + ape), Findings{finding("File", base, empty)});
    EXPECT_EQ(scanApe(cleanApe() + ape + id3v1Tag()), Findings{finding("File", base, empty)});
    EXPECT_EQ(scanApe(cleanApe() + apeTag({kEmptyKeyItem, 1, 2000, false})),
              Findings{finding("File", cleanApe().size(), empty)});
    // After a leading ID3v2 tag, with LogID3v1 on.
    const ByteVec all = kTitleTag + cleanApe() + ape + id3v1Tag();
    EXPECT_EQ(scanApe(all, logTags()),
              (Findings{finding("File", 0, "File contains an ID3v2 tag"),
                        finding("File", all.size() - 128, "Contains an ID3V1 tag"),
                        finding("File", kTitleTag.size() + base, empty)}));

    // A 131-byte tag with a header puts the "TAG" of its "APETAGEX" where an ID3v1 tag
    // would begin: it is the APE tag alone.
    const ByteVec apeOf131 = apeTag({apeItem("", ByteVec(58, 'x'))});
    ASSERT_EQ(apeOf131.size(), 131u);
    EXPECT_EQ(scanApe(cleanApe() + apeOf131, logTags()), Findings{finding("File", base, empty)});

    // An ID3v1 tag in a file too small to hold an APE footer before it: no APE tag.
    ByteVec small = bytesOf("MAC ") + leBytes(3990, 2);
    small.resize(20, 0);
    small = small + id3v1Tag();
    EXPECT_EQ(scanApe(small), Findings{});
}

TEST(ApeTag, DamagedFooters) {
    const std::string readError = finding("File", 0, "Read error");
    auto file = [](bool header, int64_t size, uint32_t count = 1) {
        return cleanApe() + apeTag({kEmptyKeyItem, count, 2000, header, size});
    };
    const int64_t whole = int64_t(file(false, -1).size());
    // Tag sizes that put the items inside the footer or before the start of the file.
    for (int64_t size : {int64_t(0), int64_t(31), whole + 1, int64_t(UINT32_MAX)}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(scanApe(file(false, size)), Findings{readError});
    }
    // The largest size that fits puts the items at offset 0 (nothing is walked with a
    // count of 0); a header would then lie before the start of the file.
    EXPECT_EQ(scanApe(file(false, whole, 0)), Findings{});
    const int64_t wholeWithHeader = int64_t(file(true, -1).size());
    EXPECT_EQ(scanApe(file(true, wholeWithHeader, 0)), Findings{readError});
    EXPECT_EQ(scanApe(file(true, wholeWithHeader - 32, 0)), Findings{});
    // A tag size of exactly 32: an empty item area, walked without a finding.
    EXPECT_EQ(scanApe(cleanApe() + apeTag({{}, 3, 2000, false})), Findings{});
}

}  // namespace
}  // namespace vellicor::test
