#include "base/WorkWhileWaiting.h"

#include <utility>

namespace vellicor {

namespace {

// Files a worker may have begun at once, counting the one it waits in.
constexpr int kMostNested = 4;

thread_local std::function<bool()>* gWork = nullptr;
thread_local int gDepth = 0;

}  // namespace

bool workWhileWaiting() {
    if (!gWork || gDepth + 1 >= kMostNested) return false;
    ++gDepth;
    const bool worked = (*gWork)();
    --gDepth;
    return worked;
}

WorkWhileWaitingScope::WorkWhileWaitingScope(std::function<bool()> work)
    : work_(std::move(work)), outer_(gWork) {
    gWork = &work_;
}

WorkWhileWaitingScope::~WorkWhileWaitingScope() {
    gWork = outer_;
}

}  // namespace vellicor
