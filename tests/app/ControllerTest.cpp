// The controller through its states: drops, Start with its prompt, the scan, Cancel,
// the end of a scan, log preparation failures, and quit and close refused while running.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "AppTestSupport.h"
#include "app/LogTextView.h"
#include "app/LogViewer.h"
#include "app/MainWindow.h"
#include "app/StatusLine.h"
#include "scan/Selection.h"

using namespace vellicor;
using namespace vellicor::app;
using namespace vellicor::test;

namespace {

// The status text while nothing is selected.
const QString kDrag = QStringLiteral("Drag Files or Folders to the Target");

// Gives the button whose text matches exactly, or null if there is none. An ampersand marking a
// shortcut would count as part of the text.
QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Asks the kernel by really opening the file, since permission bits do not bind a superuser.
// Without O_CREAT and O_TRUNC a missing file stays missing and an existing one keeps its contents.
bool canOpenForWriting(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Sorted, so that a comparison does not depend on the order in which the box lists its buttons.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    texts.sort();
    return texts;
}

}  // namespace

// Each test drives an AppDelegate through its public calls and checks the state it shows. The
// usual path is to store settings, launch, drop paths, press Start, let events run until the scan
// has ended, and then read the log file and the status line. Checks made right after Start run
// before any event is handled, which is what lets them see the scan still running.
class ControllerTest : public QObject {
    Q_OBJECT

  private:
    // Declared before the controller, so that the controller is destroyed first even without
    // cleanup.
    std::unique_ptr<TestHome> home;
    std::unique_ptr<AppDelegate> d;

    // A small collection: two folders of audio files, one dropped file elsewhere.
    QStringList makeCollection() {
        // Four audio files, one of them in a nested folder, and a text file that the walk must
        // pass over. The "4 files scanned" of the summary rests on these numbers, and the
        // selection returned is one folder and one file.
        home->write("Music/A/one.mp3", QByteArray(600, 'x'));
        home->write("Music/A/two.flac");
        home->write("Music/A/deeper/three.wav", QByteArray(64, '\0'));
        home->write("Music/A/notes.txt", "not audio");
        home->write("Loose/four.ogg", QByteArray(10, 'o'));
        return {home->file("Music/A"), home->file("Loose/four.ogg")};
    }

    // The preferences are written first because the controller reads them at launch. The
    // assignment destroys an earlier controller only after the new one is up.
    void start(const Settings& s) {
        writePreferences(s);
        d = launch();
    }

    // After a scan: idle, the selection kept for another scan until Reset Selection.
    void checkIdleSelectionKept() {
        QCOMPARE(d->running(), false);
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Start"));
        QVERIFY(!d->selection().empty());
        QCOMPARE(d->okToReset(), true);
    }

    void checkIdleNothingSelected() {
        QCOMPARE(d->running(), false);
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Start"));
        QCOMPARE(d->okToStart(), false);
        QCOMPARE(d->startCancelButton()->isEnabled(), false);
        QCOMPARE(d->okToReset(), false);
        QVERIFY(d->selection().empty());
    }

  private slots:
    void init() { home = std::make_unique<TestHome>(); }
    // The controller goes first: ending a scan that still runs may write to the log in the home.
    void cleanup() {
        d.reset();
        home.reset();
    }

    void launchesIdle() {
        start(testSettings(*home));
        checkIdleNothingSelected();
        QCOMPARE(d->statusBar()->text(), kDrag);
        QCOMPARE(d->okToViewLog(), false);  // no log file yet
        QCOMPARE(d->filePath()->text(), home->file("Vellicor.txt"));
        QVERIFY(!d->alert());
    }

