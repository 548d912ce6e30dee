/*
 * Builds the log window and ties its find bar, shortcuts and font size to the text view. The
 * window owns the LogLines and the text view only points at them, so they are handed over again
 * after each replacement and taken away before they are cleared. Searches run on the lines
 * themselves; showMatch then passes the result to the view, whose match is where findNext goes on
 * from. Font size and scan state belong to the delegate, the window's frame to an ini file read on
 * construction and written on closing.
 */
#include "app/LogViewer.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "analysis/Settings.h"
#include "app/AppDelegate.h"
#include "app/LogTextView.h"
#include "app/WindowChrome.h"

namespace vellicor::app {

namespace {
constexpr const char* kFrameName = "LogViewerWindow";
}

// Lies in the same folder as the preferences file, so it moves along with it.
QString LogViewer::frameStorePath() {
    return QFileInfo(QString::fromStdString(preferencesFilePath())).absolutePath() + "/windows.ini";
}

LogViewer::LogViewer(AppDelegate* delegate) : QWidget(nullptr, Qt::Window), delegate_(delegate) {
    setObjectName(QStringLiteral("LogViewer"));
    setWindowTitle(QStringLiteral("Log Viewer"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    textView_ = new LogTextView(this);
    textView_->setObjectName(QStringLiteral("textView"));
    textView_->setFont(font);
    summaryView_ = new QPlainTextEdit(this);
    summaryView_->setObjectName(QStringLiteral("summaryView"));
    summaryView_->setReadOnly(true);
    summaryView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    summaryView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summaryView_->setFont(font);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->addTab(textView_, QStringLiteral("Log"));
    tabs_->addTab(summaryView_, QStringLiteral("Summary"));
    layout->addWidget(tabs_, 1);

    // The find bar, under the text; hidden until asked for.
    findBar_ = new QWidget(this);
    findBar_->setObjectName(QStringLiteral("findBar"));
    auto* bar = new QHBoxLayout(findBar_);
    bar->setContentsMargins(6, 4, 6, 4);
    findField_ = new QLineEdit(findBar_);
    findField_->setObjectName(QStringLiteral("findField"));
    findField_->setPlaceholderText(QStringLiteral("Find"));
    findField_->setClearButtonEnabled(true);
    bar->addWidget(findField_, 1);
    auto* previous = new QToolButton(findBar_);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(QStringLiteral("Previous match"));
    bar->addWidget(previous);
    auto* next = new QToolButton(findBar_);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(QStringLiteral("Next match"));
    bar->addWidget(next);
    findStatus_ = new QLabel(findBar_);
    bar->addWidget(findStatus_);
    auto* doneButton = new QToolButton(findBar_);
    doneButton->setText(QStringLiteral("Done"));
    bar->addWidget(doneButton);
    layout->addWidget(findBar_);
    findBar_->hide();

    // textEdited reports typing only, not text set by the program.
    connect(findField_, &QLineEdit::textEdited, this, &LogViewer::findIncremental);
    connect(findField_, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(doneButton, &QToolButton::clicked, this, [this] {
        findBar_->hide();
        textView_->setFocus();
    });

    // The actions belong to the window, so the keys work whichever of its child widgets has the
    // focus.
    auto addShortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addShortcut(QKeySequence::Find, &LogViewer::showFindBar);
    addShortcut(QKeySequence::FindNext, [this] { findNext(false); });
    addShortcut(QKeySequence::FindPrevious, [this] { findNext(true); });
    addShortcut(QKeySequence::ZoomIn, &LogViewer::bigger);
    // Where plus shares a key with the equals sign, this steps up without Shift.
    addShortcut(QKeySequence(QStringLiteral("Ctrl+=")), &LogViewer::bigger);
    addShortcut(QKeySequence::ZoomOut, &LogViewer::smaller);
    addShortcut(QKeySequence::Close, &LogViewer::closeWindow);
    // Escape puts away the find bar and nothing more; with the bar hidden the window stays open.
    addShortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (findBar_->isVisible()) {
            findBar_->hide();
            textView_->setFocus();
        }
    });

    // Has to follow the creation of both text widgets, which it changes.
    setFontSize(delegate_->settings().LogFixedFontSize);

    QSettings frames(frameStorePath(), QSettings::IniFormat);
    // Without a stored frame the byte array is empty, restoreGeometry returns false and the
    // default size is used.
    if (!restoreGeometry(frames.value(kFrameName).toByteArray())) resize(820, 560);
    // A frame saved on a larger screen, or at a smaller scale, is shrunk to fit this one.
    fitWithinScreen(this);
    keepWithinScreen(this);
}

LogViewer::~LogViewer() = default;

// The address of lines_ does not change, but its contents do: setLines is needed again to renew
// the scroll ranges and to drop a selection that referred to the former log.
void LogViewer::setLog(LogLines lines) {
    lines_ = std::move(lines);
    textView_->setLines(&lines_);
}

void LogViewer::setSummary(const QString& text) {
    summaryView_->setPlainText(text);
}

void LogViewer::showWindow() {
    delegate_->setLogViewerRunning(true);
    textView_->setLines(&lines_);  // from the start, nothing selected
    show();
    raise();
    activateWindow();
}

void LogViewer::closeWindow() {
    close();
}

// The view lets go of the lines before they are cleared, which also closes the log file. The
// window comes back empty unless setLog and setSummary are called before showWindow.
void LogViewer::closeEvent(QCloseEvent* event) {
    saveFrame();
    textView_->clear();
    lines_.clear();
    summaryView_->clear();
    findBar_->hide();
    delegate_->setLogViewerRunning(false);
    event->accept();
}

void LogViewer::saveFrame() {
    QSettings frames(frameStorePath(), QSettings::IniFormat);
    frames.setValue(kFrameName, saveGeometry());
}

int LogViewer::fontPointSize() const {
    return textView_->font().pointSize();
}

void LogViewer::setFontSize(int64_t size) {
    // The upper bound, 33554431, also keeps the conversion to int from cutting the number.
    if (size <= 0 || size > std::numeric_limits<int>::max() / 64) return;  // no such font
    QFont font = textView_->font();
    font.setPointSize(int(size));
    textView_->setFont(font);
    summaryView_->setFont(font);
}

// Works on a copy of the settings: the new size is applied to the open window, then stored for the
// next one.
void LogViewer::bigger() {
    Settings s = delegate_->settings();
    if (s.LogFixedFontSize < std::numeric_limits<int64_t>::max()) s.LogFixedFontSize += 1;
    setFontSize(s.LogFixedFontSize);
    delegate_->storeSettings(s);
}

void LogViewer::smaller() {
    Settings s = delegate_->settings();
    // Stops at 9: 10 becomes 9 and 9 stays. A stored size already below that is not raised.
    if (s.LogFixedFontSize > 9) s.LogFixedFontSize -= 1;
    setFontSize(s.LogFixedFontSize);
    delegate_->storeSettings(s);
}

void LogViewer::showFindBar() {
    tabs_->setCurrentWidget(textView_);  // the find bar searches the log
    findBar_->show();
    findField_->setFocus();
    findField_->selectAll();
    // Typing starts from the present match, or else from the top row on screen, so that the first
    // hit is near what the user is looking at.
    searchStart_ = textView_->match().value_or(LogLines::Position{textView_->firstVisibleRow(), 0});
}

void LogViewer::findIncremental() {
    // Each keystroke searches again from where this search began, so the match grows
    // with the text typed instead of running ahead.
    if (findField_->text().isEmpty()) {
        findStatus_->clear();
        return;
    }
    // showMatch moves searchStart_ to each match found forwards. If "e" hits row 3 and "er" row 9,
    // "err" is looked for from row 9 on. This search does not wrap round; findNext does.
    showMatch(lines_.find(findField_->text(), searchStart_, false), false);
}

bool LogViewer::findNext(bool backwards) {
    const QString needle = findField_->text();
    if (needle.isEmpty()) return false;
    // On from the current match (past it, or before it backwards), else from the search's
    // start; then round once from the other end.
    LogLines::Position from = searchStart_;
    // Forwards the search includes its starting column, so it has to begin one further: a match at
    // column 7 goes on from 8. Backwards it excludes that column, and the match itself will do.
    if (const auto match = textView_->match())
        from = backwards ? *match : LogLines::Position{match->row, match->column + 1};
    auto found = lines_.find(needle, from, backwards);
    if (!found) {
        // The column only has to lie past any line's end, as find cuts it to the text's length.
        // When the current match is the only one, the second search finds it again.
        const LogLines::Position end{std::max<int64_t>(0, lines_.count() - 1), INT32_MAX};
        found = lines_.find(needle, backwards ? end : LogLines::Position{}, backwards);
    }
    return showMatch(found, backwards);
}

bool LogViewer::showMatch(std::optional<LogLines::Position> found, bool backwards) {
    // The view keeps the earlier match selected when nothing is found.
    if (!found) {
        findStatus_->setText(QStringLiteral("Not found"));
        return false;
    }
    findStatus_->clear();
    // A match is as long as the text searched for, so the field must still hold the needle that
    // was used.
    textView_->setMatch(*found, findField_->text().size());
    // The next incremental search starts at this match.
    if (!backwards) searchStart_ = *found;
    return true;
}

}  // namespace vellicor::app
