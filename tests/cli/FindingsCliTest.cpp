// The command line's findings beyond the plain log: JSON Lines, the summary table, muting,
// path lists and shards, end to end on small trees.
#include <gtest/gtest.h>

#include <cinttypes>
#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "cli/CliRun.h"
#include "support/CleanAudio.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/ToolMadeAudio.h"

namespace vellicor {
namespace {

using test::CliResult;
using test::runCli;
using test::TempDir;

// Every path put into a command line goes through here: the names in these trees hold spaces, line
// feeds and control bytes, which the shell would otherwise split or interpret.
std::string q(const std::string& s) {
    return test::shellQuote(s);
}

const std::string kFixture = std::string(VELLICOR_TEST_DATA) + "/mp3/eyed3-v24.mp3";

// The log after its header line.
std::string bodyOf(const std::string& log) {
    // If the log has no line feed, find gives npos and npos + 1 wraps to 0, so the whole text
    // comes back instead of an exception. A comparison then still shows what the log held.
    return log.substr(log.find('\n') + 1);
}

// Bytes from standard base64.
std::string fromBase64(const std::string& text) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding ends the data. The bits still waiting in count are fewer than eight and belong
        // to no byte, so they are dropped.
        if (c == '=') break;
        // Each character adds its six-bit place in the alphabet, so the text may hold nothing but
        // the alphabet and the closing padding. Old bits simply shift out at the top of the 32.
        bits = bits << 6 | uint32_t(digits.find(c));
        // count is the number of bits not yet written out. For "TWE=": T (19) and W (22) give 1238
        // with 12 bits, so 1238 >> 4 = 77, 'M', and 4 bits stay; E (4) makes 10 bits, and the next
        // eight are 97, 'a'.
        if ((count += 6) >= 8) out += char(bits >> (count -= 8) & 0xFF);
    }
    return out;
}

// The file's exact name: the bytes of "path_base64" when the name is not UTF-8.
std::string exactPath(const nlohmann::json& object) {
    return object.contains("path_base64") ? fromBase64(object["path_base64"])
                                          : std::string(object["path"]);
}

// The plain-text body that the JSON Lines log describes, built from its objects: a block
// line (with the name escaped as the text log has it) for each file object and for each
// change of path, then the finding lines.
std::string textBodyFromJsonLines(const std::string& jsonl, nlohmann::json& last) {
    std::string body, path;
    size_t pos = 0;
    while (pos < jsonl.size()) {
        const size_t end = jsonl.find('\n', pos);
        const auto object = nlohmann::json::parse(jsonl.substr(pos, end - pos));
        pos = end + 1;
        if (!object.contains("path")) {
            last = object;
            continue;
        }
        if (object.contains("verdict")) continue;  // after a file's findings
        const std::string modified = object["modified"].is_null() ? "" : object["modified"];
        if (!object.contains("type") || exactPath(object) != path)
            body += "\n" + modified + "  " + escapeName(exactPath(object)) + "\n";
        path = exactPath(object);
        if (!object.contains("type")) continue;  // with LogAllFiles: the file, before its findings
        char offset[32];
        std::snprintf(offset, sizeof offset, "%012" PRIu64, uint64_t(object["offset"]));
        body += "    " + std::string(offset) + "  " + std::string(object["type"]) + ": " +
                std::string(object["text"]) + "\n";
    }
    return body;
}