    void firstLaunchStoresDefaultLogPathAndShowsFirstTimeSheet() {
        d = launch();  // no preferences file at all
        // This home has no user-dirs.dirs, so the documents folder falls back to Documents.
        QCOMPARE(d->settings().LogPath, std::string("~/Documents/Vellicor.txt"));
        QCOMPARE(loadSettings().LogPath, std::string("~/Documents/Vellicor.txt"));
        QCOMPARE(d->filePath()->text(), QStringLiteral("~/Documents/Vellicor.txt"));

        // The activation handler is called by hand, so the sheet does not depend on a window
        // manager making the window active.
        d->windowDidBecomeMain();
        QMessageBox* box = d->alert();
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("First Time Usage"));
        QCOMPARE(
            box->informativeText(),
            QStringLiteral(
                "Choose a name and location for the log file.\n\nDrop folders or files on the "
                "target, or choose them with File \u25b8 Choose Folders\u2026, then press "
                "Start.\n\nA deep scan is made in all folders so it is possible to analyze your "
                "entire collection at once."));
        QCOMPARE(box->buttons().size(), 1);
        QVERIFY(box->checkBox());
        QCOMPARE(box->checkBox()->text(), QStringLiteral("Do not show this again"));
        // Ticked before the click, because the click answers the sheet and closes it. The answer
        // is then read back from the preferences file.
        box->checkBox()->setChecked(true);
        box->buttons().first()->click();
        QVERIFY(!d->alert());
        QCOMPARE(loadSettings().FirstTimeUsage, false);

