/*
 * Keeps windows on the visible screen and decides whether they draw their own outline. Showing,
 * growth and late framing reach fitWithinScreen through an event filter, while setFrame and mouse
 * drags go straight to clampFrame, which fitWithinScreen uses too. The window's constructor turns
 * the platform and the compositor check into a Chrome; setChrome stores that choice as the
 * translucent-background attribute, which RoundedView reads at each paint to pick round or square
 * corners.
 */
#include "app/WindowChrome.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#ifdef VELLICOR_HAVE_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#endif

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
    // The left edge is tested first here, and one correction at most is made per axis. With a
    // visible area 1000 wide from 0, a frame 300 wide at x 900 moves to 700, and one at -20 moves
    // to 0.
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

void fitWithinScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    // The window manager's frame around the contents, where it is known already.
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    // Zero until the window manager's frame is known, so a fit made before then counts the
    // contents alone. resize() takes the size without the frame and move() the position with it,
    // hence the two kinds of rectangle.
    const QSize decoration = frame.size() - inner.size();
    const QSize room = (visible.size() - decoration).expandedTo(QSize(1, 1));
    const QSize size =
        inner.size().boundedTo(room).expandedTo(window->minimumSize().boundedTo(room));
    if (size != inner.size()) window->resize(size);
    // The new frame is computed, not read back, because the window manager may apply the resize
    // only later.
    const QRect fitted = clampFrame(QRect(frame.topLeft(), size + decoration), visible);
    if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}

namespace {

// Refits the window from its own events. The window is its parent and so deletes it, and
// eventFilter returns false throughout so that the window still handles every event.
class ScreenKeeper : public QObject {
  public:
    explicit ScreenKeeper(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Show:
                framed_ = window_->frameGeometry() != window_->geometry();
                fitWithinScreen(window_);
                break;
            case QEvent::Move:
            case QEvent::Resize: {
                if (!window_->isVisible()) break;
                const bool framedNow = window_->frameGeometry() != window_->geometry();
                // Growth means height alone: 400 to 460 refits, a change of width does not. The
                // shrinking done by a fit therefore does not ask for another.
                const bool grew = event->type() == QEvent::Resize &&
                                  static_cast<QResizeEvent*>(event)->size().height() >
                                      static_cast<QResizeEvent*>(event)->oldSize().height();
                if ((framedNow && !framed_) || grew) refitLater();
                // Stays set until the next Show, so the arrival of the frame causes one refit per
                // showing.
                framed_ = framed_ || framedNow;
                break;
            }
            default:
                break;
        }
        return false;
    }

  private:
    // After the event: a resize from inside a resize event is not taken.
    void refitLater() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the fit, so that events raised by the fit can queue a new one.
                // Until then, further requests join the one already queued.
                pending_ = false;
                fitWithinScreen(window_);
            },
            Qt::QueuedConnection);
    }

    QWidget* window_;
    bool framed_ = false;
    bool pending_ = false;
};

}  // namespace

void keepWithinScreen(QWidget* window) {
    window->installEventFilter(new ScreenKeeper(window));
}

Chrome chromeFor(const QString& platformName, bool compositing) {
    return platformName == QLatin1String("xcb") && !compositing ? Chrome::Decorated
                                                                : Chrome::Rounded;
}

bool x11CompositorRuns() {
#ifdef VELLICOR_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        // A display of ":0.1" gives screen 1; ":0" has no dot and stays at screen 0.
        if (const char* dot = std::strrchr(display, '.')) screen = std::atoi(dot + 1);
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 asks for the atom only if it exists already. XCB_ATOM_NONE then means that nobody has
    // named the selection, so it has no owner. The caller frees each reply.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
#else
    return false;
#endif
}

WindowWithNoTitlebar::WindowWithNoTitlebar(QWidget* parent, Qt::WindowFlags extra)
    : QWidget(parent, Qt::Window | extra) {
    const QString platform = QGuiApplication::platformName();
    // A virtual call in a constructor runs this class's setChrome, so a subclass's override does
    // not take part here. The X server is queried on xcb only.
    setChrome(chromeFor(platform, platform == QLatin1String("xcb") && x11CompositorRuns()));
    setWindowOpacity(1.0);
    // Wayland lets no client place its own windows: there the compositor moves the window.
    systemMove_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void WindowWithNoTitlebar::setChrome(Chrome chrome) {
    chrome_ = chrome;
    const bool rounded = chrome == Chrome::Rounded;
    // Qt hides a visible window when its flags change, which is why the chrome is set before
    // showing.
    setWindowFlag(Qt::FramelessWindowHint, rounded);
    setAttribute(Qt::WA_TranslucentBackground, rounded);  // the corners show what lies behind
    update();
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
    // With the window at (300, 200), a press at (50, 20) and a move to (58, 17) give (308, 197).
    // The mouse is then at (50, 20) in the window again, so the press location needs no update.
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
    // Source mode replaces the pixels, clearing the corners to transparent; blending a transparent
    // colour over them would change nothing. SourceOver is restored so that the smoothed edge
    // blends.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // An opaque window has nothing to show through the corners: they would be black.
    const qreal radius = window()->testAttribute(Qt::WA_TranslucentBackground) ? 10 : 0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fillColour());
}

}  // namespace vellicor::app
