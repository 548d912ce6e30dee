// How the desktop application fits a Linux desktop: its menus, the choosers of the
// selection and of the log, the window's frame with and without a compositor, and the
// paths the file manager hands over on the command line.
#include <QAbstractButton>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#ifdef VELLICOR_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "AppTestSupport.h"
#include "app/ChooseItemsDialog.h"
#include "app/MainWindow.h"
#include "app/StatusLine.h"
#include "app/WindowChrome.h"

using namespace vellicor;
using namespace vellicor::app;
using namespace vellicor::test;

// Tests how the application behaves on a Linux desktop, in two ways. Most tests start it inside
// this process with launch() on settings made for a temporary home, then drive its menus, dialogs
// and drop target and read back the window, the status text and the selection. The last ones start
// the built program as a child process and judge it by exit code and standard output. Both
// fixtures are renewed around every test run, so files, selection and beep counts do not carry
// over. A test creates its files before it hands their paths to the application.
class DesktopTest : public QObject {
    Q_OBJECT

  private:
    // Declared before d so that it is destroyed after it: the application goes first, while the
    // home it was started on still exists.
    std::unique_ptr<TestHome> home;
    std::unique_ptr<AppDelegate> d;

    // The menu is looked up by its title with the mnemonic, as in "&File", but the item by its
    // plain text, because each ampersand is stripped before comparing. That keeps the tests
    // independent of which letter an item uses. The result is null when the menu or the item is
    // missing, so QVERIFY on it serves as an existence check.
    QAction* item(const QString& menu, const QString& text) {
        QMenu* m = d->window()->menu(menu);
        if (!m) return nullptr;
        for (QAction* a : m->actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == text) return a;
        return nullptr;
    }

  private slots:
    void init() { home = std::make_unique<TestHome>(); }
    // Qt Test calls this after each test function and each data row, also when a check has failed
    // and returned early, so teardown belongs here and not at the end of a test. The application
    // is reset before its home.
    void cleanup() {
        d.reset();
        home.reset();
    }

