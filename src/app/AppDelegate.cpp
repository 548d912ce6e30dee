/*
 * Runs the application around one scan at a time: it keeps the selection and settings, starts the
 * scan on a worker thread, and shows its status, log and results. A start goes from
 * startCancelHit, which checks and resets state, to startScan and the worker, whose calls return
 * through Bridge to the main thread and end in done. State changes go out as signals for the
 * window to follow. The pending status text and the current file are shared between the threads
 * under pendingMutex_. The worker has to be finished before the scan, memory and database it uses
 * are destroyed.
 */
#include "app/AppDelegate.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include "app/AboutWindowController.h"
#include "app/ChooseItemsDialog.h"
#include "app/LogViewer.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/Resources.h"
#include "app/ResultsWindow.h"
#include "app/StatusLine.h"
#include "base/Utf8.h"
#include "collection/CollectionMemory.h"
#include "fields/TextCharacters.h"
#include "scan/Scan.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor::app {

namespace {

// Borrowed pointer behind instance(): the constructor sets it, and the destructor clears it if it
// still points to the object being destroyed.
AppDelegate* gInstance = nullptr;

// Passes the length along, so text with a zero byte inside is not cut short there.
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString plural(uint64_t n) {
    return QString::fromLatin1(pluralEnding(n));
}

// How often the newest "Analyzing file" text reaches the window.
constexpr int kStatusIntervalMs = 50;

}  // namespace

// Carries the scan's calls from its thread to the controller on the main thread.
class AppDelegate::Bridge : public ScanObserver {
  public:
    explicit Bridge(AppDelegate* d) : d_(d) {}

    // Texts take one of two ways. When the scan must know that the text is shown, it blocks until
    // the main thread has run showWorkerStatus, so such a call must not come from the main thread
    // itself. Otherwise the text replaces the one still waiting, and the timer picks up the
    // newest: a thousand files in one second cause about twenty updates at 50 ms.
    void setStatus(const std::string& text, bool waitUntilShown) override {
        if (waitUntilShown) {
            const QString t = fromUtf8(text);
            QMetaObject::invokeMethod(
                d_, [d = d_, t] { d->showWorkerStatus(t); }, Qt::BlockingQueuedConnection);
            return;
        }
        std::lock_guard lock(d_->pendingMutex_);
        d_->pendingStatus_ = fromUtf8(text);
        d_->hasPendingStatus_ = true;
    }

    // Queued without waiting, so a warning does not hold up the scan. The text is captured by
    // value because the caller's string may be gone when the main thread gets to it.
    void warning(const std::string& text) override {
        const QString t = fromUtf8(text);
        QMetaObject::invokeMethod(
            d_,
            [d = d_, t] {
                if (!d->detached_) d->addScanWarning(t);
            },
            Qt::QueuedConnection);
    }

    // Stores the raw path under the lock; currentFile() reads it from the main thread and decodes
    // it there.
    void fileBegun(const std::string& path) override {
        std::lock_guard lock(d_->pendingMutex_);
        d_->currentFile_ = path;
    }

    // The worker waits until the alert has been opened, not until it is answered, since
    // displayAlert uses open(), which returns at once.
    void threadedAlert(const std::string& title, const std::string& text) override {
        const QString ti = fromUtf8(title), te = fromUtf8(text);
        QMetaObject::invokeMethod(
            d_,
            [d = d_, ti, te] {
                if (!d->detached_) d->displayAlert(ti, te, true);
            },
            Qt::BlockingQueuedConnection);
    }

    // Blocks the worker while the controller's done runs, so the scan and its memory stay alive
    // and idle while the main thread reads the totals and closes the log.
    void done(bool cancelled) override {
        QMetaObject::invokeMethod(
            d_,
            [d = d_, cancelled] {
                if (!d->detached_) d->done(cancelled);
            },
            Qt::BlockingQueuedConnection);
    }

  private:
    AppDelegate* d_;
};

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    gInstance = this;
    getArchitecture();
    // The registered defaults with the preferences file over them; the default log path
    // (Documents/Vellicor.txt) is filled in when none is set, and stored on first launch.
    const bool firstLaunch = !QFileInfo::exists(QString::fromStdString(preferencesFilePath()));
    settings_ = loadSettings();
    // Saving creates the preferences file, so firstLaunch had to be determined before this line.
    if (firstLaunch && !settings_.LogPath.empty()) saveSettings(settings_);
    bridge_ = std::make_unique<Bridge>(this);
    statusTimer_.setInterval(kStatusIntervalMs);
    connect(&statusTimer_, &QTimer::timeout, this, &AppDelegate::flushPendingStatus);
    // Comes last, so the window receives a controller whose settings are already loaded.
    window_ = new MainWindow(this);
}

