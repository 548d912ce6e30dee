/*
 * Checks how one file's findings reduce to a verdict, how class names are read from text, and how
 * many verdicts add up to a summary line and a list of paths. The first and last tests rest on one
 * ranking: damaged above not checked, that above cosmetic, and cosmetic above privacy.
 */
#include <gtest/gtest.h>

#include "scan/verdict/Verdict.h"

namespace vellicor {
namespace {

TEST(Verdict, TheMostSevereFindingNotMutedDecides) {
    const std::vector<LogError> findings = {
        {kFraming, 10, "ID3 'TIT2' frame: text string contains redundant trailing nil(s)"},
        {kContainer, 0, "Page fault"},
        {kFatal, 0, "Missing or unsupported Ogg identification packet"},
    };
    EXPECT_EQ(verdictFor({}, {}).verdict, FindingClass::kClean);
    EXPECT_EQ(verdictFor(findings, {}).verdict, FindingClass::kDamaged);
    // The flags run parallel to the findings, and an empty list mutes none. With the page fault
    // muted, the Ogg finding decides; with that muted too, the cosmetic one is left.
    EXPECT_EQ(verdictFor(findings, {false, true, false}).verdict, FindingClass::kNotChecked);
    EXPECT_EQ(verdictFor(findings, {false, true, true}).verdict, FindingClass::kCosmetic);
    EXPECT_EQ(verdictFor(findings, {true, true, true}).verdict, FindingClass::kClean);
    EXPECT_FALSE(verdictFor(findings, {}).unreadable);
    EXPECT_TRUE(verdictFor({{kFile, 0, "Permission denied"}}, {}).unreadable);
}

TEST(Verdict, ClassNamesAndListsRoundTrip) {
    for (size_t i = 0; i < kFindingClassCount; ++i)
        EXPECT_EQ(classNamed(className(FindingClass(i))), FindingClass(i));
    EXPECT_EQ(classNamed("Wrong-Name"), FindingClass::kWrongName);
    EXPECT_EQ(classNamed("not_checked"), FindingClass::kNotChecked);
    EXPECT_FALSE(classNamed("broken"));
    std::string error;
    // The blank after a comma is dropped, the empty item skipped and the second "damaged" not
    // repeated, so four items give two classes.
    const auto list = classList("damaged, suspect,,damaged", &error);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<FindingClass>{FindingClass::kDamaged, FindingClass::kSuspect}));
    EXPECT_FALSE(classList("damaged,broken", &error));
    EXPECT_NE(error.find("\"broken\""), std::string::npos);
}

TEST(Verdict, TallyCountsListsAndWritesItsLine) {
    VerdictTally tally;
    tally.setListed(ClassSet({FindingClass::kDamaged}));
    tally.add({FindingClass::kDamaged, false}, "/m/a.mp3");
    tally.add({FindingClass::kCosmetic, false}, "/m/b.mp3");
    tally.add({FindingClass::kClean, false}, "/m/c.mp3");
    // Counts under "not checked" in the line as well as in unreadable(), though no verdict of that
    // class was added.
    tally.addUnreadable();
    EXPECT_EQ(tally.line(),
              "Verdicts: 1 damaged, 0 wrong name, 0 suspect, 1 not checked, 1 cosmetic only, "
              "1 clean.");
    EXPECT_EQ(tally.listedPaths(), std::vector<std::string>{"/m/a.mp3"});
    EXPECT_TRUE(tally.anyAtOrAbove(FindingClass::kSuspect));
    EXPECT_EQ(tally.unreadable(), 1u);
    // The privacy count appears in the line here, while the tally above, which has none, leaves it
    // out.
    VerdictTally quiet;
    quiet.add({FindingClass::kPrivacy, false}, "/m/d.mp3");
    EXPECT_FALSE(quiet.anyAtOrAbove(FindingClass::kCosmetic));
    EXPECT_NE(quiet.line().find("1 privacy only, 0 clean."), std::string::npos);
}

}  // namespace
}  // namespace vellicor
