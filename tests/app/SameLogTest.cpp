// The desktop application and the command-line scanner write the same log for the same
// drop and settings (the header's time aside).
#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <sstream>

#include "AppTestSupport.h"
#include "cli/ScanCommand.h"

using namespace vellicor;
using namespace vellicor::test;

class SameLogTest : public QObject {
    Q_OBJECT

  private:
    static QByteArray withoutHeaderTime(QByteArray log) {
        const qsizetype end = log.indexOf('\n');
        const qsizetype cut = log.lastIndexOf("  ", end);  // two spaces, then the time
        return cut > 0 ? log.left(cut) + log.mid(end) : log;
    }

  private slots:
    void sameLog_data() {
        QTest::addColumn<bool>("logAllFiles");
        QTest::newRow("files with findings") << false;
        QTest::newRow("every file") << true;
    }

    void sameLog() {
        QFETCH(bool, logAllFiles);
        TestHome home;
        // Folders and names that sort differently by case, nesting, a duplicate drop,
        // a hidden file and files that are not audio.
        QByteArray id3("ID3\x03\x00\x00\x00\x00\x02\x00", 10);
        id3 += QByteArray(256, '\0');
        home.write("M/b/z.mp3", id3 + QByteArray(400, '\xff'));
        home.write("M/A/Song.MP3", QByteArray(1000, 'a'));
        home.write("M/a c/x.flac", "fLaC");
        home.write("M/a c/X2.wav", "RIFF\x10\x00\x00\x00WAVE");
        home.write("M/a c/.hidden.mp3", "x");
        home.write("M/a c/deep/er/track.m4a", QByteArray("\x00\x00\x00\x08"
                                                         "ftyp",
                                                         8));
        home.write("M/readme.txt", "text");
        home.write("Loose/ü single.ogg", "OggS");
        // A name no QString holds: bytes that are not UTF-8, an escape sequence, a line feed.
        const QByteArray odd = QFile::encodeName(home.file("M/b/")) + "bad\xff\x1b[0m\n.wav";
        ::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644));
        const QStringList drop = {home.file("M"), home.file("M/a c"),
                                  home.file("Loose/ü single.ogg")};

        Settings s = testSettings(home);
        s.LogPrompt = false;
        s.LogAllFiles = logAllFiles;
        s.LogPath = home.file("gui.txt").toStdString();
        writePreferences(s);

        auto d = launch();
        QVERIFY(dropOnTarget(*d, drop));
        d->startCancelHit();
        QVERIFY(d->running());
        QVERIFY(waitForScanEnd(*d));
        const QString summary = d->statusText();
        d.reset();

        cli::ScanOptions options;
        for (const QString& p : drop) options.paths.push_back(p.toStdString());
        options.logFile = home.file("cli.txt").toStdString();
        options.quiet = true;
        std::ostringstream out, err;
        std::atomic<bool> cancelled{false};
        cli::runScan(options, out, err, cancelled, false);

        const QByteArray gui = readAll(home.file("gui.txt")), cli = readAll(home.file("cli.txt"));
        QVERIFY(!gui.isEmpty());
        QCOMPARE(withoutHeaderTime(gui), withoutHeaderTime(cli));
        // The command line's last line is the desktop's summary.
        const std::string lines = out.str();
        QCOMPARE(summary.toStdString() + "\n",
                 lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
        if (logAllFiles) {
            QCOMPARE(gui.count("\n\n"), 7);  // one block per audio file
            // The same escaped name from both front ends.
            QVERIFY(gui.contains("/M/b/bad\\xff\\x1b[0m\\n.wav\n"));
            QVERIFY(gui.indexOf("/M/A/Song.MP3") < gui.indexOf("/M/a c/X2.wav"));
            QVERIFY(gui.indexOf("/M/a c/x.flac") < gui.indexOf("/M/a c/X2.wav"));
            QVERIFY(gui.indexOf("/M/a c/deep/er/track.m4a") < gui.indexOf("/M/b/z.mp3"));
        }
    }
};

QTEST_MAIN(SameLogTest)
#include "SameLogTest.moc"