AppDelegate::~AppDelegate() {
    if (worker_ && worker_->isRunning()) {
        // The program is going away mid-scan: stop the scan and answer its hand-offs
        // (which now do nothing) until the worker has ended.
        cancelFlag_ = true;
        // Set before events are delivered, so that the bridge's calls return without touching the
        // window. The worker may be blocked on such a call, and a plain wait() here would then
        // never end; the loop waits 10 ms at a time and delivers the calls in between.
        detached_ = true;
        while (!worker_->wait(10)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // Joins the worker before the log is closed, so nothing is still writing to it.
    finishWorker();
    log_.close();
    if (logViewer_ && logViewer_->isVisible()) logViewer_->close();
    delete window_;
    if (gInstance == this) gInstance = nullptr;
}

AppDelegate* AppDelegate::instance() {
    return gInstance;
}

bool AppDelegate::runningOnArm64() {
    // Tests the processor that Qt was built for, not the machine's: an x64 build running under
    // emulation still shows x64.
    return QSysInfo::buildCpuArchitecture() == QLatin1String("arm64");
}

void AppDelegate::getArchitecture() {
    AboutWindowController::setArm64(runningOnArm64());
}

QPushButton* AppDelegate::startCancelButton() const {
    return window_->startCancelButton();
}
QLineEdit* AppDelegate::filePath() const {
    return window_->filePath();
}
StatusLine* AppDelegate::statusBar() const {
    return window_->statusBar();
}

// ---- start-up and the application's questions ----

void AppDelegate::applicationDidFinishLaunching() {
    // The order counts in what follows too: cancelled() puts the buttons and status in their idle
    // state after the log path has been announced.
    prepareCharacterSets();  // made here, before any scan reads them
    emit logPathChanged(fromUtf8(settings_.LogPath));
    cancelled();
}

void AppDelegate::windowDidBecomeMain() {
    // The window can become the main one many times; the flag lets the first-time message through
    // on the first occasion only.
    if (startupDone_) return;
    startupDone_ = true;
    doFirstTimeUsage();
}

bool AppDelegate::terminate() {
    if (!applicationShouldTerminate()) return false;
    emit terminateRequested();
    return true;
}

void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    // The menu is recognised by its title without the shortcut mark, so "&Log Viewer" matches. If
    // the title is reworded, this text has to change with it.
    if (!menu || QString(menu->title()).remove(QLatin1Char('&')) != QLatin1String("Log Viewer"))
        return;
    const bool canOpen = !logViewerRunning_ && validatePath();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // 1: opens the viewer; 2: reads the log beside it (the results); else: acts on it.
        const int role = action->data().toInt();
        // An action without data has role 0 and so counts as one that acts on an open viewer: it
        // is enabled only while the viewer is running.
        action->setEnabled(role == 1   ? canOpen
                           : role == 2 ? !running_ && validatePath()
                                       : logViewerRunning_);
    }
}

// ---- state ----

void AppDelegate::setOkToStart(bool on) {
    // Leaves early when nothing changes, so listeners hear of real changes only. The other flag
    // setters follow the same pattern, while setStartCancel and setStatus emit on every call.
    if (okToStart_ == on) return;
    okToStart_ = on;
    emit okToStartChanged(on);
}

void AppDelegate::setOkToViewLog(bool on) {
    if (okToViewLog_ == on) return;
    okToViewLog_ = on;
    emit okToViewLogChanged(on);
}

void AppDelegate::setOkToReset(bool on) {
    if (okToReset_ == on) return;
    okToReset_ = on;
    emit okToResetChanged(on);
}

void AppDelegate::setRunning(bool on) {
    if (running_ == on) return;
    running_ = on;
    emit runningChanged(on);
}

void AppDelegate::setLogViewerRunning(bool on) {
    if (logViewerRunning_ == on) return;
    logViewerRunning_ = on;
    emit logViewerRunningChanged(on);
}

void AppDelegate::setStartCancel(const QString& title, bool enabled) {
    startCancelTitle_ = title;
    startCancelEnabled_ = enabled;
    emit startCancelChanged(title, enabled);
}

void AppDelegate::setStatus(const QString& text) {
    status_ = text;
    emit statusChanged(text);
}

