// Runs scans through the desktop's controller with its main window shown, as a user's
// Start does, and measures how the main thread keeps up meanwhile: how late a 5 ms timer
// fires (median, 99th percentile, worst; the tick after the scan's end apart), and how
// often the progress reaches the window. The folder is scanned twice, the second time with
// the collection database filled by the first; then the results window is opened over the
// last scan's results, and that is timed too.
// Usage: scan_responsiveness WORKDIR FOLDER [--no-db]
// WORKDIR receives the program's home, preferences, log and collection database: the
// user's own are never touched.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/Settings.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"

namespace {

constexpr int kTickMs = 5;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    const auto at = size_t(p * double(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(at), values.end());
    return values[at];
}

// One scan, measured; false when it did not start.
bool measureScan(vellicor::app::AppDelegate& delegate, const char* label) {
    QEventLoop loop;
    QElapsedTimer clock;
    std::vector<double> lateMs;
    double endLateMs = 0;  // the tick after the end: done() and the window's update
    qint64 lastTick = 0;
    bool ended = false;
    qint64 endedAt = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = std::max(0.0, double(now - lastTick) / 1e6 - kTickMs);
        lastTick = now;
        if (!ended) {
            lateMs.push_back(late);
            return;
        }
        endLateMs = late;
        loop.quit();
    });
    uint64_t updates = 0;
    qint64 lastUpdate = 0, longestGap = 0;
    QObject::connect(&delegate, &vellicor::app::AppDelegate::statusChanged, &loop,
                     [&](const QString& text) {
                         if (!text.startsWith(QLatin1String("Analyzing file"))) return;
                         const qint64 now = clock.nsecsElapsed();
                         if (updates++ > 0) longestGap = std::max(longestGap, now - lastUpdate);
                         lastUpdate = now;
                     });
    QObject::connect(&delegate, &vellicor::app::AppDelegate::scanEnded, &loop, [&] {
        ended = true;
        endedAt = clock.nsecsElapsed();
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        tick.start();
        delegate.scanAgain();
        if (!delegate.running()) loop.exit(1);
    });
    if (loop.exec() != 0) return false;

    const double seconds = double(endedAt) / 1e9;
    const double worst = lateMs.empty() ? 0.0 : *std::max_element(lateMs.begin(), lateMs.end());
    std::printf(
        "%s: %llu files in %.2f s; timer %d ms late by median %.2f ms, p99 %.2f ms, max "
        "%.2f ms over %zu ticks, %.2f ms at the end; progress shown %llu times (%.1f/s, "
        "longest gap %.0f ms)\n",
        label, static_cast<unsigned long long>(delegate.filesScanned()), seconds, kTickMs,
        percentile(lateMs, 0.5), percentile(lateMs, 0.99), worst, lateMs.size(), endLateMs,
        static_cast<unsigned long long>(updates), seconds > 0 ? double(updates) / seconds : 0.0,
        double(longestGap) / 1e6);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--no-db") != 0)) {
        std::fprintf(stderr, "usage: scan_responsiveness WORKDIR FOLDER [--no-db]\n");
        return 2;
    }
    const QString work = QFile::decodeName(argv[1]);
    const QString folder = QFile::decodeName(argv[2]);
    const bool noDb = argc == 4;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = work + "/" + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }
    QApplication app(argc, argv);

    vellicor::Settings settings = vellicor::Settings::registeredDefaults();
    settings.FirstTimeUsage = false;
    settings.LogPrompt = false;
    settings.LogPath = QFile::encodeName(work + "/log.txt").toStdString();
    if (noDb) settings.CollectionDatabase.clear();
    if (!vellicor::saveSettings(settings)) {
        std::fprintf(stderr, "scan_responsiveness: cannot write the preferences\n");
        return 1;
    }
    vellicor::app::AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    if (!delegate.admitPaths(QStringList{folder})) {
        std::fprintf(stderr, "scan_responsiveness: nothing to scan in %s\n", argv[2]);
        return 1;
    }
    std::printf("%s\n", noDb ? "no collection database" : "with the collection database");
    for (const char* label : {"first scan", "scanned again"}) {
        if (!measureScan(delegate, label)) {
            std::fprintf(stderr, "scan_responsiveness: the scan did not start\n");
            return 1;
        }
    }

    QElapsedTimer opening;
    opening.start();
    delegate.viewResults();
    QApplication::processEvents();
    std::printf("results window of %zu files opened in %lld ms\n",
                delegate.scanResults().files().size(), opening.elapsed());
    return 0;
}
