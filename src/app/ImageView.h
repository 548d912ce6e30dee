// The drop target: a picture that takes files and folders dragged from a file manager
// (text/uri-list) and hands what the drop admission lets through to the controller.
#pragma once

#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QStringList>
#include <string>
#include <vector>

namespace vellicor::app {

class AppDelegate;

class ImageView : public QLabel {
    Q_OBJECT
  public:
    ImageView(AppDelegate* delegate, QWidget* parent = nullptr);

    // The local paths of a drag's URLs, as bytes in the file system's encoding.
    static std::vector<std::string> draggedPaths(const QMimeData* data);
    QSize sizeHint() const override;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The picture, as large as the room allows up to its own size.
    void paintEvent(QPaintEvent* event) override;

  private:
    AppDelegate* delegate_;
    QPixmap picture_;  // none: the text stands in
};

}  // namespace vellicor::app