// The way in for changed settings: callers copy settings_, alter the copy and pass it here. Both
// comparisons have to be made before settings_ is overwritten.
void AppDelegate::storeSettings(const Settings& settings) {
    const bool pathChanged = settings.LogPath != settings_.LogPath;
    const bool fontChanged = settings.LogFixedFontSize != settings_.LogFixedFontSize;
    settings_ = settings;
    saveSettings(settings_);
    if (fontChanged && logViewer_) logViewer_->setFontSize(settings_.LogFixedFontSize);
    if (pathChanged) {
        emit logPathChanged(fromUtf8(settings_.LogPath));
        // A running scan keeps its log and its Cancel button: the new path counts from
        // the end of the scan, which recomputes both.
        if (!running_) somethingChanged();
        // Has to follow somethingChanged, which refreshes expandedLogPath_, the path tested here.
        // During a scan the call just keeps viewing the log switched off.
        validatePath();
    }
}

void AppDelegate::extractSettings() {
    expandedLogPath_ = settings_.expandedLogPath();
}

// More than a question: it also recomputes expandedLogPath_ from the settings. An empty log path
// or an empty selection means a scan cannot start.
bool AppDelegate::getOKToStartStatus() {
    extractSettings();
    if (expandedLogPath_.empty()) return false;
    return !selection_.empty();
}

void AppDelegate::somethingChanged() {
    setOkToStart(getOKToStartStatus());
}

// Tests the path last expanded, not the one in the settings, and updates okToViewLog_ as it goes.
// A folder at that path does not count as a log; stat follows links, so a link to a file does.
bool AppDelegate::validatePath() {
    if (running_ || expandedLogPath_.empty()) {
        setOkToViewLog(false);
        return false;
    }
    struct stat st {};
    const bool ok = ::stat(expandedLogPath_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    setOkToViewLog(ok);
    return ok;
}

// ---- the selection ----

bool AppDelegate::setDragSourceFolders(const std::vector<std::string>& folders,
                                       const std::vector<std::string>& files) {
    // The scan reads the selection: a drop during a scan is refused.
    if (running_) return false;
    selection_.add(folders, files);
    // Runs once control is back in the event loop, so the status and the Start button change after
    // the caller has finished.
    QTimer::singleShot(0, this, &AppDelegate::displayDragStatus);
    return true;
}

bool AppDelegate::admitPaths(const std::vector<std::string>& paths, bool followLinks) {
    const Admission admitted = admitDrop(paths, followLinks);
    // What is left out is named, not dropped in silence.
    refused_.clear();
    const auto shown = [](const std::string& path) {
        return fromUtf8(escapeName(path.empty() ? std::string("(an empty name)") : path));
    };
    for (const std::string& path : admitted.missing)
        refused_ << shown(path) + QStringLiteral(": it does not exist");
    for (const auto* list : {&admitted.refused, &admitted.unreadable})
        for (const auto& item : *list)
            refused_ << shown(item.path) + QStringLiteral(": ") + fromUtf8(item.reason);
    // Sent before anything is added, so the refusals are announced even if nothing is admitted.
    // When the selection does grow, displayDragStatus sends the signal again.
    emit selectionChanged();
    // One usable path is enough for success: with two paths of which one is missing, the other is
    // added, one line stands in refused_, and the result is true. Nothing usable, or a running
    // scan, gives a beep and false.
    if (admitted.empty() || !setDragSourceFolders(admitted.folders, admitted.files)) {
        beep();
        return false;
    }
    return true;
}

bool AppDelegate::admitPaths(const QStringList& paths, bool followLinks) {
    std::vector<std::string> local;  // bytes in the file system's encoding
    for (const QString& p : paths) local.push_back(QFile::encodeName(p).toStdString());
    return admitPaths(local, followLinks);
}

void AppDelegate::chooseFolders() {
    choose(true);
}

void AppDelegate::chooseFiles() {
    choose(false);
}

void AppDelegate::choose(bool folders) {
    // One dialog at a time, whichever kind it is: asking for files while the folder dialog is open
    // brings that dialog forward.
    if (chooseDialog_) {
        chooseDialog_->raise();
        return;
    }
    auto* dialog = new ChooseItemsDialog(
        window_, folders ? ChooseItemsDialog::Kind::Folders : ChooseItemsDialog::Kind::Files);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ChooseItemsDialog::itemsChosen, this,
            [this](const QStringList& chosen) { admitPaths(chosen); });
    chooseDialog_ = dialog;
    dialog->open();
}

