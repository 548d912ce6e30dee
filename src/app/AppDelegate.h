// The application's one controller: owns the settings, the selection, the log and the
// scan's counters, runs the scan on a worker thread, and shows the prompts and alerts.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/Settings.h"
#include "app/IdleInhibitor.h"
#include "app/PreferencesDialog.h"
#include "app/ResultsModel.h"
#include "scan/FindingTally.h"
#include "scan/ScanLog.h"
#include "scan/ScanResults.h"
#include "scan/Selection.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QThread;

namespace vellicor {
class workthread;
class CollectionDb;
class CollectionMemory;
}  // namespace vellicor

namespace vellicor::app {

class AboutWindowController;
class ImageView;
class LogViewer;
class MainWindow;
class ResultsWindow;
class StatusLine;

// Status texts of the main window.
inline constexpr const char* kDragStatus = "Drag Files or Folders to the Target";

class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool okToStart READ okToStart NOTIFY okToStartChanged)
    Q_PROPERTY(bool okToViewLog READ okToViewLog NOTIFY okToViewLogChanged)
    Q_PROPERTY(bool okToReset READ okToReset NOTIFY okToResetChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool logViewerRunning READ logViewerRunning NOTIFY logViewerRunningChanged)

  public:
    // Bits of work that want the system kept awake.
    static constexpr uint64_t kScanActivity = 1;

    // Loads the settings (registered defaults, then the preferences file) and builds the
    // main window. There is one controller per program.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;
    static AppDelegate* instance();

    // Start-up and the application's questions.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminate() const { return !running_; }
    bool windowShouldClose() const { return !running_; }
    void windowDidBecomeMain();
    void menuNeedsUpdate(QMenu* menu);
    // Quits unless a scan runs; true when the quit goes ahead.
    bool terminate();

    // Commands.
    void startCancelHit();
    void promptForPath();
    // Chooses folders, or files, to scan with a dialog; they are admitted as a drop is.
    void chooseFolders();
    void chooseFiles();
    void viewLog();
    // The results window over the last scan's results, or those read from the log at the
    // log path when another scan wrote it.
    void viewResults();
    // Scans the selection again (the last scan's, when it was reset since).
    void scanAgain();
    void resetSels();
    void resetWarnings();
    void showPrefs();
    void prefsDone(bool accepted);
    void about();
    void homePage();
    void releaseNotes();
    void showMainHelp();
    void showOptionsHelp();
    void downloadAction();
    void bigger();
    void smaller();
    void closeLogViewer();
    void somethingChanged();

    // Admits paths as a drop on the target does (the chooser, the command line); false,
    // with a beep, when nothing is taken. `followLinks`: a symbolic link among `paths` is
    // taken for what it names, as the command-line scanner takes the links named to it.
    bool admitPaths(const std::vector<std::string>& paths, bool followLinks = false);
    bool admitPaths(const QStringList& paths, bool followLinks = false);
    // The drop target hands over an admitted drop; false (refused) while a scan runs.
    bool setDragSourceFolders(const std::vector<std::string>& folders,
                              const std::vector<std::string>& files);
    void displayDragStatus();
    // Takes one folder or file out of the selection (not while a scan runs).
    void removeFromSelection(const std::string& path);
    // The items the last drop, Choose or command line refused, one "name: why" each.
    const QStringList& refusedItems() const { return refused_; }
    void setStatus(const QString& text);
    void displayAlert(const QString& title, const QString& text, bool beep);
    void threadedAlert(const QString& text);
    void beep();
    bool validatePath();
    bool getOKToStartStatus();
    void extractSettings();
    void setLogViewerRunning(bool on);
    void setActivityMask(uint64_t bits);
    void clrActivityMask(uint64_t bits);

    // The end of a scan, on the main thread while the scan waits.
    void done(bool cancelled);

    // State, for the windows and for tests.
    bool okToStart() const { return okToStart_; }
    bool okToViewLog() const { return okToViewLog_; }
    bool okToReset() const { return okToReset_; }
    bool running() const { return running_; }
    bool logViewerRunning() const { return logViewerRunning_; }
    bool logPathChosen() const { return logPathChosen_; }
    bool cancelling() const { return running_ && !startCancelEnabled_; }
    uint64_t activityMask() const { return activityMask_; }
    uint64_t errorcount() const { return log_.errorsLogged; }
    uint64_t filesScanned() const { return filesScanned_; }
    // The log viewer's Summary text for the log at the log path.
    QString summaryOfLog() const;
    int beepCount() const { return beeps_; }
    const Selection& selection() const { return selection_; }
    const Settings& settings() const { return settings_; }
    const std::string& expandedLogPath() const { return expandedLogPath_; }
    // Changes the settings and writes them to the preferences file.
    void storeSettings(const Settings& settings);
    QString statusText() const { return status_; }

    MainWindow* window() const { return window_; }
    QMessageBox* alert() const { return alert_; }
    QFileDialog* saveDialog() const { return saveDialog_; }
    QFileDialog* chooseDialog() const { return chooseDialog_; }
    PreferencesDialog* prefSheet() const { return prefSheet_; }
    LogViewer* logViewer() const { return logViewer_.get(); }
    ResultsWindow* resultsWindow() const { return resultsWindow_.get(); }
    // The files with findings of the last scan, as it logged them.
    const ScanResults& scanResults() const { return results_; }
    // Which of them the collection database did not hold before that scan (none when the
    // scan used no database).
    const NewFiles& newFiles() const { return newFiles_; }
    // What the last scan could not use or look at, as the command line words it ("warning:
    // cannot use collection database PATH: REASON; the scan goes on without it"): the first
    // kMaxWarnings, and how many there were.
    static constexpr int kMaxWarnings = 100;
    const QStringList& scanWarnings() const { return warnings_; }
    uint64_t scanWarningCount() const { return warningCount_; }
    // "Files with findings so far: 2 damaged, 1 suspect" (empty before the first).
    QString findingsSoFar() const;
    // The file the scan's progress counted last (empty before the first).
    QString currentFile() const;
    AboutWindowController* aboutWindow() const { return about_.get(); }
    QPushButton* startCancelButton() const;
    QLineEdit* filePath() const;
    StatusLine* statusBar() const;

    // True when the build's processor is 64-bit Arm.
    static bool runningOnArm64();

  signals:
    void okToStartChanged(bool);
    void okToViewLogChanged(bool);
    void okToResetChanged(bool);
    void runningChanged(bool);
    void logViewerRunningChanged(bool);
    void statusChanged(const QString&);
    void logPathChanged(const QString&);
    void startCancelChanged(const QString& title, bool enabled);
    void terminateRequested();
    // A scan has ended: the main window offers its results, its log and another scan.
    void scanEnded(bool cancelled);
    // The selection or the items refused from it changed.
    void selectionChanged();
    // A warning of the scan came, or a new scan cleared them.
    void scanWarningsChanged();

  private:
    class Bridge;
    void getArchitecture();
    void cancelled();
    void startScan();
    void finishWorker();
    // On the scan's thread: opens the collection database and the scan's memory in it, as
    // the settings say; `roots` are the folders and files to scan. What fails is warned of.
    void openCollection(const Settings& settings, std::vector<std::string> roots);
    void addScanWarning(const QString& text);
    void showWorkerStatus(const QString& text);
    void flushPendingStatus();
    void enforceAppNapState();
    void resumeNormalActivity();
    void doFirstTimeUsage();
    void showHelp(const QString& page);
    void openLocalFile(const QString& path);
    void alertDidEnd2(QMessageBox* box);
    QMessageBox* makeAlert(int icon, const QString& title, const QString& text);
    void setOkToStart(bool on);
    void setOkToViewLog(bool on);
    void setOkToReset(bool on);
    void setRunning(bool on);
    void setStartCancel(const QString& title, bool enabled);
    void choose(bool folders);

    Settings settings_;
    std::string expandedLogPath_;
    Selection selection_;
    ScanLog log_;
    uint64_t filesScanned_ = 0;
    FindingTally tally_;        // every finding of the last scan, muted or not, by kind
    std::string tallyLogPath_;  // the log that scan wrote; empty before the first scan
    bool tallyCancelled_ = false;
    ScanResults results_;                    // the files with findings of the last scan
    std::vector<std::string> resultsRoots_;  // the folders that scan was given
    NewFiles newFiles_;                      // which of them are new since the scan before
    Selection lastSelection_;                // what that scan was given, for Scan Again
    QStringList refused_;                    // what the last admission left out, and why
    QStringList warnings_;                   // the last scan's warnings (kMaxWarnings)
    uint64_t warningCount_ = 0;

    bool okToStart_ = false;
    bool okToViewLog_ = false;
    bool okToReset_ = false;
    bool running_ = false;
    bool logViewerRunning_ = false;
    bool logPathChosen_ = false;
    bool startupDone_ = false;
    bool startCancelEnabled_ = true;
    QString startCancelTitle_ = QStringLiteral("Start");
    QString status_;
    int beeps_ = 0;

    uint64_t activityMask_ = 0;
    IdleInhibitor activityObject_;

    // The collection database a scan remembers its files in, while it runs (none when
    // CollectionDatabase is empty or the file cannot be used). Set on the scan's thread
    // before it scans; read on this one in done() and once the thread has ended.
    std::unique_ptr<CollectionDb> collectionDb_;
    std::unique_ptr<CollectionMemory> memory_;
    // The scan and its worker thread.
    std::atomic<bool> cancelFlag_{false};
    std::atomic<bool> detached_{false};
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<workthread> scan_;
    std::unique_ptr<QThread> worker_;
    // "Analyzing file" texts arrive far faster than a window can show them: the worker
    // leaves the latest one here and a timer on the main thread shows it.
    mutable std::mutex pendingMutex_;
    QString pendingStatus_;
    std::string currentFile_;  // the last file the scan began, in the file system's bytes
    bool hasPendingStatus_ = false;
    QTimer statusTimer_;

    MainWindow* window_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<QFileDialog> saveDialog_;
    QPointer<QFileDialog> chooseDialog_;
    QPointer<PreferencesDialog> prefSheet_;
    std::unique_ptr<LogViewer> logViewer_;
    std::unique_ptr<ResultsWindow> resultsWindow_;
    std::unique_ptr<AboutWindowController> about_;
};

}  // namespace vellicor::app
