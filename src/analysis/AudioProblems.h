// The problems a deep check of an audio stream meets, gathered so that each kind becomes
// one finding of type Audio however often it repeats: a stream with a damaged stretch
// gives a few lines with counts, never a line per frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/RegionReader.h"

namespace vellicor {

class Tag;

// True when the bytes from `p` to `end` of the region are tags that may follow an audio
// stream, one after another: ID3v2 and APE tags by their declared sizes, ID3v1 tags of
// 128 bytes, and Lyrics3 (taken as it stands: its size sits at its end). Bytes after the
// last frame that are such tags are the tags' to check, not the stream's; a tag cut short
// or followed by other bytes is none (the analysers only find tags that end the file).
bool tagsFill(RegionReader& region, uint64_t p, uint64_t end);

// tagsFill for a walk that asks at every position where it loses the stream, in increasing
// order, with its own small reads. A chain of tags is followed once: a chain that failed
// is remembered, so a later position on it fails at once (a file of tags each holding two
// frames and the next tag's header, ending in junk, would otherwise cost the square of its
// tags). Chains that never meet are bounded by a budget of tags followed, a few per byte;
// past it, positions are taken as not filled by tags.
class TrailingTags {
  public:
    // Over [base, base + size) of `file`; positions are relative to base.
    TrailingTags(FileHandle& file, uint64_t base, uint64_t size);

    // Whether the bytes from `p` to the region's end are tags; `p` never moves back.
    bool fill(uint64_t p);

  private:
    // Where the tag at `p` ends, or a mark that the chain fills the region (p is its end,
    // or a Lyrics3 tag) or breaks there.
    uint64_t step(uint64_t p);
    // Whether `p` lies on the remembered chain, moving its cursor up to p.
    bool onFailedChain(uint64_t p);

    RegionReader region_;
    uint64_t size_;
    uint64_t budget_;
    bool hasFailedChain_ = false;
    uint64_t cursor_ = 0;    // a position of the chain that failed, moved forward on demand
    uint64_t failedAt_ = 0;  // where that chain failed
};

class AudioProblems {
  public:
    // One occurrence of a kind of problem, named by its text. The first occurrence keeps
    // its offset; `amount` is summed over all occurrences and replaces a "%lu" in the
    // text (bytes skipped, samples missing). A kind met more than once gets its count.
    void add(std::string_view text, uint64_t offset, uint64_t amount = 0);
    // Every occurrence `other` holds, as if added here in its order.
    void addAll(const AudioProblems& other);

    bool empty() const { return kinds_.empty(); }
    // The finding texts in the order their kinds were first met.
    std::vector<std::string> texts() const;
    // Hands one Audio finding per kind to the record, in the order first met.
    void reportTo(Tag& tag) const;

  private:
    struct Kind {
        std::string text;
        uint64_t offset;
        uint64_t count;
        uint64_t amount;
    };
    std::string render(const Kind& kind) const;
    std::vector<Kind> kinds_;  // a handful per file: a linear search is the fastest
};

}  // namespace vellicor