void AppDelegate::displayDragStatus() {
    emit selectionChanged();
    const uint64_t folders = selection_.folderCount(), files = selection_.fileCount();
    // This branch leaves without calling somethingChanged, so a caller that may have emptied the
    // selection has to call it itself, or Start would stay enabled.
    if (folders == 0 && files == 0) {
        setStatus(QString::fromLatin1(kDragStatus));
        setOkToReset(false);
        return;
    }
    setOkToReset(true);
    if (folders > 0 && files > 0)
        setStatus(QStringLiteral("%1 folder%2 and %3 file%4 selected")
                      .arg(folders)
                      .arg(plural(folders))
                      .arg(files)
                      .arg(plural(files)));
    else if (folders > 0)
        setStatus(QStringLiteral("%1 folder%2 selected").arg(folders).arg(plural(folders)));
    else
        setStatus(QStringLiteral("%1 file%2 selected").arg(files).arg(plural(files)));
    somethingChanged();
}

void AppDelegate::removeFromSelection(const std::string& path) {
    // The selection must not change under a running scan. A path that is not in the selection
    // causes no update.
    if (running_ || !selection_.remove(path)) return;
    displayDragStatus();
    somethingChanged();
}

// Leaves lastSelection_ as it is, which lets scanAgain bring the last scan's selection back after
// a reset.
void AppDelegate::resetSels() {
    if (running_) return;
    selection_.clear();
    refused_.clear();
    displayDragStatus();
    somethingChanged();
}

void AppDelegate::resetWarnings() {
    Settings s = settings_;
    s.LogPrompt = true;
    s.FirstTimeUsage = true;
    storeSettings(s);
}

// ---- alerts ----

void AppDelegate::beep() {
    ++beeps_;
    QApplication::beep();
}

// Prepares the box but does not show it: the caller adds the buttons and calls open(). While
// alert_ is set, startCancelHit does not start a scan.
QMessageBox* AppDelegate::makeAlert(int icon, const QString& title, const QString& text) {
    // A window-modal box on the main window is the sheet of this desktop.
    auto* box =
        new QMessageBox(QMessageBox::Icon(icon), title, title, QMessageBox::NoButton, window_);
    box->setInformativeText(text);
    // The title stands out above the text, as on a sheet, and the text gets room to read.
    box->setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"
                       "QLabel#qt_msgbox_informativelabel { min-width: 380px; }"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Connected first, so the controller no longer counts the sheet as up when the
    // answer's own handler runs.
    connect(box, &QMessageBox::finished, this, [this, box] {
        // The comparison matters when a newer alert has taken the place of this one: closing the
        // older box must not clear the newer pointer.
        if (alert_ == box) alert_ = nullptr;
    });
    alert_ = box;
    return box;
}

void AppDelegate::displayAlert(const QString& title, const QString& text, bool withBeep) {
    if (withBeep) beep();
    QMessageBox* box = makeAlert(QMessageBox::Warning, title, text);
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    box->open();
}

void AppDelegate::threadedAlert(const QString& text) {
    displayAlert(QStringLiteral("Error"), text, true);
}

void AppDelegate::doFirstTimeUsage() {
    if (!settings_.FirstTimeUsage) return;
    QMessageBox* box = makeAlert(
        QMessageBox::Information, QStringLiteral("First Time Usage"),
        QStringLiteral(
            "Choose a name and location for the log file.\n\nDrop folders or files on the target, "
            "or choose them with File \u25b8 Choose Folders\u2026, then press Start.\n\nA deep "
            "scan "
            "is made in all folders so it is possible to analyze your entire collection at once."));
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    box->setCheckBox(new QCheckBox(QStringLiteral("Do not show this again"), box));
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->checkBox()->isChecked()) {
            // Copied when the box is answered, not when it was opened, so settings changed in
            // between are kept.
            Settings s = settings_;
            s.FirstTimeUsage = false;
            storeSettings(s);
        }
    });
    box->open();
}

// ---- the log path ----

void AppDelegate::promptForPath() {
    if (saveDialog_) {
        saveDialog_->raise();
        return;
    }
    auto* dialog = new QFileDialog(window_, QStringLiteral("Log File Destination"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(
        {QStringLiteral("Text files (*.txt)"), QStringLiteral("Log files (*.log)")});
    dialog->setDefaultSuffix(
        QStringLiteral("txt"));  // a name typed without its extension gets .txt
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // In the log's folder, else in Documents: never in whatever folder the program was
    // started from.
    const QFileInfo current(fromUtf8(settings_.expandedLogPath()));
    dialog->setDirectory(
        startingFolder(settings_.LogPath.empty() ? QString() : current.absolutePath(), false));
    // Must come after setDirectory, because just the file name is given and it is meant for that
    // folder.
    if (!settings_.LogPath.empty()) dialog->selectFile(current.fileName());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (path.isEmpty()) return;
        Settings s = settings_;
        s.LogPath = QFile::encodeName(path).toStdString();
        storeSettings(s);
        // storeSettings announces the path when it differs from the old one; this signal also
        // covers choosing the same file again.
        emit logPathChanged(fromUtf8(settings_.LogPath));
        // The save dialog has already asked about replacing an existing file, so startCancelHit
        // does not ask a second time. The mark holds until the next scan ends.
        logPathChosen_ = true;
        somethingChanged();
        validatePath();
    });
    saveDialog_ = dialog;
    dialog->open();
}

