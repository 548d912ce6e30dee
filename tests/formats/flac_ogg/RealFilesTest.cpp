// Files made by real encoders and taggers (the Debian tools of scripts/setup.sh), made at
// test time; a case whose tool is missing is skipped. Clean output gets no finding.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "FlacOggBuilders.h"
#include "fields/ImageFixtures.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// One row of the tables below, filled by position. The row runs when all of `tools` are found,
// `script` must exit with status 0, and the file `name` it leaves is then analysed and its
// findings compared.
struct RealCase {
    std::vector<const char*> tools;
    std::string name;
    // Run in the test folder, which holds noise.wav and cover.png; makes `name`.
    std::string script;
    // Empty by default, so a row that names neither `expected` nor `expectedIn` demands a file
    // without findings.
    Findings expected = {};
    // Instead of `expected`, when the findings depend on what the tools made in `folder`.
    std::function<Findings(const std::string& folder)> expectedIn = nullptr;
};

// All rows share one folder and run in order, so a script sees what earlier ones left there and
// has to overwrite a name it reuses. A failing script ends the whole call through ASSERT_TRUE, and
// the rows after it do not run.
void runCases(const std::vector<RealCase>& cases) {
    TempDir dir;
    // Half a second of 16-bit stereo noise at 44.1 kHz and a small cover.
    ByteVec pcm(44100 * 2);
    // The fixed seed gives the same samples on each run. The product wraps modulo 2^32, and the
    // top byte is taken because the low bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto& b : pcm) b = uint8_t((x = x * 1664525 + 1013904223) >> 24);
    // 88200 bytes are 22050 stereo samples of 4 bytes, which is half a second at 44100 Hz.
    const uint32_t dataSize = uint32_t(pcm.size());
    // The RIFF size counts what follows its own field: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data chunk's header make 36, plus 88200 of samples gives 88236. The fmt fields say
    // PCM, 2 channels, 176400 bytes per second, 4 bytes per sample pair and 16 bits.
    const ByteVec wav = bytesOf("RIFF") + leBytes(36 + dataSize, 4) + bytesOf("WAVEfmt ") +
                        leBytes(16, 4) + ByteVec{1, 0, 2, 0} + leBytes(44100, 4) +
                        leBytes(44100 * 4, 4) + ByteVec{4, 0, 16, 0} + bytesOf("data") +
                        leBytes(dataSize, 4) + pcm;
    dir.write("noise.wav", wav);
    dir.write("cover.png", makePNG(8, 8));
    int ran = 0;
    for (const auto& c : cases) {
        bool have = true;
        // One missing tool drops the row without a failure.
        for (const char* tool : c.tools) have = have && haveTool(tool);
        if (!have) continue;
        // The change of folder and the script share one shell, so the scripts can use bare file
        // names.
        ASSERT_TRUE(runQuietly("cd " + shellQuote(dir.path()) + " && " + c.script)) << c.script;
        Settings settings;
        Tag record(dir.path() + "/" + c.name, settings);
        // `expectedIn` is called after the script has run, when the files it measures exist.
        EXPECT_EQ(findingsOf(record), c.expectedIn ? c.expectedIn(dir.path()) : c.expected)
            << c.name;
        ++ran;
    }
    // The test counts as skipped when no row at all could run; a single one that ran is enough for
    // a result.
    if (ran == 0) GTEST_SKIP() << "none of the encoders is installed";
}

TEST(FlacOggRealFiles, Flac) {
    std::vector<RealCase> cases;
    // Nine rows, one for each compression level from 0 to 8, each with its own file name.
    for (int level = 0; level <= 8; ++level) {
        const std::string name = "level" + std::to_string(level) + ".flac";
        cases.push_back(
            {{"flac"}, name, "flac -s -" + std::to_string(level) + " -o " + name + " noise.wav"});
    }
    // Three rows edit m.flac in place. Each encodes it afresh first, and -f lets flac replace the
    // m.flac of the row before, so no edit builds on another. The trailing space separates
    // metaflac from the options appended to it.
    const std::string metaflac = "flac -s -f -o m.flac noise.wav && metaflac ";
    // The title given to kid3-cli is split after \xAF because the following d is a hex digit and
    // would otherwise be read as part of the escape.
    cases.insert(
        cases.end(),
        {
            {{"flac"}, "bare.flac", "flac -s --no-padding --no-seektable -o bare.flac noise.wav"},
            {{"flac"}, "big-padding.flac", "flac -s -P 100000 -o big-padding.flac noise.wav"},
            {{"flac", "metaflac"},
             "m.flac",
             metaflac +
                 "--import-picture-from=cover.png --import-picture-from='4||back||cover.png' "
                 "--set-tag=TITLE=T\xC3\xAFtle --set-tag=ARTIST=A m.flac"},
            {{"flac", "metaflac"}, "m.flac", metaflac + "--add-replay-gain m.flac"},
            {{"flac", "metaflac"},
             "m.flac",
             metaflac + "--remove-all m.flac && metaflac --set-tag=COMMENT=x m.flac"},
            {{"ffmpeg"},
             "ffmpeg.flac",
             "ffmpeg -loglevel error -i noise.wav -metadata title=T -metadata artist=A "
             "ffmpeg.flac"},
            {{"flac", "kid3-cli"},
             "kid3.flac",
             "flac -s -o kid3.flac noise.wav && kid3-cli -c 'set title K\xC3\xAF"
             "d' -c 'set "
             "picture:\"cover.png\" \"\"' kid3.flac"},
            {{"flac", "/usr/bin/python3"},
             "mutagen.flac",
             "flac -s -o mutagen.flac noise.wav && /usr/bin/python3 -c \"import mutagen.flac as "
             "m; f = m.FLAC('mutagen.flac'); p = m.Picture(); p.data = open('cover.png', "
             "'rb').read(); p.type = 3; p.mime = 'image/png'; f.add_picture(p); f['TITLE'] = "
             "'t'; f.save()\""},
        });
    runCases(cases);
}

