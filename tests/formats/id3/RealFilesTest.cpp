// Files made by real encoders and taggers. Each is made at test time with the Debian tools
// of scripts/setup.sh (a test skips when its tool is missing); one small tagged file is
// kept in tests/data/mp3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/id3/ID3Builders.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/ToolMadeAudio.h"

namespace vellicor::test {
namespace {

bool run(const std::string& command) {
    return runQuietly(command);
}
std::string q(const std::string& s) {
    return shellQuote(s);
}

Findings scanPath(const std::string& path) {
    Tag tag(path, Settings{});
    return findingsOf(tag);
}

// Taggers that write every text without a terminator: no finding at all.
TEST(ID3RealFiles, CleanTaggers) {
    if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    struct Case {
        const char* tool;
        const char* name;
        std::string command;
        std::string lameOptions = "";
    } cases[] = {
        {"lame", "lame.mp3", ""},
        {"lame", "lame-vbr.mp3", "", "-V 4 -m m"},
        {"lame", "lame-tagged.mp3", "",
         "--tt 'T\xC3\xAFtle' --ta Artist --tl Album --ty 2020 --tn 3/10 --tg Rock --tc comment "
         "--add-id3v2 --pad-id3v2"},
        {"lame", "lame-utf16.mp3", "",
         "--id3v2-utf16 --id3v2-only --tt 'T\xC3\xAFtle' --ta '\xC3\x84rtist' --tc "
         "'c\xC3\xB6mment'"},
        {"eyeD3", "eyed3-24.mp3",
         "eyeD3 -Q --to-v2.4 -t 'T\xC3\xAFtle' -a Artist -A Album -n 3 -N 10 -Y 2020 -G Rock "
         "-c 'A comment' --user-text-frame 'MOOD:calm' --url-frame 'WOAR:http://example.com/' "
         "--user-url-frame 'h\xC3\xB6m\xC3\xA9:http://example.com/x'"},
        {"eyeD3", "eyed3-23.mp3",
         "eyeD3 -Q --to-v2.3 -t 'T\xC3\xAFtle' -a '\xC3\x84rtist' -n 3 -N 10 -Y 2020 -G Rock "
         "-c 'A comment:d\xC3\xA9sc:eng' --user-url-frame 'h\xC3\xB6m\xC3\xA9:http://example.com/' "
         "--user-text-frame 'k\xC3\xA9y:v\xC3\xA4lue'"},
        {"id3v2", "id3v2.mp3",
         "id3v2 -t Title -a Artist -A Album -T 3/10 -y 2020 -g 17 -c comment"},
        {"kid3-cli", "kid3.mp3",
         "kid3-cli -c \"set title 'T\xC3\xAFtle'\" -c 'set artist Artist' -c 'set track 3' "
         "-c 'set comment hi' -c 'tag 1' -c 'set title T1'"},
    };
    for (const auto& c : cases) {
        if (!haveTool(c.tool)) continue;
        const std::string file = encodeWithLame(dir, c.name, c.lameOptions);
        ASSERT_FALSE(file.empty());
        if (!c.command.empty()) {
            ASSERT_TRUE(run(c.command + " " + q(file))) << c.command;
        }
        EXPECT_EQ(scanPath(file), Findings{}) << c.name;
    }
}

// Taggers that end each text with a terminator: every finding is the one the frame decoder
// gives a text ending in U+0000, and nothing else.
TEST(ID3RealFiles, TerminatingTaggers) {
    TempDir dir;
    std::vector<std::string> files;
    if (haveTool("ffmpeg")) {
        const std::string raw = rawNoise(dir);
        for (const char* name : {"ffmpeg.mp3", "ffmpeg.mp2"}) {
            const std::string out = dir.path() + "/" + name;
            const std::string codec = std::string(name).ends_with("2") ? "mp2" : "libmp3lame";
            if (run("ffmpeg -loglevel error -f s16le -ar 44100 -ac 2 -i " + q(raw) +
                    " -metadata title=Title -metadata artist=Artist -c:a " + codec + " " + q(out)))
                files.push_back(out);
        }
    }
    if (haveTool("lame") && haveTool("mid3v2")) {
        const std::string file = encodeWithLame(dir, "mutagen.mp3");
        if (run("mid3v2 -t 'T\xC3\xAFtle' -a Artist -T 3/10 -c 'd:comment:eng' --TXXX key:value "
                "--WXXX home:http://example.com/ " +
                q(file)))
            files.push_back(file);
    }
    if (files.empty()) GTEST_SKIP() << "neither ffmpeg nor lame with mutagen is installed";
    for (const auto& file : files) {
        const Findings found = scanPath(file);
        for (const auto& finding : found) {
            const bool nil =
                finding.ends_with("frame: text string contains redundant trailing nil(s)") ||
                finding.ends_with("frame: text string contains redundant nil(s)");
            EXPECT_TRUE(nil && finding.starts_with("Framing@")) << file << ": " << finding;
        }
    }
}

// Made with lame (8 kbit/s mono) and tagged by eyeD3 as 2.4 with UTF-16 texts, a comment,
// a user-defined URL and a PNG picture.
TEST(ID3RealFiles, KeptFixture) {
    const std::string path = std::string(VELLICOR_TEST_DATA) + "/mp3/eyed3-v24.mp3";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(scanPath(path), Findings{});
}

}  // namespace
}  // namespace vellicor::test
