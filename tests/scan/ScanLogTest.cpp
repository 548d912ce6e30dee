// The log's preparation, its line formats and the summary text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "scan/FindingTally.h"
#include "scan/JsonLinesFormat.h"
#include "scan/ScanLog.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::TempDir;

// A FIFO, a folder and a path below a missing folder each fail in a different way, so each has its
// own title or text. prepare returns an optional alert, and an empty one means the log is ready.
TEST(ScanLog, PreparationFailuresGiveTheirAlerts) {
    TempDir dir;
    // Nothing reads this FIFO, so a plain blocking open for writing would hang the test instead of
    // returning an alert.
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path, title, text;
    } cases[] = {
        {dir.path(), "Invalid Log File", "The specified log file is a folder"},
        {dir.path() + "/missing/log.txt", "Create Error", "Error creating log file"},
        {dir.path() + "/fifo", "Create Error", "Error getting a handle to the log file"},
    };
    for (const auto& c : cases) {
        ScanLog log;
        auto alert = log.prepare(c.path, "H\n");
        ASSERT_TRUE(alert) << c.path;
        EXPECT_EQ(alert->title, c.title) << c.path;
        EXPECT_EQ(alert->text, c.text) << c.path;
        EXPECT_FALSE(log.isOpen()) << c.path;
    }
    // A device has no length to cut: it is the log as it stands.
    ScanLog log;
    EXPECT_FALSE(log.prepare("/dev/null", "H\n"));
    EXPECT_TRUE(log.isOpen());
}

// Audio files are never written: not through a link, another name of the file or a NUL
// that would end the name the system opens.
TEST(ScanLog, LogThatWouldWriteAnAudioFileIsRefused) {
    TempDir dir;
    const std::string song = dir.write("music/song.mp3", std::string(3000, 'S'));
    const std::string other = dir.write("music/other.txt", std::string("not empty"));
    ASSERT_EQ(::symlink(song.c_str(), (dir.path() + "/link.txt").c_str()), 0);
    ASSERT_EQ(::link(song.c_str(), (dir.path() + "/hard.txt").c_str()), 0);
    ASSERT_EQ(::link(other.c_str(), (dir.path() + "/hard-other.txt").c_str()), 0);
    struct Case {
        std::string path, text;
    } cases[] = {
        {dir.path() + "/link.txt", "The specified log file is an audio file"},
        {dir.path() + "/hard.txt",
         "The specified log file has other names (hard links) and is not empty"},
        {dir.path() + "/hard-other.txt",
         "The specified log file has other names (hard links) and is not empty"},
        {song + std::string(1, '\0') + ".txt", "The specified log file name holds a NUL character"},
    };
    for (const auto& c : cases) {
        ScanLog log;
        auto alert = log.prepare(c.path, "H\n");
        ASSERT_TRUE(alert) << c.path;
        EXPECT_EQ(alert->title, "Invalid Log File") << c.path;
        EXPECT_EQ(alert->text, c.text) << c.path;
        EXPECT_FALSE(log.isOpen()) << c.path;
    }
    EXPECT_EQ(test::readFile(song), std::string(3000, 'S'));
    EXPECT_EQ(test::readFile(other), "not empty");
    // An empty file with a second name holds nothing to lose, and a link to a log is a log.
    const std::string empty = dir.write("empty.txt", std::string());
    ASSERT_EQ(::link(empty.c_str(), (dir.path() + "/empty-too.txt").c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), (dir.path() + "/log-link.txt").c_str()), 0);
    ::unlink((dir.path() + "/hard-other.txt").c_str());
    for (const std::string name : {"/empty-too.txt", "/log-link.txt"}) {
        ScanLog log;
        EXPECT_FALSE(log.prepare(dir.path() + name, "H\n")) << name;
    }
    EXPECT_EQ(test::readFile(other), "H\n");
}

