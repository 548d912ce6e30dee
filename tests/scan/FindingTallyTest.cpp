// Kinds of finding, the summary table, and the patterns that mute findings.
#include <gtest/gtest.h>

#include "scan/FindingMute.h"
#include "scan/FindingTally.h"

namespace vellicor {
namespace {

// A kind is the type's label plus the text with its quoted names replaced, so findings that differ
// only in a frame or atom name are counted together. Numbers outside quotes stay: size=9 remains
// part of its kind. Type 99 comes out under Container.
TEST(FindingKind, QuotedNamesAreTakenOut) {
    struct Case {
        int32_t type;
        std::string text, kind;
    } cases[] = {
        {kFraming, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)",
         "Framing: ID3 '…' frame: text string contains redundant trailing nil(s)"},
        {kFraming, "ID3 ' TT2' frame: x", "Framing: ID3 '…' frame: x"},
        {kFraming, "ID3 '{0x00}{0x00}{0x00}{0x01}' frame: x", "Framing: ID3 '…' frame: x"},
        // An apostrophe inside a word is no quote.
        {kTagFinding, "'WPUB' (Publisher's Official Webpage) found 2 times",
         "Tag: '…' (Publisher's Official Webpage) found 2 times"},
        {kContainer, "'\xC2\xA9nam' atom has invalid 'data' qualifier",
         "Container: '…' atom has invalid '…' qualifier"},
        {kContainer, "'moov-trak' atom overflows. size=9", "Container: '…' atom overflows. size=9"},
        {kContainer, "No audio data located", "Container: No audio data located"},
        // An unclosed quote, and quotes around nothing or across lines, stay.
        {kTagFinding, "it's 'open", "Tag: it's 'open"},
        {kTagFinding, "'' and 'a\nb'", "Tag: '' and 'a\nb'"},
        {99, "odd 'X'", "Container: odd '…'"},
    };
    for (const auto& c : cases) EXPECT_EQ(findingKind({c.type, 0, c.text}), c.kind) << c.text;
}

TEST(FindingMute, ShellPatternsMatchTheWholeText) {
    // A pattern has to reach the end of the text: "*redundant*nil(s)" mutes a text that ends in
    // nil(s), but not the same text followed by "twice".
    const FindingMute mute({"*redundant*nil(s)", "", "Cannot*/*"});
    struct Case {
        std::string text;
        bool muted;
    } cases[] = {
        {"ID3 'TIT2' frame: text string contains redundant trailing nil(s)", true},
        {"ID3 'TPE1' frame: text string contains redundant nil(s)", true},
        {"ID3 'TPE1' frame: text string contains redundant nil(s) twice", false},
        {"Cannot read a/b", true},  // "*" also matches "/"
        {"No audio data located", false},
        {"", false},  // the empty pattern is no pattern
    };
    for (const auto& c : cases) EXPECT_EQ(mute.mutes(c.text), c.muted) << c.text;
    // A list that holds nothing but an empty pattern counts as having no patterns.
    EXPECT_TRUE(FindingMute({""}).empty());
}

TEST(FindingTally, CountsKindsFilesAndMutedMostFrequentFirst) {
    FindingTally tally;
    const FindingMute mute({"*nil(s)"});  // as the log marks them
    // The nil(s) texts here and in `second` differ only in the quoted frame name, so they become
    // one kind: 2 + 1 findings in 2 files, all 3 muted.
    const std::vector<LogError> first = {{kFraming, 10, "ID3 'TIT2' frame: redundant nil(s)"},
                                         {kFraming, 30, "ID3 'TPE1' frame: redundant nil(s)"},
                                         {kContainer, 0, "No audio data located"}};
    const std::vector<LogError> second = {{kFraming, 10, "ID3 'TALB' frame: redundant nil(s)"},
                                          {kFatal, 0, "Bad header"}};
    // One call of add stands for one file, so two findings of the same kind in `first` raise Files
    // by one. Muted findings still count under Findings.
    tally.add(first, mute.flags(first));
    tally.add(second, mute.flags(second));
    tally.add({}, {});
    EXPECT_EQ(tally.table(),
              "Findings  Files  Muted  Kind\n"
              "       3      2      3  Framing: ID3 '…' frame: redundant nil(s)\n"
              "       1      1      0  Container: No audio data located\n"
              "       1      1      0  Fatal: Bad header\n");
    // Without findings even the heading line is left out.
    EXPECT_EQ(FindingTally().table(), "");
}

TEST(FindingTally, KindsBeyondTheLimitShareOneRow) {
    FindingTally tally;
    // The number is not quoted, so each text is a kind of its own. The flags are empty beside one
    // finding, which add has to accept.
    for (size_t i = 0; i < FindingTally::kMaxKinds + 5; ++i)
        tally.add({{kContainer, 0, "size=" + std::to_string(i)}}, {});
    const auto rows = tally.rows();
    // kMaxKinds kinds keep a row with one finding each; the 5 left over fall into the shared row,
    // which leads because 5 is the highest count.
    ASSERT_EQ(rows.size(), FindingTally::kMaxKinds + 1);
    EXPECT_EQ(rows.front().kind, FindingTally::kOtherKinds);
    EXPECT_EQ(rows.front().findings, 5u);
}

}  // namespace
}  // namespace vellicor
