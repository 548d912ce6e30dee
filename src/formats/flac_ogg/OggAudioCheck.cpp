// The deep check of an Ogg Vorbis or Opus file, from the analysis' walk over every page;
// and the check of its end from the last page the analysis read.
#include "analysis/AudioProblems.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "formats/flac_ogg/OggPageWalk.h"
#include "formats/flac_ogg/OggTag.h"

namespace vellicor {

void checkOggLastPage(const OggPageEnd& last, std::optional<OpusPreSkip> preSkip,
                      AudioProblems& problems) {
    if (!(last.flags & OggPageHeader::kLastPage)) {
        problems.add("The stream ends without an end-of-stream page (cut off)", last.offset);
        return;
    }
    // Opus counts the pre-skip among the granule positions: a stream that ends below it
    // holds no sample to play.
    if (preSkip && last.offset >= preSkip->audioFrom && last.granule != UINT64_MAX &&
        last.granule < preSkip->samples)
        problems.add("The last page's granule position " + std::to_string(last.granule) +
                         " is below the stream's pre-skip of " + std::to_string(preSkip->samples),
                     last.offset);
}

std::optional<OpusPreSkip> OggTag::opusPreSkip() const {
    if (!preSkip_ || !firstPageAfterHeaders_) return std::nullopt;
    return OpusPreSkip{*preSkip_, firstPageAfterHeaders_};
}

void OggTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    // The analysis walked every page (a walk that stops early is a Fatal finding, which
    // leaves the check out): only bytes after the last page remain to be read.
    RegionReader region(file, 0, fileSize, EndWindow::kSize);
    streamCheck_.finish(region, walkStop_, fileSize, opusPreSkip(), problems);
}

void OggTag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    (void)window;
    if (lastPage_) checkOggLastPage(*lastPage_, opusPreSkip(), problems);
}

}  // namespace vellicor
