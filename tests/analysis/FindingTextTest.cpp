#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "analysis/FindingText.h"
#include "analysis/Tag.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

TEST(FindingText, HoldsAnyBytesAndComparesWithEveryStringForm) {
    const std::string withNul("a\0b", 3);
    const FindingText text = withNul;
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(text.view(), std::string_view(withNul));
    EXPECT_EQ(text.c_str()[3], '\0');
    EXPECT_TRUE(text == withNul);
    EXPECT_TRUE(withNul == text);
    EXPECT_FALSE(text == "a");  // a C string ends at its NUL, the text does not
    EXPECT_TRUE(text == std::string_view(withNul));
    EXPECT_TRUE(text == FindingText(std::string_view(withNul)));
    EXPECT_FALSE(text == FindingText("a\0c"));

    const FindingText empty, fromEmpty = "";
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty == fromEmpty);
    EXPECT_TRUE(empty == "");
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_FALSE(empty == text);

    std::ostringstream out;
    out << FindingText("Read error");
    EXPECT_EQ(out.str(), "Read error");
}

TEST(FindingText, CopiesShareOneBufferAndOutliveTheOriginal) {
    FindingText original = "Atom too small";
    FindingText copy = original;
    EXPECT_TRUE(copy.sharesBufferWith(original));
    EXPECT_FALSE(FindingText("Atom too small").sharesBufferWith(original));
    FindingText moved = std::move(original);
    EXPECT_TRUE(moved.sharesBufferWith(copy));
    EXPECT_TRUE(original.empty());
    copy = copy;  // NOLINT: assigning a text to itself keeps it
    moved = FindingText();
    EXPECT_EQ(copy, "Atom too small");
}

// Findings are made on a worker and freed on the log's thread: copies made and dropped on
// several threads at once leave the text intact (checked under the sanitizers).
TEST(FindingText, CopiesAcrossThreads) {
    const FindingText shared = "'\xC2\xA9nam' atom has too many children";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            std::vector<FindingText> copies;
            for (int i = 0; i < 10000; ++i) copies.push_back(shared);
            for (auto& c : copies) EXPECT_TRUE(c.sharesBufferWith(shared));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, "'\xC2\xA9nam' atom has too many children");
}

TEST(FindingText, RecordSharesTheTextOfAnEarlierFinding) {
    test::TempDir dir;
    Settings settings;
    Tag record(dir.write("a.none", "x"), settings);
    const size_t first = record.errorCount();
    // 26 texts in turn (more than a few recent ones), then, past the texts the record
    // keeps, new ones in turn with one of them repeated.
    constexpr size_t kTexts = 26, kRounds = 3;
    for (size_t round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < kTexts; ++i)
            record.logError(kFraming, i, "text " + std::string(1, char('A' + i)));
    for (int i = 0; i < 5000; ++i) record.logError(kTagFinding, 0, "distinct " + std::to_string(i));
    for (int i = 0; i < 3; ++i) {
        record.logError(kTagFinding, 0, "late " + std::to_string(i));
        record.logError(kContainer, 8, "repeated late");
    }
    const auto& e = *record.errors();
    ASSERT_EQ(e.size(), first + kTexts * kRounds + 5000 + 6);
    for (size_t i = first + kTexts; i < first + kTexts * kRounds; ++i)
        EXPECT_TRUE(e[i].reason.sharesBufferWith(e[i - kTexts].reason)) << i;
    EXPECT_EQ(e[first + 1].reason, "text B");
    EXPECT_EQ(e[first + 1].logtype, kFraming);
    const size_t late = first + kTexts * kRounds + 5000;
    EXPECT_EQ(e[late + 3].reason, "repeated late");
    EXPECT_TRUE(e[late + 3].reason.sharesBufferWith(e[late + 1].reason));
    EXPECT_TRUE(e[late + 5].reason.sharesBufferWith(e[late + 1].reason));
}

}  // namespace
}  // namespace vellicor