// One log, one scan: a second scan is refused while the first holds the log.
TEST(ScanLog, SecondWriterOfOneLogIsRefused) {
    TempDir dir;
    const std::string path = dir.path() + "/log.txt";
    ScanLog first, second;
    ASSERT_FALSE(first.prepare(path, "FIRST\n"));
    auto alert = second.prepare(path, "SECOND\n");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Log File In Use");
    EXPECT_EQ(alertMessage(*alert), "Another scan is writing the specified log file: " + path);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(test::readFile(path), "FIRST\n");  // neither truncated nor written
    first.close();
    EXPECT_FALSE(second.prepare(path, "SECOND\n"));
    // A device is shared as it always was.
    ScanLog a, b;
    EXPECT_FALSE(a.prepare("/dev/null", "H\n"));
    EXPECT_FALSE(b.prepare("/dev/null", "H\n"));
}

// A write that fails part-way (a full disk; here the file size limit) leaves the log whole
// up to the last block written in full, for the text log and for JSON Lines.
TEST(ScanLog, FailedWriteCutsTheLogBackToItsLastWholeBlock) {
    TempDir dir;
    for (const bool jsonLines : {false, true}) {
        const std::string path = dir.path() + (jsonLines ? "/log.jsonl" : "/log.txt");
        ScanLog log;
        JsonLinesFormat format;
        if (jsonLines) log.setFormat(&format);
        ASSERT_FALSE(log.prepare(path, "H\n"));
        const std::string a = "/M/a.mp3", b = "/M/b.mp3";
        const std::vector<LogError> one = {{kFraming, 1, "bad"}};
        ASSERT_TRUE(log.writeToLog(&a, "T", &one, false));
        const std::string whole = test::readFile(path);
        // Larger than a piece of JSON Lines, so that some pieces are written in full.
        const std::vector<LogError> many(40000, LogError{kFraming, 2, "bad again"});
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = whole.size() + LogFormat::kPieceBytes + 4000;  // part of the next block
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = log.writeToLog(&b, "T", &many, false);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(alertMessage(log.writeAlert()),
                  "An error occurred while writing the log file: " + path + ": File too large");
        log.close();
        EXPECT_EQ(test::readFile(path), whole) << path;
    }
}

// A batch of blocks written at once: a write failing inside one block logs the blocks
// before it, counts that block as a failed writeBlock would, and counts none after it.
TEST(ScanLog, FailedBatchIsLoggedUpToTheBlockItHit) {
    TempDir dir;
    const std::string path = dir.path() + "/log.txt";
    ScanLog log;
    ASSERT_FALSE(log.prepare(path, "H\n"));
    const std::string a = "/M/a.mp3", b = "/M/b.mp3", c = "/M/c.mp3", d = "/M/d.mp3", modDate = "T";
    const std::vector<LogError> one = {{kFraming, 1, "bad"}}, none;
    const LogBlock ba = log.blockFor(&a, "T", &one, false),
                   bb = log.blockFor(&b, "T", &none, false),
                   bc = log.blockFor(&c, "T", &one, false), bd = log.blockFor(&d, "T", &one, false);
    const std::vector<ScanLog::PendingBlock> batch = {{&ba, &a, &modDate, &one},
                                                      {&bb, &b, &modDate, &none},
                                                      {&bc, &c, &modDate, &one},
                                                      {&bd, &d, &modDate, &one}};
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 2 + ba.text.size() + 5;  // into the third block's bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const size_t logged = log.writeBlocks(batch);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(logged, 2u);
    EXPECT_EQ(log.errorsLogged, 2u);  // a's finding and c's, as writeBlock counts them
    log.close();
    EXPECT_EQ(test::readFile(path), "H\n" + ba.text);

    ScanLog whole;  // and in one write when nothing fails
    ASSERT_FALSE(whole.prepare(path, "H\n"));
    EXPECT_EQ(whole.writeBlocks(batch), 4u);
    EXPECT_EQ(whole.errorsLogged, 3u);
    whole.close();
    EXPECT_EQ(test::readFile(path), "H\n" + ba.text + bc.text + bd.text);
}

// Failures carry the path and the system's reason; the default log's folder may be made.
TEST(ScanLog, FailureDetailAndMissingFolderCreation) {
    TempDir dir;
    const std::string path = dir.path() + "/Documents/Vellicor.txt";
    ScanLog log;
    auto alert = log.prepare(path, "H\n");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alertMessage(*alert),
              "Error creating log file: " + path + ": No such file or directory");
    // The third argument lets prepare make the missing folder. The same ScanLog is used again, so
    // a failed preparation must leave it fit for another attempt.
    EXPECT_FALSE(log.prepare(path, "H\n", true));
    log.close();
    EXPECT_EQ(test::readFile(path), "H\n");
}

