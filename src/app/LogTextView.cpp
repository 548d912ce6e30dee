/*
 * Draws the rows of a LogLines that fall inside the viewport and turns mouse and keys into
 * scrolling and selection. The vertical scroll bar's value is the first visible row and the
 * horizontal one's is a pixel offset, so painting and hit testing both start from the bars. A
 * selection is either a find match or a range of whole rows, and setting one drops the other.
 * Whatever changes the lines, the font or the viewport's size has to go through updateScrollBars,
 * or the ranges no longer fit.
 */
#include "app/LogTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace vellicor::app {

namespace {
constexpr int kMargin = 4;  // pixels left of the text
}

LogTextView::LogTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);  // one step is one line
}

// Keeps the pointer, so the lines must outlive this view or be taken away with clear. Calling it
// again with the same pointer is how new contents behind it get fresh scroll ranges.
void LogTextView::setLines(LogLines* lines) {
    lines_ = lines;
    match_.reset();
    matchLength_ = 0;
    anchorRow_ = cursorRow_ = -1;
    updateScrollBars();
    scrollToStart();
    viewport()->update();
}

// At least 1, since visibleRows and rowAt divide by it.
int LogTextView::rowHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

// Counts whole rows only: 100 pixels with rows of 15 give 6, while paintEvent also draws the
// seventh, cut off at the bottom.
int LogTextView::visibleRows() const {
    return std::max(1, viewport()->height() / rowHeight());
}

int64_t LogTextView::firstVisibleRow() const {
    return verticalScrollBar()->value();
}

// During a drag y may lie outside the viewport and then names a row beyond the visible ones: with
// rows of 15, y = -20 is one row above the first. The clamp keeps it within the log, and gives 0
// for an empty one.
int64_t LogTextView::rowAt(int y) const {
    return std::clamp<int64_t>(firstVisibleRow() + y / rowHeight(), 0,
                               std::max<int64_t>(0, lineCount() - 1));
}

