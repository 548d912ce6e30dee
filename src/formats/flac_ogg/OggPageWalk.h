// The deep audio check of an Ogg stream, over its page headers: granule positions that go
// backwards, a stream cut off before its end-of-stream page, and bytes after the last page.
// Page bodies are not looked at; their CRCs are the analyser's. The analyser's own page
// walk feeds OggStreamCheck, so that the deep check reads nothing more; walkOggPages is
// the same check in a walk of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "analysis/AudioProblems.h"
#include "analysis/FileHandle.h"
#include "analysis/RegionReader.h"
#include "formats/flac_ogg/OggPage.h"

namespace vellicor {

class OggStreamCheck {
  public:
    // The next page of the walk, at `offset`, read whole.
    void page(uint64_t offset, const OggPageHeader& header);
    // The walk stopped at `stop`, where the bytes are no page (the end of the file, or the
    // end of a page cut short, when there is nothing after the pages to look at): notes
    // what the walk met, whether those bytes after an ended stream are tags (read through
    // `region`, over the whole file), and the last page's checks. `preSkip`: an Opus
    // stream's, which its last granule position must reach.
    void finish(RegionReader& region, uint64_t stop, uint64_t fileSize,
                std::optional<OpusPreSkip> preSkip, AudioProblems& problems) const;

  private:
    AudioProblems met_;
    bool ended_ = false;
    bool havePage_ = false;
    uint64_t granule_ = 0;
    OggPageEnd last_;
};

void walkOggPages(FileHandle& file, uint64_t fileSize, std::optional<OpusPreSkip> preSkip,
                  AudioProblems& problems);

}  // namespace vellicor