TEST(ScanLog, HeaderWriteFailureIsTheWriteAlert) {
    ScanLog log;
    // /dev/full opens normally and refuses each write with "no space left", so the alert comes
    // from writing the header and not from opening.
    auto alert = log.prepareDescriptor(::open("/dev/full", O_WRONLY), "H\n");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Error");
    EXPECT_EQ(alert->text, "An error occurred while writing the log file");
}

TEST(ScanLog, ExistingLogIsOverwritten) {
    TempDir dir;
    // The old content is far longer than the new log. Without truncation the rest of the x's would
    // follow the new text and the comparison below would fail.
    const std::string path = dir.write("log.txt", std::string(5000, 'x'));
    ScanLog log;
    ASSERT_FALSE(log.prepare(path, "HEAD\n"));
    // The offsets descend on purpose: findings are written in the order given, not sorted, so 417
    // stays before 5.
    std::vector<LogError> errors = {{kFraming, 417, "bad"}, {kFatal, 5, "stop"}};
    const std::string file = "/M/é.mp3";
    ASSERT_TRUE(log.writeToLog(&file, "2024-05-01T17:03:59", &errors, false));
    log.close();
    // A block is an empty line, then date, two spaces and path, then one line for each finding.
    // Offsets are padded with zeros to twelve digits, so 417 becomes 000000000417.
    EXPECT_EQ(test::readFile(path),
              "HEAD\n\n2024-05-01T17:03:59  /M/é.mp3\n    000000000417  Framing: bad\n"
              "    000000000005  Fatal: stop\n");
    EXPECT_EQ(log.errorsLogged, 2u);
}

