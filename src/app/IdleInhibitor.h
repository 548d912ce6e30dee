// Keeps the system from going to sleep while idle, as long as the object holds the lock:
// an "idle" inhibitor lock of the login manager (org.freedesktop.login1) on the system
// bus. The display may still blank. Without a login manager nothing is held.
#pragma once

#include <QString>

namespace vellicor::app {

class IdleInhibitor {
  public:
    IdleInhibitor() = default;
    ~IdleInhibitor() { release(); }
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    // Takes the lock with the given reason; false when it could not be taken.
    bool acquire(const QString& reason);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace vellicor::app
