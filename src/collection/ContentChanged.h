// The finding of --verify: a file whose content differs from its kept digest although its
// size and modification time do not.
#pragma once

#include <ctime>

#include "analysis/LogError.h"

namespace vellicor {

// "Content changed since %@ although ..." with the date the digest was taken or confirmed.
LogError contentChangedFinding(std::time_t digestTime);

}  // namespace vellicor