// ---- Start and Cancel ----

void AppDelegate::startCancelHit() {
    // While a scan runs, the same button cancels it. The scan ends in its own time, so the button
    // is disabled until done() restores it as Start.
    if (running_) {
        cancelFlag_ = true;
        setStartCancel(QStringLiteral("Cancel"), false);
        return;
    }
    if (alert_ || !getOKToStartStatus()) return;  // a sheet is up, or nothing to scan

    // The prompt only appears over a file that is there to be overwritten.
    struct stat st {};
    const bool logExists = ::stat(expandedLogPath_.c_str(), &st) == 0;
    // Three conditions must meet: the path was not confirmed for this scan, the prompt is switched
    // on, and something exists at the path. The method then returns without starting; alertDidEnd2
    // calls it again after Continue, with logPathChosen_ set so that the prompt is passed over.
    if (!logPathChosen_ && settings_.LogPrompt && logExists) {
        beep();
        QMessageBox* box = makeAlert(
            QMessageBox::Warning, QStringLiteral("File Exists"),
            QStringLiteral("The log file exists.  If you continue the file will be overwritten."));
        QPushButton* cont = box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(cont);
        box->setCheckBox(new QCheckBox(QStringLiteral("Do not ask again"), box));
        connect(box, &QMessageBox::finished, this, [this, box] { alertDidEnd2(box); });
        box->open();
        return;
    }

    log_.errorsLogged = 0;
    log_.findingsMuted = 0;
    filesScanned_ = 0;
    tally_.clear();
    // Cleared until the new log has been prepared. If that fails, summaryOfLog and viewResults
    // find no path to match and do not present the emptied counts as belonging to a log.
    tallyLogPath_.clear();
    log_.setTally(&tally_);
    results_.clear();
    log_.setResults(&results_);
    {
        std::lock_guard lock(pendingMutex_);
        currentFile_.clear();
    }
    resultsRoots_.clear();
    newFiles_.reset();
    warnings_.clear();
    warningCount_ = 0;
    emit scanWarningsChanged();
    // Kept for scanAgain, which uses it when the current selection has been reset.
    lastSelection_ = selection_;
    if (selection_.folders)
        resultsRoots_.assign(selection_.folders->begin(), selection_.folders->end());
    // The muted classes of the preferences, as the command line reads them; names that are
    // no class are left to the command line to report.
    std::string mutedClasses;
    // Joins the names into the comma-separated form that classList reads: "a" and "b" become
    // "a,b,". If no list comes back, an empty set is used.
    for (const auto& name : settings_.MuteClasses) mutedClasses += name + ",";
    const auto muted = classList(mutedClasses, nullptr);
    log_.setMute(FindingMute(settings_.IgnoreFindings, muted ? ClassSet(*muted) : ClassSet()));
    setOkToReset(false);
    setStatus(QString());

    // The default log's folder (Documents) may not exist yet in a fresh home.
    if (auto failure = log_.prepare(expandedLogPath_, logHeaderLine(),
                                    settings_.LogPath == defaultLogPath())) {
        log_.close();
        displayAlert(fromUtf8(failure->title), fromUtf8(alertMessage(*failure)), true);
        return;
    }
    // Marks the counts in memory as belonging to this log from here on, since the file has now
    // been prepared.
    tallyLogPath_ = expandedLogPath_;
    tallyCancelled_ = false;

    setStartCancel(QStringLiteral("Cancel"), true);
    setOkToStart(true);
    setOkToViewLog(false);
    // Set before the worker starts, so that the selection is already locked against drops,
    // removals and resets when the scan begins to read it.
    setRunning(true);
    setActivityMask(kScanActivity);
    startScan();
}

void AppDelegate::alertDidEnd2(QMessageBox* box) {
    // Anything but the Continue button ends here, and a ticked "Do not ask again" is then not
    // stored.
    const bool go = box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
    if (!go) return;  // Cancel: nothing changes, the box is ignored
    if (box->checkBox()->isChecked()) {
        Settings s = settings_;
        s.LogPrompt = false;
        storeSettings(s);
    }
    logPathChosen_ = true;
    // Starts from the event loop rather than from inside the box's finished signal, so the sheet's
    // own handling is over by then.
    QTimer::singleShot(0, this, &AppDelegate::startCancelHit);
}

