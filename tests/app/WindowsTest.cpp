// The window chrome, the about window, the log viewer and the preferences.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <limits>

#include "AppTestSupport.h"
#include "app/AboutWindowController.h"
#include "app/LogTextView.h"
#include "app/LogViewer.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/ResultsWindow.h"
#include "app/WindowChrome.h"
#include "scan/Version.h"

using namespace vellicor;
using namespace vellicor::app;
using namespace vellicor::test;

class WindowsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestHome> home;
    std::unique_ptr<AppDelegate> d;

    static bool sameAdvances(const QFont& font) {
        const QFontMetrics metrics(font);
        return metrics.horizontalAdvance(QStringLiteral("iiii")) ==
               metrics.horizontalAdvance(QStringLiteral("WWWW"));
    }

    // launch takes no settings, so they have to be in the preferences before it runs. Call this
    // once per test: a later launch through here would overwrite what the first run stored.
    void start(const Settings& s) {
        writePreferences(s);
        d = launch();
    }

  private slots:
    void init() { home = std::make_unique<TestHome>(); }
    // The application goes before the home folder that holds its preferences and logs. Qt Test
    // also calls this after a failed check has returned early from a test.
    void cleanup() {
        d.reset();
        home.reset();
    }

    void clampFrameKeepsTheOriginOnTheVisibleFrame_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("expected");
        // Visible frame: x 100..1100, y 50..850.
        QTest::newRow("inside") << QRect(200, 100, 300, 200) << QRect(200, 100, 300, 200);
        // Only y is out: 10 lies above 50, so the top edge moves to 50 and x stays at 200.
        QTest::newRow("above the top") << QRect(200, 10, 300, 200) << QRect(200, 50, 300, 200);
        // The bottom would be at 700 + 200 = 900, past 850, so y becomes 850 - 200 = 650.
        QTest::newRow("below the bottom") << QRect(200, 700, 300, 200) << QRect(200, 650, 300, 200);
        QTest::newRow("left of the left edge")
            << QRect(20, 100, 300, 200) << QRect(100, 100, 300, 200);
        // The right edge would be at 900 + 300 = 1200, past 1100, so x becomes 1100 - 300 = 800.
        QTest::newRow("right of the right edge")
            << QRect(900, 100, 300, 200) << QRect(800, 100, 300, 200);
        // Both axes are out, and each is corrected on its own.
        QTest::newRow("corner") << QRect(-500, -500, 300, 200) << QRect(100, 50, 300, 200);
        // Larger than the visible frame: the size never changes; out at both ends, the
        // bottom and the left edge are kept.
        QTest::newRow("too tall") << QRect(200, 60, 300, 1000) << QRect(200, -150, 300, 1000);
        // y = 10 is above the top and 10 + 1000 = 1010 is below the bottom. The bottom wins: 850 -
        // 1000 = -150.
        QTest::newRow("too tall, out at both ends")
            << QRect(200, 10, 300, 1000) << QRect(200, -150, 300, 1000);
        // Here the bottom edge, at -900 + 1000 = 100, is inside, so only the top is corrected. The
        // frame then reaches down to 1050, and that is not corrected in turn.
        QTest::newRow("too tall, above the top")
            << QRect(200, -900, 300, 1000) << QRect(200, 50, 300, 1000);
        // Across, the preference is the other way round: 50 is left of 100 and 1250 is right of
        // 1100, and x becomes 100, not 1100 - 1200 = -100.
        QTest::newRow("too wide, out at both ends")
            << QRect(50, 100, 1200, 200) << QRect(100, 100, 1200, 200);
    }

    void clampFrameKeepsTheOriginOnTheVisibleFrame() {
        QFETCH(QRect, frame);
        QFETCH(QRect, expected);
        QCOMPARE(clampFrame(frame, QRect(100, 50, 1000, 800)), expected);
    }

    // The window follows the distance between the press point and the current mouse point, both in
    // window coordinates, and the result is clamped to the visible frame.
    void windowMovesByTheMouseTravelAndStopsAtTheEdge() {
        WindowWithNoTitlebar window;
        window.resize(200, 100);
        const QRect visible = mainScreenVisibleFrame();
        // Starting 100 pixels in from the corner keeps the edges out of play for the first, short
        // move.
        window.setFrame(QRect(visible.x() + 100, visible.y() + 100, 200, 100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint origin = window.pos();

        // The global position is worked out from where the window is at that moment, so it stays
        // right after a move. sendEvent delivers at once, which lets the position be checked on
        // the next line.
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, window.mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &e);
        };
        send(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
        QCOMPARE(window.initLocation(), QPointF(10, 10));
        // The travel from the press point is (40 - 10, 30 - 10) = (30, 20).
        send(QEvent::MouseMove, QPointF(40, 30), Qt::LeftButton);
        QCOMPARE(window.pos(), origin + QPoint(30, 20));
        // A long drag up and left stops at the visible frame's edges.
        send(QEvent::MouseMove, QPointF(-5000, -5000), Qt::LeftButton);
        QCOMPARE(window.pos(), visible.topLeft());
        QCOMPARE(window.size(), QSize(200, 100));
    }

    void roundedViewPaintsGreyWithRoundCorners() {
        WindowWithNoTitlebar window;  // translucent: what lies outside the corners shows through
        if (window.chrome() != Chrome::Rounded) QSKIP("an X11 display without a compositor");
        // The window is the parent and therefore deletes the view.
        auto* view = new RoundedView(&window);
        view->resize(100, 60);
        // The window gets the size of the view, so the grabbed image has the view's corners at its
        // own corners.
        window.resize(100, 60);
        QImage image = window.grab().toImage();
        const QColor centre = image.pixelColor(50, 30);
        QCOMPARE(centre.red(), 184);  // 0.722 of 255
        QCOMPARE(centre.green(), 184);
        QCOMPARE(centre.blue(), 184);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // outside the radius-10 corner
        // The left edge at half height: a radius of 10 rounds only the top and bottom 10 rows of
        // 60, so row 30 is filled right out to the side.
        QCOMPARE(image.pixelColor(5, 30).alpha(), 255);
        view->setUseWindowColour(true);
        QCOMPARE(view->fillColour(), view->palette().color(QPalette::Window));
    }

    void aboutTexts() {
        QCOMPARE(allocVersionString("1.2", "34", true), QStringLiteral("Version 1.2 (34) [ARM64]"));
        QCOMPARE(allocVersionString("1.2", "34", false), QStringLiteral("Version 1.2 (34) [x64]"));
        // The closing phrase goes together with the full stop before it; a line without the
        // phrase, as in the next check, comes back unchanged.
        QCOMPARE(copyrightLine("Copyright 2026 Someone. All rights reserved."),
                 QStringLiteral("Copyright 2026 Someone"));
        QCOMPARE(copyrightLine("Copyright 2026 Someone"), QStringLiteral("Copyright 2026 Someone"));
    }

    void aboutWindowShowsAndHides() {
        start(testSettings(*home));
        d->about();
        AboutWindowController* about = d->aboutWindow();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->title(), QStringLiteral("Vellicor"));
        QCOMPARE(about->version(),
                 allocVersionString(kAppVersion, kAppBuild, AppDelegate::runningOnArm64()));
        QCOMPARE(about->copyright(), copyrightLine(QString::fromUtf8(kAppCopyright)));
        QVERIFY(!about->copyright().contains('.'));
        // Borderless where a compositor shows through the corners (off-screen, Wayland).
        if (about->chrome() == Chrome::Rounded)
            QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(mainScreenVisibleFrame().contains(about->geometry()));

        QTest::keyClick(about, Qt::Key_Escape);
        QVERIFY(!about->isVisible());
        d->about();
        QCOMPARE(d->aboutWindow(), about);  // one window for the whole run
        QVERIFY(about->isVisible());
        about->windowDidResignKey();
        QVERIFY(!about->isVisible());
        // A Close button, as a window without a title bar needs.
        d->about();
        auto* close = about->findChild<QPushButton*>(QStringLiteral("closeButton"));
        QVERIFY(close);
        close->click();
        QVERIFY(!about->isVisible());
    }

    void mainWindowIsBorderless() {
        start(testSettings(*home));
        if (d->window()->chrome() != Chrome::Rounded) QSKIP("an X11 display without a compositor");
        QVERIFY(d->window()->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d->window()->findChild<RoundedView*>());
    }

    void logViewerFontSizeSteps() {
        Settings s = testSettings(*home);
        s.LogFixedFontSize = 10;
        home->write("Vellicor.txt", "Vellicor Version 1\n\nline two\n");
        start(s);
        d->viewLog();
        LogViewer* viewer = d->logViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->fontPointSize(), 10);
        // The system's fixed-width font. Whether fontconfig marks the face it resolves to as
        // fixed-pitch depends on the fonts installed (Noto Sans Mono is not marked), so the
        // glyph advances are compared instead, where the system's fixed font has equal ones.
        const QFont shown = viewer->textView()->font();
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        QCOMPARE(shown.family(), fixed.family());
        QCOMPARE(shown.styleHint(), QFont::Monospace);
        if (sameAdvances(fixed)) QVERIFY(sameAdvances(shown));
        d->smaller();
        QCOMPARE(viewer->fontPointSize(), 9);
        d->smaller();
        QCOMPARE(viewer->fontPointSize(), 9);
        QCOMPARE(loadSettings().LogFixedFontSize, int64_t(9));

        // A stored size below 9 stays as it is.
        Settings small = d->settings();
        small.LogFixedFontSize = 7;
        d->storeSettings(small);
        d->smaller();
        QCOMPARE(d->settings().LogFixedFontSize, int64_t(7));

        Settings big = d->settings();
        big.LogFixedFontSize = 30;
        d->storeSettings(big);
        d->bigger();
        QCOMPARE(viewer->fontPointSize(), 31);
        QCOMPARE(loadSettings().LogFixedFontSize, int64_t(31));

        // The next run's viewer opens at the stored size.
        d.reset();
        d = launch();
        d->viewLog();
        QCOMPARE(d->logViewer()->fontPointSize(), 31);

        // No upper bound, but the stored number cannot wrap round.
        big.LogFixedFontSize = std::numeric_limits<int64_t>::max();
        d->storeSettings(big);
        d->bigger();
        QCOMPARE(d->settings().LogFixedFontSize, std::numeric_limits<int64_t>::max());
        QCOMPARE(d->logViewer()->fontPointSize(), 31);  // no such font: the font stays
    }

    void logViewerShowsTheCurrentFileFromTheStart() {
        start(testSettings(*home));
        const QString log = home->file("Vellicor.txt");
        QByteArray text;
        for (int i = 0; i < 500; ++i) text += "line " + QByteArray::number(i) + "\n";
        home->write("Vellicor.txt", text);
        d->viewLog();
        LogViewer* viewer = d->logViewer();
        QCOMPARE(shownLog(*viewer), text);
        viewer->textView()->verticalScrollBar()->setValue(400);
        QCOMPARE(viewer->textView()->firstVisibleRow(), 400);
        home->write("Vellicor.txt", "fresh ü\n");
        d->viewLog();  // a second opening reads the file again
        QCOMPARE(viewer->textView()->firstVisibleRow(), 0);
        QCOMPARE(shownLog(*viewer), QStringLiteral("fresh ü\n").toUtf8());
        (void)log;
    }

    // Each line is decoded on its own: a byte that is not UTF-8 shows as U+FFFD in its line
    // and garbles no other.
    void logViewerDecodesEachLineOnItsOwn() {
        start(testSettings(*home));
        home->write("Vellicor.txt", "ok \xc3\xa9\nbad \xff here\nafter \xc3\xbc\n");
        d->viewLog();
        QCOMPARE(shownLog(*d->logViewer()),
                 QStringLiteral("ok \u00e9\nbad \ufffd here\nafter \u00fc\n").toUtf8());
    }

    // The lines are found in one pass and read as asked for, across the stretches between
    // the noted line starts, a last line without its line feed, a carriage return before a
    // line feed and a line too long to show whole.
    void logLinesAreReadAsAskedFor() {
        QByteArray text;
        for (int i = 0; i < 1000; ++i)
            text += "line " + QByteArray::number(i) + (i < 999 ? "\n" : "");
        LogLines lines;
        QVERIFY(lines.open(home->write("many.txt", text)));
        QCOMPARE(lines.count(), int64_t(1000));
        for (int row : {999, 0, 63, 64, 65, 640, 128})
            QCOMPARE(lines.line(row), QStringLiteral("line %1").arg(row));
        QCOMPARE(lines.line(1000), QString());
        QVERIFY(!lines.changed());
        auto found = lines.find(QStringLiteral("LINE 7"), {500, 0}, false);
        QVERIFY(found && found->row == 700 && found->column == 0);
        found = lines.find(QStringLiteral("line 7"), {500, 0}, true);
        QVERIFY(found && found->row == 79);
        QVERIFY(!lines.find(QStringLiteral("line 1000"), {0, 0}, false));
        // A file written again (as the next scan does) no longer has the lines found: none
        // is shown rather than the new text cut at the old places.
        home->write("many.txt", "Vellicor Version 2\n" + text);
        QCOMPARE(lines.line(5), QString());
        QVERIFY(lines.changed());

        const QByteArray longLine(LogLines::kMaxLineBytes + 5000, 'x');
        QVERIFY(lines.open(home->write("long.txt", "a\r\n" + longLine + "\nend")));
        QCOMPARE(lines.count(), int64_t(3));
        QCOMPARE(lines.line(0), QStringLiteral("a"));
        QCOMPARE(lines.line(1).size(), qsizetype(LogLines::kMaxLineBytes));
        QCOMPARE(lines.line(2), QStringLiteral("end"));
        QCOMPARE(lines.longestLine(), LogLines::kMaxLineBytes);

        QVERIFY(lines.open(home->write("empty.txt", "")));
        QCOMPARE(lines.count(), int64_t(0));
        QVERIFY(!lines.open(home->file("missing.txt")));
    }

    // Lines are selected by click, Shift+click and Ctrl+A, and copied with their line feeds.
    void logViewerSelectsAndCopiesLines() {
        start(testSettings(*home));
        home->write("Vellicor.txt", "zero\none\ntwo\nthree\n");
        d->viewLog();
        LogTextView* view = d->logViewer()->textView();
        d->logViewer()->resize(400, 300);
        const int height = view->fontMetrics().lineSpacing();
        auto rowPoint = [&](int row) { return QPoint(20, row * height + height / 2); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowPoint(1));
        QCOMPARE(view->selectedText(), QStringLiteral("one\n"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(3));
        QCOMPARE(view->selectedText(), QStringLiteral("one\ntwo\nthree\n"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree\n"));
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectedText(), QStringLiteral("zero\none\ntwo\nthree\n"));
    }

    void logViewerFindsIncrementally() {
        start(testSettings(*home));
        home->write("Vellicor.txt", "alpha\nbeta\nalphabet\nALPHA\n");
        d->viewLog();
        LogViewer* viewer = d->logViewer();
        viewer->showFindBar();
        QVERIFY(viewer->findBar()->isVisible());
        LogTextView* view = viewer->textView();
        auto at = [&](int64_t row, int64_t column) {
            return view->match() && view->match()->row == row && view->match()->column == column;
        };
        QTest::keyClicks(viewer->findField(), "alph");
        QCOMPARE(view->selectedText(), QStringLiteral("alph"));
        QVERIFY(at(0, 0));
        QTest::keyClicks(viewer->findField(), "ab");  // the match grows in place, then moves on
        QCOMPARE(view->selectedText(), QStringLiteral("alphab"));
        QVERIFY(at(2, 0));
        viewer->findField()->setText("alpha");
        QVERIFY(viewer->findNext());
        QVERIFY(at(3, 0));  // case-insensitive
        QCOMPARE(view->selectedText(), QStringLiteral("ALPHA"));
        QVERIFY(viewer->findNext());
        QVERIFY(at(0, 0));  // wraps around
        QVERIFY(viewer->findNext(true));
        QVERIFY(at(3, 0));  // and backwards round the start
        QVERIFY(viewer->findNext(true));
        QVERIFY(at(2, 0));
        viewer->findField()->setText("gamma");
        QVERIFY(!viewer->findNext());
    }

    void logViewerFrameIsSavedUnderItsName() {
        start(testSettings(*home));
        home->write("Vellicor.txt", "x\n");
        d->viewLog();
        d->logViewer()->resize(640, 333);
        d->closeLogViewer();
        // Opened after the viewer is closed, because closing is what saves the frame.
        QSettings frames(LogViewer::frameStorePath(), QSettings::IniFormat);
        QVERIFY(frames.contains("LogViewerWindow"));
        // The store lies inside the test's home folder, so the test leaves the user's own window
        // frames alone.
        QVERIFY(LogViewer::frameStorePath().startsWith(home->path()));
        d.reset();
        d = launch();
        d->viewLog();
        QCOMPARE(d->logViewer()->size(), QSize(640, 333));
    }

    // At any scale every window lies within the screen's available area: Preferences
    // scrolls its settings and keeps its buttons in view, and a log viewer frame saved
    // larger than the screen is shrunk to fit. (ctest runs this at QT_SCALE_FACTOR=2 too.)
    void windowsFitTheScreen() {
        start(testSettings(*home));
        const QRect screen = mainScreenVisibleFrame();
        d->window()->show();
        QVERIFY(screen.contains(d->window()->frameGeometry()));
        d->showPrefs();
        PreferencesDialog* prefs = d->prefSheet();
        QVERIFY(prefs);
        QVERIFY(QTest::qWaitForWindowExposed(prefs));
        QVERIFY2(screen.contains(prefs->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(prefs->width())
                                .arg(prefs->height())
                                .arg(screen.width())
                                .arg(screen.height())));
        auto* buttons = prefs->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        for (QAbstractButton* button : buttons->buttons()) {
            const QRect inDialog(button->mapTo(prefs, QPoint(0, 0)), button->size());
            QVERIFY2(prefs->rect().contains(inDialog), qPrintable(button->text()));
        }
        prefs->reject();

        home->write("Vellicor.txt", "Vellicor Version 1 (Build 1)  2027-01-01T00:00:00\n");
        d->viewLog();
        d->logViewer()->resize(screen.size() * 3);
        d->closeLogViewer();
        d.reset();
        d = launch();
        d->viewLog();
        QVERIFY(d->logViewer()->width() <= screen.width());
        QVERIFY(d->logViewer()->height() <= screen.height());
        d->closeLogViewer();

        d->viewResults();
        QVERIFY(d->resultsWindow());
        QVERIFY(screen.contains(d->resultsWindow()->frameGeometry()));
    }

    void preferencesOfferEveryKeyAndSaveThem() {
        start(testSettings(*home));
        d->showPrefs();
        PreferencesDialog* prefs = d->prefSheet();
        QVERIFY(prefs);
        QCOMPARE(prefs->windowModality(), Qt::WindowModal);
        QCOMPARE(prefs->parentWidget(), d->window());
        // The dialog's widgets carry the setting keys as object names. A key added to Settings
        // without a widget of that name fails here, and the message gives the key.
        for (const auto& key : Settings::keys())
            QVERIFY2(prefs->findChild<QWidget*>(
                         QString::fromLatin1(key.name.data(), qsizetype(key.name.size()))),
                     key.name.data());

        prefs->checkBox("LogPriv")->setChecked(true);
        prefs->checkBox("LogDups")->setChecked(false);
        prefs->fontSizeBox()->setValue(15);
        // One pattern per line; the blank line is dropped, so three lines give two stored
        // patterns.
        prefs->ignoreField()->setPlainText("*nil(s)\n\nNo audio*\n");
        prefs->logPathField()->setText(home->file("other.log"));
        prefs->accept();
        // The delegate lets go of the sheet once it is accepted, so the later steps ask for
        // prefSheet again after each showPrefs.
        QVERIFY(!d->prefSheet());

        const Settings stored = loadSettings();
        QCOMPARE(stored.LogPriv, true);
        QCOMPARE(stored.LogDups, false);
        QCOMPARE(stored.LogFixedFontSize, int64_t(15));
        QCOMPARE(stored.IgnoreFindings, (std::vector<std::string>{"*nil(s)", "No audio*"}));
        QCOMPARE(stored.LogPath, home->file("other.log").toStdString());
        // The main window's path field follows the saved log path without a restart.
        QCOMPARE(d->filePath()->text(), home->file("other.log"));

        // Cancel keeps everything; Restore Defaults shows the registered defaults.
        d->showPrefs();
        d->prefSheet()->checkBox("LogPriv")->setChecked(false);
        d->prefSheet()->reject();
        QCOMPARE(loadSettings().LogPriv, true);
        d->showPrefs();
        // Fills the widgets from the given settings. LogPriv is stored as true at this point, so
        // the box has to follow the defaults and not the store.
        d->prefSheet()->showSettings(Settings::registeredDefaults());
        QCOMPARE(d->prefSheet()->checkBox("LogPriv")->isChecked(),
                 Settings::registeredDefaults().LogPriv);
        d->prefSheet()->reject();
    }
};

// Supplies main with a QApplication and runs the private slots. The moc file is included after it
// because a Q_OBJECT class declared in a .cpp file needs its meta-object code there.
QTEST_MAIN(WindowsTest)
#include "WindowsTest.moc"
