#include "scan/AudioProblems.h"

#include "scan/Tag.h"

namespace vellicor {

void AudioProblems::add(std::string_view text, uint64_t offset, uint64_t amount) {
    for (Kind& k : kinds_) {
        if (k.text != text) continue;
        ++k.count;
        k.amount += amount;
        return;
    }
    kinds_.push_back(Kind{std::string(text), offset, 1, amount});
}

std::string AudioProblems::render(const Kind& kind) const {
    std::string out = kind.text;
    if (auto at = out.find("%lu"); at != std::string::npos)
        out.replace(at, 3, std::to_string(kind.amount));
    if (kind.count > 1) out += " (" + std::to_string(kind.count) + " times)";
    return out;
}

std::vector<std::string> AudioProblems::texts() const {
    std::vector<std::string> out;
    for (const Kind& k : kinds_) out.push_back(render(k));
    return out;
}

void AudioProblems::reportTo(Tag& tag) const {
    for (const Kind& k : kinds_) tag.logError(kAudio, k.offset, render(k));
}

}  // namespace vellicor
