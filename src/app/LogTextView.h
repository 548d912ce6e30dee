// The log viewer's text: the lines of a LogLines drawn as they scroll into view, in the
// widget's font, never wrapped. A click selects a line, a shift-click or a drag the lines
// between; the find bar's match is shown selected. Ctrl+C copies the selection.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <optional>

#include "app/LogLines.h"

namespace vellicor::app {

class LogTextView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Text copied at once is bounded: a selection of a whole large log copies its start.
    static constexpr qsizetype kMaxCopyCharacters = qsizetype(16) << 20;

    explicit LogTextView(QWidget* parent = nullptr);

    // Shows `lines` (not owned; none: nothing) from the start, with nothing selected.
    void setLines(LogLines* lines);
    void clear() { setLines(nullptr); }
    int64_t lineCount() const { return lines_ ? lines_->count() : 0; }
    bool isEmpty() const { return lineCount() == 0; }

    // Selects `length` characters at `at` and scrolls them into view.
    void setMatch(LogLines::Position at, int64_t length);
    std::optional<LogLines::Position> match() const { return match_; }
    void selectAll();
    // The match, or the selected lines each with its line feed.
    QString selectedText() const;
    void copy() const;

    void scrollToStart();
    int64_t firstVisibleRow() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    int rowHeight() const;
    int visibleRows() const;
    int64_t rowAt(int y) const;
    void updateScrollBars();
    void scrollRowIntoView(int64_t row);
    void selectRows(int64_t anchor, int64_t cursor);

    LogLines* lines_ = nullptr;
    std::optional<LogLines::Position> match_;
    int64_t matchLength_ = 0;
    int64_t anchorRow_ = -1;  // the selected lines, from anchor to cursor; -1: none
    int64_t cursorRow_ = -1;
};

}  // namespace vellicor::app
