/*
 * Checks the findings that Tag::validateFields makes of field values, by wording and often by
 * offset. A test builds a Record around an empty file, puts values into its tag with setivalue for
 * single fields and setimulvalue for lists, and compares what validate or reasons returns. Save
 * for one test that counts them, findings are compared as whole lists, so an extra, missing or
 * misplaced one fails. Values have to be set before the call, and a record is validated again only
 * where the first call is expected to find nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/FieldTable.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

// Three middle dots (U+00B7) in UTF-8, the mark between several values held in one field.
const std::string kSep = "\xC2\xB7\xC2\xB7\xC2\xB7";

using Finding = std::tuple<int32_t, uint64_t, std::string>;

// A record on an empty file of one format family; the findings that its analyser makes of
// the empty file are left out of what the tests compare.
class Record {
  public:
    // Takes the error count once the Tag is built, which is where validate starts reading. The
    // member settings is handed on and not the parameter, so it lasts as long as the tag.
    explicit Record(const char* name, Settings s = {}) : settings(s) {
        tag = std::make_unique<Tag>(dir.write(name, ""), settings);
        before = tag->errorCount();
    }
    // Runs the checks and copies what lies past before in the error list; a null list gives an
    // empty result. before is not moved on, so a second call starts reading from the same place.
    std::vector<Finding> validate(bool fromMPEG4 = false) {
        tag->validateFields(fromMPEG4);
        std::vector<Finding> out;
        if (tag->errors())
            for (size_t i = before; i < tag->errors()->size(); ++i) {
                const auto& e = (*tag->errors())[i];
                out.emplace_back(e.logtype, e.offset, e.reason);
            }
        return out;
    }
    std::vector<std::string> reasons(bool fromMPEG4 = false) {
        std::vector<std::string> out;
        for (auto& f : validate(fromMPEG4)) out.push_back(std::get<2>(f));
        return out;
    }
    Tag* operator->() { return tag.get(); }

    // Declared in this order so that the tag is destroyed before the settings and the folder it
    // was built from.
    test::TempDir dir;
    Settings settings;
    std::unique_ptr<Tag> tag;
    size_t before = 0;
};

// Default settings with one switch, named by a pointer to member, set to value.
Settings with(bool Settings::*key, bool value) {
    Settings s;
    s.*key = value;
    return s;
}

using Strings = std::vector<std::string>;

// The count is reported at the first offset, 10 and not 99, with LogDups on or off: here that
// switch does not govern repeats of a single field.
TEST(FieldValidation, RepeatedSingleFieldIsCountedAtFirstOffset) {
    for (bool logDups : {true, false}) {
        Record r("x.dsf", with(&Settings::LogDups, logDups));
        r->setivalue(field::title, fourCC("TIT2"), "a", 10);
        r->setivalue(field::title, fourCC("TIT2"), "b", 99);
        EXPECT_EQ(r.validate(),
                  (std::vector<Finding>{{kTagFinding, 10, "'TIT2' (Title) found 2 times"}}));
    }
}

TEST(FieldValidation, RepeatedMP4Items) {
    {  // two apID items are accepted, three are not
        Record r("x.m4a");
        r->setivalue(field::owner, fourCC("apID"), "me", 5);
        r->setivalue(field::owner, fourCC("apID"), "me", 6);
        EXPECT_EQ(r.reasons(true), Strings{});
        r->setivalue(field::owner, fourCC("apID"), "me", 7);
        EXPECT_EQ(r.reasons(true), Strings{"'apID' (Owner) found 3 times"});
    }
    {  // MPEG4_MulAtoms accepts repeats in MP4 files only
        Record r("x.m4a", with(&Settings::MPEG4_MulAtoms, true));
        // The literal is split because a hex escape takes in every hex digit after it, and the A
        // of ART is one. The message shows the byte A9 in its UTF-8 form, C2 A9.
        r->setivalue(field::artist,
                     fourCC("\xA9"
                            "ART"),
                     "a", 1);
        r->setivalue(field::artist,
                     fourCC("\xA9"
                            "ART"),
                     "a", 2);
        // The setting alone is not enough: the same record, validated as other than MP4, reports
        // the repeat.
        EXPECT_EQ(r.reasons(true), Strings{});
        EXPECT_EQ(r.reasons(false), Strings{"'\xC2\xA9"
                                            "ART' (Artist) found 2 times"});
    }
}

TEST(FieldValidation, LineBreaksAndControlCharactersInSingleFields) {
    // A value may be in both groups, and then the newline finding comes first: the vertical tab
    // and U+0085 give two findings, U+2028 only the first, U+0001 only the second. Tab and the
    // no-break space U+00A0 give none.
    struct Case {
        const char* value;
        Strings reasons;
    } cases[] = {
        {"a\nb", {"'TIT2' (Title) value contains newline characters"}},
        {"a\rb", {"'TIT2' (Title) value contains newline characters"}},
        {"a\tb", {}},
        {"a\vb",
         {"'TIT2' (Title) value contains newline characters",
          "'TIT2' (Title) value contains control characters"}},
        {"a\xC2\x85"
         "b",  // U+0085, a C1 control and a line break
         {"'TIT2' (Title) value contains newline characters",
          "'TIT2' (Title) value contains control characters"}},
        {"a\xE2\x80\xA8"
         "b",
         {"'TIT2' (Title) value contains newline characters"}},  // U+2028
        {"a\x01", {"'TIT2' (Title) value contains control characters"}},
        {"\xEF\xBB\xBF"
         "a",
         {"'TIT2' (Title) value contains control characters"}},  // U+FEFF
        {"a\xC2\xAD"
         "b",
         {"'TIT2' (Title) value contains control characters"}},  // soft hyphen
        {"caf\xC3\xA9 \xC2\xA0", {}},
    };
    for (const auto& c : cases) {
        Record r("x.dsf");
        r->setivalue(field::title, fourCC("TIT2"), c.value, 3);
        EXPECT_EQ(r.reasons(), c.reasons) << c.value;
    }
}

TEST(FieldValidation, ListOccurrencesAreExaminedOnlyWhenRepeated) {
    {  // line feeds are fine in comments; only URL occurrences are checked for them
        Record r("x.dsf");
        r->setimulvalue(field::commentlist, fourCC("COMM"), "a\nb", "d", "eng", 10);
        r->setimulvalue(field::commentlist, fourCC("COMM"), "c", "e", "eng", 20);
        // A line feed in a URL that occurs once goes unreported; the second occurrence below
        // brings both under examination, and the finding then carries the first one's offset, 30.
        r->setimulvalue(field::commercialinfourl, fourCC("WCOM"), "http://a\n", {}, {}, 30);
        EXPECT_EQ(r.reasons(), Strings{});
        r->setimulvalue(field::commercialinfourl, fourCC("WCOM"), "http://b\x01", {}, {}, 40);
        EXPECT_EQ(
            r.validate(),
            (std::vector<Finding>{
                {kTagFinding, 30,
                 "'WCOM' (Commercial Information Webpage) value contains newline characters"},
                {kTagFinding, 40,
                 "'WCOM' (Commercial Information Webpage) value contains control characters"}}));
    }
    {  // a comment's control character is shown with the occurrence's description
        Record r("x.dsf");
        r->setimulvalue(field::commentlist, fourCC("COMM"), "a\x02", "desc", "eng", 10);
        r->setimulvalue(field::commentlist, fourCC("COMM"), "b", "", "eng", 20);
        EXPECT_EQ(
            r.validate(),
            (std::vector<Finding>{
                {kTagFinding, 10, "'COMM' (Comments) [desc] value contains control characters"}}));
    }
}

TEST(FieldValidation, LanguageOfListOccurrences) {
    {
        Record r("x.dsf");
        r->setimulvalue(field::commentlist, fourCC("COMM"), "a", "d", "en", 10);
        EXPECT_EQ(r.reasons(), Strings{});
    }
    // The occurrence checks run whether or not clashes are reported.
    for (bool logDups : {true, false}) {
        Record r("x.dsf", with(&Settings::LogDups, logDups));
        // The code must have three characters: en has two, a missing code fails as well, and the
        // one at offset 30 passes although it takes four bytes. The descriptions differ, so no
        // clash is added when LogDups is on.
        r->setimulvalue(field::commentlist, fourCC("COMM"), "a", "d", "en", 10);
        r->setimulvalue(field::commentlist, fourCC("COMM"), "b", "e", std::nullopt, 20);
        r->setimulvalue(field::commentlist, fourCC("COMM"), "c", "f", "\xC3\xA9ng",
                        30);  // 3 characters
        r->setimulvalue(field::termsofuselist, fourCC("USER"), "t", std::nullopt, "xx", 40);
        r->setimulvalue(field::termsofuselist, fourCC("USER"), "u", std::nullopt, "yyy", 50);
        r->setimulvalue(field::userdefinedlist, fourCC("TXXX"), "v", "k", "zz", 60);  // not checked
        r->setimulvalue(field::userdefinedlist, fourCC("TXXX"), "w", "l", "zz", 70);
        EXPECT_EQ(r.validate(),
                  (std::vector<Finding>{
                      {kTagFinding, 10, "'COMM' (Comments) [d] Invalid language field"},
                      {kTagFinding, 20, "'COMM' (Comments) [e] Invalid language field"},
                      {kTagFinding, 40, "'USER' (Terms of Use) Invalid language field"}}));
    }
}

TEST(FieldValidation, DuplicateIdentities) {
    // What makes two occurrences clash depends on the field. COMM needs the same description and
    // language, whatever the text; USLT takes a missing description as an empty one; USER compares
    // the text. WCOM goes by the URL, so the descriptions a and b do not keep two equal ones
    // apart. The rows from TXXX to APIC go by the description.
    struct Case {
        uint64_t index;
        const char* code;
        // two occurrences: value, description, language
        const char *v1, *d1, *l1, *v2, *d2, *l2;
        bool clash;
    } cases[] = {
        {field::commentlist, "COMM", "x", "d", "eng", "y", "d", "eng", true},
        {field::commentlist, "COMM", "x", "d", "eng", "x", "d", "deu", false},
        {field::lyricslist, "USLT", "x", nullptr, "eng", "y", "", "eng", true},
        {field::termsofuselist, "USER", "x", nullptr, "eng", "x", nullptr, "eng", true},
        {field::termsofuselist, "USER", "x", nullptr, "eng", "y", nullptr, "eng", false},
        {field::commercialinfourl, "WCOM", "u", "a", nullptr, "u", "b", nullptr, true},
        {field::officialartisturl, "WOAR", "u", nullptr, nullptr, "v", nullptr, nullptr, false},
        {field::userdefinedlist, "TXXX", "1", "k", nullptr, "2", "k", nullptr, true},
        {field::userdefurllist, "WXXX", "http://a", "k", nullptr, "http://b", "k", nullptr, true},
        {field::ratinglist, "POPM", nullptr, "m@x", nullptr, nullptr, "m@x", nullptr, true},
        {field::ratinglist, "POPM", nullptr, "m@x", nullptr, nullptr, "n@x", nullptr, false},
        {field::priv, "PRIV", nullptr, "o", nullptr, nullptr, "o", nullptr, true},
        {field::genencapobj, "GEOB", nullptr, "o", nullptr, nullptr, "o", nullptr, true},
        {field::ufid, "UFID", nullptr, "o", nullptr, nullptr, "o", nullptr, true},
        {field::relativevolumeadjlist, "RVA2", nullptr, "o", nullptr, nullptr, "o", nullptr, true},
        {field::equalizationlist, "EQU2", nullptr, "o", nullptr, nullptr, "o", nullptr, true},
        {field::artworklist, "APIC", nullptr, "3-", nullptr, nullptr, "3-", nullptr, true},
        // never examined: neither the clash nor the control character
        {field::unhandled, "TZZZ", "a\x01", "d", nullptr, "a\x01", "d", nullptr, false},
    };
    auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    for (const auto& c : cases) {
        for (bool logDups : {true, false}) {
            Record r("x.dsf", with(&Settings::LogDups, logDups));
            // The cast gives the table's pointer back the size of a literal, four characters and
            // the terminator, so a code in the table must have exactly four characters.
            r->setimulvalue(c.index, fourCC(*reinterpret_cast<const char(*)[5]>(c.code)), opt(c.v1),
                            opt(c.d1), opt(c.l1), 10);
            // The second occurrence has another code, because the finding must name the first
            // one's. A clash is reported at offset 0, which is neither occurrence's.
            r->setimulvalue(c.index, fourCC("ZZZZ"), opt(c.v2), opt(c.d2), opt(c.l2), 20);
            std::vector<Finding> expected;
            if (c.clash && logDups)
                expected.emplace_back(kTagFinding, 0,
                                      "'" + std::string(c.code) + "' (" +
                                          std::string(fieldEntry(c.index).displayName) +
                                          ") has more than one item with the same description");
            EXPECT_EQ(r.validate(), expected) << c.code << " " << c.v1 << " LogDups " << logDups;
        }
    }
}

// With MPEG4_MulAtoms on, validating as MP4 lets two texts with the description k stand; validated
// otherwise, they are reported as a clash.
TEST(FieldValidation, UserDefinedTextClashInMP4WithMulAtoms) {
    for (bool mp4 : {true, false}) {
        Record r("x.m4a", with(&Settings::MPEG4_MulAtoms, true));
        r->setimulvalue(field::userdefinedlist, fourCC("----"), "1", "k", {}, 1);
        r->setimulvalue(field::userdefinedlist, fourCC("----"), "2", "k", {}, 2);
        EXPECT_EQ(r.reasons(mp4).size(), mp4 ? 0u : 1u);
    }
}

TEST(FieldValidation, TimeStamps) {
    // A stamp may stop after any part, even just after a separator (2004- and 2004-07-15T). A
    // space may stand for the dash or the T, white space around the stamp is passed over, and 29
    // February holds because 2004 is a leap year.
    const char* accepted[] = {
        "2004",
        "2004-02-29",
        "2004-07",
        "2004-12-31T23:59:59",
        "2004-07-15T10",
        "2004-07-15T10:30",
        "2004-07-15T10:30:59.25+01:00",
        "  2004-07  ",
        "2004 07",
        "2004-07-15 10:30",
        "2004-",
        "+2004",
        " \t2004",
        "2004-07-15T",
    };
    // Each part is held to its range: no 30 February or 31 April, no month 0 or 13, no hour 24,
    // minute 60 or second 60. Years of two, three and five digits fail, an hour needs a full date
    // before it (2004T10), and the long run of nines must not wrap round to a year that passes.
    const char* refused[] = {
        "2004-02-30",
        "04",
        "2004/07",
        "2004-13",
        "2004-07-15T24",
        "2004-00",
        "2004-04-31",
        "10000",
        "999",
        "-2004",
        "abc",
        "2004T10",
        "2004-07-15T10:60",
        "2004-07-15T10:30:60",
        "2004- 07",
        "2004-07-15x10",
        "2004--07",
        "2004-07-15 junk",
        "99999999999999999999999",
    };
    for (bool ok : {true, false}) {
        // The two arrays differ in length and so in type; as spans they share one type, which the
        // conditional needs.
        for (const char* value :
             ok ? std::span<const char* const>(accepted) : std::span<const char* const>(refused)) {
            Record r("x.dsf");
            r->setivalue(field::year, fourCC("TDRC"), value, 12);
            std::vector<Finding> expected;
            if (!ok)
                expected.emplace_back(kTagFinding, 12,
                                      "'TDRC' (Year) Time stamp is not a valid subset of ISO 8601");
            EXPECT_EQ(r.validate(), expected) << value;
        }
    }
}

TEST(FieldValidation, TimeStampWithSeveralValues) {
    // The value is cut at kSep and only the first part, trimmed, is tested as a time stamp. So
    // 2005-13 in second place adds nothing, 2004-13 in first place adds the ISO finding after the
    // one for several values, and a blank first part is not tested.
    struct Case {
        std::string value;
        Strings reasons;
    } cases[] = {
        {"2004" + kSep + "2005-13", {"'TDRL' (Release Time) contains multiple values"}},
        {" 2004-13 " + kSep + "2005",
         {"'TDRL' (Release Time) contains multiple values",
          "'TDRL' (Release Time) Time stamp is not a valid subset of ISO 8601"}},
        {" " + kSep + "2004", {"'TDRL' (Release Time) contains multiple values"}},
        {" \t\xC2\xA0", {}},  // trims to nothing
    };
    for (const auto& c : cases) {
        Record r("x.dsf");
        r->setivalue(field::releasetime, fourCC("TDRL"), c.value, 1);
        EXPECT_EQ(r.reasons(), c.reasons) << c.value;
    }
    // SuppressTimeErrors silences both findings: the one for several values and the one for the
    // stamp.
    Record r("x.dsf", with(&Settings::SuppressTimeErrors, true));
    r->setivalue(field::releasetime, fourCC("TDRL"), "x" + kSep + "y", 1);
    r->setivalue(field::year, fourCC("TDRC"), "x", 1);
    EXPECT_EQ(r.reasons(), Strings{});
}

TEST(FieldValidation, LanguageCodes) {
    // The value is cut at kSep and each part must have three characters. A separator at the end
    // leaves an empty part, which fails as the empty value does.
    struct Case {
        std::string value;
        bool ok;
    } cases[] = {{"eng", true},        {"eng" + kSep + "deu", true}, {"en", false},
                 {"", false},          {"eng" + kSep + "de", false}, {"engl", false},
                 {"eng" + kSep, false}};
    for (const auto& c : cases) {
        Record r("x.dsf");
        r->setivalue(field::language, fourCC("TLAN"), c.value, 8);
        std::vector<Finding> expected;
        if (!c.ok)
            expected.emplace_back(kTagFinding, 8,
                                  "'TLAN' (Language) invalid language code. Not ISO-639-2");
        EXPECT_EQ(r.validate(), expected) << c.value;
    }
    Record mp4("x.m4a");  // not checked outside the ID3 family
    mp4->setivalue(field::language, fourCC("lang"), "en", 8);
    EXPECT_EQ(mp4.reasons(true), Strings{});
}

TEST(FieldValidation, URLs) {
    struct Case {
        const char* value;
        bool ok;
    } cases[] = {
        {"http://example.com/a b", true},  // the space is percent-encoded first
        {"http://example.com/\xC3\xA9t\xC3\xA9?q=\"x\"&r=<y>#frag", true},
        {"www.example.com", true},
        {"mailto:someone@example.com", true},
        {"http://example.com/100%25", true},
        {"http://example.com/100%", false},
        {"http://example.com/%zz", false},
        {"http://example.com/a#b#c", false},
        {"http://example.com:8o/", false},
        {":no-scheme", false},
    };
    for (const auto& c : cases) {
        Record r("x.dsf");
        r->setivalue(field::podcasturl, fourCC("WFED"), c.value, 4);
        std::vector<Finding> expected;
        if (!c.ok) expected.emplace_back(kTagFinding, 4, "'WFED' (Podcast URL) invalid URL");
        EXPECT_EQ(r.validate(), expected) << c.value;
    }
}

TEST(FieldValidation, URLFieldsInOrder) {
    // WCOP at offset 2 is reported before WFED at 1, which was set first, so findings follow the
    // order of the checks and neither that of setting nor of offset.
    Record r("x.dsf");
    r->setivalue(field::podcasturl, fourCC("WFED"), "%", 1);
    r->setivalue(field::copyrightinfourl, fourCC("WCOP"), "%", 2);
    r->setivalue(field::publisherurl, fourCC("WPUB"), "", 3);  // empty: not tested
    r->setimulvalue(field::userdefurllist, fourCC("WXXX"), "%1", "a", {}, 4);
    r->setimulvalue(field::userdefurllist, fourCC("WXXX"), "", "b", {}, 5);
    r->setimulvalue(field::userdefurllist, fourCC("WXXX"), "http://ok", "c", {}, 6);
    // This byte is not UTF-8, and the walk through the list ends with its finding. A URL that is
    // merely invalid does not end it: %1 at offset 4 is reported and the walk goes on.
    r->setimulvalue(field::userdefurllist, fourCC("WXXX"), "\xFF", "d", {},
                    7);                                                       // cannot be encoded
    r->setimulvalue(field::userdefurllist, fourCC("WXXX"), "%", "e", {}, 8);  // not reached
    EXPECT_EQ(r.validate(),
              (std::vector<Finding>{
                  {kTagFinding, 2, "'WCOP' (Copyright/Legal Information Webpage) invalid URL"},
                  {kTagFinding, 1, "'WFED' (Podcast URL) invalid URL"},
                  {kTagFinding, 4, "'WXXX' (User Defined URL) [a] invalid URL"},
                  {kTagFinding, 7, "'WXXX' (User Defined URL) [d] invalid URL"}}));
}

TEST(FieldValidation, FindingsComeInCheckOrder) {
    Record r("x.dsf");
    // The fields are set in nearly the reverse of the order expected. Repeats and characters of
    // the single fields come first, then time stamps, language, single URLs and last the lists.
    r->setimulvalue(field::commentlist, fourCC("COMM"), "x", "d", "en", 40);
    // Same description and language as the one before, so beside a language finding for each there
    // is one for the clash, which comes after both.
    r->setimulvalue(field::commentlist, fourCC("COMM"), "y", "d", "en", 50);
    r->setivalue(field::podcasturl, fourCC("WFED"), "%", 30);
    r->setivalue(field::language, fourCC("TLAN"), "e", 25);
    r->setivalue(field::year, fourCC("TDRC"), "x", 20);
    r->setivalue(field::taggingtime, fourCC("TDTG"), "x", 15);
    r->setivalue(field::album, fourCC("TALB"), "a\v", 11);
    r->setivalue(field::title, fourCC("TIT2"), "t\x01", 10);
    r->setivalue(field::title, fourCC("TIT2"), "t", 12);
    EXPECT_EQ(r.reasons(), (Strings{
                               "'TIT2' (Title) found 2 times",
                               "'TIT2' (Title) value contains control characters",
                               "'TALB' (Album) value contains newline characters",
                               "'TALB' (Album) value contains control characters",
                               "'TDTG' (Tagging Time) Time stamp is not a valid subset of ISO 8601",
                               "'TDRC' (Year) Time stamp is not a valid subset of ISO 8601",
                               "'TLAN' (Language) invalid language code. Not ISO-639-2",
                               "'WFED' (Podcast URL) invalid URL",
                               "'COMM' (Comments) [d] Invalid language field",
                               "'COMM' (Comments) [d] Invalid language field",
                               "'COMM' (Comments) has more than one item with the same description",
                           }));
}

}  // namespace
}  // namespace vellicor
