/*
 * Maps a finding's type number to the fixed word the log prints.
 */
#include "analysis/LogError.h"

namespace vellicor {

std::string_view labelForLogType(int32_t logtype) {
    switch (logtype) {
        case kFile:
            return "File";
        case kFraming:
            return "Framing";
        case kTagFinding:
            return "Tag";
        case kFatal:
            return "Fatal";
        case kPrivacy:
            return "Privacy";
        case kRenameMP3:
            return "Rename(mp3)";
        case kAudio:
            return "Audio";
        // kContainer has no case of its own and lands here, as would a type added without one.
        default:
            return "Container";
    }
}

}  // namespace vellicor
