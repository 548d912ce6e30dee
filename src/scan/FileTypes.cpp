/*
 * Decides from the end of a name alone which audio format it selects; the file itself is not
 * opened. Each format test hands its extensions to anyExtension, which tries them one by one with
 * isFileWithExtension.
 */
#include "scan/FileTypes.h"

#include <initializer_list>

namespace vellicor {

namespace {

// Folds only A to Z, so the result does not depend on the locale and UTF-8 bytes pass unchanged.
char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool anyExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
    for (auto ext : extensions)
        if (isFileWithExtension(name, ext)) return true;
    return false;
}

}  // namespace

bool isFileWithExtension(std::string_view name, std::string_view extension) {
    // Without this check the subtraction below would wrap around and substr would throw.
    if (name.size() < extension.size()) return false;
    auto tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowerASCII(tail[i]) != lowerASCII(extension[i])) return false;
    return true;
}

bool isMP3File(std::string_view n) {
    return anyExtension(n, {".mp3", ".mp2"});
}
bool isM4AFile(std::string_view n) {
    return anyExtension(n, {".m4a", ".mp4", ".m4v", ".m4b"});
}
bool isFlacFile(std::string_view n) {
    return anyExtension(n, {".flac"});
}
bool isWavFile(std::string_view n) {
    return anyExtension(n, {".wav"});
}
bool isDsfFile(std::string_view n) {
    return anyExtension(n, {".dsf"});
}
bool isDffFile(std::string_view n) {
    return anyExtension(n, {".dff"});
}
bool isAiffFile(std::string_view n) {
    return anyExtension(n, {".aiff", ".aifc", ".aif"});
}
bool isOGG(std::string_view n) {
    return anyExtension(n, {".ogg", ".oga", ".opus"});
}
bool isAPE(std::string_view n) {
    return anyExtension(n, {".ape"});
}
bool isWV(std::string_view n) {
    return anyExtension(n, {".wv"});
}

// Joins the same ten tests that the dispatch table uses, so a name accepted here finds a row
// there; keep the two in step.
bool isAudioFile(std::string_view n) {
    return isMP3File(n) || isM4AFile(n) || isFlacFile(n) || isAiffFile(n) || isDsfFile(n) ||
           isWavFile(n) || isDffFile(n) || isOGG(n) || isAPE(n) || isWV(n);
}

}  // namespace vellicor
