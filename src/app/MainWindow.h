// The main window: the drop target, the log path with its Choose button, the status line
// and the Start/Cancel button, on a borderless rounded window with its own menu bar.
#pragma once

#include "app/WindowChrome.h"

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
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
    void setChrome(Chrome chrome) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildMenus();
    void updateStartCancel();

    AppDelegate* delegate_;
    RoundedView* background_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    ImageView* imageView_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    StatusLine* status_ = nullptr;
    QPushButton* startCancel_ = nullptr;
    bool startCancelEnabled_ = true;
};

}  // namespace vellicor::app