void AppDelegate::startScan() {
    // The previous worker and its objects stay until the next start. They have to be gone before
    // the cancel flag is cleared, or an old scan could miss its cancellation.
    finishWorker();
    cancelFlag_ = false;
    {
        std::lock_guard lock(pendingMutex_);
        hasPendingStatus_ = false;
    }
    // Created on the main thread, so that done() finds it when it asks for the number of files.
    // The worker gets a plain pointer, and scan_ must outlive the thread.
    scan_ = std::make_unique<workthread>(selection_, settings_, log_, *bridge_, cancelFlag_);
    std::vector<std::string> roots;
    for (const PathSet* set : {selection_.folders ? &*selection_.folders : nullptr,
                               selection_.files ? &*selection_.files : nullptr})
        if (set) roots.insert(roots.end(), set->begin(), set->end());
    // Opening the collection database (its schema, a check that it can write) takes tens
    // of milliseconds: the scan's thread does it, so that the window does not wait.
    worker_.reset(QThread::create(
        [this, scan = scan_.get(), settings = settings_, roots = std::move(roots)]() mutable {
            // Works on copies of the settings and roots, because storeSettings may replace
            // settings_ while the scan runs. If no database could be opened, memory_ is empty and
            // the scan is given a null pointer.
            openCollection(settings, std::move(roots));
            scan->setMemory(memory_.get());
            scan->main();
        }));
    worker_->setObjectName(QStringLiteral("scan"));
    statusTimer_.start();
    worker_->start();
}

// Runs on the scan's thread, so its warnings go through the bridge instead of calling
// addScanWarning. It fills collectionDb_ and memory_, which the main thread reads while the worker
// is blocked in done, or after the worker has ended.
void AppDelegate::openCollection(const Settings& settings, std::vector<std::string> roots) {
    const std::string path = expandDatabasePath(settings.CollectionDatabase);
    if (path.empty()) {
        if (settings.Incremental || settings.VerifyContent)
            bridge_->warning(
                "warning: Incremental and VerifyContent need the collection database, which "
                "is off: every file is analysed");
        return;
    }
    // A database that cannot be used leaves the scan as it is without one.
    std::string error;
    collectionDb_ = CollectionDb::open(path, &error);
    if (!collectionDb_) {
        bridge_->warning(unusableDatabaseWarning(path, error));
        return;
    }
    MemoryChoices choices;
    choices.incremental = settings.Incremental;
    choices.verify = settings.VerifyContent;
    choices.roots = std::move(roots);
    choices.listNewFiles = true;  // the results window marks them
    // Refers to the open database, so collectionDb_ must live longer than memory_; finishWorker
    // resets them in that order.
    memory_ = std::make_unique<CollectionMemory>(
        *collectionDb_, settings, std::move(choices),
        [bridge = bridge_.get()](const std::string& text) { bridge->warning(text); });
}

void AppDelegate::addScanWarning(const QString& text) {
    // The count goes on past kMaxWarnings while the stored texts stop there, so the true total
    // remains known.
    ++warningCount_;
    if (warnings_.size() < kMaxWarnings) warnings_ << text;
    emit scanWarningsChanged();
}

// Waits for the thread first, then destroys the scan, its memory and finally the database, each
// before the thing it uses. It must not be called from inside done() or one of its signal
// handlers: the worker is blocked until done() returns, and the wait would never end.
void AppDelegate::finishWorker() {
    if (worker_) worker_->wait();
    worker_.reset();
    scan_.reset();
    memory_.reset();
    collectionDb_.reset();
}

void AppDelegate::showWorkerStatus(const QString& text) {
    if (detached_) return;
    {
        std::lock_guard lock(pendingMutex_);
        // An older progress text may still be waiting; dropping it keeps the timer from writing it
        // over this newer one.
        hasPendingStatus_ = false;
    }
    setStatus(text);
}

void AppDelegate::flushPendingStatus() {
    QString text;
    {
        std::lock_guard lock(pendingMutex_);
        if (!hasPendingStatus_) return;
        hasPendingStatus_ = false;
        // The text is taken out under the lock and shown after it is released, so that the worker
        // is not held up by the window and a listener may call currentFile(), which takes the same
        // mutex.
        text.swap(pendingStatus_);
    }
    setStatus(text);
}

