#include "app/WindowChrome.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace vellicor::app {

QRect clampFrame(const QRect& frame, const QRect& visible) {
    // Plain arithmetic on the four numbers, as the window system's rectangles would be,
    // so that an empty visible frame (no screen) behaves like a zero rectangle.
    const int vx = visible.x(), vy = visible.y(), vw = visible.width(), vh = visible.height();
    int x = frame.x(), y = frame.y();
    const int w = frame.width(), h = frame.height();
    // Here y grows downwards: the bottom edge is brought up first, and only a window whose
    // bottom is on the visible frame has its top brought down.
    if (y + h > vy + vh)
        y = vy + (vh - h);
    else if (vy > y)
        y = vy;
    if (vx > x)
        x = vx;
    else if (x + w > vx + vw)
        x = vx + (vw - w);
    return QRect(x, y, w, h);
}

QRect mainScreenVisibleFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 0, 0);
}

WindowWithNoTitlebar::WindowWithNoTitlebar(QWidget* parent, Qt::WindowFlags extra)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extra) {
    setAttribute(Qt::WA_TranslucentBackground);  // the rounded corners show what lies behind
    setWindowOpacity(1.0);
    // Wayland lets no client place its own windows: there the compositor moves the window.
    systemMove_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void WindowWithNoTitlebar::setFrame(const QRect& frame) {
    setGeometry(clampFrame(frame, mainScreenVisibleFrame()));
}

void WindowWithNoTitlebar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        initLocation_ = event->position();
        if (systemMove_ && windowHandle()) windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowWithNoTitlebar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || systemMove_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The new origin is the mouse's travel since the press added to the current origin.
    const QPointF location = event->position();
    const QPoint origin = pos();
    const int x = qRound(location.x() - initLocation_.x()) + origin.x();
    const int y = qRound(location.y() - initLocation_.y()) + origin.y();
    const QRect target =
        clampFrame(QRect(QPoint(x, y), frameGeometry().size()), mainScreenVisibleFrame());
    move(target.topLeft());
    event->accept();
}

RoundedView::RoundedView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
}

QColor RoundedView::fillColour() const {
    return useWindowColour_ ? palette().color(QPalette::Window)
                            : QColor::fromRgbF(0.722f, 0.722f, 0.722f, 1.0f);
}

void RoundedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, fillColour());
}

}  // namespace vellicor::app
