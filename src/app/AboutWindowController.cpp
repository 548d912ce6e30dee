#include "app/AboutWindowController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/Resources.h"
#include "scan/Version.h"

namespace vellicor::app {

namespace {
// Starts as false, so the version text says x64 until setArm64 is called.
bool gArm64 = false;
}

// For example, "2.1", "57" and true give "Version 2.1 (57) [ARM64]". The three texts go in with
// one arg call, so a "%1" inside a version would not be replaced in turn.
QString allocVersionString(const QString& version, const QString& build, bool arm64) {
    return QStringLiteral("Version %1 (%2) [%3]")
        .arg(version, build, arm64 ? QStringLiteral("ARM64") : QStringLiteral("x64"));
}

QString copyrightLine(const QString& copyright) {
    const qsizetype stop = copyright.indexOf(QLatin1Char('.'));
    return stop < 0 ? copyright : copyright.left(stop);
}

void AboutWindowController::setArm64(bool on) {
    gArm64 = on;
}
bool AboutWindowController::arm64() {
    return gArm64;
}

QString AboutWindowController::allocVersionString() {
    // The app:: prefix is needed: inside the class, the static member without parameters hides the
    // free function of the same name.
    return app::allocVersionString(QString::fromUtf8(kAppVersion), QString::fromUtf8(kAppBuild),
                                   gArm64);
}

AboutWindowController::AboutWindowController() {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Vellicor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new RoundedView(this);
    outer->addWidget(background);

    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(6);
    auto* icon = new QLabel(background);
    const QString folder = resourceFolder();
    // A missing folder or picture leaves the pixmap null, and the label then stays empty while the
    // window still opens.
    QPixmap picture(folder.isEmpty() ? QString() : folder + "/Target.png");
    if (!picture.isNull())
        icon->setPixmap(picture.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    title_ = new QLabel(background);
    title_->setObjectName(QStringLiteral("title"));
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title_->setFont(big);
    version_ = new QLabel(background);
    version_->setObjectName(QStringLiteral("version"));
    copyright_ = new QLabel(background);
    copyright_->setObjectName(QStringLiteral("copyright"));
    QFont small = copyright_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    copyright_->setFont(small);
    for (QLabel* label : {title_, version_, copyright_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        layout->addWidget(label);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), background);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &AboutWindowController::windowDidResignKey);
    layout->addSpacing(8);
    layout->addWidget(close, 0, Qt::AlignCenter);
    // The labels need their text before sizeHint is taken, or the fixed size would not fit them.
    // The width is at least 320.
    buildAbout();
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void AboutWindowController::buildAbout() {
    title_->setText(QString::fromUtf8(kAppName));
    version_->setText(allocVersionString());
    copyright_->setText(copyrightLine(QString::fromUtf8(kAppCopyright)));
}

QString AboutWindowController::title() const {
    return title_->text();
}
QString AboutWindowController::version() const {
    return version_->text();
}
QString AboutWindowController::copyright() const {
    return copyright_->text();
}

void AboutWindowController::showWindow() {
    // Centred on the visible frame's size; the frame's origin is left out, and the
    // clamping of setFrame brings the window onto the visible frame.
    const QScreen* s = screen();
    const QRect visible = s ? s->availableGeometry() : QRect();
    const QSize size = this->size();
    // A visible area of 1920 by 1040 and a window of 320 by 240 give x = 800 and y = 400. Without
    // a screen the area is empty and the position comes out negative.
    const int x = int(visible.width() * 0.5 - size.width() * 0.5);
    const int y = int(visible.height() * 0.5 - size.height() * 0.5);
    setFrame(QRect(x, y, size.width(), size.height()));
    show();
    raise();
    activateWindow();
}

void AboutWindowController::windowDidResignKey() {
    hide();
}

void AboutWindowController::changeEvent(QEvent* event) {
    // The same event arrives when the window gains the focus, hence the isActiveWindow test. The
    // visibility test keeps a window that is already hidden from being hidden again.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        windowDidResignKey();
    WindowWithNoTitlebar::changeEvent(event);
}

void AboutWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        escHandler();
        return;
    }
    WindowWithNoTitlebar::keyPressEvent(event);
}

}  // namespace vellicor::app
