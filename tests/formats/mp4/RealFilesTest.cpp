// Files made by common encoders and taggers must analyse without findings. The tools are
// Debian packages (scripts/setup.sh); a test whose tool is missing is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Mp4TestSupport.h"
#include "fields/FieldTable.h"
#include "support/Shell.h"

namespace vellicor::test::mp4 {
namespace {
using test::haveTool;
using test::runQuietly;
using test::shellQuote;

// Has ffmpeg make small real files, has some of them retagged by other programs, and compares what
// the analysis reports with what those programs were told to write. A test builds its files in the
// fixture's temporary folder, then hands the path to analyseFile, and expects no findings and the
// given field values. The three tagger tests start from makeAAC, whose file is retagged in place,
// so the tool must finish before the analysis opens it. Without ffmpeg the whole fixture is
// skipped; without a tagger, only that tagger's test.
bool have(const std::string& tool) {
    return haveTool(tool);
}
bool run(const std::string& command) {
    return runQuietly(command);
}
std::string q(const std::string& path) {
    return shellQuote(path);
}
std::string data(const char* name) {
    return std::string(VELLICOR_TEST_DATA) + "/mp4/" + name;
}

// An input generated by ffmpeg itself, so no source audio is needed. It has no space at the end:
// whatever is appended must begin with one.
constexpr const char* kSine = "-f lavfi -i sine=frequency=440:duration=1";
// -nostdin keeps ffmpeg off the test runner's input, and -y stops it asking before it overwrites a
// file.
constexpr const char* kFfmpeg = "ffmpeg -nostdin -loglevel error -y ";

class RealFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // A one-second AAC file with a few ordinary tags.
    std::string makeAAC(const std::string& name) const {
        const std::string out = path(name);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string can't do. After a failure the path is still returned and the test
        // goes on.
        EXPECT_TRUE(run(std::string(kFfmpeg) + kSine +
                        " -c:a aac -b:a 64k -metadata title=Sine -metadata artist=Tester"
                        " -metadata album=Tones -metadata genre=Test -metadata date=2024"
                        " -metadata track=3/9 -metadata comment=ok " +
                        q(out)));
        return out;
    }
    test::TempDir dir;
};

TEST_F(RealFiles, EncodedByFfmpeg) {
    const std::string aac = makeAAC("aac.m4a");
    const std::string alac = path("alac.m4a");
    ASSERT_TRUE(run(std::string(kFfmpeg) + kSine + " -c:a alac -metadata title=Alac " + q(alac)));
    const std::string video = path("video.mp4");
    ASSERT_TRUE(run(std::string(kFfmpeg) + "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 " +
                    kSine + " -c:v mpeg4 -c:a aac -shortest " + q(video)));
    // Video with no sound track at all, which must not count as a finding.
    const std::string silent = path("silent.m4v");
    ASSERT_TRUE(run(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -c:v mpeg4 " + q(silent)));
    const std::string fastStart = path("faststart.m4a");  // moov before mdat
    ASSERT_TRUE(
        run(std::string(kFfmpeg) + kSine + " -c:a aac -movflags +faststart " + q(fastStart)));
    for (const auto& file : {aac, alac, video, silent, fastStart}) {
        auto a = analyseFile(file);
        EXPECT_EQ(a.findings(), "") << file;
    }
    // The temporary Analysis lives to the end of the statement, and fieldValue returns its own
    // string. A missing title gives nullopt, which fails the comparison without being
    // dereferenced.
    EXPECT_EQ(fieldValue(*analyseFile(aac).tag, field::title), "Sine");
    EXPECT_EQ(fieldValue(*analyseFile(alac).tag, field::title), "Alac");
}

TEST_F(RealFiles, AudiobookWithChapters) {
    const std::string chapters = path("chapters.txt");
    // The unnamed stream is closed at the end of this statement, so ffmpeg reads a complete file.
    // With a time base of 1/1000, START=500 is 0.5 s: the two chapters split the one-second tone
    // in half.
    std::ofstream(chapters) << ";FFMETADATA1\ntitle=Book\nartist=Reader\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Two\n";
    const std::string book = path("book.m4b");
    // Input 0 is the tone and input 1 the text file: the sound comes from the first, the tags and
    // chapters from the second.
    ASSERT_TRUE(run(std::string(kFfmpeg) + kSine + " -i " + q(chapters) +
                    " -map 0 -map_metadata 1 -map_chapters 1 -c:a aac -f ipod " + q(book)));
    auto a = analyseFile(book);
    EXPECT_EQ(a.findings(), "");
    EXPECT_EQ(fieldValue(*a.tag, field::title), "Book");
}

TEST_F(RealFiles, TaggedByAtomicParsley) {
    if (!have("AtomicParsley")) GTEST_SKIP() << "AtomicParsley is not installed";
    const std::string file = makeAAC("ap.m4a");
    // --overWrite puts the result back under the same name; otherwise the tagged copy would get
    // another name and the analysis would see the old tags.
    ASSERT_TRUE(run("AtomicParsley " + q(file) +
                    " --overWrite --title 'AP Title' --artist AP --albumArtist 'Various'"
                    " --artwork " +
                    q(data("tiny.png")) + " --artwork " + q(data("tiny.jpg")) +
                    " --rDNSatom calm name=MOOD domain=com.apple.iTunes"
                    " --rDNSatom Someone name=Producer domain=com.apple.iTunes"
                    " --tracknum 2/10 --disk 1/2 --compilation true --bpm 120 --genre Rock"
                    " --year 2020 --stik Normal --advisory clean --gapless true"
                    " --sortOrder name 'Title, AP' --encodingTool vellicor"));
    auto a = analyseFile(file);
    EXPECT_EQ(a.findings(), "");
    EXPECT_EQ(fieldValue(*a.tag, field::title), "AP Title");
    EXPECT_EQ(fieldValue(*a.tag, field::mood), "calm");
    EXPECT_EQ(fieldValue(*a.tag, field::sorttitle), "Title, AP");
    // MOOD has a field of its own, so only Producer may land in the user-defined list. The size is
    // asserted first because user[0] needs an item.
    auto user = itemsFor(*a.tag, field::userdefinedlist);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].desc, "Producer");
}

TEST_F(RealFiles, TaggedByMutagen) {
    // Tries the import itself, since python3 may be there without the module, and with the same
    // interpreter that runs the script below.
    if (std::system("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mutagen is not installed";
    const std::string file = makeAAC("mg.m4a");
    const std::string script = path("tag.py");
    // The doubled backslash leaves \xa9 for Python to decode.
    std::ofstream(script)
        << "import sys\n"
           "from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm\n"
           "f = MP4(sys.argv[1])\n"
           "f['\\xa9nam'] = ['Mutagen Title']\n"
           "f['trkn'] = [(1, 5)]\n"
           "f['disk'] = [(1, 1)]\n"
           "f['tmpo'] = [99]\n"
           "f['cpil'] = True\n"
           "f['pgap'] = True\n"
           "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),\n"
           "             MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]\n"
           "f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'happy')]\n"
           "f['----:com.apple.iTunes:Producer'] = [MP4FreeForm(b'Someone')]\n"
           "f['----:com.apple.iTunes:ISRC'] = [MP4FreeForm(b'USABC1234567')]\n"
           "f.save()\n";
    // The order must match the script's sys.argv: 1 the audio file, 2 the JPEG, 3 the PNG. Swapped
    // pictures would be stored under the wrong format.
    ASSERT_TRUE(run("/usr/bin/python3 " + q(script) + " " + q(file) + " " + q(data("tiny.jpg")) +
                    " " + q(data("tiny.png"))));
    auto a = analyseFile(file);
    EXPECT_EQ(a.findings(), "");
    EXPECT_EQ(fieldValue(*a.tag, field::title), "Mutagen Title");
    EXPECT_EQ(fieldValue(*a.tag, field::mood), "happy");
    EXPECT_EQ(fieldValue(*a.tag, field::isrc), "USABC1234567");
}

TEST_F(RealFiles, TaggedByKid3) {
    if (!have("kid3-cli")) GTEST_SKIP() << "kid3-cli is not installed";
    const std::string file = makeAAC("kid.m4a");
    // The shell takes the double quotes, so each -c passes one whole command; the single quotes
    // inside reach kid3-cli. That is why the picture's path is not put through q here.
    ASSERT_TRUE(
        run("kid3-cli -c \"set title 'Kid Title'\" -c \"set artist Kid\""
            " -c \"set MOOD mellow\" -c \"set picture:'" +
            data("tiny.jpg") + "' 'Cover'\" -c \"set tracknumber 4\" " + q(file)));
    auto a = analyseFile(file);
    EXPECT_EQ(a.findings(), "");
    EXPECT_EQ(fieldValue(*a.tag, field::title), "Kid Title");
    EXPECT_EQ(fieldValue(*a.tag, field::mood), "mellow");
}

}  // namespace
}  // namespace vellicor::test::mp4