TEST(FlacOggRealFiles, Ogg) {
    // Python text that expects C, the class, and N, the file name, to be defined before it. It
    // uses single quotes because the shell gets the program in double quotes. The title of 70000
    // bytes exceeds the 65025 bytes (255 segments of 255) one Ogg page can hold, so the comment
    // packet must continue on further pages.
    const std::string picture =
        "import base64, mutagen.flac; p = mutagen.flac.Picture(); p.data = open('cover.png', "
        "'rb').read(); p.type = 3; p.mime = 'image/png'; f = C(N); "
        "f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode()]; "
        "f['TITLE'] = 'x' * 70000; f.save()";
    auto mutagen = [&](const char* module, const char* cls, const std::string& name) {
        return "/usr/bin/python3 -c \"from mutagen." + std::string(module) + " import " + cls +
               " as C; N = '" + name + "'; " + picture + "\"";
    };
    // FLAC inside Ogg is refused at the first packet, whichever encoder wrote it; both .oga rows
    // share this result.
    const Findings oggFlac = {"Fatal@0: Missing or unsupported Ogg identification packet"};
    const std::vector<RealCase> cases = {
        {{"oggenc"}, "oggenc.ogg", "oggenc -Q -t T\xC3\xAFtle -a A -o oggenc.ogg noise.wav"},
        {{"oggenc", "vorbiscomment"},
         "vc.ogg",
         "oggenc -Q -o vc.ogg noise.wav && vorbiscomment -a -t ARTIST=me -t 'COMMENT=a b' vc.ogg"},
        {{"opusenc"},
         "opusenc.opus",
         "opusenc --quiet --title T --picture cover.png noise.wav opusenc.opus"},
        {{"ffmpeg"},
         "ffmpeg.ogg",
         "ffmpeg -loglevel error -i noise.wav -c:a libvorbis -metadata title=T ffmpeg.ogg"},
        {{"ffmpeg"},
         "ffmpeg.opus",
         "ffmpeg -loglevel error -i noise.wav -c:a libopus -metadata title=T ffmpeg.opus"},
        {{"oggenc", "kid3-cli"},
         "kid3.ogg",
         "oggenc -Q -o kid3.ogg noise.wav && kid3-cli -c 'set title K' -c 'set "
         "picture:\"cover.png\" \"\"' kid3.ogg"},
        {{"opusenc", "kid3-cli"},
         "kid3.opus",
         "opusenc --quiet noise.wav kid3.opus && kid3-cli -c 'set title K' kid3.opus"},
        // A comment packet of many pages, with a picture.
        {{"oggenc", "/usr/bin/python3"},
         "mutagen.ogg",
         "oggenc -Q -o mutagen.ogg noise.wav && " +
             mutagen("oggvorbis", "OggVorbis", "mutagen.ogg")},
        {{"opusenc", "/usr/bin/python3"},
         "mutagen.opus",
         "opusenc --quiet noise.wav mutagen.opus && " +
             mutagen("oggopus", "OggOpus", "mutagen.opus")},
        // Chained: the second stream is reported at its first page, once for following the
        // first stream's last page and once for its own serial number.
        {{"oggenc"},
         "chained.ogg",
         "oggenc -Q -s 1 -o a.ogg noise.wav && oggenc -Q -s 2 -o b.ogg noise.wav && (cat a.ogg "
         "b.ogg > chained.ogg)",
         {},
         [](const std::string& folder) {
             // cat puts the second stream right behind the first, so its first page starts at the
             // size of a.ogg: if that were 5000 bytes, the findings would be at 5000. The size
             // depends on the installed encoder and has to be measured here.
             const auto second = std::filesystem::file_size(folder + "/a.ogg");
             const std::string chained =
                 finding("Fatal", second, "Ogg files with multiple streams not supported");
             return Findings{chained, chained};
         }},
        {{"flac"}, "flac.oga", "flac -s --ogg -o flac.oga noise.wav", oggFlac},
        {{"ffmpeg"},
         "ffmpeg-flac.oga",
         "ffmpeg -loglevel error -i noise.wav -c:a flac ffmpeg-flac.oga",
         oggFlac},
    };
    runCases(cases);
}

}  // namespace
}  // namespace vellicor::test
