// The desktop application.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/LogViewer.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/Resources.h"
#include "app/ResultsWindow.h"
#include "app/WindowChrome.h"
#include "scan/Version.h"

using namespace vellicor;
using namespace vellicor::app;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves a picture of `window` as the screen shows it: on X11 with the window manager's
// frame, from the screen itself (so a window cut off by the screen's edge shows cut off),
// elsewhere its own drawing. Prints where it lies and whether it lies whole within the
// screen's available area; false when it does not.
bool saveWindow(QWidget* window, const QString& file, bool drawnAlready = false) {
    if (!drawnAlready) {
        // Long enough for the window manager to map and frame it, and for the rate-limited
        // repaints (the status line's) to reach the screen.
        QEventLoop wait;
        QTimer::singleShot(400, &wait, &QEventLoop::quit);
        wait.exec();
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    const bool whole = screen->availableGeometry().contains(frame);
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull()) shot = window->grab();
    shot.save(file);
    std::printf("%s: %dx%d at %d,%d in %dx%d available: %s\n", qPrintable(file), frame.width(),
                frame.height(), frame.x(), frame.y(), screen->availableGeometry().width(),
                screen->availableGeometry().height(), whole ? "whole" : "NOT WHOLE");
    return whole;
}

// Shows each window in turn and saves a picture of it into `folder`, for the README;
// false when a window did not lie whole within the screen.
bool takeScreenshots(AppDelegate& delegate, const QString& folder, const QStringList& paths) {
    QDir().mkpath(folder);
    if (!paths.isEmpty()) delegate.admitPaths(paths, true);
    bool whole = saveWindow(delegate.window(), folder + "/main-window.png");

    delegate.windowDidBecomeMain();  // the first-time sheet, when the preferences ask for it
    settle();
    if (QMessageBox* sheet = delegate.alert()) {
        whole &= saveWindow(sheet, folder + "/first-time-usage.png");
        sheet->buttons().first()->click();
    }

    delegate.showPrefs();
    if (delegate.prefSheet())
        whole &= saveWindow(delegate.prefSheet(), folder + "/preferences.png");
    delegate.prefsDone(false);

    // A real scan of the selection, so that the viewer shows a log this program wrote.
    if (delegate.okToStart()) {
        delegate.startCancelHit();
        // The scan's end waits for this thread: the progress bar shows until events run, so
        // the window is drawn here and then.
        // The window has grown for the progress: the window manager resizes it meanwhile.
        QThread::msleep(300);
        delegate.window()->repaint();
        whole &= saveWindow(delegate.window(), folder + "/main-window-progress.png", true);
        while (delegate.running()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        whole &= saveWindow(delegate.window(), folder + "/main-window-scanned.png");
        delegate.viewResults();
        if (delegate.resultsWindow()) {
            whole &= saveWindow(delegate.resultsWindow(), folder + "/results.png");
            delegate.resultsWindow()->close();
        }
    }
    delegate.viewLog();
    if (delegate.logViewer()) {
        whole &= saveWindow(delegate.logViewer(), folder + "/log-viewer.png");
        delegate.logViewer()->tabs()->setCurrentWidget(delegate.logViewer()->summaryView());
        whole &= saveWindow(delegate.logViewer(), folder + "/log-viewer-summary.png");
        delegate.closeLogViewer();
    }

    delegate.about();
    whole &= saveWindow(delegate.aboutWindow(), folder + "/about.png");
    delegate.aboutWindow()->windowDidResignKey();
    return whole;
}

// The command line's options, for the program and for --help.
struct Options {
    QCommandLineOption screenshots{QStringLiteral("screenshots"),
                                   QStringLiteral("Save a picture of each window."),
                                   QStringLiteral("folder")};
    // For timing a scan through the window: starts at once and quits when the scan ends.
    QCommandLineOption startAndQuit{QStringLiteral("start-and-quit"),
                                    QStringLiteral("Scan the given paths and quit.")};
    // For timing the log viewer: opens the log, draws the viewer once and quits.
    QCommandLineOption viewLogAndQuit{QStringLiteral("view-log-and-quit"),
                                      QStringLiteral("Open the log in the viewer and quit.")};

    void addTo(QCommandLineParser& parser) {
        parser.setApplicationDescription(
            QStringLiteral("Checks a music collection for structural and metadata problems."));
        parser.addHelpOption();
        parser.addVersionOption();
        for (QCommandLineOption* hidden : {&screenshots, &startAndQuit, &viewLogAndQuit}) {
            hidden->setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(*hidden);
        }
        parser.addPositionalArgument(QStringLiteral("paths"),
                                     QStringLiteral("Files and folders to select."),
                                     QStringLiteral("[paths...]"));
    }
};

void nameApplication() {
    QCoreApplication::setApplicationName(QString::fromUtf8(kAppName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kAppVersion) + " (Build " +
                                            QString::fromUtf8(kAppBuild) + ")");
}

// --help and --version answer on the terminal, with no display to open.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        nameApplication();
        QCommandLineParser parser;
        Options options;
        options.addTo(parser);
        parser.process(core);  // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    nameApplication();
    QApplication::setDesktopFileName(QStringLiteral("vellicor"));
    const QString resources = resourceFolder();
    if (!resources.isEmpty()) QApplication::setWindowIcon(QIcon(resources + "/Target.png"));

    QCommandLineParser parser;
    Options options;
    options.addTo(parser);
    const QCommandLineOption& screenshots = options.screenshots;
    const QCommandLineOption& startAndQuit = options.startAndQuit;
    const QCommandLineOption& viewLogAndQuit = options.viewLogAndQuit;
    parser.process(app);

    AppDelegate delegate;
    QObject::connect(&delegate, &AppDelegate::terminateRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    delegate.applicationDidFinishLaunching();
    // A borderless window gets no placement from some window managers: centre it.
    const QRect visible = mainScreenVisibleFrame();
    const QSize size = delegate.window()->size();
    delegate.window()->setFrame(
        QRect(visible.center() - QPoint(size.width() / 2, size.height() / 2), size));
    delegate.window()->show();

    if (parser.isSet(screenshots)) {
        return takeScreenshots(delegate, parser.value(screenshots), parser.positionalArguments())
                   ? 0
                   : 3;
    }
    if (parser.isSet(viewLogAndQuit)) {
        delegate.viewLog();
        if (!delegate.logViewer()) return 2;
        delegate.logViewer()->grab();
        return 0;
    }
    // Paths on the command line (the file manager's Open With) are a drop on the target,
    // but a link named there is followed, as `vellicor scan` follows it (a ~/Music that
    // links to another disk).
    if (!parser.positionalArguments().isEmpty())
        delegate.admitPaths(parser.positionalArguments(), true);
    if (parser.isSet(startAndQuit)) {
        QObject::connect(&delegate, &AppDelegate::runningChanged, &app, [&](bool running) {
            if (running) return;
            std::printf("%s\n", delegate.statusText().toUtf8().constData());
            QApplication::quit();
        });
        QTimer::singleShot(0, &delegate, [&] {
            delegate.startCancelHit();
            if (!delegate.running() && !delegate.alert()) QApplication::exit(2);
        });
    }
    QApplication::setQuitOnLastWindowClosed(false);  // the main window's close quits
    return app.exec();
}
