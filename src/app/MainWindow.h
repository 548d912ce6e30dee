// The main window: the drop target, the log path with its Choose button, the status line
// and the Start/Cancel button, on a borderless rounded window with its own menu bar.
#pragma once

#include <QElapsedTimer>

#include "app/WindowChrome.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vellicor::app {

class AppDelegate;
class ImageView;
class StatusLine;

class MainWindow : public WindowWithNoTitlebar {
    Q_OBJECT
  public:
    explicit MainWindow(AppDelegate* delegate);

    ImageView* imageView() const { return imageView_; }
    QPushButton* startCancelButton() const { return startCancel_; }
    QLineEdit* filePath() const { return filePath_; }
    StatusLine* statusBar() const { return status_; }
    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* menu(const QString& title) const;
    QProgressBar* progressBar() const { return progress_; }
    QLabel* progressDetail() const { return progressDetail_; }
    QLabel* progressFile() const { return progressFile_; }
    QWidget* endActions() const { return endActions_; }
    QListWidget* selectionList() const { return selectionList_; }
    QLabel* refusedLine() const { return refusedLine_; }
    // The last scan's warnings (see AppDelegate::scanWarnings).
    QLabel* warningsLine() const { return warningsLine_; }
    // Takes the items selected in the list out of the selection.
    void removeSelectedItems();
    void setChrome(Chrome chrome) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Brought within the screen's available area, at any scale.
    void showEvent(QShowEvent* event) override;

  private:
    void buildMenus();
    void updateStartCancel();
    // The progress bar and its detail line after a progress text of the scan.
    void showProgress(const QString& status);
    // The selection's list and the line naming the items refused.
    void showSelection();
    void showWarnings();
    void growToContents();

    AppDelegate* delegate_;
    RoundedView* background_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    ImageView* imageView_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    StatusLine* status_ = nullptr;
    QPushButton* startCancel_ = nullptr;
    bool startCancelEnabled_ = true;
    QProgressBar* progress_ = nullptr;
    QLabel* progressFile_ = nullptr;  // the current file's name, elided in the middle
    QLabel* progressDetail_ = nullptr;
    QWidget* endActions_ = nullptr;
    QListWidget* selectionList_ = nullptr;
    QPushButton* removeSelected_ = nullptr;
    QLabel* refusedLine_ = nullptr;
    QLabel* warningsLine_ = nullptr;
    QElapsedTimer scanClock_;
};

}  // namespace vellicor::app
