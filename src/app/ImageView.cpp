/*
 * Shows the drop target and turns a drop into file system paths for the controller. Drag events
 * only signal that a copy is welcome; dropEvent() collects the local paths and lets admitPaths()
 * decide whether the drop is accepted. Without a picture, the label's text is shown instead.
 */
#include "app/ImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <algorithm>

#include "app/AppDelegate.h"
#include "app/Resources.h"

namespace vellicor::app {

ImageView::ImageView(AppDelegate* delegate, QWidget* parent) : QLabel(parent), delegate_(delegate) {
    setObjectName(QStringLiteral("imageView"));
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setToolTip(QStringLiteral("Drop files and folders here"));
    const QString folder = resourceFolder();
    QPixmap picture(folder.isEmpty() ? QString() : folder + "/Target.png");
    if (!picture.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels to stay sharp: at ratio 2 the box is 320 pixels, and setting the
        // ratio afterwards makes it measure 160 again.
        picture =
            picture.scaled(QSize(160, 160) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
        picture_ = picture;
    } else {
        setText(QStringLiteral("Drop files and folders here"));
    }
    // Smaller where the screen is short of room (a large scale on a small screen).
    setMinimumSize(80, 80);
}

QSize ImageView::sizeHint() const {
    return QSize(160, 160);
}

void ImageView::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) return QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The square shrinks with the shorter side but stops at 160: a 300 by 100 widget gives side
    // 100, drawn at x 100, y 0.
    const int side = std::min({width(), height(), 160});
    painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), picture_);
}

// URLs that are not local files are skipped, so the result may be empty.
std::vector<std::string> ImageView::draggedPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

void ImageView::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that offers an operation is welcome; what it carries is judged on drop.
    if (event->possibleActions() != Qt::IgnoreAction) {
        // Copy is set whatever the source proposed, so a source that would move by default is not
        // told to give up its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ImageView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ImageView::dropEvent(QDropEvent* event) {
    // An empty list is passed on too: admitPaths() then beeps and returns false.
    if (!delegate_->admitPaths(draggedPaths(event->mimeData()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace vellicor::app