void AppDelegate::done(bool wasCancelled) {
    // A progress text still waiting must not cover the summary.
    statusTimer_.stop();
    {
        std::lock_guard lock(pendingMutex_);
        hasPendingStatus_ = false;
    }
    // The worker is waiting for this method to return, so nothing is being written while the log
    // is closed.
    if (log_.isOpen()) log_.close();
    clrActivityMask(kScanActivity);
    if (scan_) filesScanned_ = scan_->filesScanned();
    // Without a usable database newFiles_ stays unset, as startCancelHit left it. That keeps "not
    // known" apart from a known but empty set.
    if (memory_ && memory_->knowsNewFiles()) {
        const std::vector<std::string>& paths = memory_->newFilesWithFindings();
        newFiles_.emplace(paths.begin(), paths.end());
    }
    tallyCancelled_ = wasCancelled;
    // The selection stays for the next scan until Reset Selection.
    setStartCancel(QStringLiteral("Start"), true);
    setOkToReset(!selection_.empty());
    // A confirmation counts for one scan: the next one asks again before overwriting the log, if
    // the prompt is on.
    logPathChosen_ = false;
    emit selectionChanged();
    // Also takes up a log path that was changed during the scan, which storeSettings had put off
    // until now.
    somethingChanged();
    setStatus(wasCancelled ? QStringLiteral("Cancelled")
                           : fromUtf8(summaryText(filesScanned_, log_.errorsLogged)));
    setRunning(false);
    // Comes after setRunning(false), because validatePath refuses while a scan is running and View
    // Log would stay off.
    validatePath();
    emit scanEnded(wasCancelled);
}

QString AppDelegate::currentFile() const {
    std::lock_guard lock(pendingMutex_);
    return QFile::decodeName(QByteArray::fromStdString(currentFile_));
}

QString AppDelegate::findingsSoFar() const {
    QStringList parts;
    // Classes with a count of zero are left out. Counts of 3 and 1 give two parts joined by a
    // comma, and with no findings the result is an empty string.
    for (size_t i = 0; i < kFindingClassCount; ++i)
        if (const uint64_t n = results_.verdicts().count(FindingClass(i)))
            parts << QStringLiteral("%1 %2").arg(n).arg(
                fromUtf8(std::string(className(FindingClass(i)))));
    return parts.isEmpty()
               ? QString()
               : QStringLiteral("Files with findings so far: ") + parts.join(QStringLiteral(", "));
}

void AppDelegate::scanAgain() {
    if (running_ || alert_) return;
    // The selection as it stands (kept since the scan); after Reset Selection, the last
    // scan's again.
    if (selection_.empty()) selection_ = lastSelection_;
    if (selection_.empty()) return;
    emit selectionChanged();
    setOkToReset(true);
    somethingChanged();
    validatePath();
    // Goes through the same entry as the Start button, so the overwrite prompt and the other
    // checks apply here too.
    startCancelHit();
}

void AppDelegate::cancelled() {
    selection_.clear();
    refused_.clear();
    emit selectionChanged();
    setOkToReset(false);
    setStartCancel(QStringLiteral("Start"), true);
    // Expands the log path as a side effect, which validatePath on the next line depends on.
    somethingChanged();
    validatePath();
    setStatus(QString::fromLatin1(kDragStatus));
    logPathChosen_ = false;
}

// ---- keeping the system awake ----

void AppDelegate::setActivityMask(uint64_t bits) {
    // A mask lets several activities overlap: with bits 1 and 2 set, clearing 1 leaves 2, and the
    // system is kept awake until that is cleared as well.
    activityMask_ |= bits;
    enforceAppNapState();
}

void AppDelegate::clrActivityMask(uint64_t bits) {
    activityMask_ &= ~bits;
    enforceAppNapState();
}

void AppDelegate::enforceAppNapState() {
    if (activityMask_ == 0) {
        resumeNormalActivity();
        return;
    }
    // The held() test keeps a further activity from acquiring a second time what one release is
    // meant to end.
    if (!activityObject_.held()) activityObject_.acquire(QStringLiteral("Lengthy process"));
}

void AppDelegate::resumeNormalActivity() {
    activityObject_.release();
}

// ---- the log viewer ----

void AppDelegate::viewLog() {
    if (running_ || expandedLogPath_.empty()) return;
    // The file is read through once to find its lines, and each line again when shown: a
    // log of hundreds of megabytes is never held or laid out whole.
    LogLines lines;
    if (!lines.open(fromUtf8(expandedLogPath_))) {
        displayAlert(QStringLiteral("Read Eror"), QStringLiteral("Error reading the log file"),
                     true);
        return;
    }
    // Made on first use and kept, so later calls give the same viewer a new log and summary before
    // showing it.
    if (!logViewer_) logViewer_ = std::make_unique<LogViewer>(this);
    logViewer_->setLog(std::move(lines));
    logViewer_->setSummary(summaryOfLog());
    logViewer_->showWindow();
}

