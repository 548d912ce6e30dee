// Files made by real encoders and taggers at test time (a case skips when its tool is
// missing): WavPack files in every mode the encoder offers, APEv2 tags written by three
// taggers, and APEv2 tags on MP3 and Monkey's Audio files. None may give a finding.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

std::string q(const std::string& s) {
    return shellQuote(s);
}

Findings scanPath(const std::string& path, const Settings& settings = {}) {
    Tag tag(path, settings);
    return findingsOf(tag);
}

// Half a second of noise as a WAV file, made by ffmpeg.
std::string noiseWav(const TempDir& dir, const std::string& name, int channels,
                     const std::string& codec = "pcm_s16le") {
    const std::string out = dir.path() + "/" + name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "anoisesrc=d=0.5:r=44100 -ac " +
        std::to_string(channels) + " -c:a " + codec + " " + q(out);
    return runQuietly(command) ? out : std::string();
}

// Adds an APEv2 tag with a text item and a binary cover item, as mutagen writes them.
bool tagWithMutagen(const std::string& path) {
    const std::string script =
        "import sys\n"
        "from mutagen.apev2 import APEv2, APEValue, BINARY\n"
        "t = APEv2()\n"
        "t['Title'] = 'T\xC3\xAFtle'\n"
        "t['Artist'] = ['One', 'Two']\n"
        "t['Cover Art (Front)'] = APEValue(b'cover.png\\x00\\x89PNG\\r\\n\\x1a\\n', BINARY)\n"
        "t.save(sys.argv[1])\n";
    return runQuietly("/usr/bin/python3 -c " + q(script) + " " + q(path));
}

// The samples of a 44-byte-header WAV file encoded from standard input to standard
// output, which the encoder cannot seek back in.
std::string piped(const std::string& wav, const std::string& options, const std::string& out) {
    return "(tail -c +45 " + q(wav) + " | wavpack -q -y " + options + " - -o - > " + q(out) + ")";
}

bool haveMutagen() {
    return runQuietly("/usr/bin/python3 -c 'import mutagen'");
}

TEST(ApeWvRealFiles, WavPackEncoderModes) {
    if (!haveTool("wavpack") || !haveTool("ffmpeg")) GTEST_SKIP() << "wavpack or ffmpeg missing";
    TempDir dir;
    const std::string stereo = noiseWav(dir, "stereo.wav", 2);
    const std::string mono = noiseWav(dir, "mono.wav", 1);
    const std::string six = noiseWav(dir, "six.wav", 6);
    const std::string floats = noiseWav(dir, "float.wav", 2, "pcm_f32le");
    ASSERT_FALSE(stereo.empty() || mono.empty() || six.empty() || floats.empty());
    const std::string out = dir.path() + "/";
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"default.wv", "wavpack -q -y " + q(stereo) + " -o " + q(out + "default.wv")},
        {"high.wv", "wavpack -q -y -h " + q(stereo) + " -o " + q(out + "high.wv")},
        {"extra.wv", "wavpack -q -y -hh -x3 " + q(stereo) + " -o " + q(out + "extra.wv")},
        {"fast.wv", "wavpack -q -y -f " + q(stereo) + " -o " + q(out + "fast.wv")},
        {"float.wv", "wavpack -q -y " + q(floats) + " -o " + q(out + "float.wv")},
        {"md5.wv", "wavpack -q -y -m " + q(stereo) + " -o " + q(out + "md5.wv")},
        {"hybrid.wv", "wavpack -q -y -b256 " + q(stereo) + " -o " + q(out + "hybrid.wv")},
        {"hybridc.wv", "wavpack -q -y -b256 -c " + q(stereo) + " -o " + q(out + "hybridc.wv")},
        {"mono.wv", "wavpack -q -y " + q(mono) + " -o " + q(out + "mono.wv")},
        {"six.wv", "wavpack -q -y " + q(six) + " -o " + q(out + "six.wv")},
        // Written to a pipe, the encoder cannot go back for the total: it stays unknown
        // and the final block at the end supplies it.
        {"piped.wv", piped(stereo, "--raw-pcm", out + "piped.wv")},
        {"piped6.wv", piped(six, "--raw-pcm=44100,16,6", out + "piped6.wv")},
        {"ffmpeg.wv", "ffmpeg -nostdin -loglevel error -y -i " + q(stereo) + " -c:a wavpack " +
                          q(out + "ffmpeg.wv")},
        {"ffmpeg6.wv", "ffmpeg -nostdin -loglevel error -y -i " + q(six) + " -c:a wavpack " +
                           q(out + "ffmpeg6.wv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runQuietly(c.command)) << c.command;
        EXPECT_EQ(scanPath(out + c.name), Findings{});
    }
}

