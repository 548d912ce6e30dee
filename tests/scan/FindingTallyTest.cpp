// Kinds of finding, the summary table, and the patterns that mute findings.
#include <gtest/gtest.h>

#include "scan/FindingMute.h"
#include "scan/FindingTally.h"

namespace vellicor {
namespace {

// Each text must reduce to the exact kind given, and that kind, used as the only pattern of a
// mute, must match the text it came from. The second check is why pattern characters are escaped:
// an unescaped "[x]" is a set that matches the single character x, so the kind would miss its own
// text.
TEST(FindingKind, NamesAndNumbersBecomeStarsOfAPatternThatMutesTheText) {
    struct Case {
        int32_t type;
        std::string text, kind;
    } cases[] = {
        {kFraming, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)",
         "ID3 '*' frame: text string contains redundant trailing nil(s)"},
        {kFraming, "ID3 ' TT2' frame: x", "ID3 '*' frame: x"},
        {kFraming, "ID3 '{0x00}{0x00}{0x00}{0x01}' frame: x", "ID3 '*' frame: x"},
        // An apostrophe inside a word is no quote.
        {kTagFinding, "'WPUB' (Publisher's Official Webpage) found 2 times",
         "'*' (Publisher's Official Webpage) found * times"},
        {kContainer, "'\xC2\xA9nam' atom has invalid 'data' qualifier",
         "'*' atom has invalid '*' qualifier"},
        {kContainer, "'moov-trak' atom overflows. size=9, next offset=1200",
         "'*' atom overflows. size=*, next offset=*"},
        {kContainer,
         "The contained file size of 1234 does not represent the adjusted file size of 99",
         "The contained file size of * does not represent the adjusted file size of *"},
        {kFraming, "Invalid frame. Previous frame at 0x1f", "Invalid frame. Previous frame at *"},
        {kTagFinding, "Non standard ID3 version 2.1", "Non standard ID3 version *"},
        // Digits inside words are no numbers.
        {kContainer, "ID3 v1.0 tag present", "ID3 v1.0 tag present"},
        {kFatal, "File is missing trak-mdia-stbl-(stco|co64) atom",
         "File is missing trak-mdia-stbl-(stco|co64) atom"},
        {kFatal, "Unrecoverable chunk error:\n\n0000000012 0000000100 0000000120 0000000050  0x64",
         "Unrecoverable chunk error:*"},
        {kAudio, "Lost frame sync: 417 bytes skipped (3 times)",
         "Lost frame sync: * bytes skipped (* times)"},
        // An unclosed quote and quotes around nothing stay; pattern characters are escaped.
        {kTagFinding, "it's 'open", "it's 'open"},
        {kTagFinding, "'' and 'a\nb'", "'' and 'a*"},
        {kTagFinding, "what? [x] *", "what\\? \\[x] \\*"},
    };
    for (const auto& c : cases) {
        const LogError finding{c.type, 0, c.text};
        EXPECT_EQ(findingKind(finding), c.kind) << c.text;
        // The star must match line breaks too. In the chunk error and in 'a\nb' everything from
        // the first line break on becomes one star, which also swallows the closing quote.
        EXPECT_TRUE(FindingMute({findingKind(finding)}).mutes(c.text)) << c.text;
    }
}

TEST(FindingMute, ShellPatternsMatchTheWholeText) {
    // The empty pattern sits between two real ones, so it has to be passed over without ending the
    // list. Taken as a pattern it would match the empty text below. The first pattern has no star
    // at its end, so a text that goes on after "nil(s)" is not muted.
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
    // With only empty patterns the mute counts as having none at all.
    EXPECT_TRUE(FindingMute({""}).empty());
}

TEST(FindingMute, IgnoresCaseMutesClassesAndTellsThePatternsThatMutedNothing) {
    // The first and third patterns both match the 'TIT2' finding, the first only when case is
    // ignored. No pattern matches the owner finding, which is muted by its class alone, and
    // "Never*" matches nothing.
    const FindingMute mute({"*NIL(S)", "no audio*", "*trailing nil(s)", "Never*"},
                           ClassSet({FindingClass::kPrivacy}));
    const std::vector<LogError> findings = {
        {kFraming, 10, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)"},
        {kPrivacy, 0, "Owner information is embedded"},
        {kContainer, 0, "No audio data located"},
        {kContainer, 0, "Page fault"}};
    EXPECT_EQ(mute.flags(findings), (std::vector<bool>{true, true, true, false}));
    // A copy shares what was used; a pattern another one shadows still counts as used.
    const FindingMute copy = mute;
    // What was used is known only once flags() has run, so this has to follow the check above.
    EXPECT_EQ(copy.unusedPatterns(), std::vector<std::string>{"Never*"});
    // The nil(s) finding has type kFraming yet falls under the cosmetic class, so the type alone
    // does not settle the class.
    EXPECT_EQ(FindingMute({}, ClassSet({FindingClass::kCosmetic})).flags(findings),
              (std::vector<bool>{true, false, false, false}));
}

TEST(FindingTally, CountsKindsFilesAndMutedByClassThenMostFrequentFirst) {
    FindingTally tally;
    // Muted findings are still tallied: the flags only feed the Muted column, and the three nil(s)
    // findings of two files give 3, 2 and 3.
    const FindingMute mute({"*nil(s)"});  // as the log marks them
    const std::vector<LogError> first = {{kTagFinding, 10, "ID3 'TIT2' frame: redundant nil(s)"},
                                         {kTagFinding, 30, "ID3 'TPE1' frame: redundant nil(s)"},
                                         {kContainer, 0, "No audio data located"}};
    const std::vector<LogError> second = {{kTagFinding, 10, "ID3 'TALB' frame: redundant nil(s)"},
                                          {kFatal, 0, "Bad header"}};
    tally.add(first, mute.flags(first));
    tally.add(second, mute.flags(second));
    // A file without findings adds no row and changes no count.
    tally.add({}, {});
    // By class first, then by count.
    EXPECT_EQ(tally.table(),
              "Findings  Files  Muted  Class     Kind\n"
              "       1      1      0  damaged   Bad header\n"
              "       1      1      0  damaged   No audio data located\n"
              "       3      2      3  cosmetic  ID3 '*' frame: redundant nil(s)\n");
    // Without rows there is no heading line either.
    EXPECT_EQ(FindingTally().table(), "");
}

TEST(FindingTally, KindsBeyondTheLimitShareOneRow) {
    FindingTally tally;
    // Digits that follow letters stay in the kind, so every text is a kind of its own: i = 0 gives
    // "size=x0" and i = 27 gives "size=xx1".
    for (size_t i = 0; i < FindingTally::kMaxKinds + 5; ++i)
        tally.add(
            {{kContainer, 0, "size=" + std::string(i % 26 + 1, 'x') + std::to_string(i / 26)}}, {});
    const auto rows = tally.rows();
    // The first kMaxKinds kinds keep their own rows and the 5 later ones share the extra one. Its
    // 5 findings against 1 in each other row put it first within its class.
    ASSERT_EQ(rows.size(), FindingTally::kMaxKinds + 1);
    EXPECT_EQ(rows.front().kind, FindingTally::kOtherKinds);
    EXPECT_EQ(rows.front().findings, 5u);
    EXPECT_EQ(rows.front().findingClass, FindingClass::kSuspect);
}

}  // namespace
}  // namespace vellicor
