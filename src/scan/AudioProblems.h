// The problems a deep check of an audio stream meets, gathered so that each kind becomes
// one finding of type Audio however often it repeats: a stream with a damaged stretch
// gives a few lines with counts, never a line per frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

class Tag;

class AudioProblems {
  public:
    // One occurrence of a kind of problem, named by its text. The first occurrence keeps
    // its offset; `amount` is summed over all occurrences and replaces a "%lu" in the
    // text (bytes skipped, samples missing). A kind met more than once gets its count.
    void add(std::string_view text, uint64_t offset, uint64_t amount = 0);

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
