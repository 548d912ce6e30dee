#include <gtest/gtest.h>
#include <utf8proc.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fields/TextCharacters.h"

namespace vellicor {
namespace {

TEST(TextCharacters, UnwantedCharactersAndLineBreaks) {
    struct Case {
        char32_t cp;
        bool unwanted, lineBreak;
    } cases[] = {
        {0x00, true, false},      {0x09, false, false},   {0x0A, false, true},
        {0x0B, true, true},       {0x0C, true, true},     {0x0D, false, true},
        {0x1F, true, false},      {0x20, false, false},   {0x41, false, false},
        {0x7F, true, false},      {0x85, true, true},     {0x9F, true, false},
        {0xA0, false, false},     {0xAD, true, false},    {0x200B, true, false},
        {0x200E, true, false},    {0x2028, false, true},  {0x2029, false, true},
        {0xFEFF, true, false},    {0xFFFD, false, false}, {0xE0001, true, false},
        {0x10FFFF, false, false},
    };
    // The sets are prepared before the first classifier call; keep this order.
    prepareCharacterSets();
    for (const auto& c : cases) {
        // The cast is needed because C++20 deletes stream output of char32_t; std::hex shows the
        // code point as the table writes it.
        EXPECT_EQ(isUnwantedCharacter(c.cp), c.unwanted) << std::hex << uint32_t(c.cp);
        EXPECT_EQ(isLineBreak(c.cp), c.lineBreak) << std::hex << uint32_t(c.cp);
    }
    // The bytes E2 80 8B encode U+200B, so one unwanted character after plain letters is enough.
    EXPECT_TRUE(containsUnwantedCharacter("ab\xE2\x80\x8B"));
    EXPECT_FALSE(containsUnwantedCharacter("a\tb\r\n"));
    EXPECT_TRUE(containsLineBreak("a\xC2\x85"));
    EXPECT_FALSE(containsLineBreak("\xC3\xA9\xE2\x80\x8B"));
}

// The text scans skip printable ASCII eight bytes at a time: every ASCII byte, and a
// multibyte member, is found wherever it falls in or after such a run.
TEST(TextCharacters, ScansFindEveryMemberAtEveryPosition) {
    prepareCharacterSets();
    std::vector<std::pair<std::string, char32_t>> members = {
        {"\xC2\x85", 0x85}, {"\xE2\x80\xA8", 0x2028}, {"\xE2\x80\x8B", 0x200B}, {"\xC3\xA9", 0xE9}};
    for (int b = 0; b < 0x80; ++b) members.emplace_back(std::string(1, char(b)), char32_t(b));
    for (const auto& [bytes, cp] : members)
        for (size_t at = 0; at < 20; ++at)
            for (size_t after : {0, 3, 11}) {
                const std::string text = std::string(at, 'q') + bytes + std::string(after, '~');
                EXPECT_EQ(containsUnwantedCharacter(text), isUnwantedCharacter(cp))
                    << at << " " << uint32_t(cp);
                EXPECT_EQ(containsLineBreak(text), isLineBreak(cp)) << at << " " << uint32_t(cp);
            }
}

// The sets are worked out a block at a time as code points are met: at every code point
// they agree with the categories they stand for, also when two threads meet the blocks
// at once.
TEST(TextCharacters, SetsAgreeWithTheCategoriesAtEveryCodePoint) {
    auto check = [](std::vector<char32_t>& wrong) {
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            const auto c = utf8proc_category(utf8proc_int32_t(cp));
            const bool unwanted = cp != '\n' && cp != '\r' && cp != '\t' &&
                                  (c == UTF8PROC_CATEGORY_CC || c == UTF8PROC_CATEGORY_CF);
            const bool lineBreak = (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 ||
                                   c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
            if (isUnwantedCharacter(cp) != unwanted || isLineBreak(cp) != lineBreak)
                wrong.push_back(cp);
        }
    };
    std::vector<char32_t> wrongHere, wrongThere;
    std::thread other(check, std::ref(wrongThere));
    check(wrongHere);
    other.join();
    EXPECT_TRUE(wrongHere.empty()) << std::hex << uint32_t(wrongHere.front());
    EXPECT_TRUE(wrongThere.empty()) << std::hex << uint32_t(wrongThere.front());
}

TEST(TextCharacters, TrimRemovesSpaceSeparatorsAndTabsOnly) {
    // The U+200B row splits its literals because a hex escape would take the following "a" as
    // another digit.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"  a b \t", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
        {"\na\r\n", "\na\r\n"},          // line ends stay
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},                 // U+200B is not a space separator
        {"a \xA0", "a \xA0"},  // a stray byte is not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vellicor
