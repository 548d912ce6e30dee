/*
 * Gives the application's tests a private home and drives the real controller in it. A TestHome
 * has to exist before preferences are written or a controller is launched, and has to outlive that
 * controller, because both find their files through the environment it sets. Drops are sent as the
 * events of a real drag, and the end of a scan is awaited with the event loop running.
 */
#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include "app/ImageView.h"
#include "app/LogTextView.h"
#include "app/LogViewer.h"
#include "app/MainWindow.h"

namespace vellicor::test {

// The variables are set for the whole process and are not put back, so the newest TestHome decides
// where preferences go.
TestHome::TestHome() {
    qputenv("HOME", dir_.path().c_str());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str());
    // Qt reads XDG_CONFIG_HOME once per process, for its first QSettings.
    const QString config = path() + "/config";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
}

// The folder is a member and is removed only after this body, so it still exists while the
// deferred deletions run.
TestHome::~TestHome() {
    // Windows closed with deleteLater save their dialogs' state on the way out: into this
    // home, before it goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestHome::write(const QString& relative, const QByteArray& bytes) const {
    const QString full = file(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return full;
}

QString TestHome::mkdir(const QString& relative) const {
    const QString full = file(relative);
    QDir().mkpath(full);
    return full;
}

Settings testSettings(const TestHome& home) {
    Settings s = Settings::registeredDefaults();
    s.FirstTimeUsage = false;
    s.LogPath = home.file("Vellicor.txt").toStdString();
    return s;
}

void writePreferences(const Settings& settings) {
    saveSettings(settings);
}

std::unique_ptr<app::AppDelegate> launch() {
    auto delegate = std::make_unique<app::AppDelegate>();
    delegate->applicationDidFinishLaunching();
    return delegate;
}

std::unique_ptr<app::AppDelegate> launch(const Settings& settings) {
    writePreferences(settings);
    return launch();
}

bool dropOnTarget(app::AppDelegate& delegate, const QStringList& paths) {
    QWidget* target = delegate.window()->imageView();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);  // text/uri-list, as a file manager offers it
    const QPoint at = target->rect().center();
    // sendEvent returns only after the event is handled, so the data and both events can live on
    // the stack.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt drops only on a widget that accepted the drag, so a refused enter ends it here too.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();  // the status is brought up to date after the event
    return drop.isAccepted();
}

bool waitForScanEnd(app::AppDelegate& delegate, int timeoutMs) {
    // Events have to run while waiting: the scan hands texts to this thread and waits for them, so
    // a plain sleep would stall it.
    return QTest::qWaitFor([&] { return !delegate.running(); }, timeoutMs);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray shownLog(app::LogViewer& viewer) {
    viewer.textView()->selectAll();
    return viewer.textView()->selectedText().toUtf8();
}

}  // namespace vellicor::test
