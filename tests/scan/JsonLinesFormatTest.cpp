// The log as JSON Lines, written through the log writer as a scan writes it; parsed with
// the keys kept in their order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scan/JsonLinesFormat.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

// Keeping the key order lets the tests compare dump() with an exact string. A line that is not
// valid JSON makes parse throw, which fails the test.
std::vector<nlohmann::ordered_json> parseLines(const std::string& text) {
    std::vector<nlohmann::ordered_json> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        EXPECT_NE(end, std::string::npos) << "unterminated line";
        lines.push_back(nlohmann::ordered_json::parse(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return lines;
}

// A JSON Lines log in a test folder.
struct JsonLog {
    TempDir dir;
    ScanLog log;
    JsonLinesFormat format;
    // The log is given the address of this object's own format, so a JsonLog has to stay where it
    // was built while its log is in use. The format is set before any test calls prepare.
    JsonLog() { log.setFormat(&format); }
    std::string path() const { return dir.path() + "/log.jsonl"; }
};

TEST(JsonLines, FindingsCarryPathAndTimeAndOddPathsTheirBytes) {
    JsonLog json;
    ScanLog& log = json.log;
    log.setMute(FindingMute({"muted*"}));
    ASSERT_FALSE(log.prepare(json.path(), ""));
    const std::string odd = "/M/a\nb\t\x01\xFF\xFE.mp3", plain = "/M/\"q\".mp3";
    const std::vector<LogError> findings = {{kFraming, 417, "bad \"x\"\n"},
                                            {kTagFinding, 0, "muted one"},
                                            {kFatal, 1ull << 40, "stop \xC3"}};
    ASSERT_TRUE(log.writeToLog(&odd, "2024-05-01T17:03:59", &findings, false));
    ASSERT_TRUE(log.writeToLog(&plain, "", &findings, false));
    const std::vector<LogError> mutedOnly = {{kTagFinding, 0, "muted two"}};
    ASSERT_TRUE(log.writeToLog(&plain, "", &mutedOnly, false));  // nothing left to write
    ASSERT_TRUE(
        log.append(JsonLinesFormat::summaryLine(3, log.errorsLogged, log.findingsMuted, false)));
    log.close();

    const auto lines = parseLines(test::readFile(json.path()));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].dump(),
              "{\"path\":\"/M/a\\nb\\t\\u0001\xEF\xBF\xBD\xEF\xBF\xBD.mp3\","
              "\"path_base64\":\"L00vYQpiCQH//i5tcDM=\","
              "\"modified\":\"2024-05-01T17:03:59\",\"offset\":417,"
              "\"type\":\"Framing\",\"text\":\"bad \\\"x\\\"\\n\",\"class\":\"suspect\"}");
    EXPECT_EQ(lines[1]["offset"], 1ull << 40);
    EXPECT_EQ(lines[1]["text"], "stop \xEF\xBF\xBD");
    EXPECT_EQ(lines[1]["class"], "damaged");
    // After a file's findings, its verdict and how many of its findings are logged.
    EXPECT_EQ(lines[2].dump(),
              "{\"path\":\"/M/a\\nb\\t\\u0001\xEF\xBF\xBD\xEF\xBF\xBD.mp3\","
              "\"path_base64\":\"L00vYQpiCQH//i5tcDM=\",\"verdict\":\"damaged\",\"findings\":2}");
    EXPECT_EQ(lines[3]["path"], plain);
    EXPECT_FALSE(lines[3].contains("path_base64"));
    EXPECT_TRUE(lines[3]["modified"].is_null());
    EXPECT_EQ(lines[5]["verdict"], "damaged");
    EXPECT_EQ(lines[6].dump(),
              "{\"files_scanned\":3,\"errors_logged\":4,\"findings_muted\":3,"
              "\"cancelled\":false}");
    VerdictTally verdicts;
    verdicts.add({FindingClass::kCosmetic, false}, "");
    EXPECT_EQ(JsonLinesFormat::summaryLine(1, 1, 0, true, &verdicts),
              "{\"files_scanned\":1,\"errors_logged\":1,\"findings_muted\":0,\"cancelled\":true,"
              "\"verdicts\":{\"damaged\":0,\"wrong name\":0,\"suspect\":0,\"not checked\":0,"
              "\"cosmetic\":1,\"privacy\":0,\"clean\":0}}\n");
}

