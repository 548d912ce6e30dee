// Time stamp texts of the time fields, and the number scanner that reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellicor {

// Reads a text part by part. Before each part it skips spaces (general category Zs),
// tabs and line breaks.
class NumberScanner {
  public:
    explicit NumberScanner(std::string_view text) : text_(text) {}
    // A decimal integer with an optional sign; false, without moving, when none stands
    // next. A number too large for 64 bits saturates.
    bool scanInteger(int64_t& number);
    // The run of characters up to the next ASCII digit or the end; false when it is empty.
    bool scanUpToDigit(std::string& run);

  private:
    void skipWhite();
    std::string_view text_;
    size_t pos_ = 0;
};

// Whether a time stamp is accepted: year (1000-9999), then optionally "-" month, "-" day,
// "T" hour, ":" minute, ":" second, each in its range; a part that does not follow ends
// the check with acceptance and nothing after the seconds is examined.
bool isISO8601Subset(std::string_view text);

}  // namespace vellicor