void LogTextView::updateScrollBars() {
    // A scroll bar counts in int: a log of more lines than that shows its first ones.
    const int64_t rows = std::min<int64_t>(lineCount(), INT_MAX);
    // The maximum is the first row of the last full page: 100 rows with 30 visible scroll from 0
    // to 70.
    verticalScrollBar()->setRange(0, int(std::max<int64_t>(0, rows - visibleRows())));
    verticalScrollBar()->setPageStep(visibleRows());
    // An estimate that avoids measuring every line: the longest length in bytes times the width of
    // an M. In UTF-8 a line has at least as many bytes as QString units, so in a fixed-pitch font
    // 200 bytes at 8 pixels reserve 1600 plus the margins.
    const int64_t charWidth = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    const int64_t width = lines_ ? lines_->longestLine() * charWidth + 2 * kMargin : 0;
    horizontalScrollBar()->setRange(
        0, int(std::clamp<int64_t>(width - viewport()->width(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(charWidth));
}

void LogTextView::scrollToStart() {
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// Scrolls no further than needed: a row above becomes the top one, a row below the bottom one.
// With 20 rows visible from 0, row 50 sets the bar to 31, and a row already in view leaves it
// alone.
void LogTextView::scrollRowIntoView(int64_t row) {
    const int64_t first = firstVisibleRow();
    if (row < first)
        verticalScrollBar()->setValue(int(std::min<int64_t>(row, INT_MAX)));
    else if (row >= first + visibleRows())
        verticalScrollBar()->setValue(int(std::min<int64_t>(row - visibleRows() + 1, INT_MAX)));
}

void LogTextView::setMatch(LogLines::Position at, int64_t length) {
    match_ = at;
    matchLength_ = length;
    anchorRow_ = cursorRow_ = -1;
    scrollRowIntoView(at.row);
    if (lines_) {
        const QString text = lines_->line(at.row);
        const int left = fontMetrics().horizontalAdvance(text.left(qsizetype(at.column)));
        const int right = left + fontMetrics().horizontalAdvance(
                                     text.mid(qsizetype(at.column), qsizetype(length)));
        QScrollBar* bar = horizontalScrollBar();
        // Moves sideways only when part of the match is out of view, and then leaves a third of
        // the width for the text before it: a match at 900 in a viewport of 600 sets the bar to
        // 700.
        if (left < bar->value() || right + 2 * kMargin > bar->value() + viewport()->width())
            bar->setValue(std::max(0, left - viewport()->width() / 3));
    }
    viewport()->update();
}

// The cursor may lie above the anchor; users of the pair take the smaller and the larger.
void LogTextView::selectRows(int64_t anchor, int64_t cursor) {
    match_.reset();
    anchorRow_ = anchor;
    cursorRow_ = cursor;
    viewport()->update();
}

void LogTextView::selectAll() {
    if (!isEmpty()) selectRows(0, lineCount() - 1);
}

QString LogTextView::selectedText() const {
    if (!lines_) return {};
    if (match_)
        return lines_->line(match_->row).mid(qsizetype(match_->column), qsizetype(matchLength_));
    if (anchorRow_ < 0) return {};
    QString text;
    // The limit is tested before each line is added, so the last line copied is whole and the text
    // can pass the limit by that line.
    for (int64_t row = std::min(anchorRow_, cursorRow_);
         row <= std::max(anchorRow_, cursorRow_) && text.size() < kMaxCopyCharacters; ++row)
        text += lines_->line(row) + QLatin1Char('\n');
    return text;
}

void LogTextView::copy() const {
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void LogTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!lines_) return;
    const QFontMetrics metrics = fontMetrics();
    const int height = rowHeight();
    const int x = kMargin - horizontalScrollBar()->value();
    const int64_t low = std::min(anchorRow_, cursorRow_), high = std::max(anchorRow_, cursorRow_);
    const QPalette& colours = palette();
    for (int i = 0; i * height < viewport()->height(); ++i) {
        const int64_t row = firstVisibleRow() + i;
        if (row >= lineCount()) break;
        const QString text = lines_->line(row);
        const int top = i * height, baseline = top + metrics.ascent();
        const bool selected = anchorRow_ >= 0 && row >= low && row <= high;
        if (selected) {
            painter.fillRect(QRect(0, top, viewport()->width(), height),
                             colours.brush(QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
        } else {
            painter.setPen(colours.color(QPalette::Text));
        }
        painter.drawText(x, baseline, text);
        // The whole line is already drawn; the match is painted over it, background first, at the
        // width of the text before it.
        if (match_ && match_->row == row) {
            const QString before = text.left(qsizetype(match_->column));
            const QString found = text.mid(qsizetype(match_->column), qsizetype(matchLength_));
            const int left = x + metrics.horizontalAdvance(before);
            painter.fillRect(QRect(left, top, metrics.horizontalAdvance(found), height),
                             colours.brush(QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
            painter.drawText(left, baseline, found);
        }
    }
    // Tested after the rows, because reading them is what finds the change. Rows of a stretch
    // already cached are not checked again.
    if (lines_->changed()) {
        // The lines are read as shown, and the file no longer holds those found.
        const QRect banner(0, 0, viewport()->width(), height + 2 * kMargin);
        painter.fillRect(banner, colours.brush(QPalette::ToolTipBase));
        painter.setPen(colours.color(QPalette::ToolTipText));
        painter.drawText(banner.adjusted(kMargin, 0, -kMargin, 0), Qt::AlignVCenter,
                         QStringLiteral("The log file has been written since it was opened: "
                                        "view the log again to read it."));
    }
}

void LogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LogTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The painter takes its font from the viewport, while row heights and widths are measured
        // with this widget's font. The two must be the same.
        viewport()->setFont(font());
        updateScrollBars();
    }
}

void LogTextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) return copy();
    if (event == QKeySequence::SelectAll) return selectAll();
    QScrollBar* rows = verticalScrollBar();
    QScrollBar* columns = horizontalScrollBar();
    // Tested before the switch, which looks at the key without its modifiers and would take
    // Ctrl+Home for a plain Home.
    if (event == QKeySequence::MoveToStartOfDocument) return rows->setValue(0);
    if (event == QKeySequence::MoveToEndOfDocument) return rows->setValue(rows->maximum());
    switch (event->key()) {
        case Qt::Key_Up:
            return rows->triggerAction(QAbstractSlider::SliderSingleStepSub);
        case Qt::Key_Down:
            return rows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        case Qt::Key_PageUp:
            return rows->triggerAction(QAbstractSlider::SliderPageStepSub);
        case Qt::Key_PageDown:
            return rows->triggerAction(QAbstractSlider::SliderPageStepAdd);
        case Qt::Key_Left:
            return columns->triggerAction(QAbstractSlider::SliderSingleStepSub);
        case Qt::Key_Right:
            return columns->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        case Qt::Key_Home:
            return columns->setValue(0);
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || isEmpty()) return;
    const int64_t row = rowAt(event->position().toPoint().y());
    // The anchor stays put, so repeated shift-clicks pivot on the same row. After a find match
    // there is no anchor, and a shift-click selects like a plain one.
    if ((event->modifiers() & Qt::ShiftModifier) && anchorRow_ >= 0)
        selectRows(anchorRow_, row);
    else
        selectRows(row, row);
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || anchorRow_ < 0) return;
    // Worked out before scrolling, while y still refers to the rows on screen. Beyond an edge,
    // each further move of the mouse scrolls again.
    const int64_t row = rowAt(event->position().toPoint().y());
    scrollRowIntoView(row);
    selectRows(anchorRow_, row);
}

}  // namespace vellicor::app
