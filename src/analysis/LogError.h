// One finding of an analysis: a type, a byte offset in the file and a text.
#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/FindingText.h"

namespace vellicor {

// Finding types; the log shows each by its label.
enum LogType : int32_t {
    kFile = 0,
    kContainer = 1,
    kFraming = 2,
    kTagFinding = 3,
    kFatal = 4,
    kPrivacy = 5,
    kRenameMP3 = 6,
    kAudio = 7,  // the audio stream itself (CheckAudio)
};

struct LogError {
    int32_t logtype = kFile;
    uint64_t offset = 0;  // 0 for findings about the file as a whole
    FindingText reason;
};
// A file can give millions of findings; each costs these bytes and a share of its text.
static_assert(sizeof(LogError) <= 24);

// The log label of a finding type; unknown types show as "Container".
std::string_view labelForLogType(int32_t logtype);

}  // namespace vellicor
