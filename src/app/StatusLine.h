// The main window's status line: one line of text, cut in the middle when it is too long.
// Texts may change thousands of times a second during a scan; the line takes each at
// once but repaints at most every few tens of milliseconds, and never changes its size.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace vellicor::app {

class StatusLine : public QWidget {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QTimer repaint_;
    QElapsedTimer sincePaint_;
};

}  // namespace vellicor::app
