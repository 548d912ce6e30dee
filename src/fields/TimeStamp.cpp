/*
 * Reads numbers and the text between them from a string, and checks time stamps with that scanner.
 * The check takes the year, then alternates separator and number along a table of the later parts.
 * White space is skipped before each scan but belongs to a separator once one has begun, so "2024
 * -05" passes and "2024- 05" does not.
 */
#include "fields/TimeStamp.h"

#include <limits>

#include "base/Utf8.h"
#include "fields/TextCharacters.h"

namespace vellicor {

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

void NumberScanner::skipWhite() {
    while (pos_ < text_.size()) {
        size_t next = pos_;
        char32_t cp = nextCodePoint(text_, next);
        if (!isTrimmedSpace(cp) && !isLineBreak(cp)) return;
        pos_ = next;
    }
}

bool NumberScanner::scanInteger(int64_t& number) {
    const size_t start = pos_;
    skipWhite();
    size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !isDigit(text_[p])) {
        // Gives back the skipped white space as well.
        pos_ = start;
        return false;
    }
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; p < text_.size() && isDigit(text_[p]); ++p) {
        const unsigned d = unsigned(text_[p] - '0');
        // Tests before multiplying so that nothing overflows; once at kMax the value stays there,
        // and its negation still fits in int64_t.
        value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    }
    pos_ = p;
    number = negative ? -int64_t(value) : int64_t(value);
    return true;
}

bool NumberScanner::scanUpToDigit(std::string& run) {
    skipWhite();
    size_t p = pos_;
    while (p < text_.size() && !isDigit(text_[p])) ++p;
    if (p == pos_) return false;
    run.assign(text_.substr(pos_, p - pos_));
    pos_ = p;
    return true;
}

bool isISO8601Subset(std::string_view text) {
    NumberScanner scanner(text);
    int64_t n = 0;
    std::string separator;
    if (!scanner.scanInteger(n) || n < 1000 || n > 9999) return false;

    static constexpr int64_t kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    struct Part {
        const char* separator;
        int64_t low;
        int64_t high;  // 0: up to the month's day count
    };
    static constexpr Part kParts[] = {
        {"-", 1, 12}, {"-", 1, 0}, {"T", 0, 23}, {":", 0, 59}, {":", 0, 59}};
    int64_t month = 1;
    for (const Part& part : kParts) {
        if (!scanner.scanUpToDigit(separator)) return true;
        if (separator != part.separator) return false;
        // The separator ran up to a digit or the end, so this fails only at the end: "2024-" is
        // accepted.
        if (!scanner.scanInteger(n)) return true;
        // The month was range-checked before it was stored, so the index is 0 to 11. February
        // allows 29 in any year: "2023-02-29" passes, "2023-02-30" fails.
        const int64_t high = part.high ? part.high : kDaysInMonth[month - 1];
        if (n < part.low || n > high) return false;
        if (part.high == 12) month = n;
    }
    return true;
}

}  // namespace vellicor