    void menusFollowTheLinuxLayout() {
        d = launch(testSettings(*home));
        QStringList titles;
        for (QAction* a : d->window()->menuBar()->actions()) titles << a->text();
        // The whole list is compared, so an extra, missing or reordered menu fails as well as a
        // renamed one.
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&Log Viewer", "&Help"}));
        QVERIFY(item("&File", "Choose Folders\u2026"));
        QCOMPARE(item("&File", "Choose Folders\u2026")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+O")));
        // Nothing is saved: Ctrl+S picks no log file.
        QCOMPARE(item("&File", "Choose Log File\u2026")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+Shift+L")));
        QCOMPARE(item("&File", "Start")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Return")));
        // Every menu and every item has a mnemonic, each one once in its menu.
        for (QAction* top : d->window()->menuBar()->actions()) {
            QVERIFY2(top->text().contains('&'), qPrintable(top->text()));
            // A new set for each menu: the same letter may serve in File and in Edit, but not
            // twice within one of them.
            QSet<QChar> keys;
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator()) continue;
                const qsizetype amp = a->text().indexOf('&');
                QVERIFY2(amp >= 0, qPrintable(a->text()));
                // The mnemonic is the character after the ampersand, lowered because Alt shortcuts
                // ignore case. "&Start" gives amp 0 and key 's', which would clash with an item
                // written "Re&Set".
                const QChar key = a->text().at(amp + 1).toLower();
                QVERIFY2(!keys.contains(key), qPrintable(a->text()));
                keys.insert(key);
            }
        }
        QCOMPARE(item("&File", "Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QVERIFY(item("&Edit", "Preferences\u2026"));
        QVERIFY(item("&Help", "Scan from the File Manager"));
        QCOMPARE(d->window()->menu("&Help")->actions().last()->text(),
                 QStringLiteral("&About Vellicor"));
    }

    // Choose Folders and Choose Files admit what they choose as a drop does.
    void choosersAdmitAsADropDoes() {
        d = launch(testSettings(*home));
        const QString album = home->mkdir("Music/Album");
        const QString song = home->write("Music/b.mp3");
        const QString notes = home->write("Music/notes.txt");
        item("&File", "Choose Folders\u2026")->trigger();
        auto* dialog = qobject_cast<ChooseItemsDialog*>(d->chooseDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));     // the platform's own
        QCOMPARE(dialog->directory().absolutePath(), home->file("Music"));  // XDG music folder
        // The signal is emitted by hand because a native dialog cannot be operated from the test.
        // This runs the same handler as a real choice, and reject() then closes the dialog without
        // choosing anything itself.
        emit dialog->itemsChosen({album});
        dialog->reject();
        // Delivers what closing the dialog has queued before the status is read and the next
        // chooser opens.
        QCoreApplication::processEvents();
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder selected"));

        item("&File", "Choose Files\u2026")->trigger();
        QCOMPARE(item("&File", "Choose Files\u2026")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        dialog = qobject_cast<ChooseItemsDialog*>(d->chooseDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
        emit dialog->itemsChosen({song, notes});
        dialog->reject();
        QCoreApplication::processEvents();
        // The second choice adds to the first: the folder stays, b.mp3 is admitted and notes.txt
        // is left out, which gives one folder and one file from three chosen paths.
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder and 1 file selected"));
        // Nothing admissible: refused with a beep, as a drop is.
        item("&File", "Choose Files\u2026")->trigger();
        // The count is taken just before the refusal, so beeps from earlier steps do not matter.
        const int beeps = d->beepCount();
        emit qobject_cast<ChooseItemsDialog*>(d->chooseDialog())->itemsChosen({notes});
        QCOMPARE(d->beepCount(), beeps + 1);
    }

    void logChooserStartsInTheLogsFolderOrDocuments_data() {
        QTest::addColumn<QString>("logPath");
        QTest::addColumn<bool>("withDocuments");
        QTest::addColumn<QString>("expected");
        // Documents exists in this row too, so the result shows that the log's own folder takes
        // precedence. The log file itself is not created; its folder is enough.
        QTest::newRow("the log's folder") << "~/Logs/x.txt" << true << "Logs";
        QTest::newRow("missing folder: Documents") << "~/Gone/x.txt" << true << "Documents";
        // The log's folder is Documents itself, which this row leaves uncreated, so both earlier
        // choices are unavailable.
        QTest::newRow("no Documents: home") << "~/Documents/Vellicor.txt" << false << "";
    }

    void logChooserStartsInTheLogsFolderOrDocuments() {
        QFETCH(QString, logPath);
        QFETCH(bool, withDocuments);
        QFETCH(QString, expected);
        home->mkdir("Logs");
        if (withDocuments) home->mkdir("Documents");
        Settings s = testSettings(*home);
        // The tilde is passed on unexpanded, so the row also covers its expansion by the
        // application.
        s.LogPath = logPath.toStdString();
        d = launch(s);
        d->promptForPath();
        QVERIFY(d->saveDialog());
        // cleanPath normalises the joined text; a trailing slash would otherwise make two
        // spellings of the same folder compare unequal.
        QCOMPARE(d->saveDialog()->directory().absolutePath(),
                 QDir::cleanPath(home->path() + "/" + expected));
    }

    // The flag tells whether a compositor runs. Under xcb it decides the frame; Wayland and
    // offscreen give rounded corners even when it is false.
    void chromeForPlatforms() {
        QCOMPARE(chromeFor("xcb", false), Chrome::Decorated);
        QCOMPARE(chromeFor("xcb", true), Chrome::Rounded);
        QCOMPARE(chromeFor("wayland", false), Chrome::Rounded);
        QCOMPARE(chromeFor("offscreen", false), Chrome::Rounded);
    }

    // Without a compositor: the window manager's frame, square opaque corners, no close
    // button of its own.
    void decoratedWindowIsFramedAndSquare() {
        d = launch(testSettings(*home));
        MainWindow* w = d->window();
        auto* close = w->findChild<QToolButton*>(QStringLiteral("closeButton"));
        QVERIFY(close);
        w->setChrome(Chrome::Decorated);
        QVERIFY(!(w->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!w->testAttribute(Qt::WA_TranslucentBackground));
        // isVisibleTo asks whether the button would show if the window did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!close->isVisibleTo(w));
        const QImage framed = w->grab().toImage();
        // Opacity needs its own check, because QColor::rgb() reports full alpha whatever the pixel
        // holds, and the colour comparison below would not notice a transparent corner.
        QCOMPARE(framed.pixelColor(0, 0).alpha(), 255);
        QCOMPARE(framed.pixelColor(0, 0).rgb(), qRgb(184, 184, 184));
        // The same window is switched back, which shows that the flags, the button and the corner
        // all follow a later change and not just the first one.
        w->setChrome(Chrome::Rounded);
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(close->isVisibleTo(w));
        QCOMPARE(w->grab().toImage().pixelColor(0, 0).alpha(), 0);
    }

    // On a real X server (the test run under xvfb-run): framed until a compositing manager
    // owns the display's _NET_WM_CM_S0 selection, rounded after.
    void chromeFollowsTheX11Compositor() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
#ifdef VELLICOR_HAVE_XCB
        // The display must start without a compositor, or the change tested below could not be
        // seen.
        QVERIFY(!x11CompositorRuns());
        // A new window is built for each check, since its chrome is read straight after
        // construction with no events processed in between.
        QCOMPARE(WindowWithNoTitlebar().chrome(), Chrome::Decorated);
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        QVERIFY(c && !xcb_connection_has_error(c));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t owner = xcb_generate_id(c);
        // A selection has to be owned by a window, so this one exists for that alone: one pixel,
        // input-only and never mapped. X requires depth and border width 0 for an input-only
        // window.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Each screen has its own selection, so the name ends in the number xcb_connect filled in:
        // screen 0 gives _NET_WM_CM_S0.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        // The 0 after the connection is only_if_exists, so the atom is created if no client has
        // named it yet. The reply is allocated for the caller, hence the free below.
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
        QVERIFY(atom);
        xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        // xcb buffers requests, and waiting for any reply makes sure the server has handled the
        // ones before it. Without this the check below could run before the selection has an
        // owner.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
        QVERIFY(x11CompositorRuns());
        QCOMPARE(WindowWithNoTitlebar().chrome(), Chrome::Rounded);
        // Closing the connection destroys the owner window and gives up the selection, so it has
        // to stay open until both checks are done.
        xcb_disconnect(c);
#endif
    }

    // `vellicor-gui PATH...`, as the file manager's Open With runs it: the paths are a drop.
    // The selection is listed, each item removable; what a drop leaves out is named in
    // one line rather than dropped in silence.
    void selectionIsListedAndRefusedItemsNamed() {
        d = launch(testSettings(*home));
        home->write("Music/A/one.mp3", QByteArray(600, 'x'));
        home->write("Loose/two.flac", "fLaC");
        home->write("Loose/notes.txt", "not audio");
        // Four paths of four kinds: a folder, a loose audio file, a file of another type and a
        // path that does not exist. The first two are admitted and the others refused, yet the
        // drop as a whole is accepted.
        QVERIFY(dropOnTarget(*d, {home->file("Music/A"), home->file("Loose/two.flac"),
                                  home->file("Loose/notes.txt"), home->file("gone.mp3")}));
        QListWidget* list = d->window()->selectionList();
        QCOMPARE(list->count(), 2);
        QVERIFY(list->isVisibleTo(d->window()));
        // The folder was dropped first but is in row 1, after the file. The row shortens the home
        // to a tilde, while the tooltip keeps the full path.
        QCOMPARE(list->item(1)->text(), QStringLiteral("~/Music/A"));
        QCOMPARE(list->item(1)->toolTip(), home->file("Music/A"));
        const QString refused = d->window()->refusedLine()->text();
        QVERIFY2(refused.contains("notes.txt: not an audio file"), qPrintable(refused));
        QVERIFY2(refused.contains("gone.mp3: it does not exist"), qPrintable(refused));
        QCOMPARE(d->refusedItems().size(), 2);

        list->item(0)->setSelected(true);
        d->window()->removeSelectedItems();
        QCOMPARE(list->count(), 1);
        // Checks the selection behind the list as well, so a row that vanished while its item
        // stayed selected would fail.
        QCOMPARE(d->selection().folderCount() + d->selection().fileCount(), size_t(1));
        QCOMPARE(d->statusText(), QStringLiteral("1 folder selected"));  // the file sorts first
        // After the first removal the folder has moved up to row 0. Removing it empties the
        // selection, which hides the list and rules out a start.
        list->item(0)->setSelected(true);
        d->window()->removeSelectedItems();
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->isVisibleTo(d->window()));
        QVERIFY(!d->okToStart());
    }

    // --help and --version answer with no display to open.
    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help"
                              << "Files and folders to select.";
        // Matches just the opening of the build note, so the test holds for every build.
        QTest::newRow("version") << "--version"
                                 << "(Build ";
    }
    void helpAndVersionNeedNoDisplay() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess gui;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a test run that sets it to offscreen would let the child start
        // without a display and hide a dependence on one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        gui.setProcessEnvironment(env);
        gui.start(QStringLiteral(VELLICOR_GUI_BINARY), {option});
        // False when the program fails to start or is still running after 20 seconds, so a hang
        // fails the test instead of blocking it.
        QVERIFY(gui.waitForFinished(20000));
        QCOMPARE(gui.exitCode(), 0);
        QVERIFY(QString::fromUtf8(gui.readAllStandardOutput()).contains(expected));
    }

    void commandLinePathsAreADrop() {
        // The child is a separate process and cannot be handed a Settings object as launch() can,
        // so the settings must be on disk before it starts.
        writePreferences(testSettings(*home));
        home->write("Music/A/one.mp3", QByteArray(600, 'x'));
        home->write("Music/notes.txt", "not audio");
        QProcess gui;
        gui.start(QStringLiteral(VELLICOR_GUI_BINARY),
                  {"--start-and-quit", home->file("Music/A"), home->file("Music/notes.txt")});
        QVERIFY(gui.waitForFinished(20000));
        QCOMPARE(gui.exitCode(), 0);
        // The one file scanned is one.mp3; notes.txt is not counted. The error belongs to the MP3,
        // whose 600 'x' bytes contain no MPEG frame sync: the link test below logs one error too,
        // with no text file present.
        QCOMPARE(QString::fromUtf8(gui.readAllStandardOutput()).trimmed(),
                 QStringLiteral("1 file scanned. 1 error logged."));
    }

    // A link named on the command line is followed, as the command-line scanner does.
    void commandLineLinksAreFollowed() {
        writePreferences(testSettings(*home));
        home->write("Disk/A/one.mp3", QByteArray(600, 'x'));
        // QFile::link takes the target first, so Music becomes a link to Disk. It fails if Music
        // already exists, which is why the audio file is written under Disk.
        QVERIFY(QFile::link(home->file("Disk"), home->file("Music")));
        QProcess gui;
        // Just the link is passed, so a count of one file shows that the scan went through it to
        // Disk/A/one.mp3.
        gui.start(QStringLiteral(VELLICOR_GUI_BINARY), {"--start-and-quit", home->file("Music")});
        QVERIFY(gui.waitForFinished(20000));
        QCOMPARE(gui.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(gui.readAllStandardOutput()).trimmed(),
                 QStringLiteral("1 file scanned. 1 error logged."));
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
