/*
 * Builds the main window and keeps it in step with the AppDelegate, which holds the state. Buttons
 * and menu items call the delegate's slots, and its signals come back to the methods here, which
 * read the current state from it and redraw their part. While a scan runs, the status text doubles
 * as the source of the progress bar, and scanEnded swaps the progress for the buttons that follow
 * a scan. Parts that are shown or hidden alter the height wanted, so growToContents runs after
 * them. Closing this window ends the application if the delegate agrees.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppDelegate.h"
#include "app/ImageView.h"
#include "app/StatusLine.h"

namespace vellicor::app {

MainWindow::MainWindow(AppDelegate* delegate) : delegate_(delegate) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Vellicor"));

    // The outer layout has no margins and holds just the background, which is the parent of the
    // other widgets and carries the real spacing.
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
    // Keeps the menus inside the window, beside the close button, also on desktops that would move
    // them to a global menu bar.
    menuBar_->setNativeMenuBar(false);
    menuBar_->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; }"));
    // Needs menuBar_, but not yet the Start button: the item that mirrors it reads it when the
    // menu opens.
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
    // The one item here with a stretch: spare height goes to its cell, in which the picture is
    // centred.
    layout->addWidget(imageView_, 1, Qt::AlignCenter);

    // What will be scanned, each item removable, and what a drop or Choose left out.
    selectionList_ = new QListWidget(background_);
    selectionList_->setObjectName(QStringLiteral("selectionList"));
    selectionList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // About five lines of text: with a font height of 16 the list stops at 88 pixels and scrolls
    // from there.
    selectionList_->setMaximumHeight(selectionList_->fontMetrics().height() * 5 + 8);
    selectionList_->setToolTip(QStringLiteral("Delete or Remove takes the selected items out"));
    removeSelected_ = new QPushButton(QStringLiteral("Re&move"), background_);
    removeSelected_->setObjectName(QStringLiteral("removeSelected"));
    removeSelected_->setAutoDefault(false);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(selectionList_, 1);
    listRow->addWidget(removeSelected_, 0, Qt::AlignTop);
    layout->addLayout(listRow);
    refusedLine_ = new QLabel(background_);
    refusedLine_->setObjectName(QStringLiteral("refusedItems"));
    refusedLine_->setWordWrap(true);
    layout->addWidget(refusedLine_);
    auto* removeKey = new QAction(selectionList_);
    removeKey->setShortcut(QKeySequence::Delete);
    // Delete works only while the list itself has the focus, so it does not take the key from
    // other widgets.
    removeKey->setShortcutContext(Qt::WidgetShortcut);
    selectionList_->addAction(removeKey);
    connect(removeKey, &QAction::triggered, this, &MainWindow::removeSelectedItems);
    connect(removeSelected_, &QPushButton::clicked, this, &MainWindow::removeSelectedItems);
    connect(delegate_, &AppDelegate::selectionChanged, this, &MainWindow::showSelection);
    // The start and end of a scan count too, since items cannot be removed with the button while
    // one runs.
    connect(delegate_, &AppDelegate::runningChanged, this, &MainWindow::showSelection);
    // Signals tell of changes only; this call sets the first state, which hides the list and the
    // refused line when there is nothing to show.
    showSelection();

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
    // The log file cannot be changed with this button during a scan.
    connect(delegate_, &AppDelegate::runningChanged, choose,
            [choose](bool running) { choose->setEnabled(!running); });
    pathRow->addWidget(choose);
    layout->addLayout(pathRow);

    // Progress while a scan runs: files done of all, and the time left once it shows.
    progress_ = new QProgressBar(background_);
    progress_->setObjectName(QStringLiteral("scanProgress"));
    progress_->setTextVisible(true);
    progress_->hide();
    layout->addWidget(progress_);
    progressFile_ = new QLabel(background_);
    progressFile_->setObjectName(QStringLiteral("scanProgressFile"));
    progressFile_->setMinimumWidth(40);
    // The width of the text is ignored in the layout, so a long path does not widen the window;
    // showProgress shortens it to the width there is.
    progressFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progressFile_->hide();
    layout->addWidget(progressFile_);
    progressDetail_ = new QLabel(background_);
    progressDetail_->setObjectName(QStringLiteral("scanProgressDetail"));
    progressDetail_->hide();
    layout->addWidget(progressDetail_);
    // When a scan has ended: its results, its log, and the same selection again.
    endActions_ = new QWidget(background_);
    endActions_->setObjectName(QStringLiteral("scanEndActions"));
    auto* endRow = new QHBoxLayout(endActions_);
    endRow->setContentsMargins(0, 0, 0, 0);
    // The entries share one signature, so a single loop can create and connect the buttons. A slot
    // with parameters would not fit this table.
    const std::pair<QString, void (AppDelegate::*)()> ends[] = {
        {QStringLiteral("View &Results"), &AppDelegate::viewResults},
        {QStringLiteral("View &Log"), &AppDelegate::viewLog},
        {QStringLiteral("Scan &Again"), &AppDelegate::scanAgain}};
    for (const auto& [text, slot] : ends) {
        auto* button = new QPushButton(text, endActions_);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, delegate_, slot);
        endRow->addWidget(button);
    }
    endRow->addStretch();
    endActions_->hide();
    layout->addWidget(endActions_);
    connect(delegate_, &AppDelegate::scanEnded, this, [this] {
        progress_->hide();
        progressFile_->hide();
        progressDetail_->hide();
        endActions_->show();
    });
    // Handles the start only; the widgets are put back by scanEnded.
    connect(delegate_, &AppDelegate::runningChanged, this, [this](bool running) {
        if (!running) return;
        endActions_->hide();
        // An empty range makes the bar show mere activity until the first status with file numbers
        // gives it a real one.
        progress_->setRange(0, 0);
        progress_->show();
        progressDetail_->clear();
        progressDetail_->show();
        progressFile_->clear();
        progressFile_->show();
        // Restarted for each scan, as the time left is worked out from it.
        scanClock_.start();
        growToContents();
    });

    // What the scan could not use or look at (the collection database, a folder).
    warningsLine_ = new QLabel(background_);
    warningsLine_->setObjectName(QStringLiteral("scanWarnings"));
    warningsLine_->setWordWrap(true);
    // Lets the user select the text with the mouse and copy it.
    warningsLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warningsLine_->hide();
    layout->addWidget(warningsLine_);
    connect(delegate_, &AppDelegate::scanWarningsChanged, this, &MainWindow::showWarnings);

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

    // One text serves two purposes: it is shown as it is, and showProgress picks the file numbers
    // out of it. A tooltip left from an earlier status is cleared.
    connect(delegate_, &AppDelegate::statusChanged, this, [this](const QString& text) {
        status_->setText(text);
        status_->setToolTip(QString());
        showProgress(text);
    });
    connect(delegate_, &AppDelegate::logPathChanged, filePath_, [this](const QString& path) {
        filePath_->setText(path);
        // Shows the beginning of a path too long for the field, not its end.
        filePath_->setCursorPosition(0);
    });
    // The flag is stored, not applied directly, because the button also depends on okToStart,
    // which changes by a signal of its own.
    connect(delegate_, &AppDelegate::startCancelChanged, this,
            [this](const QString& buttonTitle, bool enabled) {
                startCancel_->setText(buttonTitle);
                startCancelEnabled_ = enabled;
                updateStartCancel();
            });
    connect(delegate_, &AppDelegate::okToStartChanged, this, &MainWindow::updateStartCancel);
    updateStartCancel();

    resize(480, 380);
    keepWithinScreen(this);
    // The list, the progress and the end's buttons ask for more room as they show: the
    // window grows to give it, as far as the screen lets it (then the picture shrinks).
    for (auto signal : {&AppDelegate::selectionChanged, &AppDelegate::scanWarningsChanged})
        connect(delegate_, signal, this, &MainWindow::growToContents, Qt::QueuedConnection);
    // Queued, so that the size is asked for after the directly connected slot above has shown the
    // buttons.
    connect(delegate_, &AppDelegate::scanEnded, this, &MainWindow::growToContents,
            Qt::QueuedConnection);
}

// Only ever adds height and keeps the width: a window of 380 that wants 450 becomes 450, while one
// the user has made taller is left alone. The screen's limit is applied last, since the wanted
// height may exceed it.
void MainWindow::growToContents() {
    const QSize want = sizeHint();
    if (want.height() <= height()) return;
    resize(width(), want.height());
    fitWithinScreen(this);
}

// Reads "Analyzing file N of M" out of the status and fills the bar, the file name and the detail
// line from it. Any other status leaves them as they were, so the wording of that text and this
// pattern must change together.
void MainWindow::showProgress(const QString& status) {
    if (!delegate_->running()) return;
    // "Analyzing file N of M"
    static const QRegularExpression analysing(QStringLiteral("^Analyzing file (\\d+) of (\\d+)$"));
    const QRegularExpressionMatch match = analysing.match(status);
    if (!match.hasMatch()) return;
    const qint64 done = match.captured(1).toLongLong(), total = match.captured(2).toLongLong();
    // Avoids a division by zero, and also catches a number too long for toLongLong, which returns
    // 0 for it.
    if (total <= 0) return;
    // The bar counts in thousandths, so that any number of files fits its int range.
    progress_->setRange(0, 1000);
    // File 25 of 200 gives 25 * 1000 / 200 = 125 thousandths. Multiplying first matters, as 25 /
    // 200 alone would be 0.
    progress_->setValue(int(done * 1000 / total));
    progress_->setFormat(QStringLiteral("%1 of %2 files").arg(done).arg(total));
    const QString file = delegate_->currentFile();
    // Cut in the middle, so that the start of the path and the file's name both stay readable. The
    // tooltip has the whole path.
    progressFile_->setText(progressFile_->fontMetrics().elidedText(
        file, Qt::ElideMiddle, std::max(40, progressFile_->width())));
    progressFile_->setToolTip(file);
    QString detail = delegate_->findingsSoFar();
    const qint64 elapsed = scanClock_.elapsed();
    // The time left once a few seconds and files tell the pace.
    if (elapsed > 3000 && done >= 10 && done < total) {
        // Assumes the remaining files take as long as those done: 40 of 200 files in 20000 ms
        // leave 20000 * 160 / 40 / 1000 = 80 seconds, shown as "1 min 20 s".
        const qint64 left = elapsed * (total - done) / done / 1000;
        // Two units at most, the smaller one rounded down: 3700 seconds read "1 h 1 min".
        const QString time =
            left >= 3600 ? QStringLiteral("%1 h %2 min").arg(left / 3600).arg(left % 3600 / 60)
            : left >= 60 ? QStringLiteral("%1 min %2 s").arg(left / 60).arg(left % 60)
                         : QStringLiteral("%1 s").arg(left);
        // The dash separates the time from the findings and is left out when there are none to
        // show.
        detail += (detail.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) +
                  QStringLiteral("about %1 left").arg(time);
    }
    progressDetail_->setText(detail);
}

// The button was set up for the chrome in force at construction, so a later change has to show or
// hide it again.
void MainWindow::setChrome(Chrome chrome) {
    WindowWithNoTitlebar::setChrome(chrome);
    closeButton_->setVisible(chrome == Chrome::Rounded);
}

void MainWindow::updateStartCancel() {
    // Both conditions must hold: what came with the last startCancelChanged, and the delegate's
    // present answer.
    startCancel_->setEnabled(startCancelEnabled_ && delegate_->okToStart());
}

QMenu* MainWindow::menu(const QString& title) const {
    // With or without its mnemonic's "&".
    const QString plain = QString(title).remove(QLatin1Char('&'));
    // Both titles are compared without the mark, so "File" and "&File" find the same menu. An
    // unknown title gives null, which callers have to expect.
    for (QAction* action : menuBar_->actions())
        if (action->menu() && QString(action->menu()->title()).remove(QLatin1Char('&')) == plain)
            return action->menu();
    return nullptr;
}

void MainWindow::buildMenus() {
    AppDelegate* d = delegate_;
    // Creates an item, connects it to a slot of the delegate and returns it for further set-up.
    // Left out, the keys are an empty sequence, which means no shortcut.
    auto add = [this](QMenu* menu, const QString& text, auto slot, const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        // The keys also work while another window of the application, such as the log viewer, is
        // active. They must therefore be unique across its windows.
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, delegate_, slot);
        addAction(action);  // shortcuts work without the menu bar having the focus
        return action;
    };

    // The layout of Linux desktops: File, Edit, ..., Help, with About at the end of Help.
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("&Choose Folders\u2026"), &AppDelegate::chooseFolders,
        QKeySequence::Open);
    add(file, QStringLiteral("Choose &Files\u2026"), &AppDelegate::chooseFiles,
        QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // Not Ctrl+S: nothing is saved; the key picks where the next scan writes its log.
    add(file, QStringLiteral("Choose &Log File\u2026"), &AppDelegate::promptForPath,
        QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    file->addSeparator();
    QAction* start = add(file, QStringLiteral("&Start"), &AppDelegate::startCancelHit,
                         QKeySequence(QStringLiteral("Ctrl+Return")));
    QAction* reset = add(file, QStringLiteral("&Reset Selection"), &AppDelegate::resetSels);
    // Starts disabled and follows the delegate's signal from then on.
    reset->setEnabled(false);
    connect(d, &AppDelegate::okToResetChanged, reset, &QAction::setEnabled);
    // The item copies the button's title and state each time the menu opens, so a button reading
    // "Cancel" gives the item "&Cancel".
    connect(file, &QMenu::aboutToShow, this, [this, start] {
        start->setText(QLatin1Char('&') + startCancel_->text());
        start->setEnabled(startCancel_->isEnabled());
    });
    file->addSeparator();
    // Ctrl+Q whatever the desktop's theme says: not every theme gives Quit a key.
    add(file, QStringLiteral("&Quit"), &AppDelegate::terminate,
        QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("&Preferences\u2026"), &AppDelegate::showPrefs,
        QKeySequence::Preferences);
    add(edit, QStringLiteral("Reset &Warnings"), &AppDelegate::resetWarnings);

    QMenu* viewer = menuBar_->addMenu(QStringLiteral("&Log Viewer"));
    QAction* view = add(viewer, QStringLiteral("&View Log"), &AppDelegate::viewLog,
                        QKeySequence(QStringLiteral("Ctrl+L")));
    view->setData(1);
    QAction* results = add(viewer, QStringLiteral("View &Results"), &AppDelegate::viewResults,
                           QKeySequence(QStringLiteral("Ctrl+R")));
    results->setData(2);
    viewer->addSeparator();
    add(viewer, QStringLiteral("&Bigger"), &AppDelegate::bigger);
    add(viewer, QStringLiteral("&Smaller"), &AppDelegate::smaller);
    add(viewer, QStringLiteral("&Close Log Viewer"), &AppDelegate::closeLogViewer);
    // The delegate adjusts this menu before it opens, on both signals and once at the start.
    // Waiting for the menu to open would not do for its shortcuts: a disabled QAction ignores its
    // keys, whether or not the menu was ever shown.
    auto refresh = [viewer, d] { d->menuNeedsUpdate(viewer); };
    connect(viewer, &QMenu::aboutToShow, this, refresh);
    connect(d, &AppDelegate::logViewerRunningChanged, this, refresh);
    connect(d, &AppDelegate::okToViewLogChanged, this, refresh);
    refresh();

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Vellicor &Help"), &AppDelegate::showMainHelp,
        QKeySequence::HelpContents);
    add(help, QStringLiteral("&Options Help"), &AppDelegate::showOptionsHelp);
    add(help, QStringLiteral("&Scan from the File Manager"), &AppDelegate::downloadAction);
    help->addSeparator();
    add(help, QStringLiteral("Home &Page"), &AppDelegate::homePage);
    add(help, QStringLiteral("&Release Notes"), &AppDelegate::releaseNotes);
    help->addSeparator();
    add(help, QStringLiteral("&About Vellicor"), &AppDelegate::about);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The delegate may refuse, and the ignored event then keeps the window open.
    if (!delegate_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window quits, even with the log viewer still open.
    delegate_->terminate();
}

// Rebuilds the whole list from the delegate's selection, then the line about refused items. Both
// depend on nothing but the delegate's present state, so it may be called at any time once the
// widgets exist. The rebuild drops whatever was highlighted in the list.
void MainWindow::showSelection() {
    const Selection& selection = delegate_->selection();
    std::vector<std::pair<std::string, bool>> items;  // path, is a folder
    // Either set may be absent, which is tested before it is read. The flag paired with each one
    // later chooses the icon.
    for (const auto& [set, folder] :
         {std::pair{&selection.folders, true}, std::pair{&selection.files, false}})
        if (*set)
            for (const std::string& path : **set) items.emplace_back(path, folder);
    // Sorted by the bytes of the path, folders and files mixed, so a folder stands ahead of the
    // files inside it.
    std::sort(items.begin(), items.end());
    // The slash at the end keeps a neighbour out: with "/home/me" as home, "/home/me2/a" does not
    // match.
    const QString home = QDir::homePath() + QLatin1Char('/');
    selectionList_->clear();
    for (const auto& [path, folder] : items) {
        const QString full = QFile::decodeName(QByteArray::fromStdString(path));
        // What lies in the home folder is shown from "~", as the log path is.
        QString shown = full;
        // Replaces all of the prefix but its slash: "/home/me/logs" becomes "~/logs". The home
        // folder itself has no slash at the end and is shown in full.
        if (shown.startsWith(home)) shown.replace(0, home.size() - 1, QStringLiteral("~"));
        auto* item = new QListWidgetItem(
            style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon), shown,
            selectionList_);
        item->setToolTip(full);
        // The path's own bytes, not the text shown: that one may be shortened, and decoding a name
        // need not be reversible. This is the value handed to removeFromSelection.
        item->setData(Qt::UserRole, QByteArray::fromStdString(path));
    }
    const bool any = !items.empty();
    selectionList_->setVisible(any);
    removeSelected_->setVisible(any);
    removeSelected_->setEnabled(!delegate_->running());
    const QStringList& refused = delegate_->refusedItems();
    if (refused.isEmpty()) {
        refusedLine_->clear();
        refusedLine_->hide();
        // Nothing may follow the refused items in this method that has to run every time, because
        // it ends here when there are none.
        return;
    }
    // One message for all of them: the first few named, the rest counted.
    constexpr qsizetype kNamed = 3;
    // With five refused, three are named and "; and 2 more" follows. The tooltip lists all of
    // them, one to a line.
    QString text =
        QStringLiteral("Not selected: ") + refused.mid(0, kNamed).join(QStringLiteral("; "));
    if (refused.size() > kNamed)
        text += QStringLiteral("; and %1 more").arg(refused.size() - kNamed);
    refusedLine_->setText(text);
    refusedLine_->setToolTip(refused.join(QLatin1Char('\n')));
    refusedLine_->show();
}

void MainWindow::showWarnings() {
    const QStringList& warnings = delegate_->scanWarnings();
    // Also takes away the warnings of an earlier scan once the delegate's list is empty.
    warningsLine_->setVisible(!warnings.isEmpty());
    if (warnings.isEmpty()) {
        warningsLine_->clear();
        return;
    }
    constexpr qsizetype kNamed = 2;
    QString text = warnings.mid(0, kNamed).join(QLatin1Char('\n'));
    // The rest is counted from the delegate's total, not from the list's length: with 7 the text
    // ends in "and 5 more". The comparison comes first because the subtraction is unsigned and
    // would wrap below 2.
    const uint64_t count = delegate_->scanWarningCount();
    if (count > uint64_t(kNamed)) text += QStringLiteral("\nand %1 more").arg(count - kNamed);
    warningsLine_->setText(text);
    warningsLine_->setToolTip(warnings.join(QLatin1Char('\n')));
}

void MainWindow::removeSelectedItems() {
    for (QListWidgetItem* item : selectionList_->selectedItems())
        delegate_->removeFromSelection(item->data(Qt::UserRole).toByteArray().toStdString());
}

void MainWindow::showEvent(QShowEvent* event) {
    WindowWithNoTitlebar::showEvent(event);
    // Fits the window when the program shows it. Spontaneous events come from the window system,
    // as when a minimised window is restored, and leave the size alone.
    if (!event->spontaneous()) fitWithinScreen(this);
}

void MainWindow::changeEvent(QEvent* event) {
    // This event comes when the window gains activation and when it loses it; the second test lets
    // only the gain through to the delegate. The base class gets every event either way.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        delegate_->windowDidBecomeMain();
    WindowWithNoTitlebar::changeEvent(event);
}

}  // namespace vellicor::app
