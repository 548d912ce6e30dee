// Shared pieces of the desktop application's tests: a private home and preferences
// folder, drops through the real drop target, and waiting for a scan to end.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

#include "analysis/Settings.h"
#include "app/AppDelegate.h"
#include "support/TempDir.h"

namespace vellicor::test {

// A fresh HOME and XDG_CONFIG_HOME, so no real preferences are read or written, and Qt's
// own settings (the file dialogs' state) go there too. Removed with everything in it, names
// that are not UTF-8 included.
class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    QString path() const { return QFile::decodeName(dir_.path().c_str()); }
    QString file(const QString& relative) const { return path() + "/" + relative; }
    // Creates a file with `bytes` (and its folders); returns its full path.
    QString write(const QString& relative, const QByteArray& bytes = {}) const;
    QString mkdir(const QString& relative) const;

  private:
    TempDir dir_;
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

// Every line the log viewer shows, each with its line feed, as UTF-8 (selects them all).
QByteArray shownLog(app::LogViewer& viewer);

}  // namespace vellicor::test
