// How a scan talks to its front end. The scan calls these on its own thread; a front end
// with a main thread hands them over (waiting where the comment says so).
#pragma once

#include <string>

namespace vellicor {

class ScanObserver {
  public:
    virtual ~ScanObserver() = default;
    // A progress text. "Examining folder %@" waits until shown; "Analyzing file %lu of %lu"
    // does not (waitUntilShown false).
    virtual void setStatus(const std::string& text, bool waitUntilShown) = 0;
    // An alert from the log writer; returns once it has been put up.
    virtual void threadedAlert(const std::string& title, const std::string& text) = 0;
    // Something the scan could not look at and leaves out ("cannot read directory %@: %@").
    // It is no finding and goes to no log; a front end may show it.
    virtual void warning(const std::string& text) { (void)text; }
    // The file the progress has just counted ("Analyzing file N of M" follows), for a front
    // end that shows its name; it must not wait for the front end.
    virtual void fileBegun(const std::string& path) { (void)path; }
    // The end of the scan; returns once the front end has handled it.
    virtual void done(bool cancelled) = 0;
};

}  // namespace vellicor
