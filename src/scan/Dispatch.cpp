/*
 * Maps a file name to the analyser for its format. A constant table pairs each name test with a
 * format code, a factory function and a display name, and the lookup hands out a pointer into that
 * table.
 */
#include "scan/Dispatch.h"

#include <array>

#include "formats/ape_wv/ApeTag.h"
#include "formats/ape_wv/WVTag.h"
#include "formats/chunked/AiffTag.h"
#include "formats/chunked/DffTag.h"
#include "formats/chunked/DsfTag.h"
#include "formats/chunked/WavTag.h"
#include "formats/flac_ogg/FlacTag.h"
#include "formats/flac_ogg/OggTag.h"
#include "formats/id3/ID3Tag.h"
#include "formats/mp4/M4ATag.h"
#include "scan/FileTypes.h"

namespace vellicor {

namespace {

// Each instantiation is a plain function with the AnalyserFactory signature, so a row can hold it
// as a pointer.
template <class Analyser>
std::unique_ptr<FormatAnalyser> make(const std::string& path, Tag& tag) {
    return std::make_unique<Analyser>(path, tag);
}

// Rows in dispatch order. A row whose analyser is null admits its files and analyses
// nothing in them yet.
const std::array<DispatchRow, 10> kRows = {{
    {isMP3File, 1, make<ID3Tag>, "MPEG audio"},
    {isM4AFile, 2, make<M4ATag>, "MPEG-4"},
    {isFlacFile, 4, make<FlacTag>, "FLAC"},
    {isWavFile, 1, make<WavTag>, "WAV/RF64"},
    {isDsfFile, 1, make<DsfTag>, "DSF"},
    {isDffFile, 1, make<DffTag>, "DSDIFF"},
    {isAiffFile, 1, make<AiffTag>, "AIFF/AIFC"},
    {isOGG, 128, make<OggTag>, "Ogg"},
    {isAPE, 256, make<ApeTag>, "Monkey's Audio"},
    {isWV, 512, make<WVTag>, "WavPack"},
}};

}  // namespace

// The first matching row wins. The pointer refers to static storage, so the caller neither frees
// nor copies it.
const DispatchRow* dispatchRowFor(std::string_view path) {
    for (const auto& row : kRows)
        if (row.test(path)) return &row;
    return nullptr;
}

}  // namespace vellicor