// Twelve digits is a minimum width: 1000000000000 has thirteen and is written whole, as is the
// largest 64-bit offset. The type 42 matches no named kind and falls back to "Container".
TEST(ScanLog, FindingLines) {
    struct Case {
        LogError finding;
        const char* line;
    } cases[] = {
        {{kFile, 0, "x"}, "    000000000000  File: x\n"},
        {{kContainer, 1000000000000ull, "y"}, "    1000000000000  Container: y\n"},
        {{kTagFinding, 12, "z"}, "    000000000012  Tag: z\n"},
        {{kPrivacy, 1, "p"}, "    000000000001  Privacy: p\n"},
        {{kRenameMP3, 1, "r"}, "    000000000001  Rename(mp3): r\n"},
        {{42, 1, "u"}, "    000000000001  Container: u\n"},
        {{kFraming, UINT64_MAX, "m"}, "    18446744073709551615  Framing: m\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(findingLine(c.finding), c.line);
}

// A name keeps its bytes in escaped form; a finding's text is made UTF-8 lossily.
TEST(ScanLog, NamesAreEscapedAndTextsWrittenLossily) {
    TempDir dir;
    const std::string path = dir.path() + "/log.txt";
    ScanLog log;
    ASSERT_FALSE(log.prepare(path, "H\n"));
    // The name holds a raw 0xFF byte and a line feed. Both come out as visible escapes, so a name
    // cannot break the log's line structure, while the 0xFF in the finding's text becomes U+FFFD
    // (EF BF BD).
    const std::string file = "/M/\xff\n.mp3";
    std::vector<LogError> errors = {{kFraming, 1, "bad \xff"}};
    ASSERT_TRUE(log.writeToLog(&file, "", &errors, true));
    log.close();
    EXPECT_EQ(test::readFile(path),
              "H\n\n  /M/\\xff\\n.mp3\n    000000000001  Framing: bad \xEF\xBF\xBD\n");
}

TEST(ScanLog, BlockWriteFailureIsReported) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
    // Ignored, it turns into a write error that the log can report.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ScanLog log;
    // The header must go out while the read end is still open. Closing that end afterwards makes
    // the block the first write to fail.
    ASSERT_FALSE(log.prepareDescriptor(fds[1], "H\n"));
    ::close(fds[0]);
    std::vector<LogError> errors = {{kFile, 0, "x"}};
    EXPECT_FALSE(log.writeToLog(nullptr, "", &errors, false));
    EXPECT_EQ(log.errorsLogged, 1u);  // counted before the write
    std::signal(SIGPIPE, previous);
}

TEST(ScanLog, SummaryText) {
    // Each count picks its own singular or plural, and only 1 is singular; 0 takes the plural.
    EXPECT_EQ(summaryText(1, 2), "1 file scanned. 2 errors logged.");
    EXPECT_EQ(summaryText(0, 0), "0 files scanned. 0 errors logged.");
    EXPECT_EQ(summaryText(2, 1), "2 files scanned. 1 error logged.");
}

TEST(ScanLog, HeaderLine) {
    const std::string header = logHeaderLine();
    EXPECT_EQ(header.rfind("Vellicor Version ", 0), 0u);
    // "(Build N)", two spaces, then yyyy-MM-ddTHH:mm:ss and a line feed.
    auto close = header.find(")  ");
    ASSERT_NE(close, std::string::npos);
    // From the closing bracket: 3 characters for the bracket and two spaces, 19 for the time, 1
    // for the line feed. The 'T' follows the ten characters of yyyy-MM-dd.
    EXPECT_EQ(header.size(), close + 3 + 19 + 1);
    EXPECT_EQ(header[close + 3 + 10], 'T');
}

TEST(ScanLog, MutedFindingsAreLeftOutButTallied) {
    TempDir dir;
    for (bool logAllFiles : {false, true}) {
        ScanLog log;
        FindingTally tally;
        log.setTally(&tally);
        log.setMute(FindingMute({"*nil(s)"}));
        const std::string path = dir.path() + "/log.txt";
        ASSERT_FALSE(log.prepare(path, "H\n"));
        const std::string a = "/M/a.mp3", b = "/M/b.mp3";
        const std::vector<LogError> nils = {{kFraming, 10, "ID3 'TIT2' frame: redundant nil(s)"}};
        const std::vector<LogError> mixed = {{kFraming, 10, "ID3 'TPE1' frame: redundant nil(s)"},
                                             {kFatal, 99, "broken"}};
        for (const auto& [file, findings] : {std::pair{&a, &nils}, std::pair{&b, &mixed}}) {
            if (logAllFiles) {
                ASSERT_TRUE(log.writeToLog(file, "T", nullptr, true));
                ASSERT_TRUE(log.writeToLog(nullptr, "T", findings, true));
            } else {
                ASSERT_TRUE(log.writeToLog(file, "T", findings, false));
            }
        }
        log.close();
        EXPECT_EQ(test::readFile(path), std::string("H\n") +
                                            (logAllFiles ? "\nT  /M/a.mp3\n" : "") +
                                            "\nT  /M/b.mp3\n    000000000099  Fatal: broken\n");
        EXPECT_EQ(log.errorsLogged, 1u);
        EXPECT_EQ(log.findingsMuted, 2u);
        ASSERT_EQ(tally.rows().size(), 2u);  // the damaged first
        EXPECT_EQ(tally.rows()[1].muted, 2u);
        EXPECT_EQ(tally.rows()[1].files, 2u);
    }
}

}  // namespace
}  // namespace vellicor

namespace vellicor {
namespace {

// The chunk error's dump goes on in continuation lines: no empty line splits the block.
TEST(ScanLog, ATextOfSeveralLinesGoesOnUnderItsFirstLine) {
    const LogError dump{kFatal, 12,
                        "Unrecoverable chunk error:\n\n0000000012 0000000100 0000000120 "
                        "0000000050  0x64 0x61 0x74 0x61"};
    EXPECT_EQ(findingLine(dump),
              "    000000000012  Fatal: Unrecoverable chunk error:\n"
              "                         0000000012 0000000100 0000000120 0000000050  0x64 0x61 "
              "0x74 0x61\n");
    EXPECT_EQ(findingLine({kFatal, 0, "a\n\n\nb\n"}),
              "    000000000000  Fatal: a\n                         b\n");
    EXPECT_EQ(findingLine({kFile, 0, "Read error"}), "    000000000000  File: Read error\n");
    EXPECT_EQ(cancelledLine(3, 10), "Cancelled after 3 of 10 files.");
    EXPECT_EQ(cancelledLine(0, 1), "Cancelled after 0 of 1 file.");
}

}  // namespace
}  // namespace vellicor
