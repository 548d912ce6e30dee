/*
 * Wraps hand-made item lists in small M4A files and compares the findings and recorded fields with
 * exact expected values. The result of `analyse` carries both the findings text and the tag, so
 * one run can answer for complaints and decoded values alike. Expected offsets are looked up in
 * the finished bytes, because they depend on the atoms placed around the list. The later tests
 * damage the list itself to pin which items are still decoded and in what order findings appear;
 * the last drives an `Atom` directly, with a stated size larger than its file.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Mp4TestSupport.h"
#include "fields/FieldTable.h"
#include "formats/mp4/Atom.h"

namespace vellicor::test::mp4 {
namespace {

const std::string kNam = "\xA9nam";
// C2 A9 is the UTF-8 form of the same sign, so the text to expect is one byte longer than the type
// to search for. Searching the file with this string would miss the atom.
const std::string kPrintableNam = "\xC2\xA9nam";  // as finding texts print it

struct ItemCase {
    const char* name;
    // Content of the item list, one atom after another; `m4aWithItems` puts the rest of the file
    // around it.
    ByteVec items;
    // The expected findings, given the file's bytes (for offsets).
    std::function<std::string(const ByteVec&)> expected;
};

std::function<std::string(const ByteVec&)> none() {
    return [](const ByteVec&) { return std::string(); };
}
// One Container finding at the offset of the atom `at` (searched from the item `from`).
std::function<std::string(const ByteVec&)> at(const std::string& type, const std::string& text,
                                              const std::string& from = "") {
    // Captures by copy, since the returned function runs long after the arguments, often
    // temporaries, are gone.
    return [=](const ByteVec& file) {
        // A type such as "data" can occur more than once in a file. Naming the enclosing item in
        // `from` starts the search there, so the hit is the child of that item and not an earlier
        // match.
        const uint64_t start = from.empty() ? 0 : offsetOf(file, from);
        return finding("Container", offsetOf(file, type, size_t(start)), text);
    };
}

// The whole findings text is compared, so a case fails on an extra finding as well as on a missing
// one, and `none()` states that the item is accepted or passed over. The unknown item holds a
// child of stated size 3, which would be reported if its children were walked. An empty text item
// gets the "too many children" message because that rule fires for any count other than one.
TEST(ItemList, HandlerFindings) {
    // Sizes sit at the edges of the rules. A 'data' atom starts with 8 bytes of type indicator and
    // locale, so 7 bytes are too few. 'sfID' fails with 3 value bytes and passes with 4; 'trkn'
    // fails with 5 and 'disk' passes with 6. In the text that is not UTF-8, C3 opens a two-byte
    // sequence but 28 is no continuation byte. Free-form messages name the parts found so far, and
    // with two names the first, MOOD, is the one printed.
    const ItemCase cases[] = {
        {"two data children", box(kNam, cat({data(1, bytesOf("a")), data(1, bytesOf("b"))})),
         at(kNam, "'" + kPrintableNam + "' atom has too many children")},
        {"three data children",
         box(kNam, cat({data(1, bytesOf("a")), data(1, bytesOf("b")), data(1, bytesOf("c"))})),
         at(kNam, "'" + kPrintableNam + "' atom has too many children")},
        {"no child at all", box(kNam, {}),
         at(kNam, "'" + kPrintableNam + "' atom has too many children")},
        {"first child not data", box(kNam, box("dat2", zeros(9))),
         at("dat2", "Missing 'data' atom")},
        {"text not UTF-8", box(kNam, data(1, {0xC3, 0x28})),
         at(kNam, "'" + kPrintableNam + "' atom 'data' contents cannot be converted to UTF8")},
        {"text with indicator 0", textItem(kNam, "x", 0),
         at(kNam, "'" + kPrintableNam + "' atom has invalid 'data' qualifier")},
        {"genre text with indicator 18", textItem("\xA9gen", "Rock", 18), none()},
        {"aART with indicator 18", textItem("aART", "X", 18),
         at("aART", "'aART' atom has invalid 'data' qualifier")},
        {"purl with indicator 0", textItem("purl", "http://a.example/feed", 0), none()},
        {"data shorter than its type indicator and locale", box(kNam, box("data", zeros(7))),
         at("data", "Insufficient data in 'data' atom", kNam)},
        {"trkn with indicator 21", box("trkn", data(21, zeros(8))),
         at("trkn", "'trkn' atom has invalid 'data' qualifier")},
        {"trkn with 5 value bytes", box("trkn", data(0, zeros(5))),
         at("data", "Insufficient data in 'data' atom", "trkn")},
        {"disk with 6 value bytes", box("disk", data(0, zeros(6))), none()},
        {"cpil flag", box("cpil", data(21, ByteVec{1})), none()},
        {"cpil without a value byte", box("cpil", data(21, {})),
         at("data", "Insufficient data in 'data' atom", "cpil")},
        {"pgap with indicator 1", box("pgap", data(1, ByteVec{1})),
         at("pgap", "'pgap' atom has invalid 'data' qualifier")},
        {"cpil with two children", box("cpil", cat({data(21, ByteVec{1}), data(21, ByteVec{1})})),
         at("cpil", "'cpil' atom has too many children")},
        {"gnre with two children",
         box("gnre", cat({data(0, beBytes(2, 2)), data(0, beBytes(2, 2))})),
         at("gnre", "'gnre' atom has invalid number of children")},
        {"tmpo without a child", box("tmpo", {}),
         at("tmpo", "'tmpo' atom has invalid number of children")},
        {"tves with indicator 1", box("tves", data(1, beBytes(3, 4))),
         at("tves", "'tves' atom has invalid 'data' qualifier")},
        {"sfID of 3 bytes", box("sfID", data(21, zeros(3))),
         at("data", "Insufficient data in 'data' atom", "sfID")},
        {"sfID of 4 bytes", box("sfID", data(21, beBytes(143441, 4))), none()},
        {"stik with indicator 1", box("stik", data(1, ByteVec{1})),
         at("stik", "Invalid qualifier for 'stik' atom")},
        {"stik with two children", box("stik", cat({data(21, ByteVec{1}), data(21, ByteVec{1})})),
         at("stik", "'stik' atom has too many children")},
        {"unknown item", box("xyzw", box("junk", {}, 3)), none()},
        {"free item", box("free", zeros(40)), none()},
        {"xid item", textItem("xid ", "Label:isrc:X"), none()},
        {"covr child not data", box("covr", box("name", zeros(4))),
         at("covr", "'covr' item missing 'data' atom")},
        {"free-form without children", box("----", {}), at("----", "---- has format errors")},
        {"covr whose walk stops", box("covr", cat({data(0, zeros(8)), box("free", {}, 3)})),
         at("free", "Atom too small", "covr")},
        {"free-form whose walk stops",
         box("----", cat({mean("com.apple.iTunes"), name("MOOD"), box("free", {}, 3)})),
         at("free", "Atom too small", "----")},
        {"free-form without data", box("----", cat({mean("com.apple.iTunes"), name("MOOD")})),
         at("----", "---- (MOOD) (com.apple.iTunes) has format errors")},
        {"free-form without mean", box("----", cat({name("MOOD"), data(1, bytesOf("x"))})),
         at("----", "---- (MOOD) has format errors")},
        {"free-form with two names",
         box("----",
             cat({mean("com.apple.iTunes"), name("MOOD"), name("KEY"), data(1, bytesOf("x"))})),
         at("----", "---- (MOOD) (com.apple.iTunes) has format errors")},
        {"free-form with two data children",
         box("----", cat({mean("com.apple.iTunes"), name("MOOD"), data(1, bytesOf("a")),
                          data(1, bytesOf("b"))})),
         at("----", "---- (MOOD) (com.apple.iTunes) has multiple data atoms")},
        {"free-form value not UTF-8",
         box("----", cat({mean("com.apple.iTunes"), name("MOOD"), data(1, {0xFF})})), none()},
        {"several items, each its own finding",
         cat({box("trkn", data(21, zeros(8))), textItem(kNam, "ok"),
              box("stik", data(1, ByteVec{1}))}),
         [](const ByteVec& f) {
             // Findings follow the order of the items, and the valid title between the two adds no
             // line. One bad item does not keep the next from being checked.
             return lines(
                 {finding("Container", offsetOf(f, "trkn"),
                          "'trkn' atom has invalid 'data' qualifier"),
                  finding("Container", offsetOf(f, "stik"), "Invalid qualifier for 'stik' atom")});
         }},
    };
    for (const auto& c : cases) {
        const ByteVec file = m4aWithItems(c.items);
        auto a = analyse(file);
        // The expectation is evaluated on the same bytes that were analysed, so its offsets match
        // this very file.
        EXPECT_EQ(a.findings(), c.expected(file)) << c.name;
    }
}

// With the setting on, repeated 'data' children raise no finding, but the two kinds of item
// resolve them differently: a text item keeps the first value, a free-form item ends with the
// last.
TEST(ItemList, MultipleDataSetting) {
    Settings on;
    on.MPEG4_MulData = true;
    auto text = analyse(
        m4aWithItems(box(kNam, cat({data(1, bytesOf("first")), data(1, bytesOf("second"))}))), on);
    EXPECT_EQ(text.findings(), "");
    EXPECT_EQ(fieldValue(*text.tag, field::title), "first");

    auto freeForm =
        analyse(m4aWithItems(box("----", cat({mean("com.apple.iTunes"), name("MOOD"),
                                              data(1, bytesOf("a")), data(1, bytesOf("b"))}))),
                on);
    EXPECT_EQ(freeForm.findings(), "");
    EXPECT_EQ(fieldValue(*freeForm.tag, field::mood), "b");

    // A text item without any child passes the children rule here and has nothing to read.
    const ByteVec empty = m4aWithItems(box(kNam, {}));
    auto none = analyse(empty, on);
    // Compare the same empty item in HandlerFindings, where the children rule stops it earlier
    // with "too many children". Here it gets one step further and fails on the absent child.
    EXPECT_EQ(none.findings(), finding("Container", offsetOf(empty, kNam), "Missing 'data' atom"));
}

// Pins which items become fields and which are dropped without a finding. The 'mean' text matches
// in any case, as COM.APPLE.ITUNES shows, while the 'name' text is case-sensitive: "MOOD" sets the
// mood field and "mood" becomes a user-defined entry. Another 'mean', such as Tagger, drops the
// item even when its name is a known one.
TEST(ItemList, RecordedFields) {
    // The comment item's type is written as two literals because 'c' is a hex digit: in one
    // literal the escape would run on into it.
    const ByteVec items = cat({
        textItem(kNam, "Title"),
        textItem("\xA9gen", "Rock", 18),
        textItem("\xA9"
                 "cmt",
                 "a comment"),
        textItem("purl", "http://a.example/feed", 0),
        textItem("xid ", "x"),
        textItem("apID", "someone@example.com"),
        freeForm("COM.APPLE.ITUNES", "MOOD", "calm"),
        freeForm("com.apple.iTunes", "LABEL", "Label Co"),
        freeForm("Tagger", "CONDUCTOR", "ignored"),
        freeForm("com.apple.iTunes", "My URL Field", "ignored"),
        freeForm("com.apple.iTunes", "Homepage", "http://example.com"),
        freeForm("com.apple.iTunes", "COMMENT", "not recorded"),
        freeForm("com.apple.iTunes", "Producer", "Someone"),
        freeForm("com.apple.iTunes", "mood", "case matters for names"),
    });
    auto a = analyse(m4aWithItems(items));
    EXPECT_EQ(a.findings(), "");
    // Refers into `a`, which therefore has to outlive the checks below.
    const Tag& t = *a.tag;
    EXPECT_EQ(fieldValue(t, field::title), "Title");
    EXPECT_EQ(fieldValue(t, field::genre), "Rock");
    EXPECT_EQ(fieldValue(t, field::podcasturl), "http://a.example/feed");
    EXPECT_EQ(fieldValue(t, field::owner), "someone@example.com");
    EXPECT_EQ(fieldValue(t, field::mood), "calm");
    EXPECT_EQ(fieldValue(t, field::publisher), "Label Co");
    EXPECT_FALSE(fieldValue(t, field::conductor));
    EXPECT_TRUE(itemsFor(t, field::commentlist).empty());
    auto user = itemsFor(t, field::userdefinedlist);
    // Stops the test here on a wrong count, so the indexing below cannot run past the end. The
    // entries are expected in file order.
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[0].desc, "Producer");
    EXPECT_EQ(user[0].value, "Someone");
    // User-defined entries share the free-form type, so the description is what tells them apart.
    EXPECT_EQ(user[0].fourCC, fourCC("----"));
    EXPECT_EQ(user[1].desc, "mood");
    // Every recorded field is accounted for above.
    size_t count = 0;
    for (const auto& [key, item] : t.values()) count += item ? 1 : 0;
    // Six single fields (title, genre, podcast URL, owner, mood, publisher) and the user-defined
    // list, whose two entries count once. The dropped items, among them 'xid ' and the comment,
    // would raise this number if they were recorded.
    EXPECT_EQ(count, 7u);
}

// A 64-bit atom has a 16-byte header, an ordinary one 8. Applying the parent's header size to a
// child, or the reverse, would shift the value by 8 bytes, so the item and its children are mixed
// in three ways: wide item, wide children, and both.
TEST(ItemList, SixtyFourBitItemsReadEachChildWithItsOwnHeader) {
    const ByteVec children =
        cat({mean("com.apple.iTunes"), name("MOOD"), data(1, bytesOf("calm"))});
    // The four zero bytes in front of each text are the version and flags that begin the content
    // of 'mean' and 'name'.
    const ByteVec children64 =
        cat({box64("mean", cat({beBytes(0, 4), bytesOf("com.apple.iTunes")})),
             box64("name", cat({beBytes(0, 4), bytesOf("MOOD")})), data64(1, bytesOf("calm"))});
    for (const ByteVec& item :
         {box64("----", children), box("----", children64), box64("----", children64)}) {
        auto a = analyse(m4aWithItems(item));
        EXPECT_EQ(a.findings(), "");
        EXPECT_EQ(fieldValue(*a.tag, field::mood), "calm");
    }
}

ByteVec fixture(const char* name) {
    const std::string text = test::readFile(std::string(VELLICOR_TEST_DATA) + "/mp4/" + name);
    // Copying by iterators keeps the zero bytes an image contains; going through a C string would
    // cut it at the first one.
    return ByteVec(text.begin(), text.end());
}

// Artwork: each data atom is checked as the image its type indicator names.
TEST(ItemList, Artwork) {
    const ByteVec jpeg = fixture("tiny.jpg"), png = fixture("tiny.png");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    Settings settings;
    test::TempDir scratch;
    Tag record(scratch.write("x.none", "x"), settings);  // only for its image check
    // Expected texts come from the same image check the analysis is expected to use. The test thus
    // pins which bytes are checked, as which type and in what order, and leaves the wording of the
    // check open.
    auto check = [&](const ByteVec& image, const char* mime) {
        return record.validateImage(image, mime);
    };
    // Both fixtures must pass under their own type, otherwise the correctly labelled cases would
    // expect findings.
    ASSERT_FALSE(check(jpeg, "image/jpeg"));
    ASSERT_FALSE(check(png, "image/png"));

    struct Case {
        const char* name;
        ByteVec item;
        // In the order of the 'data' atoms: indicator 13 stands for JPEG, 14 for PNG, and another
        // value leaves the bare "image/".
        std::vector<std::pair<ByteVec, const char*>> checked;  // images and their types
        // Set where a 'data' atom is too short for its 8-byte header, indicator and locale. The
        // case has 8 + 4 = 12 bytes of the 16 needed, and the image after it must still be
        // checked.
        bool shortChild = false;
    } cases[] = {
        {"JPEG and PNG",
         box("covr", cat({data(13, jpeg), data(14, png)})),
         {{jpeg, "image/jpeg"}, {png, "image/png"}}},
        {"PNG labelled JPEG", box("covr", data(13, png)), {{png, "image/jpeg"}}},
        {"unknown indicator", box("covr", data(0, png)), {{png, "image/"}}},
        {"64-bit covr",
         box64("covr", cat({data(14, png), data(13, jpeg)})),
         {{png, "image/png"}, {jpeg, "image/jpeg"}}},
        {"64-bit data atom", box("covr", data64(14, png)), {{png, "image/png"}}},
        {"data atom shorter than 16 bytes, then an image",
         box("covr", cat({box("data", beBytes(14, 4)), data(14, png)})),
         {{png, "image/png"}},
         true},
    };
    for (const auto& c : cases) {
        const ByteVec file = m4aWithItems(c.item);
        // Artwork findings are placed at the 'covr' item, not at the 'data' atom they concern, so
        // one offset serves all of them.
        const uint64_t covr = offsetOf(file, "covr");
        std::vector<std::string> expected;
        if (c.shortChild)
            expected.push_back(finding("Container", covr, "Insufficient data in 'covr' atom item"));
        for (const auto& [image, mime] : c.checked)
            if (auto text = check(image, mime))
                expected.push_back(finding("Container", covr, *text));
        std::string joined;
        for (const auto& e : expected) joined += (joined.empty() ? "" : "\n") + e;
        auto a = analyse(file);
        EXPECT_EQ(a.findings(), joined) << c.name;
        // Artwork is checked but not recorded, even when the image passes.
        EXPECT_TRUE(itemsFor(*a.tag, field::artworklist).empty()) << c.name;
    }
}

TEST(ItemList, ItemsBeforeABrokenOneAreStillDecoded) {
    // The last atom states a size of 3, less than its own 8-byte header, so the walk cannot step
    // over it.
    const ByteVec file = m4aWithItems(cat({textItem("\xA9nam", "Kept"), box("free", {}, 3)}));
    auto a = analyse(file);
    EXPECT_EQ(a.findings(), finding("Container", offsetOf(file, "free"), "Atom too small"));
    EXPECT_EQ(fieldValue(*a.tag, field::title), "Kept");
}

// A walk of the item list that stops part-way reports why first; the items it accepted
// before then are decoded after it, each with its findings, in order.
TEST(ItemList, WalkStoppedPartWayThenTheItemsBeforeInOrder) {
    const std::string nam = "\xA9nam", tooMany = "'\xC2\xA9nam' atom has too many children";
    // Yields three findings, from the two empty titles and the 'trkn' with a wrong indicator. The
    // 'free' and unknown atoms between them must stay silent without disturbing the order.
    const ByteVec before = cat({box(nam, {}), box("free", {}), box("trkn", data(21, zeros(8))),
                                box("xyzw", {}), box(nam, {})});
    auto itemFindings = [&](const ByteVec& f) {
        const uint64_t trkn = offsetOf(f, "trkn");
        // The second title has the same type as the first, so its search starts at 'trkn', which
        // lies between them.
        return lines({finding("Container", offsetOf(f, nam), tooMany),
                      finding("Container", trkn, "'trkn' atom has invalid 'data' qualifier"),
                      finding("Container", offsetOf(f, nam, size_t(trkn)), tooMany)});
    };
    struct Case {
        const char* name;
        ByteVec stop;
        // Expected text of the finding that ends the walk, which comes ahead of the item findings.
        std::function<std::string(const ByteVec&)> walkFinding;
    } cases[] = {
        {"child below its header", cat({box("covr", {}, 7), textItem(nam, "unreached")}),
         [](const ByteVec& f) {
             // The stated size of 7 is one byte short of a header.
             return finding("Container", offsetOf(f, "covr"), "Atom too small");
         }},
        {"child past the list", cat({box("covr", zeros(8), 1000), textItem(nam, "unreached")}),
         [](const ByteVec& f) {
             const uint64_t ilst = offsetOf(f, "ilst"), covr = offsetOf(f, "covr");
             // The offset of 'mdat' doubles as the end of the list, because 'mdat' directly
             // follows 'moov'.
             const uint64_t end = offsetOf(f, "mdat");  // the list ends moov
             return finding("Container", ilst,
                            "'ilst-covr' atom overflows. size=1000, next offset=" +
                                std::to_string(covr + 1000) +
                                ", container end=" + std::to_string(end));
         }},
        {"4 bytes left at the end", zeros(4),
         [](const ByteVec& f) {
             // Four bytes cannot hold an 8-byte header. With no child to name, the finding is
             // placed at the list itself.
             return finding("Container", offsetOf(f, "ilst"), "'ilst' Atom overflows container");
         }},
    };
    for (const auto& c : cases) {
        const ByteVec file = m4aWithItems(cat({before, c.stop}));
        EXPECT_EQ(analyse(file).findings(), lines({c.walkFinding(file), itemFindings(file)}))
            << c.name;
    }
}

// A read error stops the walk and leaves only the first item to decode. An item list
// said to run past the end of its file is the one way to meet one here.
TEST(ItemList, WalkStoppedByAReadErrorDecodesOnlyTheFirstItem) {
    const std::string nam = "\xA9nam";
    for (const bool firstIsItem : {true, false}) {
        // The 'trkn' and the last title would both give findings if decoded, so their silence
        // shows that decoding ended after the first item. With 'free' in first place nothing but
        // the read error remains.
        const ByteVec items = cat(
            {box(firstIsItem ? nam : "free", {}), box("trkn", data(21, zeros(8))), box(nam, {})});
        test::TempDir dir;
        Settings settings;
        Tag tag(dir.write("record.none", "x"), settings);
        uint64_t size = 0;
        // Sets `size` to the length of the list file, which the stated end and the expected error
        // offset below both use. The tag's own file is a separate one and merely gives it
        // something to open.
        auto handle = tag.setupFile(dir.write("list.bin", cat({box("ilst", items)})), size);
        ASSERT_TRUE(handle);
        // The list takes 8 + 8 + 32 + 8 = 56 bytes but is said to end at 156. After the last item
        // the walk therefore looks for another header at offset 56, the end of the file, and the
        // read fails there. The first item sits at offset 8, right behind the list's header.
        Atom ilst(tag, *handle, atom::kIlst, 0, size + 100, false);
        ilst.getKnownTags();
        std::string expected = finding("File", size, "Read error");
        if (firstIsItem)
            expected += "\n" + finding("Container", 8, "'\xC2\xA9nam' atom has too many children");
        EXPECT_EQ(describe(tag, 1), expected) << firstIsItem;
    }
}

}  // namespace
}  // namespace vellicor::test::mp4
