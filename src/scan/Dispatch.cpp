/*
 * Holds the table of formats and answers look-ups in it by path or by key. A path is tested by its
 * ending against one row after another, and the first row that selects it is returned with the
 * factory that builds its analyser. The rows view extension and MIME lists kept in static arrays,
 * so the row pointers and spans handed out stay valid while the program runs. The text for an
 * unknown extension is derived from the same rows, so a new row appears in it without further
 * work.
 */
#include "scan/Dispatch.h"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/Tag.h"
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

// Each instantiation is a plain function whose address fits AnalyserFactory. An analyser must
// derive from FormatAnalyser and be constructible from the path and the tag.
template <class Analyser>
std::unique_ptr<FormatAnalyser> make(const std::string& path, Tag& tag) {
    return std::make_unique<Analyser>(path, tag);
}

// The rows' lists, named by key.
constexpr std::string_view kMp3[] = {"mp3"}, kMp3Unlisted[] = {"mp2"},
                           kMp3Mime[] = {"audio/mpeg", "audio/mp2"};
constexpr std::string_view kMp4[] = {"m4a", "mp4", "m4v", "m4b"},
                           kMp4Mime[] = {"audio/mp4", "audio/x-m4a", "audio/x-m4b", "video/mp4",
                                         "video/x-m4v"};
constexpr std::string_view kFlac[] = {"flac"}, kFlacMime[] = {"audio/flac", "audio/x-flac"};
constexpr std::string_view kWav[] = {"wav"}, kWavMime[] = {"audio/x-wav", "audio/vnd.wave"};
constexpr std::string_view kDsf[] = {"dsf"}, kDsfMime[] = {"audio/x-dsf"};
constexpr std::string_view kDff[] = {"dff"}, kDffMime[] = {"audio/x-dff"};
constexpr std::string_view kAiff[] = {"aiff", "aifc", "aif"},
                           kAiffMime[] = {"audio/x-aiff", "audio/x-aifc"};
constexpr std::string_view kOgg[] = {"ogg", "oga", "opus"},
                           kOggMime[] = {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-opus+ogg"};
constexpr std::string_view kApe[] = {"ape"}, kApeMime[] = {"audio/x-ape"};
constexpr std::string_view kWv[] = {"wv"}, kWvMime[] = {"audio/x-wavpack"};

// Rows in dispatch order. A row whose analyser is null admits its files and analyses
// nothing in them yet.
const DispatchRow kRows[] = {
    {"mp3", kMp3, kMp3Unlisted, kTagTypeID3, make<ID3Tag>, "MPEG audio", kMp3Mime},
    {"mp4", kMp4, {}, kTagTypeMP4, make<M4ATag>, "MPEG-4", kMp4Mime},
    {"flac", kFlac, {}, kTagTypeFLAC, make<FlacTag>, "FLAC", kFlacMime},
    {"wav", kWav, {}, kTagTypeID3, make<WavTag>, "WAV/RF64", kWavMime},
    {"dsf", kDsf, {}, kTagTypeID3, make<DsfTag>, "DSF", kDsfMime},
    {"dff", kDff, {}, kTagTypeID3, make<DffTag>, "DSDIFF", kDffMime},
    {"aiff", kAiff, {}, kTagTypeID3, make<AiffTag>, "AIFF/AIFC", kAiffMime},
    {"ogg", kOgg, {}, kTagTypeOgg, make<OggTag>, "Ogg", kOggMime},
    {"ape", kApe, {}, kTagTypeAPE, make<ApeTag>, "Monkey's Audio", kApeMime},
    {"wv", kWv, {}, kTagTypeWavPack, make<WVTag>, "WavPack", kWvMime},
};

// The extensions here carry no dot and isFileWithExtension is a bare suffix test, so the dot is
// checked separately: "song.mp3" has it at 8 - 3 - 1 = 4 and passes, "songmp3" fails. The strict
// size test comes first because a bare "mp3" would make that index wrap below zero.
bool endsWithExtension(std::string_view name, std::string_view extension) {
    return name.size() > extension.size() && name[name.size() - extension.size() - 1] == '.' &&
           isFileWithExtension(name, extension);
}

}  // namespace

bool DispatchRow::selects(std::string_view name) const {
    for (std::string_view extension : extensions)
        if (endsWithExtension(name, extension)) return true;
    for (std::string_view extension : unlistedExtensions)
        if (endsWithExtension(name, extension)) return true;
    return false;
}

std::span<const DispatchRow> dispatchRows() {
    return kRows;
}

// No extension stands in two rows, so the order decides nothing yet; it would if rows came to
// share one.
const DispatchRow* dispatchRowFor(std::string_view path) {
    for (const auto& row : kRows)
        if (row.selects(path)) return &row;
    return nullptr;
}

// Unlike extensions, keys are compared exactly: "MP3" finds no row.
const DispatchRow* dispatchRowNamed(std::string_view key) {
    for (const auto& row : kRows)
        if (row.key == key) return &row;
    return nullptr;
}

// Built on the first call and kept, so the reference stays valid; the initialisation of a local
// static is thread-safe.
const std::string& unknownExtensionText() {
    static const std::string text = [] {
        std::vector<const DispatchRow*> rows;
        for (const auto& row : kRows) rows.push_back(&row);
        // Pointers are sorted, not rows, which leaves the dispatch order alone.
        std::sort(rows.begin(), rows.end(),
                  [](const DispatchRow* a, const DispatchRow* b) { return a->key < b->key; });
        std::vector<std::string_view> names;
        for (const DispatchRow* row : rows) {
            const size_t first = names.size();
            names.insert(names.end(), row->extensions.begin(), row->extensions.end());
            // Only the names just appended are sorted, which keeps each row's group together:
            // "mp3" comes before "m4a" because key mp3 precedes mp4.
            std::sort(names.begin() + ptrdiff_t(first), names.end());
        }
        std::string out = "File must be ";
        for (size_t i = 0; i < names.size(); ++i) {
            // The last name is joined by " or ", the others by commas, so the text ends "opus, wav
            // or wv".
            if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
            out += names[i];
        }
        return out;
    }();
    return text;
}

}  // namespace vellicor
