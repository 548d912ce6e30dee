// WAV, RF64, AIFF and AIFC files made by real encoders (sox, ffmpeg) and tagged by real
// taggers (kid3-cli, mutagen), made at test time; a case skips when its tool is missing.
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/id3/ID3Builders.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

std::string q(const std::string& s) {
    return shellQuote(s);
}

struct Made {
    const char* tool;
    const char* name;
    const char* options;  // between the input and the output file
};

// A tenth of a second of a sine tone in each file, so the data is not all zeros.
const Made kEncoded[] = {
    {"sox", "s16.wav", "-b 16"},
    {"sox", "u8.wav", "-b 8 -e unsigned-integer"},
    {"sox", "s24.wav", "-b 24"},
    {"sox", "float.wav", "-b 32 -e floating-point"},
    {"sox", "alaw.wav", "-e a-law"},
    {"sox", "ulaw.wav", "-e u-law"},
    {"sox", "ima.wav", "-e ima-adpcm -r 8000 -c 1"},
    {"sox", "six.wav", "-c 6"},
    {"sox", "sox.aiff", ""},
    {"sox", "sox.aifc", "-e signed-integer"},
    {"ffmpeg", "info-bext.wav", "-metadata title=Title -metadata artist=Artist -write_bext 1"},
    {"ffmpeg", "rf64.wav", "-rf64 always"},
    {"ffmpeg", "ffmpeg.aiff", ""},
    {"ffmpeg", "sowt.aifc", "-c:a pcm_s16le"},
    {"ffmpeg", "alaw.aifc", "-c:a pcm_alaw"},
    {"ffmpeg", "fl32.aifc", "-c:a pcm_f32be"},
};

bool encode(const TempDir& dir, const Made& m, std::string& out) {
    out = dir.path() + "/" + m.name;
    if (std::string(m.tool) == "sox")
        return runQuietly("sox -n -r 44100 -c 2 " + std::string(m.options) + " " + q(out) +
                          " synth 0.1 sine 440");
    return runQuietly("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=0.1 -ac 2 " +
                      std::string(m.options) + " " + q(out));
}

TEST(ChunkedRealFiles, EncodersGiveNoFinding) {
    TempDir dir;
    int made = 0;
    for (const auto& m : kEncoded) {
        std::string file;
        if (!haveTool(m.tool)) continue;
        ASSERT_TRUE(encode(dir, m, file)) << m.name;
        ++made;
        Tag tag(file, Settings{});
        EXPECT_EQ(findingsOf(tag), Findings{}) << m.name;
    }
    if (made == 0) GTEST_SKIP() << "neither sox nor ffmpeg is installed";
}

// ID3 chunks written by taggers into WAV and AIFF files. A tagger may end each text with a
// terminator (mutagen does, kid3-cli 3.9 does not): the frame decoder's finding for it is the
// only one there may be.
TEST(ChunkedRealFiles, TaggedFiles) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const bool kid3 = haveTool("kid3-cli");
    const bool mutagen = runQuietly("/usr/bin/python3 -c 'import mutagen'");
    if (!kid3 && !mutagen) GTEST_SKIP() << "neither kid3-cli nor python3-mutagen is installed";
    TempDir dir;
    const std::string script =
        dir.write("tag.py", std::string("import sys\n"
                                        "from mutagen import File\n"
                                        "from mutagen.id3 import TIT2, TPE1\n"
                                        "f = File(sys.argv[1])\n"
                                        "f.add_tags()\n"
                                        "f.tags.add(TIT2(encoding=1, text='T\\u00eftle'))\n"
                                        "f.tags.add(TPE1(encoding=0, text='Artist'))\n"
                                        "f.save(v2_version=3)\n"));
    for (const char* ext : {"wav", "aiff", "aifc"}) {
        struct Tagger {
            bool present;
            std::string name, command;
        } taggers[] = {
            // kid3-cli leaves .aifc files alone.
            {kid3 && std::string(ext) != "aifc", "kid3",
             "kid3-cli -c 'tag 2' -c \"set title 'T\xC3\xAFtle'\" -c 'set artist Artist' -c save"},
            {mutagen, "mutagen", "/usr/bin/python3 " + q(script)},
        };
        for (const auto& t : taggers) {
            if (!t.present) continue;
            const std::string file = dir.path() + "/" + t.name + "." + ext;
            ASSERT_TRUE(runQuietly("sox -n -r 44100 -c 2 " + q(file) + " synth 0.1 sine 440"));
            ASSERT_TRUE(runQuietly(t.command + " " + q(file))) << t.command;
            Tag tag(file, Settings{});
            const TagItem* title = fieldItem(tag, field::title);
            ASSERT_NE(title, nullptr) << file;
            EXPECT_EQ(title->value, "T\xC3\xAFtle") << file;
            for (const auto& finding : findingsOf(tag)) {
                EXPECT_TRUE(finding.starts_with("Framing@") &&
                            finding.ends_with("frame: text string contains redundant trailing "
                                              "nil(s)"))
                    << file << ": " << finding;
            }
        }
    }
}

}  // namespace
}  // namespace vellicor::test
