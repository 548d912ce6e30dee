/*
 * Pins the field table's layout and the way a Tag records values under its keys. The table tests
 * tie indices, keys, masks and kinds together; the store tests then write through setivalue and
 * setimulvalue and look the results up by field key in values(). Single fields keep one value and
 * a count, while list fields hang their occurrences under a parent item.
 */
#include <gtest/gtest.h>

#include <set>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/FieldTable.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

TEST(FieldTable, HasEveryEntryInIndexOrder) {
    auto t = fieldTable();
    ASSERT_EQ(t.size(), 222u);
    std::set<std::string_view> keys;
    // Stops before entry 221, whose key is empty and would fail the first check. The set insertion
    // catches duplicate keys, which would make the lookup by key ambiguous.
    for (uint64_t i = 0; i < 221; ++i) {
        EXPECT_FALSE(t[i].fieldKey.empty()) << i;
        EXPECT_TRUE(keys.insert(t[i].fieldKey).second) << t[i].fieldKey;
        EXPECT_EQ(fieldIndexForKey(t[i].fieldKey), i);
    }
    // The rows include both ends of the numbered runs: custom0 at 90 and custom99 at 90 + 99 =
    // 189, temporary0 at 190 and temporary15 at 190 + 15 = 205. An entry added or dropped within a
    // run therefore shows up as a shifted row.
    struct Row {
        uint64_t index;
        const char* name;
        const char* key;
        uint64_t mask, kind;
    } rows[] = {
        {0, "Title", "title", 0x3ff, 0x4},
        {7, "BPM", "bpm", 0x3ff, 0x40001},
        {20, "Purchase Date", "purchasedate", 0x7b, 0},
        {34, "Label", "publisher", 0x3ff, 0x4},
        {59, "Reverb", "reverb", 0x79, 0},
        {66, "Publisher", "publisher2", 0x3ff, 0},
        {88, "Remember Position", "rememberposition", 0x2b, 0x10001},
        {89, "Category", "category", 0x3ff, 0},
        {90, "Custom 0", "custom0", 0x3ff, 0},
        {189, "Custom 99", "custom99", 0x3ff, 0},
        {190, "Variable 0", "temporary0", 0x3ff, 0},
        {205, "Variable 15", "temporary15", 0x3ff, 0},
        {206, "Rating", "ratinglist", 0x3ff, 0x301},
        {214, "Private Information", "priv", 0x79, 0},
        {220, "Artwork", "artworklist", 0x3ff, 0},
        {221, "", "", 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(t[r.index].displayName, r.name) << r.index;
        EXPECT_EQ(t[r.index].fieldKey, r.key) << r.index;
        EXPECT_EQ(t[r.index].formatMask, r.mask) << r.index;
        EXPECT_EQ(t[r.index].kindFlags, r.kind) << r.index;
    }
    EXPECT_EQ(field::conductor, 23u);
    EXPECT_EQ(field::artworklist, 220u);
    // An empty key finds nothing, although the last entry's own key is empty.
    EXPECT_FALSE(fieldIndexForKey(""));
    EXPECT_FALSE(fieldIndexForKey("nosuchfield"));
    // An index far past the table yields an entry with an empty key.
    EXPECT_EQ(fieldEntry(5000).fieldKey, "");
}

class FieldStore : public ::testing::Test {
  protected:
    // Members are built in this order, and the tag's initialiser uses both the folder and the
    // settings, so it has to stay last.
    test::TempDir dir;
    Settings settings;
    Tag tag{dir.write("x.dsf", ""), settings};  // no analyser yet: an empty store
};

TEST_F(FieldStore, SingleFieldKeepsFirstOccurrenceAndCounts) {
    tag.setivalue(field::title, fourCC("TIT2"), "one", 10);
    tag.setivalue(field::title, fourCC("TIT1"), "two", 20);
    tag.setivalue(field::title, fourCC("TIT2"), "three", 30);
    ASSERT_EQ(tag.values().size(), 1u);
    const TagItem& item = *tag.values().at("title");
    // Every occurrence is counted, also the one under another fourCC, but value, offset and fourCC
    // stay those of the first.
    EXPECT_EQ(item.count(), 3u);
    EXPECT_EQ(item.value, "one");
    EXPECT_EQ(item.offset, 10u);
    EXPECT_EQ(item.fourCC, fourCC("TIT2"));
    EXPECT_EQ(item.tagIndex, field::title);
    EXPECT_FALSE(item.items);
}

TEST_F(FieldStore, ListFieldKeepsOccurrencesUnderOneParent) {
    tag.setimulvalue(field::commentlist, fourCC("COMM"), "a", "d1", "eng", 40);
    tag.setimulvalue(field::commentlist, fourCC("USLT"), std::nullopt, std::nullopt, "de", 80);
    const TagItem& parent = *tag.values().at("commentlist");
    // Unlike a single field, the parent's count stays 1 after two occurrences; the number of them
    // is the size of `items`. It has no value or offset of its own and takes its fourCC from the
    // first occurrence.
    EXPECT_EQ(parent.count(), 1u);
    EXPECT_EQ(parent.offset, 0u);
    EXPECT_FALSE(parent.value);
    EXPECT_EQ(parent.fourCC, fourCC("COMM"));
    ASSERT_TRUE(parent.items);
    ASSERT_EQ(parent.items->size(), 2u);
    // The field index is passed in from the parent when an occurrence is turned into a TagItem.
    const TagItem first = parent.items->item(0, parent.tagIndex);
    const TagItem second = parent.items->item(1, parent.tagIndex);
    EXPECT_EQ(first.value, "a");
    EXPECT_EQ(first.desc, "d1");
    EXPECT_EQ(first.lang, "eng");
    EXPECT_EQ(first.offset, 40u);
    EXPECT_FALSE(second.value);
    EXPECT_FALSE(second.desc);
    EXPECT_EQ(second.lang, "de");
    EXPECT_EQ(second.offset, 80u);
    EXPECT_EQ(second.fourCC, fourCC("USLT"));
}

TEST_F(FieldStore, ValueExistsOnlyForNonEmptySingleValues) {
    tag.setivalue(field::owner, 0, "", 1);
    tag.setivalue(field::identification, 0, "id", 2);
    tag.setimulvalue(field::commentlist, 0, "text", std::nullopt, std::nullopt, 3);
    EXPECT_FALSE(tag.ivalueExists(field::owner));
    EXPECT_TRUE(tag.ivalueExists(field::identification));
    // A list field does not count as an existing single value, even with text in one of its
    // occurrences.
    EXPECT_FALSE(tag.ivalueExists(field::commentlist));
    EXPECT_FALSE(tag.ivalueExists(field::title));
    // "Label" and "Publisher" are two fields.
    tag.setivalue(field::publisher, 0, "label", 4);
    tag.setivalue(field::publisher2, 0, "pub", 5);
    EXPECT_EQ(tag.values().at("publisher")->count(), 1u);
    EXPECT_EQ(tag.values().at("publisher2")->count(), 1u);
    // The terminating entry is never recorded.
    const size_t before = tag.values().size();
    tag.setivalue(kTerminatingField, 0, "x", 6);
    tag.setimulvalue(kTerminatingField, 0, "x", std::nullopt, std::nullopt, 6);
    EXPECT_EQ(tag.values().size(), before);
}

}  // namespace
}  // namespace vellicor
