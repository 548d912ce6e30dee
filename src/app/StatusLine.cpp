/*
 * Draws one line of text and limits repaints: setText stores the text at once, then repaints
 * directly or through a single-shot timer, measured from the last paintEvent.
 */
#include "app/StatusLine.h"

#include <QPainter>

namespace vellicor::app {

namespace {
constexpr int kRepaintIntervalMs = 40;
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    // The ignored width keeps a long text from widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    repaint_.setSingleShot(true);
    connect(&repaint_, &QTimer::timeout, this, [this] { update(); });
}

void StatusLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kRepaintIntervalMs) {
        update();
    } else if (!repaint_.isActive()) {
        // Painted 15 ms ago, the line waits 25 more; texts arriving meanwhile only replace text_,
        // so the newest is drawn.
        repaint_.start(kRepaintIntervalMs - int(sincePaint_.elapsed()));
    }
}

QSize StatusLine::sizeHint() const {
    return QSize(200, fontMetrics().height() + 4);
}
QSize StatusLine::minimumSizeHint() const {
    return QSize(0, fontMetrics().height() + 4);
}

void StatusLine::paintEvent(QPaintEvent*) {
    sincePaint_.start();
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace vellicor::app
