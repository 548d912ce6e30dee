// The deep check of an Ogg Vorbis or Opus file: the page walk over the whole file.
#include "formats/flac_ogg/OggPageWalk.h"
#include "formats/flac_ogg/OggTag.h"

namespace vellicor {

void OggTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    walkOggPages(file, fileSize, problems);
}

}  // namespace vellicor
