// Work a thread may do instead of waiting for another thread: a scan's worker that meets a
// cover another worker is decoding (the album's next track) analyses a further file in
// the meantime rather than sitting idle until the verdict is known.
#pragma once

#include <functional>

namespace vellicor {

// Does one piece of the calling thread's work-while-waiting, if it was given some and one
// is ready now; false when nothing was done (the caller then waits). The work may itself
// come back here; it is not nested beyond a few levels, so the memory a thread holds for
// the files it has begun stays small.
bool workWhileWaiting();

// Gives the calling thread `work` to do while it waits, until the scope ends. `work`
// returns whether it did something.
class WorkWhileWaitingScope {
  public:
    explicit WorkWhileWaitingScope(std::function<bool()> work);
    ~WorkWhileWaitingScope();
    WorkWhileWaitingScope(const WorkWhileWaitingScope&) = delete;
    WorkWhileWaitingScope& operator=(const WorkWhileWaitingScope&) = delete;

  private:
    std::function<bool()> work_;
    std::function<bool()>* outer_;
};

}  // namespace vellicor
