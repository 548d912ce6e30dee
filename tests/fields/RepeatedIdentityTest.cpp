#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "fields/RepeatedIdentity.h"

namespace vellicor {
namespace {

using Text = std::optional<std::string>;

struct Texts {
    Text value, desc, lang;
};

TagItemList listOf(const std::vector<Texts>& all) {
    TagItemList list;
    uint64_t offset = 0;
    for (const auto& t : all) list.add(0x54585858, t.value, t.desc, t.lang, offset += 12);
    return list;
}

// The hash only narrows the search: one that puts every identity together, one that
// groups them by length, and the standard one must give the same answers.
uint64_t sameForAll(std::string_view) {
    return 42;
}
uint64_t byLength(std::string_view identity) {
    return identity.size();
}
const IdentityHash kHashes[] = {standardIdentityHash, sameForAll, byLength};

TEST(RepeatedIdentity, ExactWhateverTheHash) {
    const std::string sep = "\xC2\xB7\xC2\xB7\xC2\xB7";
    const IdentityParts desc{true, false, false}, descLang{true, true, false},
        langValue{false, true, true};
    struct Case {
        const char* name;
        IdentityParts parts;
        std::vector<Texts> list;
        bool repeated;
    } cases[] = {
        {"empty list", desc, {}, false},
        {"one occurrence", desc, {{"v", "d", "l"}}, false},
        {"all different",
         desc,
         {{{}, "a", {}}, {{}, "b", {}}, {{}, "c", {}}, {{}, "dd", {}}},
         false},
        {"same length, different texts",
         desc,
         {{{}, "ab", {}}, {{}, "ba", {}}, {{}, "aa", {}}},
         false},
        {"repeat at the start",
         desc,
         {{{}, "a", {}}, {{}, "a", {}}, {{}, "b", {}}, {{}, "cc", {}}},
         true},
        {"repeat at the end",
         desc,
         {{{}, "a", {}}, {{}, "bb", {}}, {{}, "c", {}}, {{}, "c", {}}},
         true},
        {"first and last",
         desc,
         {{{}, "x", {}}, {{}, "a", {}}, {{}, "b", {}}, {{}, "x", {}}},
         true},
        // The first two that share a hash differ; a later pair is the repeat.
        {"repeat after a collision",
         desc,
         {{{}, "a", {}}, {{}, "b", {}}, {{}, "c", {}}, {{}, "b", {}}},
         true},
        {"absent is empty", desc, {{{}, {}, {}}, {{}, "", {}}}, true},
        {"unnamed texts do not count", desc, {{"1", "k", "eng"}, {"2", "k", "deu"}}, true},
        {"named language counts", descLang, {{{}, "k", "eng"}, {{}, "k", "deu"}}, false},
        {"value and language", langValue, {{"u", "k", "eng"}, {"u", "j", "eng"}}, true},
        {"value differs", langValue, {{"u", {}, "eng"}, {"v", {}, "eng"}}, false},
        // The joined texts are compared, so a separator inside a text can make two meet.
        {"joined texts meet", descLang, {{{}, "a" + sep, ""}, {{}, "a", sep}}, true},
    };
    for (const auto& c : cases) {
        const TagItemList list = listOf(c.list);
        for (size_t h = 0; h < std::size(kHashes); ++h)
            EXPECT_EQ(hasRepeatedIdentity(list, c.parts, kHashes[h]), c.repeated)
                << c.name << ", hash " << h;
    }
}

// Generated lists against a plain set of the identities, repeats placed anywhere or not at
// all, each under every hash.
TEST(RepeatedIdentity, GeneratedListsAgreeWithASet) {
    std::mt19937_64 random(11);
    const IdentityParts parts{true, true, false};
    for (int round = 0; round < 60; ++round) {
        const size_t n = 2 + random() % 3000;
        std::vector<Texts> all;
        for (size_t i = 0; i < n; ++i)  // distinct by construction
            all.push_back({std::to_string(random()), "d" + std::to_string(i),
                           random() % 2 ? Text("eng") : std::nullopt});
        if (round % 3) {
            const size_t a = random() % n, b = random() % n;
            if (a != b) all[b].desc = all[a].desc, all[b].lang = all[a].lang;
        }
        std::set<std::string> seen;
        bool expected = false;
        for (const auto& t : all)
            expected |= !seen.insert(*t.desc + "/" + t.lang.value_or("")).second;
        const TagItemList list = listOf(all);
        for (size_t h = 0; h < std::size(kHashes); ++h)
            EXPECT_EQ(hasRepeatedIdentity(list, parts, kHashes[h]), expected)
                << "round " << round << ", hash " << h;
    }
}

}  // namespace
}  // namespace vellicor