// DEL, the C1 controls and the bidirectional controls act on terminals as ESC does, and
// U+2028/U+2029 end lines for JavaScript: escaped too, and read back as they were. Other
// characters beyond ASCII (U+00A0, U+00E9, U+2026, U+20AC) stay as they are.
TEST(JsonLines, TerminalControlsBeyondC0AndLineSeparatorsAreEscaped) {
    JsonLog json;
    ScanLog& log = json.log;
    ASSERT_FALSE(log.prepare(json.path(), ""));
    const std::string path =
        "/M/a\x7F\xC2\x9B"
        "31m\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9 \u202Egpm.exe\u2028\u2029\u061C\u2026\u20AC.mp3";
    const std::vector<LogError> findings = {{kFraming, 1, "text \xC2\x85 \u2066x\u2069 \u2028"}};
    ASSERT_TRUE(log.writeToLog(&path, "", &findings, false));
    log.close();
    const std::string text = test::readFile(json.path());
    EXPECT_NE(text.find("\"/M/a\\u007f\\u009b31m\\u0080\\u009f\xC2\xA0\xC3\xA9 "
                        "\\u202egpm.exe\\u2028\\u2029\\u061c\u2026\u20AC.mp3\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"text \\u0085 \\u2066x\\u2069 \\u2028\""), std::string::npos) << text;
    const auto lines = parseLines(text);
    ASSERT_EQ(lines.size(), 2u);  // the finding and the file's verdict
    EXPECT_EQ(lines[0]["path"], path);
    EXPECT_FALSE(lines[0].contains("path_base64"));  // valid UTF-8 all along
    EXPECT_EQ(lines[0]["text"], findings[0].reason.str());
}

// A file's findings are written in pieces of whole lines, none much over the piece size,
// so that a block of millions of findings is never held as one text.
TEST(JsonLines, LargeBlockIsWrittenInBoundedPiecesOfWholeLines) {
    JsonLinesFormat format;
    const std::string path = "/M/" + std::string(500, 'd') + "/a.flac";
    const std::vector<LogError> findings(20000, LogError{kTagFinding, 42, "FLAC comment empty"});
    std::vector<bool> muted(findings.size(), false);
    muted[7] = true;
    std::vector<std::string> pieces;
    ASSERT_TRUE(format.writeBlock(&path, "T", &findings, muted, [&](const std::string& piece) {
        pieces.push_back(piece);
        return true;
    }));
    ASSERT_GT(pieces.size(), 5u);
    std::string all;
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.size(), LogFormat::kPieceBytes + 1024);
        ASSERT_EQ(piece.back(), '\n');
        all += piece;
    }
    const auto lines = parseLines(all);
    ASSERT_EQ(lines.size(), findings.size());  // the findings logged and the verdict
    EXPECT_EQ(lines[lines.size() - 2]["path"], path);
    EXPECT_EQ(lines[lines.size() - 2]["text"], "FLAC comment empty");
    EXPECT_EQ(lines.back()["findings"], findings.size() - 1);
    // A piece that cannot be written ends the block at once.
    size_t calls = 0;
    EXPECT_FALSE(format.writeBlock(&path, "T", &findings, {}, [&](const std::string&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1u);
}

TEST(JsonLines, EveryFileWithLogAllFilesBeforeItsFindings) {
    JsonLog json;
    ScanLog& log = json.log;
    ASSERT_FALSE(log.prepare(json.path(), ""));
    const std::string a = "/M/a.mp3", b = "/M/b.mp3";
    const std::vector<LogError> findings = {{kFraming, 5, "bad"}};
    ASSERT_TRUE(log.writeToLog(&a, "2024-01-01T00:00:00", nullptr, true));
    ASSERT_TRUE(log.writeToLog(nullptr, "2024-01-01T00:00:00", nullptr, true));
    ASSERT_TRUE(log.writeToLog(&b, "2024-01-02T00:00:00", nullptr, true));
    ASSERT_TRUE(log.writeToLog(nullptr, "2024-01-02T00:00:00", &findings, true));
    log.close();
    EXPECT_EQ(test::readFile(json.path()),
              "{\"path\":\"/M/a.mp3\",\"modified\":\"2024-01-01T00:00:00\"}\n"
              "{\"path\":\"/M/a.mp3\",\"verdict\":\"clean\",\"findings\":0}\n"
              "{\"path\":\"/M/b.mp3\",\"modified\":\"2024-01-02T00:00:00\"}\n"
              "{\"path\":\"/M/b.mp3\",\"modified\":\"2024-01-02T00:00:00\",\"offset\":5,"
              "\"type\":\"Framing\",\"text\":\"bad\",\"class\":\"suspect\"}\n"
              "{\"path\":\"/M/b.mp3\",\"verdict\":\"suspect\",\"findings\":1}\n");
}

TEST(JsonLines, Base64OfEveryLength) {
    // Three bytes make four characters; one byte left over is padded with "==", two with "=". So
    // "foob" is the full group "Zm9v" followed by "Yg==". The last case needs its explicit length
    // to keep the NUL, and shows that "/" belongs to the alphabet used.
    struct Case {
        std::string bytes, text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace vellicor
