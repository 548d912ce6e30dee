// The borderless window chrome: a frameless window that moves by its background and stays
// on the visible part of the screen, and the rounded grey background it is painted with.
#pragma once

#include <QPointF>
#include <QRect>
#include <QWidget>

namespace vellicor::app {

// The origin of `frame` moved into `visible` (vertical first, then horizontal); the size
// never changes. A frame taller than the visible area that sticks out at both ends keeps
// its bottom edge on the visible frame; one wider than it keeps its left edge.
QRect clampFrame(const QRect& frame, const QRect& visible);

// The available geometry of the primary screen, or an empty rectangle when there is none.
QRect mainScreenVisibleFrame();

// Shrinks a window whose frame (title bar included) is larger than its screen's available
// area to fit, and moves it within that area; a window that fits keeps its size.
void fitWithinScreen(QWidget* window);
// Keeps `window` fitted so: when it is shown, once the window manager's frame around it is
// known (a moment after it is mapped, when a first fit could not count it), and whenever it
// grows (its contents asking for more room).
void keepWithinScreen(QWidget* window);

// How a window is framed: borderless and rounded, or by the window manager.
enum class Chrome { Rounded, Decorated };
// The rounded look needs a compositor to show through its corners. Every Wayland session
// (and an off-screen rendering) has one; an X11 session may not, and there a borderless
// window has black corners and no way to be minimised: it gets the window manager's frame.
Chrome chromeFor(const QString& platformName, bool compositing);
// True when a compositing manager runs on the X11 display (it owns _NET_WM_CM_S<screen>).
bool x11CompositorRuns();

class WindowWithNoTitlebar : public QWidget {
    Q_OBJECT
  public:
    explicit WindowWithNoTitlebar(QWidget* parent = nullptr, Qt::WindowFlags extra = {});

    // Sets the window's frame with its origin kept on the visible screen.
    void setFrame(const QRect& frame);

    Chrome chrome() const { return chrome_; }
    // Borderless and translucent, or framed and opaque; before the window is shown.
    virtual void setChrome(Chrome chrome);

    bool useWindowColour() const { return useWindowColour_; }
    void setUseWindowColour(bool on) { useWindowColour_ = on; }

    QPointF initLocation() const { return initLocation_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPointF initLocation_;
    Chrome chrome_ = Chrome::Rounded;
    bool useWindowColour_ = false;
    bool systemMove_ = false;  // the compositor moves the window (Wayland)
};

// Paints the whole view as a rounded rectangle (radius 10), in the window colour or in
// the grey 0.722; square in a window that the window manager frames.
class RoundedView : public QWidget {
    Q_OBJECT
  public:
    explicit RoundedView(QWidget* parent = nullptr);

    bool useWindowColour() const { return useWindowColour_; }
    void setUseWindowColour(bool on) {
        useWindowColour_ = on;
        update();
    }
    QColor fillColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool useWindowColour_ = false;
};

}  // namespace vellicor::app
