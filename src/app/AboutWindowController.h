// The about window: name, version with build and processor, and the copyright line, on a
// borderless rounded window that hides as soon as it loses the focus or Escape is pressed.
#pragma once

#include <QString>

#include "app/WindowChrome.h"

class QLabel;

namespace vellicor::app {

// "Version %@ (%@) [%@]" with "ARM64" or "x64".
QString allocVersionString(const QString& version, const QString& build, bool arm64);
// The copyright string up to, and without, its first full stop.
QString copyrightLine(const QString& copyright);

class AboutWindowController : public WindowWithNoTitlebar {
    Q_OBJECT
  public:
    AboutWindowController();

    // The processor flag, set once at launch.
    static void setArm64(bool on);
    static bool arm64();
    static QString allocVersionString();

    void buildAbout();
    void showWindow();
    void windowDidResignKey();
    void escHandler() { windowDidResignKey(); }
    void closeWindow() { close(); }

    QString title() const;
    QString version() const;
    QString copyright() const;

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
};

}  // namespace vellicor::app
