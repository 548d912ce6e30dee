// The results window, its chart and the scan's progress: the table over a scan's own
// results and over its log read back, its filters and sorting, and the actions.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "app/ResultsChart.h"
#include "app/ResultsWindow.h"
#include "base/Utf8.h"
#include "cli/ScanCommand.h"
#include "collection/CollectionDb.h"
#include "scan/FindingMute.h"
#include "support/Damage.h"

using namespace vellicor;
using namespace vellicor::test;
namespace fs = std::filesystem;

namespace {

// A log as the scan writes it: three files with findings, one of them on several lines,
// and the closing line of a cancelled scan.
const char* const kLog =
    "Vellicor Version 1.0 (Build 7)  2027-01-02T07:00:00\n"
    "\n"
    "2027-01-01T10:00:00  /music/Rock/b.mp3\n"
    "    000000000417  Container: No audio data located\n"
    "    000000000000  Container: ID3 v1.0 tag present\n"
    "\n"
    "2027-01-01T10:00:00  /music/Jazz/a.flac\n"
    "    000000000000  Privacy: Owner information is embedded\n"
    "\n"
    "2027-01-01T10:00:00  /music/Jazz/c\\x1b.ogg\n"
    "    000000000002  Container: first line\n"
    "                             second line\n"
    "    000000000009  Container: another\n"
    "\n"
    "Cancelled after 3 of 9 files.\n";

// Returns, in the table's current order, the paths of the rows whose cell in the column of the
// mark reads exactly "New". Rows the filter hides are not reached, since it asks the filter and
// not the model behind it.
QStringList shownNew(const app::ResultsFilter& filter) {
    QStringList paths;
    for (int row = 0; row < filter.rowCount(); ++row)
        if (filter.data(filter.index(row, app::ResultsModel::kNew)).toString() == "New")
            paths << filter.data(filter.index(row, app::ResultsModel::kPath)).toString();
    return paths;
}

// Reads the rows from the filter, top to bottom, so one comparison of the returned list checks
// both which files are shown and how they are sorted.
QStringList shownPaths(const app::ResultsFilter& filter) {
    QStringList paths;
    for (int row = 0; row < filter.rowCount(); ++row)
        paths << filter.data(filter.index(row, app::ResultsModel::kPath)).toString();
    return paths;
}

// The seeds of the fuzz corpus with damaged copies of each: cut in half, and with a few
// bytes changed.
void writeDamagedCorpus(const fs::path& folder) {
    // The fixed seed gives the same sequence of random numbers on every run. Which file gets which
    // numbers follows the directory iterator's order, which the standard leaves unspecified.
    std::mt19937 rng(23);
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VELLICOR_FUZZ_CORPUS)) {
        // Files without an extension are passed over; the extension of the others is carried over
        // to their copies.
        if (!entry.is_regular_file() || entry.path().extension().empty()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in), {}};
        // Copy 0 stays as the seed is, copy 1 keeps the first half (a seed of 101 bytes leaves 50)
        // and copy 2 has bytes changed.
        for (int copy = 0; copy < 3; ++copy) {
            std::vector<uint8_t> bytes = seed;
            if (copy == 1) bytes.resize(bytes.size() / 2);
            if (copy == 2) damageBytes(bytes, rng, 4, false);
            // The number runs on over all seeds, so the first seed's copies are 0, 1 and 2 and the
            // second's 3, 4 and 5. Seeds from folders of the same name therefore never overwrite
            // each other's copies.
            const fs::path path = folder / entry.path().parent_path().filename() /
                                  (std::to_string(n++) + entry.path().extension().string());
            fs::create_directories(path.parent_path());
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before anything reads the file.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
}

}  // namespace