TEST(CliFindings, JsonLinesHoldTheTextLogsFindingsInOrder) {
    TempDir dir;
    const std::vector<uint8_t> fixture = test::readBytes(kFixture);
    dir.write("M/plain.mp3", fixture);
    dir.write("M/with space.mp3", std::vector<uint8_t>(64, 0));
    dir.write(
        "M/new\nline.mp3",
        std::vector<uint8_t>(fixture.begin(), fixture.begin() + ptrdiff_t(fixture.size() / 2)));
    dir.write("M/ctrl\x01\x1b\x7f.mp3", std::vector<uint8_t>(128, 0xFF));
    const std::string odd = dir.write("M/bad \xFF\xFE utf8.mp3", std::vector<uint8_t>(64, 0));
    dir.write("M/sub/\xC3\xA9t\xC3\xA9.mp3", test::cleanMP3());
    dir.write("M/sub/a.flac", "");
    if (test::haveTool("ffmpeg"))  // every text ends with a nil: several findings in one file
        test::runQuietly("ffmpeg -loglevel error -f s16le -ar 44100 -ac 2 -i " +
                         q(test::rawNoise(dir)) +
                         " -metadata title=T -metadata artist=A -metadata album=B " +
                         q(dir.path() + "/M/sub/ffmpeg.mp3"));
    const std::string tree = q(dir.path() + "/M");
    for (const char* settings : {"", "--set LogAllFiles=yes "}) {
        SCOPED_TRACE(settings);
        const std::string text = dir.path() + "/log.txt", same = dir.path() + "/same.txt",
                          jsonl = dir.path() + "/log.jsonl";
        const CliResult t =
            runCli(dir, std::string("scan ") + settings + "--log " + q(text) + " " + tree);
        ASSERT_EQ(t.status, 1) << t.err;
        // --format text is the default log, byte for byte after the time in the header.
        runCli(dir,
               std::string("scan --format text ") + settings + "--log " + q(same) + " " + tree);
        EXPECT_EQ(bodyOf(test::readFile(same)), bodyOf(test::readFile(text)));
        const CliResult j = runCli(
            dir, std::string("scan --format jsonl ") + settings + "--log " + q(jsonl) + " " + tree);
        EXPECT_EQ(j.status, 1) << j.err;
        EXPECT_EQ(test::lastLine(j.out), test::lastLine(t.out));  // the same summary line
        if (test::haveTool("jq")) {
            EXPECT_TRUE(test::runQuietly("jq empty " + q(jsonl)));
        }
        nlohmann::json last;
        EXPECT_EQ(textBodyFromJsonLines(test::readFile(jsonl), last), bodyOf(test::readFile(text)));
        EXPECT_EQ(test::lastLine(t.out),
                  std::to_string(uint64_t(last["files_scanned"])) + " files scanned. " +
                      std::to_string(uint64_t(last["errors_logged"])) + " errors logged.");
        EXPECT_EQ(last["cancelled"], false);
        // The verdicts of the last line are the verdict line's.
        const std::string counts = t.out.substr(t.out.find("Verdicts: "));
        EXPECT_EQ(
            counts.substr(0, counts.find(',')),
            "Verdicts: " + std::to_string(uint64_t(last["verdicts"]["damaged"])) + " damaged");
        EXPECT_NE(test::readFile(jsonl).find("\"class\":\"damaged\"}"), std::string::npos);
    }
    // The name that is not UTF-8 maps back to the file through its bytes.
    const std::string jsonl = test::readFile(dir.path() + "/log.jsonl");
    const size_t at = jsonl.find("\"path_base64\":\"");
    ASSERT_NE(at, std::string::npos) << jsonl;
    const std::string encoded = jsonl.substr(at + 15, jsonl.find('"', at + 15) - at - 15);
    const std::string decoded = dir.path() + "/decoded";
    ASSERT_TRUE(
        test::runQuietly("{ printf %s " + q(encoded) + " | base64 -d >" + q(decoded) + "; }"));
    EXPECT_EQ(test::readFile(decoded), odd);
}

