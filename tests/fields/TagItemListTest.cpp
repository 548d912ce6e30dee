#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fields/TagItem.h"
#include "fields/TagItemList.h"

namespace vellicor {
namespace {

using Text = std::optional<std::string>;

struct Expected {
    uint64_t fourCC, offset;
    Text value, desc, lang;
};

TagItemList listOf(const std::vector<Expected>& all) {
    TagItemList list;
    for (const auto& e : all) list.add(e.fourCC, e.value, e.desc, e.lang, e.offset);
    return list;
}

std::optional<std::string_view> view(const Text& t) {
    return t ? std::optional<std::string_view>(*t) : std::nullopt;
}

void expectSame(const TagItemList::Occurrence& o, const Expected& e, size_t i) {
    EXPECT_EQ(o.fourCC, e.fourCC) << i;
    EXPECT_EQ(o.offset, e.offset) << i;
    EXPECT_EQ(o.value, view(e.value)) << i;
    EXPECT_EQ(o.desc, view(e.desc)) << i;
    EXPECT_EQ(o.lang, view(e.lang)) << i;
}

// Reading in order, reading at random, and reading a record's texts again all give back
// what was added.
void expectReadsBack(const TagItemList& list, const std::vector<Expected>& all) {
    ASSERT_EQ(list.size(), all.size());
    size_t i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        ASSERT_LT(i, all.size());
        EXPECT_EQ(it.index(), i);
        expectSame(*it, all[i], i);
        const auto texts = TagItemList::textsAt(it.record());
        EXPECT_EQ(texts.value, view(all[i].value)) << i;
        EXPECT_EQ(texts.desc, view(all[i].desc)) << i;
        EXPECT_EQ(texts.lang, view(all[i].lang)) << i;
    }
    EXPECT_EQ(i, all.size());
    // Backwards, so that no walk goes on from the previous access.
    for (size_t k = all.size(); k-- > 0;) expectSame(list[k], all[k], k);
}

TEST(TagItemList, KeepsEveryOffsetFourCCAndText) {
    const std::string big(200000, 'b');  // larger than a block
    const std::string nuls("a\0b\0", 4);
    const std::vector<Expected> all = {
        {0, 0, std::nullopt, std::nullopt, std::nullopt},  // the state a list starts from
        {0, 0, "", "", ""},                                // absent and empty differ
        {0x54585858, 12, "", std::nullopt, std::nullopt},
        {0x54585858, 5, std::nullopt, "", std::nullopt},  // offsets going backwards
        {0x434F4D4D, UINT64_MAX, "v", "d", "eng"},        // the largest jump up...
        {UINT64_MAX, 0, nuls, std::nullopt, "x"},         // ...and down; the largest fourCC
        {UINT64_MAX, uint64_t(1) << 63, big, big,
         big},  // half the range; texts in a block of their own
        {0x2D2D2D2D, (uint64_t(1) << 63) - 1, "after", std::nullopt, ""},
        {0x2D2D2D2D, (uint64_t(1) << 63) - 1, "same offset", nuls, std::nullopt},
    };
    const TagItemList list = listOf(all);
    expectReadsBack(list, all);

    const TagItem item = list.item(4, 44);
    EXPECT_EQ(item.tagIndex, 44u);
    EXPECT_EQ(item.fourCC, 0x434F4D4Du);
    EXPECT_EQ(item.offset, UINT64_MAX);
    EXPECT_EQ(item.value, "v");
    EXPECT_EQ(item.desc, "d");
    EXPECT_EQ(item.lang, "eng");
    EXPECT_FALSE(item.items);
    const TagItem bare = list.item(0, 1);
    EXPECT_FALSE(bare.value || bare.desc || bare.lang);
    EXPECT_EQ(list[6].value->size(), big.size());
}

TEST(TagItemList, EmptyListHasNothingToWalk) {
    const TagItemList list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
}

// Many occurrences across blocks and checkpoints, with sizes near the block's, and a copy
// that goes on growing on its own.
TEST(TagItemList, GeneratedListReadsBackInOrderAndAtRandom) {
    std::mt19937_64 random(7);
    auto text = [&]() -> Text {
        switch (random() % 5) {
            case 0:
                return std::nullopt;
            case 1:
                return "";
            case 2:
                return std::string(random() % 4 + 1, char('a' + random() % 26));
            case 3:
                return std::string(random() % 300, char(random()));
            default:
                return std::string(random() % 3 ? random() % 20 : 65530 + random() % 12, 'z');
        }
    };
    const uint64_t fourCCs[] = {0x54585858, 0x434F4D4D, 0};
    std::vector<Expected> all;
    uint64_t offset = 1000;
    for (int i = 0; i < 5000; ++i) {
        const uint64_t step = random() % 7 == 0 ? random() : random() % 40;
        offset = random() % 4 ? offset + step : offset - step;
        all.push_back(
            {fourCCs[random() % 8 == 0 ? random() % 3 : 0], offset, text(), text(), text()});
    }
    const TagItemList list = listOf(all);
    expectReadsBack(list, all);

    TagItemList copy = list;
    std::vector<Expected> more = all;
    for (int i = 0; i < 200; ++i) {
        more.push_back({uint64_t(i), uint64_t(i) * 3, text(), text(), text()});
        copy.add(more.back().fourCC, more.back().value, more.back().desc, more.back().lang,
                 more.back().offset);
    }
    expectReadsBack(copy, more);
    expectReadsBack(list, all);
}

}  // namespace
}  // namespace vellicor