TEST(ApeWvRealFiles, WavPackTaggers) {
    if (!haveTool("wavpack") || !haveTool("ffmpeg")) GTEST_SKIP() << "wavpack or ffmpeg missing";
    TempDir dir;
    const std::string stereo = noiseWav(dir, "stereo.wav", 2);
    ASSERT_FALSE(stereo.empty());
    const std::string tagged = dir.path() + "/tagged.wv";
    ASSERT_TRUE(runQuietly("wavpack -q -y -w 'Title=T\xC3\xAFtle' -w 'Artist=Someone' " +
                           q(stereo) + " -o " + q(tagged)));
    EXPECT_EQ(scanPath(tagged), Findings{});

    const std::string plain = dir.path() + "/plain.wv";
    ASSERT_TRUE(runQuietly("wavpack -q -y " + q(stereo) + " -o " + q(plain)));
    if (haveTool("kid3-cli")) {
        const std::string kid3 = dir.path() + "/kid3.wv";
        ASSERT_TRUE(runQuietly("cp " + q(plain) + " " + q(kid3)));
        ASSERT_TRUE(
            runQuietly("kid3-cli -c \"set title 'T\xC3\xAFtle'\" -c 'set artist Artist' "
                       "-c 'set track 3' " +
                       q(kid3)));
        EXPECT_EQ(scanPath(kid3), Findings{});
    }
    if (haveMutagen()) {
        const std::string mutagen = dir.path() + "/mutagen.wv";
        ASSERT_TRUE(runQuietly("cp " + q(plain) + " " + q(mutagen)));
        ASSERT_TRUE(tagWithMutagen(mutagen));
        EXPECT_EQ(scanPath(mutagen), Findings{});
    }
}

// mutagen adds an APEv2 tag to any file: to an MP3 file with an ID3v2 tag and to a
// Monkey's Audio file built here, as no encoder for it is packaged.
TEST(ApeWvRealFiles, MutagenTagsOnOtherFormats) {
    if (!haveMutagen()) GTEST_SKIP() << "mutagen is not installed";
    TempDir dir;
    const std::string ape =
        dir.write("built.ape", tag({3, 0, 0, textFrame(3, "TIT2", "Song")}) + cleanApe());
    ASSERT_TRUE(tagWithMutagen(ape));
    EXPECT_EQ(scanPath(ape), Findings{});

    if (!haveTool("lame")) return;
    ByteVec pcm(44100 * 2);
    uint32_t x = 12345;
    for (auto& b : pcm) b = uint8_t((x = x * 1664525 + 1013904223) >> 24);
    const std::string raw = dir.write("noise.raw", pcm), mp3 = dir.path() + "/tagged.mp3";
    ASSERT_TRUE(runQuietly("lame --quiet -r -s 44.1 --bitwidth 16 --tt Title --add-id3v2 " +
                           q(raw) + " " + q(mp3)));
    ASSERT_TRUE(tagWithMutagen(mp3));
    EXPECT_EQ(scanPath(mp3), Findings{});
    Settings logTags;
    logTags.LogID3v1 = true;
    const Findings found = scanPath(mp3, logTags);
    ASSERT_EQ(found.size(), 1u) << testing::PrintToString(found);
    EXPECT_NE(found[0].find("APE tag present"), std::string::npos);
}

}  // namespace
}  // namespace vellicor::test
