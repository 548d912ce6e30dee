// The walk over the page headers of an Ogg stream for the deep audio check: granule
// positions that go backwards, a stream cut off before its end-of-stream page, and bytes
// after the last page. Page bodies are skipped; their CRCs are the analyser's.
#pragma once

#include <cstdint>

#include "scan/FileHandle.h"

namespace vellicor {

class AudioProblems;

void walkOggPages(FileHandle& file, uint64_t fileSize, AudioProblems& problems);

}  // namespace vellicor
