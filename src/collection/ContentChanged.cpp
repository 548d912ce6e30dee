/*
 * Puts the digest's date in place of the message's %@ and returns the text as a kAudio finding at
 * offset 0.
 */
#include "collection/ContentChanged.h"

#include <string>

#include "analysis/DateFormat.h"

namespace vellicor {

LogError contentChangedFinding(std::time_t digestTime) {
    std::string text =
        "Content changed since %@ although the modification time did not (silent corruption or "
        "an overwrite that kept the times)";
    text.replace(text.find("%@"), 2, getDateTimeFormat(digestTime));
    return LogError{kAudio, 0, text};
}

}  // namespace vellicor
