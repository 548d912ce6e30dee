#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppDelegate.h"
#include "app/ImageView.h"
#include "app/StatusLine.h"

namespace vellicor::app {

MainWindow::MainWindow(AppDelegate* delegate) : delegate_(delegate) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Vellicor"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    background_ = new RoundedView(this);
    outer->addWidget(background_);

    auto* layout = new QVBoxLayout(background_);
    layout->setContentsMargins(14, 8, 14, 14);
    layout->setSpacing(8);

    // Top row: the menus and a close button (the window has no title bar of its own).
    auto* top = new QHBoxLayout;
    menuBar_ = new QMenuBar(background_);
    menuBar_->setNativeMenuBar(false);
    menuBar_->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; }"));
    buildMenus();
    top->addWidget(menuBar_, 1);
    auto* close = closeButton_ = new QToolButton(background_);
    close->setVisible(chrome() == Chrome::Rounded);  // a framed window has the frame's own
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    top->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto* title = new QLabel(QStringLiteral("Vellicor"), background_);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    imageView_ = new ImageView(delegate_, background_);
    layout->addWidget(imageView_, 1, Qt::AlignCenter);

    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(QStringLiteral("Log file:"), background_);
    pathRow->addWidget(pathLabel);
    filePath_ = new QLineEdit(background_);
    filePath_->setObjectName(QStringLiteral("filePath"));
    filePath_->setReadOnly(true);
    pathLabel->setBuddy(filePath_);
    pathRow->addWidget(filePath_, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), background_);
    choose->setObjectName(QStringLiteral("chooseButton"));
    connect(choose, &QPushButton::clicked, delegate_, &AppDelegate::promptForPath);
    connect(delegate_, &AppDelegate::runningChanged, choose,
            [choose](bool running) { choose->setEnabled(!running); });
    pathRow->addWidget(choose);
    layout->addLayout(pathRow);

    auto* bottom = new QHBoxLayout;
    status_ = new StatusLine(background_);
    status_->setObjectName(QStringLiteral("statusBar"));
    bottom->addWidget(status_, 1);
    startCancel_ = new QPushButton(QStringLiteral("Start"), background_);
    startCancel_->setObjectName(QStringLiteral("startCancelButton"));
    startCancel_->setDefault(true);
    startCancel_->setMinimumWidth(90);
    connect(startCancel_, &QPushButton::clicked, delegate_, &AppDelegate::startCancelHit);
    bottom->addWidget(startCancel_);
    layout->addLayout(bottom);

    connect(delegate_, &AppDelegate::statusChanged, this, [this](const QString& text) {
        status_->setText(text);
        status_->setToolTip(QString());
    });
    connect(delegate_, &AppDelegate::logPathChanged, filePath_, [this](const QString& path) {
        filePath_->setText(path);
        filePath_->setCursorPosition(0);
    });
    connect(delegate_, &AppDelegate::startCancelChanged, this,
            [this](const QString& buttonTitle, bool enabled) {
                startCancel_->setText(buttonTitle);
                startCancelEnabled_ = enabled;
                updateStartCancel();
            });
    connect(delegate_, &AppDelegate::okToStartChanged, this, &MainWindow::updateStartCancel);
    updateStartCancel();

    resize(480, 380);
}

void MainWindow::setChrome(Chrome chrome) {
    WindowWithNoTitlebar::setChrome(chrome);
    closeButton_->setVisible(chrome == Chrome::Rounded);
}

void MainWindow::updateStartCancel() {
    startCancel_->setEnabled(startCancelEnabled_ && delegate_->okToStart());
}

QMenu* MainWindow::menu(const QString& title) const {
    for (QAction* action : menuBar_->actions())
        if (action->menu() && action->menu()->title() == title) return action->menu();
    return nullptr;
}

void MainWindow::buildMenus() {
    AppDelegate* d = delegate_;
    auto add = [this](QMenu* menu, const QString& text, auto slot, const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, delegate_, slot);
        addAction(action);  // shortcuts work without the menu bar having the focus
        return action;
    };

    // The layout of Linux desktops: File, Edit, ..., Help, with About at the end of Help.
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("Choose Folders\u2026"), &AppDelegate::chooseFolders,
        QKeySequence::Open);
    add(file, QStringLiteral("Choose Log File\u2026"), &AppDelegate::promptForPath,
        QKeySequence::Save);
    file->addSeparator();
    QAction* start = add(file, QStringLiteral("Start"), &AppDelegate::startCancelHit);
    QAction* reset = add(file, QStringLiteral("Reset Selection"), &AppDelegate::resetSels);
    reset->setEnabled(false);
    connect(d, &AppDelegate::okToResetChanged, reset, &QAction::setEnabled);
    connect(file, &QMenu::aboutToShow, this, [this, start] {
        start->setText(startCancel_->text());
        start->setEnabled(startCancel_->isEnabled());
    });
    file->addSeparator();
    // Ctrl+Q whatever the desktop's theme says: not every theme gives Quit a key.
    add(file, QStringLiteral("Quit"), &AppDelegate::terminate,
        QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Preferences\u2026"), &AppDelegate::showPrefs,
        QKeySequence::Preferences);
    add(edit, QStringLiteral("Reset Warnings"), &AppDelegate::resetWarnings);

    QMenu* viewer = menuBar_->addMenu(QStringLiteral("Log Viewer"));
    QAction* view = add(viewer, QStringLiteral("View Log"), &AppDelegate::viewLog,
                        QKeySequence(QStringLiteral("Ctrl+L")));
    view->setData(1);
    viewer->addSeparator();
    add(viewer, QStringLiteral("Bigger"), &AppDelegate::bigger);
    add(viewer, QStringLiteral("Smaller"), &AppDelegate::smaller);
    add(viewer, QStringLiteral("Close Log Viewer"), &AppDelegate::closeLogViewer);
    auto refresh = [viewer, d] { d->menuNeedsUpdate(viewer); };
    connect(viewer, &QMenu::aboutToShow, this, refresh);
    connect(d, &AppDelegate::logViewerRunningChanged, this, refresh);
    connect(d, &AppDelegate::okToViewLogChanged, this, refresh);
    refresh();

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Vellicor Help"), &AppDelegate::showMainHelp,
        QKeySequence::HelpContents);
    add(help, QStringLiteral("Options Help"), &AppDelegate::showOptionsHelp);
    add(help, QStringLiteral("Scan from the File Manager"), &AppDelegate::downloadAction);
    help->addSeparator();
    add(help, QStringLiteral("Home Page"), &AppDelegate::homePage);
    add(help, QStringLiteral("Release Notes"), &AppDelegate::releaseNotes);
    help->addSeparator();
    add(help, QStringLiteral("About Vellicor"), &AppDelegate::about);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!delegate_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window quits, even with the log viewer still open.
    delegate_->terminate();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        delegate_->windowDidBecomeMain();
    WindowWithNoTitlebar::changeEvent(event);
}

}  // namespace vellicor::app
