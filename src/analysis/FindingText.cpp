#include "analysis/FindingText.h"

#include <cstring>
#include <new>
#include <ostream>

namespace vellicor {

FindingText::FindingText(std::string_view text) {
    if (text.empty()) return;
    void* block = ::operator new(sizeof(Rep) + text.size() + 1);
    rep_ = new (block) Rep{{1}, text.size()};
    char* bytes = reinterpret_cast<char*>(rep_ + 1);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
}

FindingText& FindingText::operator=(const FindingText& other) noexcept {
    Rep* const rep = other.rep_;  // read first: `other` may be this text
    other.retain();
    release();
    rep_ = rep;
    return *this;
}

FindingText& FindingText::operator=(FindingText&& other) noexcept {
    if (this != &other) {
        release();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

void FindingText::release() noexcept {
    if (!rep_) return;
    // The last holder frees the buffer; acquire-release, so that it sees every other
    // holder's reads finished.
    if (rep_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep_->~Rep();
        ::operator delete(rep_);
    }
    rep_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const FindingText& text) {
    return out << text.view();
}

}  // namespace vellicor
