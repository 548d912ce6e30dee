// The text of a finding: immutable bytes behind one pointer, shared by every copy. A file
// can give a million findings of one text; they then hold one buffer between them. The
// count of holders is atomic, since findings are made on one thread and logged on another.
#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vellicor {

class FindingText {
  public:
    FindingText() noexcept = default;
    // Copies the bytes (any bytes, NULs included). Implicit, so that a text is written
    // where a finding is made as it always was.
    FindingText(std::string_view text);
    FindingText(const std::string& text) : FindingText(std::string_view(text)) {}
    FindingText(const char* text) : FindingText(std::string_view(text)) {}

    FindingText(const FindingText& other) noexcept : rep_(other.rep_) { retain(); }
    FindingText(FindingText&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    FindingText& operator=(const FindingText& other) noexcept;
    FindingText& operator=(FindingText&& other) noexcept;
    ~FindingText() { release(); }

    std::string_view view() const noexcept {
        return rep_ ? std::string_view(bytesOf(rep_), rep_->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    // NUL-terminated (the bytes may hold NULs of their own).
    const char* c_str() const noexcept { return rep_ ? bytesOf(rep_) : ""; }
    size_t size() const noexcept { return rep_ ? rep_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    // Both refer to one buffer (copies of one text), not merely equal bytes.
    bool sharesBufferWith(const FindingText& other) const noexcept {
        return rep_ && rep_ == other.rep_;
    }

    friend bool operator==(const FindingText& a, const FindingText& b) noexcept {
        return a.rep_ == b.rep_ || a.view() == b.view();
    }
    friend bool operator==(const FindingText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const FindingText& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const FindingText& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }

  private:
    // One allocation: this header, then the size bytes and a NUL.
    struct Rep {
        std::atomic<size_t> holders;
        size_t size;
    };
    static const char* bytesOf(const Rep* rep) noexcept {
        return reinterpret_cast<const char*>(rep + 1);
    }
    void retain() const noexcept {
        if (rep_) rep_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Rep* rep_ = nullptr;  // null for the empty text
};

std::ostream& operator<<(std::ostream& out, const FindingText& text);

}  // namespace vellicor