// QTest runs each private slot as a test of its own, and each builds its own window or
// application, so no state passes from one to the next. The slot ending in _data is not a test but
// supplies the rows for the slot it is named after.
class ResultsTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesTheLogsBlocks() {
        const auto results = ScanResults::parseLog(kLog);
        // QVERIFY leaves the slot when it fails, so the result is dereferenced below only if there
        // is one.
        QVERIFY(results);
        const auto& files = results->files();
        QCOMPARE(files.size(), size_t(3));
        QCOMPARE(files[0].shownPath, std::string("/music/Rock/b.mp3"));
        // The findings keep the order of the log: the one at 417 stays ahead of the one at 0. The
        // padded number is decimal; read as octal for its leading zeros it would give 271.
        QCOMPARE(files[0].findings[0].offset, uint64_t(417));
        QCOMPARE(files[0].findings[0].logtype, int32_t(kContainer));
        // The log holds no verdict, so this one has to be worked out from the findings read.
        QCOMPARE(int(files[0].verdict.verdict), int(FindingClass::kDamaged));
        // A continuation line is joined to its finding by a line feed and loses its indentation.
        // The next line with an offset starts a new finding.
        QCOMPARE(files[2].findings[0].reason.str(), std::string("first line\nsecond line"));
        QCOMPARE(files[2].findings[1].reason.str(), std::string("another"));
        // The shown path keeps the four characters of the escape as the log has them; unescapeName
        // turns them back into the one byte 0x1b.
        QCOMPARE(unescapeName(files[2].shownPath), std::string("/music/Jazz/c\x1b.ogg"));
        // 2 + 1 + 2 findings over the three files; the continuation line does not count as one.
        QCOMPARE(results->findingCount(), uint64_t(5));
        QVERIFY(!ScanResults::parseLog("not a log\n"));
        // The text of several lines reads back as the scan kept it.
        QCOMPARE(shownFindingText("first line\n\nsecond line\n"),
                 std::string("first line\nsecond line"));
    }

    // QFETCH looks a column up by its name, so the names and types here must match those fetched
    // in filtersAndSorting. An empty hiddenClass or text means that filter is not used.
    void filtersAndSorting_data() {
        QTest::addColumn<QString>("hiddenClass");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        const int up = Qt::AscendingOrder, down = Qt::DescendingOrder;
        QTest::newRow("by verdict") << ""
                                    << "" << int(app::ResultsModel::kVerdict) << up
                                    << QStringList{"Rock/b.mp3", "Jazz/c\\x1b.ogg", "Jazz/a.flac"};
        QTest::newRow("by path") << ""
                                 << "" << int(app::ResultsModel::kPath) << up
                                 << QStringList{"Jazz/a.flac", "Jazz/c\\x1b.ogg", "Rock/b.mp3"};
        // Rock/b.mp3 and Jazz/c\x1b.ogg have two findings each. The order expected for this tie is
        // the one they have in the log.
        QTest::newRow("by count, most first")
            << ""
            << "" << int(app::ResultsModel::kCount) << down
            << QStringList{"Rock/b.mp3", "Jazz/c\\x1b.ogg", "Jazz/a.flac"};
        // The text is in capitals here and not in the log, so the match must ignore case.
        QTest::newRow("text in a finding")
            << ""
            << "OWNER" << int(app::ResultsModel::kPath) << up << QStringList{"Jazz/a.flac"};
        QTest::newRow("text in a continuation line")
            << ""
            << "second" << int(app::ResultsModel::kPath) << up << QStringList{"Jazz/c\\x1b.ogg"};
        // The slash makes the text match only across a folder's name and what follows it, so a
        // search of bare file names would find nothing.
        QTest::newRow("text in the path")
            << ""
            << "rock/" << int(app::ResultsModel::kPath) << up << QStringList{"Rock/b.mp3"};
        QTest::newRow("a class hidden") << "privacy"
                                        << "" << int(app::ResultsModel::kPath) << up
                                        << QStringList{"Jazz/c\\x1b.ogg", "Rock/b.mp3"};
        // Both filters must let a file pass: "owner" is found only in Jazz/a.flac, and that file's
        // class is hidden.
        QTest::newRow("class and text")
            << "privacy"
            << "owner" << int(app::ResultsModel::kPath) << up << QStringList{};
    }

    void filtersAndSorting() {
        QFETCH(QString, hiddenClass);
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        app::ResultsWindow window;
        // With /music as the root, /music/Rock/b.mp3 is shown as Rock/b.mp3, which is the form the
        // expected lists use.
        window.setResults(*ScanResults::parseLog(kLog), {"/music"});
        if (!hiddenClass.isEmpty())
            window.classBox(*classNamed(hiddenClass.toStdString()))->setChecked(false);
        window.filterField()->setText(text);
        window.fileTable()->sortByColumn(column, Qt::SortOrder(order));
        QCOMPARE(shownPaths(*window.filter()), expected);
        // The chart counts what the table shows.
        uint64_t charted = 0;
        // Each file is counted once, under the class of its verdict, so the sum over the classes
        // equals the number of rows. With privacy hidden it is 2, with class and text together 0.
        for (uint64_t n : window.chart()->fileCounts()) charted += n;
        QCOMPARE(charted, uint64_t(expected.size()));
    }

    void chartShowsTheTopKindsAndFollowsTheFilter() {
        app::ResultsWindow window;
        window.setResults(*ScanResults::parseLog(kLog));
        // Without roots, paths are relative to the folder all files share.
        QCOMPARE(window.model()->relativePath(0), QStringLiteral("Rock/b.mp3"));
        const auto& counts = window.chart()->fileCounts();
        QCOMPARE(counts[size_t(FindingClass::kPrivacy)], uint64_t(1));
        // The log's five findings all have different texts, so each is a kind of its own.
        QCOMPARE(window.chart()->kinds().size(), size_t(5));
        window.filterField()->setText(QStringLiteral("another"));
        // Only one finding reads "another", yet two kinds remain: the filter picks whole files,
        // and the matching file has a second finding.
        QCOMPARE(window.chart()->kinds().size(), size_t(2));
        QCOMPARE(window.chart()->fileCounts()[size_t(FindingClass::kPrivacy)], uint64_t(0));
        window.resize(700, 500);
        window.show();
        // Grabbing the widget makes it paint, so this also runs the chart's drawing code on the
        // filtered data.
        QVERIFY(!window.chart()->grab().isNull());
    }

    void actionsOnAFileAndAKind() {
        app::ResultsWindow window;
        std::vector<std::string> muted;
        // Collects what the window asks to have muted, in place of changing any settings.
        window.setMuter([&](const std::string& p) { muted.push_back(p); });
        window.setResults(*ScanResults::parseLog(kLog), {"/music"});
        window.filterField()->setText(QStringLiteral("a.flac"));
        // The row is one of the table as shown. The filter leaves a.flac as the only one, while in
        // the log's order the first file would be Rock/b.mp3.
        window.selectRow(0);
        QVERIFY(window.selectedFile());
        QCOMPARE(window.findings()->rowCount(), 1);
        QVERIFY(
            !window.findings()
                 ->data(window.findings()->index(0, app::FindingsModel::kAdvice), Qt::DisplayRole)
                 .toString()
                 .isEmpty());
        // The full path is copied, not the relative one in the table.
        window.copyPath();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/music/Jazz/a.flac"));
        // The copied text has the form of a block in the log, without the date before the path.
        window.copyFindings();
        QCOMPARE(
            QApplication::clipboard()->text(),
            QStringLiteral("/music/Jazz/a.flac\n    000000000000  Privacy: Owner information is "
                           "embedded\n"));
        // The returned pattern is the one handed to the muter, which must be called exactly once.
        // The check after it makes sure the pattern matches the finding it was made from.
        const std::string pattern = window.muteThisKind();
        QCOMPARE(muted, std::vector<std::string>{pattern});
        QVERIFY(FindingMute({pattern}).mutes("Owner information is embedded"));
        QVERIFY(window.message()->text().contains(QStringLiteral("1 finding in 1 file")));
    }

    // With the collection database on, the table marks the files it did not hold before the
    // scan and can show only those; with it off, neither the mark nor the filter shows.
    void newSinceLastScanFromTheCollectionDatabase() {
        TestHome home;
        const QString music = home.mkdir("music");
        home.write("music/a.mp3");  // an empty file has findings
        home.write("music/b.flac");
        Settings s = testSettings(home);
        s.LogPrompt = false;
        // This is only a path: the test creates no file there, so the first scan starts with no
        // earlier files on record.
        s.CollectionDatabase = home.file("collection.sqlite").toStdString();
        auto d = launch(s);
        QVERIFY(dropOnTarget(*d, {music}));
        auto scan = [&] {
            d->scanAgain();
            QVERIFY(waitForScanEnd(*d));
            d->viewResults();
        };
        scan();
        // The reference is used after the later scans too, so the test relies on viewResults
        // showing them in this same window.
        app::ResultsWindow& window = *d->resultsWindow();
        QVERIFY(window.model()->marksNew());
        // Nothing was held before the first scan, so both files count as new.
        QCOMPARE(shownNew(*window.filter()), (QStringList{"a.mp3", "b.flac"}));

        home.write("music/c.ogg");
        scan();
        // isVisibleTo asks whether the box would show along with its window, whatever the state of
        // the window itself.
        QVERIFY(window.newOnlyBox()->isVisibleTo(&window));
        QVERIFY(!window.fileTable()->isColumnHidden(app::ResultsModel::kNew));
        QCOMPARE(window.filter()->rowCount(), 3);
        window.newOnlyBox()->setChecked(true);
        QCOMPARE(shownPaths(*window.filter()), QStringList{"c.ogg"});
        // The index 2 counts in the model, which still holds all three files, while the filter is
        // down to one row.
        QCOMPARE(window.chart()->fileCounts()[size_t(window.model()->file(2).verdict.verdict)],
                 uint64_t(1));
        // Sorted by the mark, the new file comes first.
        window.newOnlyBox()->setChecked(false);
        // Ascending order puts the marked rows ahead of the unmarked ones. The box is cleared
        // first, since with c.ogg as the only row the sort would prove nothing.
        window.fileTable()->sortByColumn(app::ResultsModel::kNew, Qt::AscendingOrder);
        QCOMPARE(shownPaths(*window.filter()).front(), QStringLiteral("c.ogg"));

        // An empty path turns the database off. It takes effect for the next scan once the
        // settings are stored.
        s.CollectionDatabase.clear();
        d->storeSettings(s);
        scan();
        QVERIFY(!window.model()->marksNew());
        QVERIFY(window.newOnlyBox()->isHidden());
        QVERIFY(window.fileTable()->isColumnHidden(app::ResultsModel::kNew));
        QCOMPARE(window.filter()->rowCount(), 3);
        // A scan without the database is no reason for a warning by itself; it becomes one when an
        // incremental rescan is asked for.
        QVERIFY(d->scanWarnings().isEmpty());
    }

    // A database that cannot be used is named in the main window as the command line names
    // it, and the scan writes its log as without one.
    void anUnusableDatabaseIsNamedAndTheScanGoesOn() {
        TestHome home;
        const QString music = home.mkdir("music");
        home.write("music/a.mp3");
        Settings s = testSettings(home);
        s.LogPrompt = false;
        // The file exists and can be read but is not in SQLite's format, so SQLite reports the
        // error text expected below.
        s.CollectionDatabase = home.write("garbage.sqlite", QByteArray(4096, 'x')).toStdString();
        auto d = launch(s);
        QVERIFY(dropOnTarget(*d, {music}));
        d->startCancelHit();
        QVERIFY(waitForScanEnd(*d));
        const QString expected = QString::fromStdString(
            unusableDatabaseWarning(s.CollectionDatabase, "file is not a database"));
        QCOMPARE(d->scanWarnings(), QStringList{expected});
        QVERIFY(d->window()->warningsLine()->isVisibleTo(d->window()));
        QCOMPARE(d->window()->warningsLine()->text(), expected);
        QCOMPARE(d->scanResults().files().size(), size_t(1));
        QVERIFY(readAll(QString::fromStdString(s.LogPath)).contains("a.mp3"));
        d->viewResults();
        QVERIFY(!d->resultsWindow()->model()->marksNew());

        // The next scan starts with none.
        s.CollectionDatabase = home.file("good.sqlite").toStdString();
        d->storeSettings(s);
        d->scanAgain();
        // Checked before waiting for the end, so the old warning must go when the scan starts, not
        // when it finishes.
        QVERIFY(d->scanWarnings().isEmpty());
        QVERIFY(d->window()->warningsLine()->isHidden());
        QVERIFY(waitForScanEnd(*d));
        QVERIFY(d->scanWarnings().isEmpty());

        // Asked to rescan incrementally with the database off, the scan says it reads all.
        s.CollectionDatabase.clear();
        s.Incremental = true;
        d->storeSettings(s);
        d->scanAgain();
        QVERIFY(waitForScanEnd(*d));
        QCOMPARE(d->scanWarnings().size(), 1);
        QVERIFY(d->scanWarnings().front().endsWith("every file is analysed"));
    }

    // On the damaged corpus the table lists exactly the files whose verdict is not clean,
    // with the command line's verdicts, and the log read back gives the scan's own table.
    void damagedCorpusTableMatchesTheScanAndTheCommandLine() {
        TestHome home;
        const fs::path corpus = fs::path(home.path().toStdString()) / "corpus";
        writeDamagedCorpus(corpus);
        Settings s = testSettings(home);
        s.LogPrompt = false;
        s.LogPath = home.file("gui.txt").toStdString();
        // The settings go through the stored preferences here, because launch is called without
        // any.
        writePreferences(s);

        auto d = launch();
        QVERIFY(dropOnTarget(*d, {QString::fromStdString(corpus.string())}));
        d->startCancelHit();
        // The scan's end waits for this thread: it still runs here.
        QVERIFY(d->running());
        QVERIFY(!d->window()->progressBar()->isHidden());
        QVERIFY(d->window()->endActions()->isHidden());
        d->setStatus(QStringLiteral("Analyzing file 5 of 20"));
        // Cross-multiplied, so the check holds for whatever range the bar uses: with a maximum of
        // 100 the value must be 25, as 25 * 20 = 100 * 5.
        QCOMPARE(d->window()->progressBar()->value() * 20,
                 d->window()->progressBar()->maximum() * 5);
        QCOMPARE(d->window()->progressBar()->format(), QStringLiteral("5 of 20 files"));
        QVERIFY(waitForScanEnd(*d, 120000));
        QVERIFY(d->currentFile().startsWith(QString::fromStdString(corpus.string())));
        QVERIFY(d->window()->endActions()->isVisibleTo(d->window()));
        QVERIFY(d->window()->progressBar()->isHidden());
        // Kept in a variable of its own, as it is compared with the command line's verdicts after
        // the application is gone.
        const ScanResults own = d->scanResults();
        QVERIFY(!own.files().empty());
        const auto read = ScanResults::readLog(s.LogPath);
        QVERIFY(read);
        // The equal size keeps the index into the files read back within range below. Files are
        // paired by position, so the log must have them in the scan's order too.
        QCOMPARE(read->files().size(), own.files().size());
        for (size_t i = 0; i < own.files().size(); ++i) {
            const FileResult &a = own.files()[i], &b = read->files()[i];
            QCOMPARE(b.shownPath, a.shownPath);
            QCOMPARE(int(b.verdict.verdict), int(a.verdict.verdict));
            QCOMPARE(b.findings.size(), a.findings.size());
            for (size_t j = 0; j < a.findings.size(); ++j) {
                QCOMPARE(b.findings[j].logtype, a.findings[j].logtype);
                QCOMPARE(b.findings[j].offset, a.findings[j].offset);
                QCOMPARE(b.findings[j].reason.str(), a.findings[j].reason.str());
            }
        }
        d->viewResults();
        QVERIFY(d->resultsWindow());
        QCOMPARE(d->resultsWindow()->filter()->rowCount(), int(own.files().size()));
        d.reset();

        // The command line's verdicts, one class at a time.
        std::map<std::string, std::string> cliVerdicts;
        // Each pass scans the whole corpus again and lists the files of one class; together the
        // passes give every listed file its verdict.
        for (size_t i = 0; i < kFindingClassCount; ++i) {
            const auto c = FindingClass(i);
            cli::ScanOptions options;
            options.paths = {corpus.string()};
            // A log of its own, so that the desktop's gui.txt is not written over.
            options.logFile = home.file("cli.txt").toStdString();
            options.quiet = 1;
            options.list = std::string(className(c));
            std::ostringstream out, err;
            std::atomic<bool> cancelled{false};
            cli::runScan(options, out, err, cancelled, false);
            std::istringstream lines(out.str());
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with('/')) cliVerdicts[line] = className(c);
        }
        std::map<std::string, std::string> tableVerdicts;
        for (const FileResult& file : own.files())
            tableVerdicts[file.shownPath] = className(file.verdict.verdict);
        // The command line lists clean files under their class as well, but the table has no row
        // for them, so they are taken out before the two are compared.
        std::erase_if(cliVerdicts, [](const auto& entry) { return entry.second == "clean"; });
        // The corpus gives files of several verdicts, not one.
        std::set<std::string> classes;
        for (const auto& entry : cliVerdicts) classes.insert(entry.second);
        QVERIFY(classes.size() >= 3);
        // Comparing whole maps also fails on a file that only one side has, not just on a
        // differing verdict.
        QCOMPARE(tableVerdicts, cliVerdicts);
    }
};

// Defines main, which creates the QApplication the widgets need and runs the slots. The .moc file
// is included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ResultsTest)
#include "ResultsTest.moc"