// MP3 files as the common taggers write them: with the nil findings muted, nothing is
// reported but the damaged file beside them.
TEST(CliFindings, MutedNilsLeaveOnlyTheDamagedFile) {
    if (!test::haveTool("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    struct Tagger {
        const char* tool;
        const char* name;
        std::string command;  // the file's name follows
    } taggers[] = {
        {"mid3v2", "mutagen.mp3", "mid3v2 -t Title -a Artist -T 3/10 -c 'd:comment:eng'"},
        {"eyeD3", "eyed3.mp3", "eyeD3 -Q --to-v2.4 -t Title -a Artist -n 3 -c 'A comment'"},
        {"kid3-cli", "kid3.mp3", "kid3-cli -c 'set title Title' -c 'set artist Artist'"},
        {"id3v2", "id3v2.mp3", "id3v2 -t Title -a Artist -T 3/10"},
    };
    dir.mkdir("T");
    std::string list;
    for (const auto& t : taggers) {
        if (!test::haveTool(t.tool)) continue;
        const std::string file = test::encodeWithLame(dir, "T/" + std::string(t.name));
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(test::runQuietly(t.command + " " + q(file))) << t.command;
        list += file + "\n";
    }
    if (test::haveTool("ffmpeg")) {
        const std::string file = dir.path() + "/T/ffmpeg.mp3";
        ASSERT_TRUE(test::runQuietly("ffmpeg -loglevel error -f s16le -ar 44100 -ac 2 -i " +
                                     q(test::rawNoise(dir)) +
                                     " -metadata title=Title -metadata artist=Artist " + q(file)));
        list += file + "\n";
    }
    const std::string damaged = dir.write("T/damaged.mp3", std::vector<uint8_t>(64, 0));
    const std::string tree = q(dir.path() + "/T");
    const std::string pattern = "'*redundant*nil(s)'";

    const CliResult loud = runCli(dir, "scan --log - " + tree);
    EXPECT_EQ(loud.status, 1);
    // Whether the taggers end their texts with a nil depends on their versions.
    const bool nilsMade = loud.out.find("nil(s)") != std::string::npos;

    const CliResult muted = runCli(dir, "scan --summary --log - --ignore " + pattern + " " + tree);
    EXPECT_EQ(muted.status, 1);
    const std::string body = bodyOf(muted.out);
    EXPECT_EQ(body.substr(0, 1) + body.substr(body.find("  ")),
              "\n  " + damaged + "\n    000000000000  Container: No audio data located\n");
    // The table counts the muted findings; the summary line does not.
    EXPECT_NE(muted.err.find("Findings  Files  Muted  Class     Kind\n"), std::string::npos)
        << muted.err;
    if (nilsMade) {
        EXPECT_NE(muted.err.find("  cosmetic  ID3 '*' frame: text string contains"),
                  std::string::npos)
            << muted.err;
    }
    EXPECT_TRUE(test::lastLine(muted.err).ends_with(" 1 error logged.")) << muted.err;

    // Unmuted, the taggers' nils are cosmetic: the tagged files alone pass the default
    // --fail-on, and only the damaged file is listed as damaged.
    const std::string listFile = dir.write("list.txt", list);
    const CliResult tagged = runCli(dir, "scan --log /dev/null -q --files-from " + q(listFile));
    EXPECT_EQ(tagged.status, 0) << tagged.out << tagged.err;
    EXPECT_NE(tagged.out.find(" 0 damaged, 0 wrong name, 0 suspect, 0 not checked, "),
              std::string::npos)
        << tagged.out;
    EXPECT_TRUE(runCli(dir, "scan --log /dev/null -q --list damaged " + tree)
                    .out.starts_with(damaged + "\nVerdicts: 1 damaged, "));

    // The same pattern from the preferences file, over the tagged files alone.
    dir.write(".config/vellicor/preferences.toml", "IgnoreFindings = [" + pattern + "]\n");
    const CliResult clean = runCli(dir, "scan --log - --files-from " + q(listFile));
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(bodyOf(clean.out), "");
}

TEST(CliFindings, ShardLogsJoinToTheOneRunLog) {
    TempDir dir;
    for (int i = 0; i < 1000; ++i) {
        const std::string folder = "A/" + std::string(i % 3 ? "Disc " : "disc ") +
                                   std::to_string(i % 37) + (i % 5 ? "" : "/Extra");
        const std::string name = (i % 2 ? "Track " : "track ") + std::to_string(i) + ".mp3";
        if (i % 7)
            dir.write(folder + "/" + name, std::vector<uint8_t>(32 + i % 50, 0));
        else
            dir.write(folder + "/" + name, test::cleanMP3());
    }
    const std::string tree = q(dir.path() + "/A");
    for (const char* settings : {"", "--set LogAllFiles=yes "}) {
        SCOPED_TRACE(settings);
        const std::string whole = dir.path() + "/whole.txt";
        ASSERT_EQ(
            runCli(dir, std::string("scan ") + settings + "--log " + q(whole) + " " + tree).status,
            1);
        std::string joined;
        uint64_t scanned = 0;
        for (int k = 1; k <= 3; ++k) {
            const std::string part = dir.path() + "/part" + std::to_string(k) + ".txt";
            const CliResult r =
                runCli(dir, std::string("scan ") + settings + "--shard " + std::to_string(k) +
                                "/3 --log " + q(part) + " " + tree);
            EXPECT_EQ(r.status, 1) << r.err;
            scanned += std::stoull(test::lastLine(r.out));
            const std::string body = bodyOf(test::readFile(part));
            EXPECT_GT(body.size(), 1000u);
            joined += body;
        }
        EXPECT_EQ(scanned, 1000u);
        EXPECT_TRUE(joined == bodyOf(test::readFile(whole)));
    }
}

TEST(CliFindings, FilesFromListsAndTheSummaryStream) {
    TempDir dir;
    const std::string spaced = dir.write("M/with space.mp3", std::vector<uint8_t>(64, 0));
    const std::string fed = dir.write("M/new\nline.mp3", std::vector<uint8_t>(64, 0));
    const std::string folder = dir.mkdir("N");
    dir.write("N/in.mp3", std::vector<uint8_t>(64, 0));
    const std::string arg = dir.write("O/arg.mp3", std::vector<uint8_t>(64, 0));
    const std::string lines = dir.write("lines.txt", spaced + "\n\n" + folder + "/\n");
    const std::string nuls = dir.write("nul.bin", fed + std::string(1, '\0') + spaced);

    const CliResult r =
        runCli(dir, "scan --summary --log - --files-from " + q(lines) + " " + q(arg));
    EXPECT_EQ(r.status, 1) << r.err;
    for (const auto& path : {spaced, folder + "/in.mp3", arg})
        EXPECT_NE(r.out.find("  " + path + "\n"), std::string::npos) << path << "\n" << r.out;
    // With the log on standard output the table goes to standard error, before the summary.
    EXPECT_EQ(
        r.err,
        "Findings  Files  Muted  Class    Kind\n"
        "       3      3      0  damaged  No audio data located\n"
        "Verdicts: 3 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 cosmetic only, 0 clean.\n"
        "3 files scanned. 3 errors logged.\n");

    const CliResult fromInput =
        runCli(dir, "scan --summary -0 --files-from - --log " + q(dir.path() + "/log.txt"), nuls);
    EXPECT_EQ(fromInput.status, 1) << fromInput.err;
    EXPECT_EQ(
        fromInput.out,
        "Findings  Files  Muted  Class    Kind\n"
        "       2      2      0  damaged  No audio data located\n"
        "Log: ~/log.txt\n"
        "Verdicts: 2 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 cosmetic only, 0 clean.\n"
        "2 files scanned. 2 errors logged.\n");
    EXPECT_NE(test::readFile(dir.path() + "/log.txt").find("  " + escapeName(fed) + "\n"),
              std::string::npos);

    const CliResult unreadable =
        runCli(dir, "scan --log - --files-from " + q(dir.path() + "/none"));
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.err.find("cannot read"), std::string::npos) << unreadable.err;
}

TEST(CliFindings, ChoicesAreCheckedAndIgnoreRepeats) {
    TempDir dir;
    dir.write("M/empty.mp3", "");  // "Invalid file size"
    const std::string m = q(dir.path() + "/M");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"scan --log - --format xml " + m, "unknown log format \"xml\" (text or jsonl)"},
        {"scan --log - --shard 4/3 " + m, "bad shard \"4/3\""},
        {"scan --log - -0 " + m, "requires --files-from"},
    };
    for (const auto& c : cases) {
        const CliResult r = runCli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // Each --ignore adds a pattern; the PATH after the last one stays a PATH.
    const CliResult r = runCli(dir, "scan --log - --ignore 'No*' --ignore '*file size' " + m);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err,
              "vellicor: warning: the pattern \"No*\" muted no finding\n"
              "Verdicts: 0 damaged, 0 wrong name, 0 suspect, 0 not checked, 0 cosmetic only, 1 "
              "clean.\n1 file scanned. 0 errors logged.\n");
}

}  // namespace
}  // namespace vellicor