        // Only the first activation asks, and a later launch does not ask at all.
        d->windowDidBecomeMain();
        QVERIFY(!d->alert());
        // A new controller shows that the answer comes from the preferences file and is not just
        // remembered by the old one.
        d = launch();
        d->windowDidBecomeMain();
        QVERIFY(!d->alert());
    }

    void dropsCountFoldersAndFiles() {
        start(testSettings(*home));
        const QString f1 = home->mkdir("F1"), f2 = home->mkdir("F2");
        const QString a = home->write("a.mp3"), b = home->write("b.m4a"), c = home->write("c.flac");

        // Folders and files are counted apart and drops add up: {f1, a} and then {b, c} give 1
        // folder and 3 files. The third drop repeats f1 with a trailing slash, which must not make
        // it a new item.
        QVERIFY(dropOnTarget(*d, {f1, a}));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder and 1 file selected"));
        QVERIFY(d->okToReset());
        QVERIFY(d->okToStart());
        QVERIFY(d->startCancelButton()->isEnabled());
        QVERIFY(dropOnTarget(*d, {b, c}));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder and 3 files selected"));
        QVERIFY(dropOnTarget(*d, {a, f1 + "/"}));  // the same items again are not counted twice
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder and 3 files selected"));

        d->resetSels();
        checkIdleNothingSelected();
        QCOMPARE(d->statusBar()->text(), kDrag);

        QVERIFY(dropOnTarget(*d, {f1, f2}));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("2 folders selected"));
        d->resetSels();
        QVERIFY(dropOnTarget(*d, {c}));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 file selected"));
    }

    void startNeedsALogPath() {
        start(testSettings(*home));
        QVERIFY(dropOnTarget(*d, {home->write("a.mp3")}));
        QVERIFY(d->okToStart());
        // Works on a copy. storeSettings takes it over and brings the buttons up to date before it
        // returns, so no events need to run before the checks.
        Settings s = d->settings();
        s.LogPath.clear();
        d->storeSettings(s);
        QCOMPARE(d->okToStart(), false);
        QCOMPARE(d->startCancelButton()->isEnabled(), false);
        QCOMPARE(d->okToViewLog(), false);
        // Called past the disabled button, so the call itself has to refuse: no scan starts and no
        // alert opens.
        d->startCancelHit();
        QVERIFY(!d->running());
        QVERIFY(!d->alert());
        s.LogPath = "~/scan.log";  // a tilde stands for the home folder
        d->storeSettings(s);
        QVERIFY(d->okToStart());
        d->startCancelHit();
        QVERIFY(waitForScanEnd(*d));
        QVERIFY(QFileInfo::exists(home->file("scan.log")));

        // Emptying the path during a scan leaves the scan its Cancel button.
        s.LogPrompt = false;
        // scan.log exists by now, so with LogPrompt on the next Start would stop at the overwrite
        // question.
        d->storeSettings(s);
        QVERIFY(dropOnTarget(*d, {home->file("a.mp3")}));
        d->startCancelHit();
        QVERIFY(d->running());
        s.LogPath.clear();
        d->storeSettings(s);
        // During a scan okToStart tells whether the button can be used, and the button means
        // Cancel then, so the missing path does not matter. It counts again as soon as the scan
        // has ended.
        QCOMPARE(d->okToStart(), true);
        QVERIFY(d->startCancelButton()->isEnabled());
        QVERIFY(waitForScanEnd(*d));
        QCOMPARE(d->okToStart(), false);
    }

    void refusedDropsBeepAndChangeNothing() {
        start(testSettings(*home));
        const QString text = home->write("readme.txt", "x");
        const QString hidden = home->write(".hidden.mp3");
        const QString hiddenFolder = home->mkdir(".cache");
        const QString missing = home->file("gone.mp3");
        const QString linked = home->file("link.mp3");
        QVERIFY(::symlink(home->write("real.mp3").toLocal8Bit().constData(),
                          linked.toLocal8Bit().constData()) == 0);

        const int beeps = d->beepCount();
        // A suffix that is not audio, a hidden file, a hidden folder, a missing file and a
        // symbolic link are all refused, and the five of them together make one beep.
        QVERIFY(!dropOnTarget(*d, {text, hidden, hiddenFolder, missing, linked}));
        QCOMPARE(d->beepCount(), beeps + 1);
        QCOMPARE(d->statusBar()->text(), kDrag);
        checkIdleNothingSelected();

        // A drop that is partly admitted takes the admitted part without a beep.
        QVERIFY(dropOnTarget(*d, {text, home->file("real.mp3")}));
        QCOMPARE(d->beepCount(), beeps + 1);
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 file selected"));
    }

    void scanRunsAndEndsWithSummary() {
        Settings s = testSettings(*home);
        s.LogAllFiles = true;  // every file leaves its line, findings or not
        start(s);
        QVERIFY(dropOnTarget(*d, makeCollection()));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 folder and 1 file selected"));

        // Set up before Start, because the first text it has to catch is sent by Start itself.
        QSignalSpy statuses(d.get(), &AppDelegate::statusChanged);
        d->startCancelHit();  // no log file yet: no prompt
        QVERIFY(!d->alert());
        QCOMPARE(d->running(), true);
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Cancel"));
        QVERIFY(d->startCancelButton()->isEnabled());
        QCOMPARE(d->okToStart(), true);
        QCOMPARE(d->okToViewLog(), false);
        QCOMPARE(d->okToReset(), false);
        QCOMPARE(d->activityMask(), AppDelegate::kScanActivity);

        // A drop during the scan is refused.
        const int beeps = d->beepCount();
        // late.mp3 lies beside the dropped items and not inside Music/A, so writing it cannot
        // change the count of 4.
        QVERIFY(!dropOnTarget(*d, {home->write("late.mp3")}));
        QCOMPARE(d->beepCount(), beeps + 1);

        QVERIFY(waitForScanEnd(*d));
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        // A finding's line is indented by four spaces and begins with its offset padded to twelve
        // digits, such as 000000000000. A line feed, four spaces and a 0 therefore mark one
        // finding, as long as offsets are small enough to keep a leading zero.
        const qsizetype findings = log.count("\n    0");
        // Built from the log itself, so the test does not fix how many findings these files give,
        // only that the summary agrees with the log.
        QCOMPARE(d->statusBar()->text(), QStringLiteral("4 files scanned. %1 error%2 logged.")
                                             .arg(findings)
                                             .arg(findings == 1 ? "" : "s"));
        QCOMPARE(log.count("Music/A/one.mp3\n"), 1);
        QCOMPARE(log.count("Music/A/deeper/three.wav\n"), 1);
        QCOMPARE(log.count("Loose/four.ogg\n"), 1);
        QCOMPARE(log.count("notes.txt"), 0);
        QCOMPARE(d->activityMask(), uint64_t(0));

        // Every folder's text is shown (the walk waits for it); the per-file texts may be
        // coalesced, and none comes after the summary.
        QStringList texts;
        for (const auto& args : statuses) texts << args.at(0).toString();
        // Start clears the status line, which still showed the selection, before the walk reports
        // its first folder.
        QCOMPARE(texts.first(), QString());
        // Both folders must come in the order of the walk, the parent before the one inside it.
        // The loose file brings no folder text.
        QCOMPARE(texts.filter("Examining folder ").join("|"),
                 "Examining folder " + home->file("Music/A") + "|Examining folder " +
                     home->file("Music/A/deeper"));
        for (const QString& t : texts.filter("Analyzing file "))
            QVERIFY2(QRegularExpression("^Analyzing file [1-4] of 4$").match(t).hasMatch(),
                     qPrintable(t));
        QCOMPARE(texts.last(), d->statusBar()->text());
        // The selection stays for another scan until Reset Selection.
        QCOMPARE(d->running(), false);
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Start"));
        QCOMPARE(d->okToStart(), true);
        QCOMPARE(d->okToReset(), true);
        QCOMPARE(d->selection().folderCount(), size_t(1));
        QCOMPARE(d->okToViewLog(), true);
        d->resetSels();
        checkIdleNothingSelected();
        // Scan Again takes the last scan's selection back (past the overwrite prompt).
        d->scanAgain();
        // The first scan met no log file and did not ask; now its own log exists, so the second
        // one does.
        QVERIFY(d->alert());
        const uint64_t before = d->errorcount();
        // Connected before Continue is clicked, so that even a very short scan cannot end
        // unnoticed.
        QSignalSpy ended(d.get(), &AppDelegate::scanEnded);
        buttonNamed(d->alert(), "Continue")->click();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(d->selection().folderCount(), size_t(1));
        // The same files under the same settings give the same count: it starts afresh and does
        // not add to the first scan's.
        QCOMPARE(d->errorcount(), before);
        QCOMPARE(d->logPathChosen(), false);
    }

    void firstScanOfAFreshHomeMakesTheDocumentsFolder() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        // The missing parent of the default path is created, whereas a missing folder in another
        // path is an error, as logPreparationFailures shows.
        s.LogPath = defaultLogPath();  // ~/Documents/Vellicor.txt, no Documents folder yet
        start(s);
        QVERIFY(dropOnTarget(*d, makeCollection()));
        d->startCancelHit();
        QVERIFY(!d->alert());
        QVERIFY(waitForScanEnd(*d));
        QVERIFY(readAll(home->file("Documents/Vellicor.txt")).startsWith("Vellicor Version "));
    }

    void summaryCountsOneFileInTheSingular() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        start(s);
        QVERIFY(dropOnTarget(*d, {home->write("only.mp3")}));
        d->startCancelHit();
        QVERIFY(waitForScanEnd(*d));
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        const qsizetype findings = log.count("\n    0");
        // The plurals of files and errors are chosen apart from each other, so one file can stand
        // beside any number of errors.
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 file scanned. %1 error%2 logged.")
                                             .arg(findings)
                                             .arg(findings == 1 ? "" : "s"));
    }

    void mutedFindingsStayOutOfTheLogAndCountInTheSummary() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        // The asterisk matches the rest of the text, here that of "No audio data located".
        s.IgnoreFindings = {"No audio*"};
        start(s);
        // The 64 zero bytes give only the muted finding, so the path of this file stays out of the
        // log as well. The empty file gives a finding that the pattern does not match.
        const QString muted = home->write("M/zeros.mp3", QByteArray(64, '\0'));
        const QString kept = home->write("M/empty.mp3");
        QVERIFY(dropOnTarget(*d, {home->file("M")}));
        d->startCancelHit();
        QVERIFY(waitForScanEnd(*d));
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        QVERIFY(!log.contains(muted.toUtf8()));
        QVERIFY(log.contains(kept.toUtf8() + "\n    000000000000  Fatal: Invalid file size\n"));
        // Both files count as scanned, but only the finding that was not muted counts as an error.
        QCOMPARE(d->statusBar()->text(), QStringLiteral("2 files scanned. 1 error logged."));

        d->viewLog();
        // Unlike the status line, the table does count muted findings: its second row has 1
        // finding, and 1 of them is muted.
        QCOMPARE(d->logViewer()->summaryView()->toPlainText(),
                 QStringLiteral("Findings  Files  Muted  Class    Kind\n"
                                "       1      1      0  damaged  Invalid file size\n"
                                "       1      1      1  damaged  No audio data located\n"
                                "2 files scanned. 1 error logged.\n"));
        // A log that no scan of this run wrote has no summary.
        d->closeLogViewer();
        // The log file stays and can still be opened, but the table is made from a scan's counts
        // in memory, which a new controller does not have.
        d.reset();
        d = launch();
        d->viewLog();
        QVERIFY(d->logViewer()->summaryView()->toPlainText().startsWith("No summary"));
    }

    // MuteClasses of the preferences mutes as --mute does on the command line.
    void mutedClassesStayOutOfTheLog() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        // The class that the table in the test above gives for "Invalid file size", the finding of
        // an empty mp3.
        s.MuteClasses = {"damaged"};
        start(s);
        home->write("C/empty.mp3");
        QVERIFY(dropOnTarget(*d, {home->file("C")}));
        d->startCancelHit();
        QVERIFY(waitForScanEnd(*d));
        QVERIFY(!readAll(home->file("Vellicor.txt")).contains("empty.mp3"));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 file scanned. 0 errors logged."));
    }

    void cancelDuringFolderWalk() {
        start(testSettings(*home));
        QVERIFY(dropOnTarget(*d, makeCollection()));
        d->startCancelHit();
        QVERIFY(d->running());
        // No events have run since Start, and the walk waits for this thread to show each folder's
        // text. The request therefore arrives before the walk can get past its first folder, which
        // makes the count of 0 files below certain.
        d->startCancelHit();  // Cancel
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(d->startCancelButton()->isEnabled(), false);
        // Cancelling is a request: the scan goes on until the worker has noticed it, and the
        // disabled button shows this state.
        QVERIFY(d->cancelling());
        QVERIFY(waitForScanEnd(*d));
        QCOMPARE(d->statusBar()->text(), QStringLiteral("Cancelled"));
        QCOMPARE(d->filesScanned(), uint64_t(0));
        // Only the header and the cancelled line: no file was analysed.
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        // One line feed ends the header, one makes the empty line, and one ends the cancelled
        // line.
        QCOMPARE(log.count('\n'), 3);
        QVERIFY(log.contains("\n\nCancelled after 0 of "));
        checkIdleSelectionKept();
    }

    void quitAndCloseRefusedWhileRunning() {
        start(testSettings(*home));
        QVERIFY(dropOnTarget(*d, makeCollection()));
        QSignalSpy quits(d.get(), &AppDelegate::terminateRequested);
        // Shown first, so that the check for a visible window after the refused close means
        // something.
        d->window()->show();
        d->startCancelHit();
        QVERIFY(d->running());
        // Asking, terminate() and closing the window are three ways to quit. All are refused here,
        // and none may send terminateRequested, which the count of 0 confirms.
        QCOMPARE(d->applicationShouldTerminate(), false);
        QCOMPARE(d->terminate(), false);
        QCOMPARE(d->window()->close(), false);
        QVERIFY(d->window()->isVisible());
        QCOMPARE(quits.count(), 0);
        QVERIFY(waitForScanEnd(*d));
        QCOMPARE(d->applicationShouldTerminate(), true);
        QVERIFY(d->window()->close());
        QCOMPARE(quits.count(), 1);  // closing the main window quits
    }

    void teardownMidScanEndsTheWorker() {
        // The program going away with a scan still walking (a session ending): the
        // controller answers the scan's waiting hand-offs until the worker has stopped.
        Settings s = testSettings(*home);
        s.LogAllFiles = true;
        start(s);
        // The walk waits for this thread at every folder, so 300 of them leave plenty of time to
        // catch it in the middle.
        for (int i = 0; i < 300; ++i) home->write(QStringLiteral("Deep/%1/x.mp3").arg(i));
        QVERIFY(dropOnTarget(*d, {home->file("Deep")}));
        d->startCancelHit();
        QVERIFY(d->running());
        // Runs events until the first folder text is shown, which proves that the worker is inside
        // the walk before the controller is destroyed.
        QTRY_VERIFY(d->statusBar()->text().startsWith("Examining folder"));
        // The destructor returns only when the worker has stopped, so the log can be read right
        // after it.
        d.reset();
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        QVERIFY(log.startsWith("Vellicor Version "));
        // With LogAllFiles on, a complete scan would write at least one line for each of the 300
        // files.
        QVERIFY(log.count('\n') < 300);  // stopped early
    }

    void overwritePromptCancelAndContinue() {
        start(testSettings(*home));  // LogPrompt on
        home->write("Vellicor.txt", "an old log\n");
        const QStringList drop = makeCollection();
        QVERIFY(dropOnTarget(*d, drop));
        const QString status = d->statusBar()->text();

        const int beeps = d->beepCount();
        d->startCancelHit();
        QMessageBox* box = d->alert();
        QVERIFY(box);
        QCOMPARE(d->beepCount(), beeps + 1);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("File Exists"));
        QCOMPARE(
            box->informativeText(),
            QStringLiteral("The log file exists.  If you continue the file will be overwritten."));
        QCOMPARE(buttonTexts(box), (QStringList{"Cancel", "Continue"}));
        QCOMPARE(box->defaultButton(), buttonNamed(box, "Continue"));
        QCOMPARE(box->checkBox()->text(), QStringLiteral("Do not ask again"));

        // Cancel: nothing changes, the box is ignored.
        box->checkBox()->setChecked(true);
        buttonNamed(box, "Cancel")->click();
        // Handles whatever the click has queued, so that a scan started late would be seen by the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(!d->alert());
        QCOMPARE(d->running(), false);
        QCOMPARE(d->statusBar()->text(), status);
        QCOMPARE(d->okToReset(), true);
        // The ticked box counts only together with Continue: after Cancel the question stays on.
        QCOMPARE(d->settings().LogPrompt, true);
        QCOMPARE(readAll(home->file("Vellicor.txt")), QByteArray("an old log\n"));

        // Continue with the box checked: the scan starts at once and later Starts do not ask.
        d->startCancelHit();
        box = d->alert();
        QVERIFY(box);
        box->checkBox()->setChecked(true);
        buttonNamed(box, "Continue")->click();
        // Waits for the summary and not for running(), which is false before a scan as well as
        // after it.
        QTRY_VERIFY(d->statusBar()->text().endsWith("logged."));
        QCOMPARE(loadSettings().LogPrompt, false);
        QVERIFY(!readAll(home->file("Vellicor.txt")).startsWith("an old log"));

        QVERIFY(dropOnTarget(*d, drop));
        // The log of the last scan exists, so it is the stored answer alone that keeps the alert
        // away.
        d->startCancelHit();
        QVERIFY(!d->alert());
        QVERIFY(d->running());
        QVERIFY(waitForScanEnd(*d));

        // resetWarnings brings both questions back.
        Settings s = d->settings();
        // Stored as false first, so that the true read back below can only come from
        // resetWarnings.
        s.FirstTimeUsage = false;
        d->storeSettings(s);
        d->resetWarnings();
        QCOMPARE(loadSettings().LogPrompt, true);
        QCOMPARE(loadSettings().FirstTimeUsage, true);
        QVERIFY(dropOnTarget(*d, drop));
        d->startCancelHit();
        QVERIFY(d->alert());
        QCOMPARE(d->alert()->text(), QStringLiteral("File Exists"));
        buttonNamed(d->alert(), "Cancel")->click();
    }

    void continueWithoutBoxAsksAgainNextTime() {
        start(testSettings(*home));
        home->write("Vellicor.txt", "old\n");
        const QStringList drop = makeCollection();
        QVERIFY(dropOnTarget(*d, drop));
        d->startCancelHit();
        buttonNamed(d->alert(), "Continue")->click();
        QTRY_VERIFY(d->statusBar()->text().endsWith("logged."));
        // Without the tick the answer holds for one scan, and the preference stays as it was.
        QCOMPARE(loadSettings().LogPrompt, true);
        QVERIFY(dropOnTarget(*d, drop));
        d->startCancelHit();
        QVERIFY(d->alert());
        buttonNamed(d->alert(), "Cancel")->click();
    }

    void choosingThePathSkipsThePromptOnce() {
        start(testSettings(*home));
        // The file exists beforehand, so a Start with this path would normally ask before
        // overwriting it.
        home->write("Chosen.log", "old\n");
        const QStringList drop = makeCollection();
        QVERIFY(dropOnTarget(*d, drop));

        d->promptForPath();
        QFileDialog* dialog = d->saveDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Log File Destination"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters().join(";"),
                 QStringLiteral("Text files (*.txt);Log files (*.log)"));
        // Emitted by hand in place of a choice made in the dialog. The reject() after it only
        // closes the dialog and does not take the choice back.
        emit dialog->fileSelected(home->file("Chosen.log"));
        dialog->reject();

        QCOMPARE(d->logPathChosen(), true);
        QCOMPARE(d->filePath()->text(), home->file("Chosen.log"));
        QCOMPARE(loadSettings().LogPath, home->file("Chosen.log").toStdString());
        QCOMPARE(d->okToViewLog(), true);

        d->startCancelHit();  // the file exists, but the path was just chosen
        QVERIFY(!d->alert());
        QVERIFY(d->running());
        QVERIFY(waitForScanEnd(*d));
        // The scan has used up the exemption, so the next Start asks although the path is still
        // the same.
        QCOMPARE(d->logPathChosen(), false);

        QVERIFY(dropOnTarget(*d, drop));
        d->startCancelHit();  // the next scan asks again
        QVERIFY(d->alert());
        buttonNamed(d->alert(), "Cancel")->click();
    }

    // Qt Test calls this before init(), when there is no home yet. The rows therefore give words
    // in capitals, which the test turns into paths inside its home; /dev/full is used as it
    // stands.
    void logPreparationFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder") << "FOLDER"
                                << "Invalid Log File"
                                << "The specified log file is a folder";
        QTest::newRow("cannot create") << "MISSING"
                                       << "Create Error"
                                       << "Error creating log file";
        QTest::newRow("cannot open") << "UNWRITABLE"
                                     << "Create Error"
                                     << "Error getting a handle to the log file";
        // /dev/full can be opened, but writing to it fails for lack of space, so this row gets
        // past opening and fails at the header.
        QTest::newRow("header not written") << "/dev/full"
                                            << "Error"
                                            << "An error occurred while writing the log file";
    }

    void logPreparationFailures() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (path == "FOLDER") path = home->mkdir("a folder");
        if (path == "MISSING") path = home->file("no such folder/log.txt");
        if (path == "UNWRITABLE") {
            path = home->write("read-only.txt", "kept\n");
            QFile::setPermissions(path, QFile::ReadOwner);
            // Permissions do not stop a superuser: then use a file the kernel will not open for
            // writing.
            if (canOpenForWriting(path)) path = "/sys/kernel/notes";
            if (!QFileInfo::exists(path) || canOpenForWriting(path))
                QSKIP("no file here that cannot be opened for writing");
        }
        // A path inside the home may be missing on purpose; only a system path such as /dev/full
        // has to exist for its row to run.
        if (!QFileInfo::exists(path) && !path.startsWith(home->path()))
            QSKIP("the system file is not there");
        Settings s = testSettings(*home);
        // Several of these paths exist, and the overwrite question would get in the way of the
        // failure under test.
        s.LogPrompt = false;
        s.LogPath = path.toStdString();
        start(s);
        QVERIFY(dropOnTarget(*d, makeCollection()));
        const int beeps = d->beepCount();
        d->startCancelHit();

        QMessageBox* box = d->alert();
        QVERIFY(box);
        QCOMPARE(d->beepCount(), beeps + 1);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), title);
        // The text, then the path and the system's reason.
        const QString prefix = text + ": " + path + ": ";
        QVERIFY2(box->informativeText().startsWith(prefix), qPrintable(box->informativeText()));
        // The system's reason differs from row to row, so here it only has to be present. Its
        // words are compared for the missing folder alone.
        QVERIFY(box->informativeText().size() > prefix.size());
        if (path.endsWith("no such folder/log.txt"))
            QCOMPARE(box->informativeText(), prefix + "No such file or directory");
        QCOMPARE(box->buttons().size(), 1);
        // No scan; the selection stays, Start stays, the status line is empty until the next drop.
        QCOMPARE(d->running(), false);
        QCOMPARE(d->startCancelButton()->text(), QStringLiteral("Start"));
        QCOMPARE(d->selection().folderCount(), size_t(1));
        QCOMPARE(d->okToReset(), false);
        QCOMPARE(d->statusBar()->text(), QString());
        box->buttons().first()->click();
        QVERIFY(!d->alert());
    }

    void logViewerMenuAndReadFailure() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        start(s);
        QMenu* menu = d->window()->menu("Log Viewer");
        QVERIFY(menu);
        // Brings the menu up to date as opening it would, then lists the enabled actions in menu
        // order, without separators and shortcut ampersands, so that one comparison covers the
        // whole menu.
        auto enabled = [&] {
            d->menuNeedsUpdate(menu);
            QStringList on;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isEnabled()) on << QString(a->text()).remove('&');
            return on.join(",");
        };
        QCOMPARE(enabled(), QString());  // no log file yet

        QVERIFY(dropOnTarget(*d, makeCollection()));
        d->startCancelHit();
        QCOMPARE(enabled(), QString());  // running
        QVERIFY(waitForScanEnd(*d));
        QCOMPARE(enabled(), QStringLiteral("View Log,View Results"));

        d->viewLog();
        LogViewer* viewer = d->logViewer();
        QVERIFY(viewer);
        QVERIFY(d->logViewerRunning());
        // The viewer has to show the file byte for byte, down to the last line feed.
        QCOMPARE(shownLog(*viewer), readAll(home->file("Vellicor.txt")));
        QCOMPARE(enabled(), QStringLiteral("View Results,Bigger,Smaller,Close Log Viewer"));

        // Closing ends the viewing and empties the text but keeps the object, so the pointer taken
        // above can still be used below.
        d->closeLogViewer();
        QVERIFY(!d->logViewerRunning());
        QVERIFY(viewer->textView()->isEmpty());
        QCOMPARE(enabled(), QStringLiteral("View Log,View Results"));

        // A log that cannot be read.
        QFile::remove(home->file("Vellicor.txt"));
        // Called directly, without another update of the menu, as happens when the file disappears
        // after the menu was last brought up to date.
        d->viewLog();
        QVERIFY(d->alert());
        QCOMPARE(d->alert()->text(), QStringLiteral("Read Eror"));
        QCOMPARE(d->alert()->informativeText(), QStringLiteral("Error reading the log file"));
        QVERIFY(!d->logViewerRunning());
        d->alert()->buttons().first()->click();
        QCOMPARE(enabled(), QString());
    }

    void logWriteFailureAlertsAndEndsWithTheSummary() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        s.LogAllFiles = true;
        start(s);
        QVERIFY(dropOnTarget(*d, makeCollection()));
        // Room for the header line only: the first file's line cannot be written.
        const std::string header = logHeaderLine();
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails instead, with the "File too large" that the alert has to
        // show.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered; the hard one stays, so the process may raise the soft
        // limit again afterwards.
        rlimit limited = saved;
        // Four bytes more than the header needs: it fits whole, while the line of the first file,
        // which holds a full path, runs into the limit.
        limited.rlim_cur = header.size() + 4;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const int beeps = d->beepCount();
        d->startCancelHit();
        // Kept and checked later, because a failing QVERIFY leaves the function at once and the
        // low limit would then stay in force for the tests that follow.
        const bool ended = waitForScanEnd(*d);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(ended);

        QMessageBox* box = d->alert();
        QVERIFY(box);
        QCOMPARE(d->beepCount(), beeps + 1);
        QCOMPARE(box->text(), QStringLiteral("Error"));
        QCOMPARE(box->informativeText(), "An error occurred while writing the log file: " +
                                             home->file("Vellicor.txt") + ": File too large");
        // Not cancelled: the summary counts the file attempted.
        QCOMPARE(d->statusBar()->text(), QStringLiteral("1 file scanned. 0 errors logged."));
        const QByteArray log = readAll(home->file("Vellicor.txt"));
        QVERIFY(log.startsWith("Vellicor Version "));
        QCOMPARE(log.indexOf('\n') + 1, qsizetype(header.size()));  // the header stands whole
        checkIdleSelectionKept();
        box->buttons().first()->click();
    }

    void viewLogIgnoredWhileRunning() {
        Settings s = testSettings(*home);
        s.LogPrompt = false;
        start(s);
        QVERIFY(dropOnTarget(*d, makeCollection()));
        d->startCancelHit();
        // No events have run since Start, so the scan still counts as running. The call must do
        // nothing: not even the viewer object is made.
        d->viewLog();
        QVERIFY(!d->logViewer());
        QVERIFY(!d->alert());
        QVERIFY(waitForScanEnd(*d));
    }
};

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ControllerTest)
#include "ControllerTest.moc"
