// The log viewer: the scan log in a fixed-pitch font whose size steps up and down, read
// line by line as it scrolls into view, with a find bar that searches as you type, and a
// Summary tab with the findings counted by kind. Its frame is kept under "LogViewerWindow".
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "app/LogLines.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace vellicor::app {

class AppDelegate;
class LogTextView;

class LogViewer : public QWidget {
    Q_OBJECT
  public:
    explicit LogViewer(AppDelegate* delegate);
    ~LogViewer() override;

    // Shows the log whose lines were found; the viewer reads them from the file as shown.
    void setLog(LogLines lines);
    // The Summary tab's text: the table of finding kinds of the scan that wrote the log.
    void setSummary(const QString& text);
    void showWindow();
    void closeWindow();
    void bigger();
    void smaller();
    // The same face at `size` points; a size no font can have leaves the font alone.
    void setFontSize(int64_t size);

    LogTextView* textView() const { return textView_; }
    LogLines& lines() { return lines_; }
    QPlainTextEdit* summaryView() const { return summaryView_; }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* findBar() const { return findBar_; }
    QLineEdit* findField() const { return findField_; }
    int fontPointSize() const;

    // Find bar: shows it and selects the next match of its text.
    void showFindBar();
    bool findNext(bool backwards = false);

    // The file where the window's frame is kept.
    static QString frameStorePath();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void findIncremental();
    // Selects a match the find bar found, or says there is none.
    bool showMatch(std::optional<LogLines::Position> found, bool backwards);
    void saveFrame();

    AppDelegate* delegate_;
    QTabWidget* tabs_ = nullptr;
    LogLines lines_;
    LogTextView* textView_ = nullptr;
    QPlainTextEdit* summaryView_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findStatus_ = nullptr;
    LogLines::Position searchStart_;  // where the incremental search of the current text began
};

}  // namespace vellicor::app
