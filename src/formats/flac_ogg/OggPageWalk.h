// The walk over the page headers of an Ogg stream for the deep audio check: granule
// positions that go backwards, a stream cut off before its end-of-stream page, and bytes
// after the last page. Page bodies are skipped; their CRCs are the analyser's.
#pragma once

#include <cstdint>
#include <optional>

#include "analysis/FileHandle.h"
#include "formats/flac_ogg/OggPage.h"

namespace vellicor {

class AudioProblems;

// `preSkip`: an Opus stream's, which its last granule position must reach.
void walkOggPages(FileHandle& file, uint64_t fileSize, std::optional<OpusPreSkip> preSkip,
                  AudioProblems& problems);

}  // namespace vellicor