void AppDelegate::viewResults() {
    if (running_) return;
    ScanResults results;
    std::vector<std::string> roots;
    NewFiles newFiles;
    // The results in memory are used when the last scan wrote the log now chosen. Another path
    // means reading that file back, and then there are no roots and no knowledge of new files to
    // hand over.
    if (!tallyLogPath_.empty() && tallyLogPath_ == expandedLogPath_) {
        results = results_;
        roots = resultsRoots_;
        newFiles = newFiles_;
    } else {
        std::optional<ScanResults> read = ScanResults::readLog(expandedLogPath_);
        if (!read) {
            displayAlert(QStringLiteral("Read Eror"), QStringLiteral("Error reading the log file"),
                         true);
            return;
        }
        results = std::move(*read);
    }
    if (!resultsWindow_) {
        resultsWindow_ = std::make_unique<ResultsWindow>();
        // Adds the pattern if it is not in the list yet and stores the settings. The filter of the
        // log is built in startCancelHit, so the log follows the change from the next scan on.
        resultsWindow_->setMuter([this](const std::string& pattern) {
            Settings changed = settings_;
            if (std::find(changed.IgnoreFindings.begin(), changed.IgnoreFindings.end(), pattern) ==
                changed.IgnoreFindings.end())
                changed.IgnoreFindings.push_back(pattern);
            storeSettings(changed);
        });
    }
    resultsWindow_->setResults(std::move(results), std::move(roots), newFiles);
    resultsWindow_->showWindow();
}

QString AppDelegate::summaryOfLog() const {
    // After a scan into one file, choosing another makes the paths differ, and the counts are
    // withheld rather than shown beside a log they do not describe.
    if (tallyLogPath_.empty() || tallyLogPath_ != expandedLogPath_)
        return QStringLiteral(
            "No summary: this log was not written by a scan since Vellicor "
            "started. Scan again to count its findings by kind.");
    QString text = tally_.empty() ? QStringLiteral("No findings.\n") : fromUtf8(tally_.table());
    text += tallyCancelled_ ? QStringLiteral("Cancelled")
                            : fromUtf8(summaryText(filesScanned_, log_.errorsLogged));
    return text + "\n";
}

void AppDelegate::bigger() {
    if (logViewer_) logViewer_->bigger();
}

void AppDelegate::smaller() {
    if (logViewer_) logViewer_->smaller();
}

void AppDelegate::closeLogViewer() {
    if (logViewer_ && logViewerRunning_) logViewer_->closeWindow();
}

// ---- preferences, about, help ----

void AppDelegate::showPrefs() {
    if (prefSheet_) {
        prefSheet_->raise();
        return;
    }
    prefSheet_ = new PreferencesDialog(this, window_);
    connect(prefSheet_, &QDialog::finished, this,
            [this](int result) { prefsDone(result == QDialog::Accepted); });
    prefSheet_->open();
}

void AppDelegate::prefsDone(bool accepted) {
    if (!prefSheet_) return;
    // The choices are read while the dialog still exists. It is then removed with deleteLater,
    // because this runs inside the dialog's own finished signal, and clearing the pointer lets
    // showPrefs create a new one.
    if (accepted) storeSettings(prefSheet_->chosenSettings());
    prefSheet_->hide();
    prefSheet_->deleteLater();
    prefSheet_ = nullptr;
}

void AppDelegate::about() {
    if (!about_) about_ = std::make_unique<AboutWindowController>();
    about_->showWindow();
}

void AppDelegate::openLocalFile(const QString& path) {
    // An empty path or a missing file gives a beep, so the menu items for help and notes need no
    // checks of their own.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        beep();
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void AppDelegate::homePage() {
    // The README that comes with the program; the help when it is not installed.
    const QString readme = readmePath();
    openLocalFile(readme.isEmpty() ? helpPagePath(QStringLiteral("VellicorHelp")) : readme);
}
void AppDelegate::releaseNotes() {
    openLocalFile(releaseNotesPath());
}
void AppDelegate::showHelp(const QString& page) {
    openLocalFile(helpPagePath(page));
}
void AppDelegate::showMainHelp() {
    showHelp(QStringLiteral("VellicorHelp"));
}
void AppDelegate::showOptionsHelp() {
    showHelp(QStringLiteral("Options"));
}
void AppDelegate::downloadAction() {
    showHelp(QStringLiteral("Vellicor-TarnwickAction"));
}

}  // namespace vellicor::app
