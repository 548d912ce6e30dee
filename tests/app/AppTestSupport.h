// Shared pieces of the desktop application's tests: a private home and preferences
// folder, drops through the real drop target, and waiting for a scan to end.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/AppDelegate.h"
#include "scan/Settings.h"

namespace vellicor::test {

// A fresh HOME and XDG_CONFIG_HOME, so no real preferences are read or written.
class TestHome {
  public:
    TestHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    // Creates a file with `bytes` (and its folders); returns its full path.
    QString write(const QString& relative, const QByteArray& bytes = {}) const;
    QString mkdir(const QString& relative) const;

  private:
    QTemporaryDir dir_;
};

// Settings for a test: the registered defaults, no first-time sheet, the log in `home`.
Settings testSettings(const TestHome& home);
void writePreferences(const Settings& settings);

// A controller after start-up, over the preferences file as it stands.
std::unique_ptr<app::AppDelegate> launch();
// The same after writing `settings` to the preferences file.
std::unique_ptr<app::AppDelegate> launch(const Settings& settings);

// Drags the paths (as file URLs in text/uri-list) onto the main window's drop target and
// drops them; true when the target took the drop. Lets the status catch up.
bool dropOnTarget(app::AppDelegate& delegate, const QStringList& paths);

// Processes events until the scan has ended (or a few seconds have passed).
bool waitForScanEnd(app::AppDelegate& delegate, int timeoutMs = 20000);

QByteArray readAll(const QString& path);

}  // namespace vellicor::test
