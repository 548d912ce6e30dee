/*
 * Compares name endings byte by byte, folding only ASCII letters, and leaves the choice of format
 * to the dispatch table, whose rows use the suffix test here.
 */
#include "scan/FileTypes.h"

#include "scan/Dispatch.h"

namespace vellicor {

namespace {

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool isFileWithExtension(std::string_view name, std::string_view extension) {
    // Without this the subtraction below would wrap and substr would throw.
    if (name.size() < extension.size()) return false;
    auto tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowerASCII(tail[i]) != lowerASCII(extension[i])) return false;
    return true;
}

bool isAudioFile(std::string_view name) {
    return dispatchRowFor(name) != nullptr;
}

}  // namespace vellicor
