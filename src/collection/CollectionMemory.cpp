#include "collection/CollectionMemory.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "analysis/DateFormat.h"
#include "base/RelaxCpu.h"
#include "collection/ContentChanged.h"
#include "collection/FindingsBlob.h"
#include "scan/Dispatch.h"
#include "scan/Scan.h"
#include "scan/ScanWorkers.h"
#include "scan/Version.h"
#include "scan/verdict/Verdict.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vellicor {

namespace {

// A batch is written in one transaction once it holds this many files or bytes of findings,
// or the log's thread has had nothing to add for a while.
constexpr size_t kBatchFiles = 2048;
constexpr size_t kBatchBytes = size_t(8) << 20;
constexpr auto kBatchWait = std::chrono::milliseconds(200);
// The log's thread waits while the rows waiting for the writer hold more than this.
constexpr size_t kQueuedBytes = size_t(4) << 20;
// Findings read ahead: more files than the workers may begin beyond the one logged
// (scanWindow: sixteen a worker, at most 1024 workers), and at most this many bytes.
constexpr size_t kPrefetchSlots = 16384 + 1024;
constexpr uint64_t kPrefetchBytes = uint64_t(4) << 20;
// Once out of room the prefetcher waits until there is room for this many more files and
// bytes; a worker polls this many times for the findings of its file before it sleeps.
constexpr int kPrefetchPolls = 2000;
// Readers of the rows, each a block of this many files in turn.
constexpr unsigned kMostReaders = 4;
constexpr size_t kReaderBlock = 256;
constexpr size_t kPrefetchRefillFiles = 2048;
constexpr uint64_t kPrefetchRefillBytes = kPrefetchBytes / 4;
constexpr off_t kCheckpointBytes = off_t(16) << 20;

size_t bytesOfRow(const std::string& path, const std::vector<LogError>& findings) {
    size_t bytes = path.size() + sizeof(FileMemo) + findings.size() * (sizeof(LogError) + 16);
    for (const LogError& f : findings) bytes += f.reason.size();
    return bytes;
}

uint64_t hashOf(const FileIdentity& id, bool withChangeTime) {
    const std::array<uint64_t, 5> words = {id.device, id.inode, id.size, uint64_t(id.mtimeNs),
                                           withChangeTime ? uint64_t(id.ctimeNs) : 0};
    return XXH3_64bits(words.data(), sizeof words);
}

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::time_t secondsOf(int64_t ns) {
    return std::time_t(ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000));
}

std::string formatOf(const std::string& path) {
    const DispatchRow* row = dispatchRowFor(path);
    return row ? std::string(row->formatName) : std::string();
}

// The settings that only say where and how the log is written, or what the memory does.
bool shapesAnalysis(const Settings::Key& key) {
    static constexpr std::string_view kOthers[] = {
        "LogPath",     "LogAllFiles",  "IgnoreFindings", "MuteClasses", "CollectionDatabase",
        "Incremental", "VerifyContent"};
    if (key.desktopOnly) return false;
    for (std::string_view other : kOthers)
        if (key.name == other) return false;
    return true;
}

}  // namespace

std::string analysisFingerprint(const Settings& settings) {
    std::string text = std::string(kAppVersion) + " (Build " + kAppBuild + ")";
    for (const auto& key : Settings::keys())
        if (shapesAnalysis(key))
            text += "\n" + std::string(key.name) + "=" + settings.get(key.name).value_or("");
    return text;
}

CollectionMemory::CollectionMemory(CollectionDb& db, const Settings& settings,
                                   MemoryChoices choices,
                                   std::function<void(const std::string&)> warn)
    : db_(db),
      fingerprint_(analysisFingerprint(settings)),
      choices_(std::move(choices)),
      warn_(std::move(warn)) {}

CollectionMemory::~CollectionMemory() {
    stopPrefetcher();
    stopWriter();
}

void CollectionMemory::fail(const std::string& what) {
    if (broken_.exchange(true)) return;
    if (readOpen_) db_.exec("ROLLBACK");
    readOpen_ = false;
    if (warn_) warn_(unusableDatabaseWarning(db_.path(), what));
}

bool CollectionMemory::reading() {
    if (broken_.load()) return false;
    if (readOpen_) return true;
    if (!db_.exec("BEGIN")) {
        fail(db_.lastError());
        return false;
    }
    readOpen_ = true;
    return true;
}

void CollectionMemory::begin(const OrderedFiles& files) {
    started_ = std::time(nullptr);
    // No checkpoint during the scan: the readers' snapshots would keep it from finishing,
    // and each commit would try again. end() checkpoints once the log has grown.
    db_.exec("PRAGMA wal_autocheckpoint=0");
    // The scan's own rows first, then every lookup in one read.
    if (!db_.exec("BEGIN IMMEDIATE")) return fail(db_.lastError());
    readOpen_ = true;
    Statement& addAnalysis =
        db_.statement("INSERT INTO analyses(fingerprint) VALUES(?1) ON CONFLICT DO NOTHING");
    Statement& findAnalysis = db_.statement("SELECT id FROM analyses WHERE fingerprint = ?1");
    Statement& addScan = db_.statement("INSERT INTO scans(started) VALUES(?1)");
    if (!addAnalysis.bindText(1, fingerprint_).run() ||
        !findAnalysis.bindText(1, fingerprint_).step() ||
        !addScan.bind(1, int64_t(started_)).run()) {
        fail(db_.lastError());
        return;
    }
    analysis_ = findAnalysis.integer(0);
    findAnalysis.reset();
    scan_ = sqlite3_last_insert_rowid(db_.handle());

    readOpen_ = false;
    if (!db_.exec("COMMIT")) return fail(db_.lastError());
    std::string error;
    writeDb_ = CollectionDb::openAnother(db_, &error);
    if (!writeDb_) return fail(error);
    for (unsigned r = 0; r < readerCount(); ++r) {
        auto reader = std::make_unique<Reader>();
        reader->db = CollectionDb::openAnother(db_, &error);
        if (!reader->db) {
            readers_.clear();
            return fail(error);
        }
        readers_.push_back(std::move(reader));
    }
    files_ = &files;
    known_.assign(files.files.size(), Known());
    remembered_.assign(files.files.size(), 0);
    if (choices_.verify) {
        digests_.assign(files.files.size(), Digest128());
        digestTimes_.assign(files.files.size(), 0);
    }
    if (choices_.incremental) slots_.resize(kPrefetchSlots);
    prefetching_ = true;
    for (auto& reader : readers_)
        reader->thread = std::thread([this, &r = *reader] { prefetch(r); });
    // The writer walks the whole files table; a larger page cache saves it rereading pages.
    writeDb_->exec("PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=-4096");
    writer_ = std::thread([this] { write(); });
}

void CollectionMemory::knowRow(size_t index, const Statement& row) {
    Known& k = known_[index];
    FileIdentity id;
    id.device = uint64_t(row.integer(1));
    id.inode = uint64_t(row.integer(2));
    id.size = uint64_t(row.integer(3));
    id.mtimeNs = row.integer(4);
    id.ctimeNs = row.integer(5);
    k.row = row.integer(0);
    k.identity = hashOf(id, true);
    k.contentIdentity = hashOf(id, false);
    // A row that kept no findings for its count cannot stand in for an analysis.
    k.sameAnalysis = row.integer(6) == analysis_ && row.integer(12) != 0;
    k.findingCount = uint32_t(row.integer(7));
    const auto digest = row.blob(8);
    k.hasDigest = digest.size() == sizeof(Digest128);
    k.vanished = !row.isNull(10);
    if (auto verdict = classNamed(row.text(11))) k.verdict = uint8_t(*verdict);
    if (choices_.verify && k.hasDigest) {
        std::copy(digest.begin(), digest.end(), digests_[index].begin());
        digestTimes_[index] = std::time_t(row.integer(9));
    }
}

bool CollectionMemory::roomToRead(size_t index, size_t files, uint64_t bytes) const {
    const size_t logged = loggedUpTo_.load();
    if (index <= logged || index < awaitedUpTo_.load()) return index < logged + slots_.size();
    return index + files < logged + slots_.size() &&
           prefetchedBytes_.load() + bytes <= kPrefetchBytes;
}

void CollectionMemory::wakePrefetcher() {
    bool wake = false;
    for (const auto& reader : readers_)
        wake = wake ||
               (reader->waits.load() &&
                roomToRead(reader->wantsFile.load(), kPrefetchRefillFiles, kPrefetchRefillBytes));
    if (!wake) return;
    { std::lock_guard lock(prefetchMutex_); }
    roomToPrefetch_.notify_all();
}

unsigned CollectionMemory::readerCount() {
    // One for every few workers: a reader reads a row in about a microsecond, a worker
    // compares a file's identity with it in a few.
    return std::clamp(onlineProcessors() / 5, 1u, kMostReaders);
}

CollectionMemory::Reader& CollectionMemory::readerOf(size_t index) const {
    return *readers_[(index / kReaderBlock) % readers_.size()];
}

void CollectionMemory::prefetch(Reader& reader) {
    // Rows are made in the scan's order, so a walk in row order meets most files' rows one
    // after another, a step each; a file whose row is not the next one is looked up by its
    // path, and the walk goes on after that row.
    const std::string columns =
        "SELECT id, device, inode, size, mtime_ns, ctime_ns, analysis, finding_count, digest, "
        "digest_time, vanished, verdict, finding_count = 0 OR length(findings) > 0, path, "
        "findings FROM files ";
    Statement walk(reader.db->handle(), columns + "WHERE id >= ?1 ORDER BY id");
    Statement lookup(reader.db->handle(), columns + "WHERE path = ?1");
    reader.db->exec("BEGIN");  // one snapshot, one lock, for every read
    bool walking = walk.bind(1, int64_t(0)).step();
    // Moves the walk to the row after `row`: a few steps, or a seek.
    auto walkPast = [&](int64_t row) {
        for (int steps = 0; walking && walk.integer(0) <= row; ++steps) {
            if (steps == 64 || walk.integer(0) < row - 64) {
                walk.reset();
                walking = walk.bind(1, row + 1).step();
                break;
            }
            walking = walk.step();
        }
    };
    // A file read is handed over by moving the reader's count past it; the thread that
    // sleeps for it, if one does, is woken.
    auto handOver = [&](size_t index) {
        reader.readUpTo.store(index + 1);
        std::atomic<unsigned>& waiting = workersWaiting_[index % std::size(prefetched_)];
        if (waiting.load() == 0) return;
        { std::lock_guard lock(prefetchMutex_); }
        prefetched_[index % std::size(prefetched_)].notify_all();
    };
    const OrderedFiles& files = *files_;
    FindingTexts texts;
    std::string path;
    bool failed = false;
    // The reader's blocks of files, every readers_.size()-th one.
    const size_t stride = kReaderBlock * readers_.size();
    size_t first = 0;
    for (size_t r = 0; r < readers_.size(); ++r)
        if (readers_[r].get() == &reader) first = kReaderBlock * r;
    size_t i = first;
    for (; i < known_.size() && !stopPrefetching_.load();
         i = (i + 1) % kReaderBlock ? i + 1 : i + 1 - kReaderBlock + stride) {
        path.assign(files.folders[files.files[i].folder]).append(files.files[i].name);
        const std::span<const uint8_t> bytes = bytesOf(path);
        Statement* found = nullptr;
        if (walking && std::ranges::equal(walk.blob(13), bytes)) {
            found = &walk;
        } else if (lookup.bind(1, bytes).step()) {
            found = &lookup;
        }
        if ((failed = walk.failed() || lookup.failed())) break;
        if (found) {
            knowRow(i, *found);
            const Known& known = known_[i];
            // The findings of a file that may be left unopened, within the slots and bytes.
            if (choices_.incremental && known.sameAnalysis && known.findingCount > 0) {
                if (!roomToRead(i)) {
                    // A file the log's thread or a worker waits for is read whatever the
                    // bytes held, so that the scan never waits on the prefetcher's budget.
                    std::unique_lock lock(prefetchMutex_);
                    reader.wantsFile.store(i);
                    reader.waits.store(true);
                    // Once woken it reads many files, not one for every file logged.
                    roomToPrefetch_.wait(lock, [&] {
                        return stopPrefetching_.load() ||
                               roomToRead(i, kPrefetchRefillFiles, kPrefetchRefillBytes);
                    });
                    reader.waits.store(false);
                    if (stopPrefetching_.load()) break;
                }
                // The slot's file was logged: a worker took its findings, or nobody will.
                Prefetched& slot = slots_[i % slots_.size()];
                if (slot.index != SIZE_MAX) prefetchedBytes_.fetch_sub(slot.bytes);
                slot = Prefetched();
                slot.index = i;
                auto decoded = decodeFindings(found->blob(14), &texts);
                slot.ok = decoded && decoded->size() == known.findingCount;
                if (slot.ok) slot.findings = std::move(*decoded);
                slot.bytes = bytesOfRow({}, slot.findings);
                prefetchedBytes_.fetch_add(slot.bytes);
            }
        }
        if (found == &walk) {
            walking = walk.step();
        } else {
            lookup.reset();
            if (found) walkPast(known_[i].row);
        }
        handOver(i);
    }
    if (failed) {
        std::lock_guard lock(prefetchMutex_);
        if (readError_.empty()) readError_ = reader.db->lastError();
        readFailed_.store(true);
    }
    reader.complete = !failed && i >= known_.size();
    walk.reset();
    lookup.reset();
    reader.db->exec("COMMIT");
    reader.readUpTo.store(SIZE_MAX);
    { std::lock_guard lock(prefetchMutex_); }
    for (auto& waiters : prefetched_) waiters.notify_all();
}

void CollectionMemory::waitForRow(size_t index) {
    // The prefetcher reads a file in well under a microsecond: a thread that is ahead of it
    // polls for a while before it sleeps.
    const Reader& reader = readerOf(index);
    auto read = [&] { return reader.readUpTo.load() > index; };
    for (int polls = 0; !read() && polls < kPrefetchPolls; ++polls) relaxCpu();
    if (read()) return;
    std::unique_lock lock(prefetchMutex_);
    if (awaitedUpTo_.load() <= index) awaitedUpTo_.store(index + 1);
    std::atomic<unsigned>& waiting = workersWaiting_[index % std::size(prefetched_)];
    waiting.fetch_add(1);
    if (reader.waits.load() && roomToRead(reader.wantsFile.load()))
        roomToPrefetch_.notify_all();  // it waits for room, and this file gives it
    prefetched_[index % std::size(prefetched_)].wait(lock, read);
    waiting.fetch_sub(1);
}

bool CollectionMemory::takePrefetched(size_t index, std::vector<LogError>& findings) {
    if (slots_.empty()) return false;
    Prefetched& slot = slots_[index % slots_.size()];
    if (slot.index != index || !slot.ok) return false;
    findings = std::move(slot.findings);
    prefetchedBytes_.fetch_sub(slot.bytes);
    slot = Prefetched();
    wakePrefetcher();
    return true;
}

void CollectionMemory::release(size_t index) {
    // A slot the prefetcher has handed over and the file's worker did not take.
    if (!slots_.empty()) {
        Prefetched& slot = slots_[index % slots_.size()];
        if (slot.index == index) {
            prefetchedBytes_.fetch_sub(slot.bytes);
            slot = Prefetched();
        }
    }
    loggedUpTo_.store(index + 1);
    wakePrefetcher();
}

void CollectionMemory::stopPrefetcher() {
    if (readers_.empty() || !readers_.front()->thread.joinable()) return;
    stopPrefetching_.store(true);
    { std::lock_guard lock(prefetchMutex_); }
    roomToPrefetch_.notify_all();
    for (auto& reader : readers_) reader->thread.join();
    listed_ = std::all_of(readers_.begin(), readers_.end(),
                          [](const auto& reader) { return reader->complete; });
}

void CollectionMemory::analyse(size_t index, const std::string& path, const Settings& settings,
                               AnalysedFile& file, const std::atomic<bool>* cancelled) {
    FileMemo& memo = file.memo;
    memo.identity = FileIdentity::of(path);
    const bool remembering = prefetching_ && (choices_.incremental || choices_.verify);
    if (remembering && !broken_.load()) waitForRow(index);
    const Known* known = remembering ? &known_[index] : nullptr;
    const bool usable = known && known->row && memo.identity && !broken_.load();
    // A digest kept for this content: the modification time and size say it is unchanged.
    const bool keptDigest = usable && choices_.verify && known->hasDigest &&
                            hashOf(*memo.identity, false) == known->contentIdentity;
    auto compare = [&] {
        if (keptDigest && memo.digest && *memo.digest != digests_[index])
            memo.contentChanged = true;
    };
    if (choices_.incremental && usable && known->sameAnalysis &&
        hashOf(*memo.identity, true) == known->identity) {
        file.modDate = getDateTimeFormat(secondsOf(memo.identity->mtimeNs));
        if (choices_.verify) memo.digest = ContentDigest::ofFile(path);
        compare();
        // With its findings read ahead the file is handed over complete, as an analysed one
        // (its row is seen as unchanged when written); else the log's thread recalls them.
        if (known->findingCount == 0 || takePrefetched(index, file.errors)) {
            if (memo.contentChanged)
                file.errors.push_back(contentChangedFinding(digestTimes_[index]));
            remembered_[index] = 1;
            ++unopened_;
        } else {
            memo.unopened = true;
        }
        return;
    }
    ContentDigest digest;
    // The deep check keeps a digest of what it reads anyway; only --verify reads the rest.
    digest.setFillsEveryGap(choices_.verify);
    analyseFile(path, settings, file, settings.CheckAudio || choices_.verify ? &digest : nullptr,
                cancelled);
    if (choices_.verify && !memo.digest) memo.digest = ContentDigest::ofFile(path);
    compare();
    if (memo.contentChanged) file.errors.push_back(contentChangedFinding(digestTimes_[index]));
}

bool CollectionMemory::recall(size_t index, AnalysedFile& file) {
    if (index >= known_.size() || !reading()) return false;
    const Known& known = known_[index];
    file.errors.clear();
    if (known.findingCount > 0) {
        Statement& select = db_.statement("SELECT findings FROM files WHERE id = ?1");
        if (!select.bind(1, known.row).step()) {
            fail(select.failed() ? db_.lastError() : "a row went missing");
            return false;
        }
        auto findings = decodeFindings(select.blob(0));
        select.reset();
        if (!findings || findings->size() != known.findingCount) {
            fail("a damaged row");
            return false;
        }
        file.errors = std::move(*findings);
    }
    if (file.memo.contentChanged) file.errors.push_back(contentChangedFinding(digestTimes_[index]));
    ++unopened_;
    return true;
}

void CollectionMemory::logged(size_t index, const std::string& path, const AnalysedFile& file) {
    if (!prefetching_) return;
    waitForRow(index);
    release(index);
    if (readFailed_.load()) {
        std::unique_lock lock(prefetchMutex_);
        const std::string error = readError_;
        lock.unlock();
        fail(error);
    }
    if (choices_.listNewFiles && index < known_.size() && !file.errors.empty() &&
        (!known_[index].row || known_[index].vanished))
        newWithFindings_.push_back(path);
    if (index >= known_.size() || !file.memo.identity || broken_.load()) return;
    const Known& known = known_[index];
    const bool remembered = file.memo.unopened || remembered_[index];
    Row row;
    row.index = index;
    if (!remembered || known.vanished) row.path = path;
    row.memo = file.memo;
    row.remembered = remembered;
    if (!remembered) {
        // The finding of a changed content belongs to this run, not to the analysis.
        const size_t count = file.errors.size() - (file.memo.contentChanged ? 1 : 0);
        if (count <= kMaxKeptFindings) {
            row.findings.assign(file.errors.begin(), file.errors.begin() + ptrdiff_t(count));
        } else {
            row.findingsKept = false;
            row.verdict = verdictFor(file.errors, {}).verdict;
            row.findingCount = uint32_t(std::min<size_t>(count, UINT32_MAX));
        }
    }
    const size_t bytes = bytesOfRow(row.path, row.findings);
    bool full;
    {
        std::unique_lock lock(queueMutex_);
        roomLeft_.wait(lock, [&] { return queuedBytes_ < kQueuedBytes || !writeError_.empty(); });
        if (!writeError_.empty()) {
            const std::string error = writeError_;
            lock.unlock();
            return fail(error);
        }
        queue_.push_back(std::move(row));
        queuedBytes_ += bytes;
        full = queue_.size() >= kBatchFiles || queuedBytes_ >= kBatchBytes;
    }
    if (full) batchReady_.notify_one();
}

void CollectionMemory::write() {
    std::vector<Row> batch;
    std::vector<int64_t> seenOnly;
    bool failed = false;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            batchReady_.wait_for(lock, kBatchWait, [&] {
                return closing_ || queue_.size() >= kBatchFiles || queuedBytes_ >= kBatchBytes;
            });
            if (queue_.empty()) {
                if (closing_) return;
                continue;
            }
            batch.swap(queue_);
            queuedBytes_ = 0;
        }
        roomLeft_.notify_all();
        if (!failed) {
            failed = !writeDb_->exec("BEGIN IMMEDIATE");
            seenOnly.clear();
            for (size_t i = 0; i < batch.size() && !failed; ++i) {
                const Row& row = batch[i];
                const Known& known = known_[row.index];
                FindingClass verdict;
                const bool asBefore = standsAsItWas(row, verdict);
                if (asBefore && !row.memo.digest && !known.vanished)
                    seenOnly.push_back(known.row);
                else
                    failed = !writeRow(*writeDb_, row, verdict, asBefore);
            }
            std::sort(seenOnly.begin(), seenOnly.end());
            failed = failed || !writeSightings(*writeDb_, seenOnly);
            failed = failed || !writeDb_->exec("COMMIT");
            if (failed) {
                const std::string error = writeDb_->lastError();
                writeDb_->exec("ROLLBACK");
                std::lock_guard lock(queueMutex_);
                writeError_ = error;
            }
            if (failed) roomLeft_.notify_all();
        }
        batch.clear();
    }
}

void CollectionMemory::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(queueMutex_);
        closing_ = true;
    }
    batchReady_.notify_one();
    writer_.join();
}

bool CollectionMemory::standsAsItWas(const Row& row, FindingClass& verdict) const {
    const Known& known = known_[row.index];
    const uint32_t findingCount =
        row.findingsKept ? uint32_t(row.findings.size()) : row.findingCount;
    verdict = row.remembered     ? FindingClass::kClean
              : row.findingsKept ? verdictFor(row.findings, {}).verdict
                                 : row.verdict;
    // A file analysed again with the identity and analysis of its row found what the row
    // holds: its row stays, as that of an unopened file does.
    return row.remembered ||
           (row.findingsKept && known.row && known.sameAnalysis &&
            known.findingCount == findingCount && known.verdict == uint8_t(verdict) &&
            hashOf(*row.memo.identity, true) == known.identity);
}

bool CollectionMemory::writeRow(CollectionDb& db, const Row& row, FindingClass verdict,
                                bool asBefore) {
    const Known& known = known_[row.index];
    const int64_t now = int64_t(std::time(nullptr));
    std::span<const uint8_t> digest;
    if (row.memo.digest) digest = {row.memo.digest->data(), row.memo.digest->size()};
    int64_t file = known.row;
    const uint32_t findingCount =
        row.findingsKept ? uint32_t(row.findings.size()) : row.findingCount;
    const std::string_view verdictName = className(verdict);
    if (asBefore) {
        // Unchanged but for a digest kept where there was none (a first --verify).
        Statement& kept = db.statement(
            "UPDATE files SET vanished = NULL, digest = coalesce(digest, ?2), "
            "digest_time = CASE WHEN digest IS NULL OR digest = ?2 THEN ?3 "
            "ELSE digest_time END WHERE id = ?1");
        if ((row.memo.digest || known.vanished) &&
            !kept.bind(1, file).bind(2, digest).bind(3, now).run())
            return false;
    } else {
        const FileIdentity& id = *row.memo.identity;
        const std::vector<uint8_t> findings = encodeFindings(row.findings);
        const std::string format = formatOf(row.path);
        // A digest stands for the content as long as the size and modification time do: a
        // new one replaces it only when they changed, and one equal to it confirms it.
        Statement& upsert = db.statement(
            "INSERT INTO files(path, format, device, inode, size, mtime_ns, ctime_ns, analysis, "
            "findings, finding_count, first_seen, digest, digest_time, verdict) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
            "ON CONFLICT(path) DO UPDATE SET format = excluded.format, device = excluded.device, "
            "inode = excluded.inode, size = excluded.size, mtime_ns = excluded.mtime_ns, "
            "ctime_ns = excluded.ctime_ns, analysis = excluded.analysis, "
            "findings = excluded.findings, finding_count = excluded.finding_count, "
            "verdict = excluded.verdict, vanished = NULL, "
            "digest_time = CASE "
            "WHEN NOT (device = excluded.device AND inode = excluded.inode AND "
            "size = excluded.size AND mtime_ns = excluded.mtime_ns) THEN excluded.digest_time "
            "WHEN excluded.digest IS NULL THEN digest_time "
            "WHEN digest IS NULL OR digest = excluded.digest THEN excluded.digest_time "
            "ELSE digest_time END, "
            "digest = CASE "
            "WHEN NOT (device = excluded.device AND inode = excluded.inode AND "
            "size = excluded.size AND mtime_ns = excluded.mtime_ns) THEN excluded.digest "
            "ELSE coalesce(digest, excluded.digest) END "
            "RETURNING id");
        upsert.bind(1, bytesOf(row.path))
            .bindText(2, format)
            .bind(3, int64_t(id.device))
            .bind(4, int64_t(id.inode))
            .bind(5, int64_t(id.size))
            .bind(6, id.mtimeNs)
            .bind(7, id.ctimeNs)
            .bind(8, analysis_)
            .bind(9, findings)
            .bind(10, int64_t(findingCount))
            .bind(11, now)
            .bind(12, digest);
        if (row.memo.digest)
            upsert.bind(13, now);
        else
            upsert.bindNull(13);
        upsert.bindText(14, verdictName);
        if (!upsert.step()) return false;
        file = upsert.integer(0);
        if (!upsert.run()) return false;
    }
    Statement& seen = db.statement(
        "INSERT INTO sightings(file, last_seen, last_scan) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(file) DO UPDATE SET last_seen = excluded.last_seen, "
        "last_scan = excluded.last_scan");
    if (!seen.bind(1, file).bind(2, now).bind(3, scan_).run()) return false;
    if (asBefore && !known.vanished) return true;
    return writeEvent(db, row, verdict, now);
}

bool CollectionMemory::writeEvent(CollectionDb& db, const Row& row, FindingClass verdict,
                                  int64_t now) {
    const Known& known = known_[row.index];
    Statement& event = db.statement(
        "INSERT INTO events(time, path, kind, before, after) VALUES(?1, ?2, ?3, ?4, ?5)");
    event.bind(1, now).bind(2, bytesOf(row.path));
    // An unopened file keeps the row's verdict.
    const uint8_t verdictNow = row.remembered ? known.verdict : uint8_t(verdict);
    auto name = [](uint8_t v) { return v == kNoVerdict ? "" : className(FindingClass(v)); };
    if (!known.row || known.vanished) {
        event.bindText(3, "new").bindNull(4).bindText(5, name(verdictNow));
        return event.run();
    }
    if (known.verdict == verdictNow) return true;
    // Classes are ordered most severe first; a row without a verdict counts as clean.
    const uint8_t before =
        known.verdict == kNoVerdict ? uint8_t(FindingClass::kClean) : known.verdict;
    if (before == verdictNow) return true;
    event.bindText(3, verdictNow < before ? "worse" : "better")
        .bindText(4, name(known.verdict))
        .bindText(5, name(verdictNow));
    return event.run();
}

bool CollectionMemory::writeSightings(CollectionDb& db, const std::vector<int64_t>& rows) {
    const int64_t now = int64_t(std::time(nullptr));
    Statement& run = db.statement(
        "UPDATE sightings SET last_seen = ?1, last_scan = ?2 WHERE file BETWEEN ?3 AND ?4");
    Statement& one = db.statement(
        "INSERT INTO sightings(file, last_seen, last_scan) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(file) DO UPDATE SET last_seen = excluded.last_seen, "
        "last_scan = excluded.last_scan");
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
        if (!run.bind(1, now).bind(2, scan_).bind(3, rows[first]).bind(4, rows[last]).run())
            return false;
        // A row without a sighting of its own is given one.
        if (sqlite3_changes64(db.handle()) != int64_t(last - first + 1))
            for (size_t k = first; k <= last; ++k)
                if (!one.bind(1, rows[k]).bind(2, now).bind(3, scan_).run()) return false;
        first = last + 1;
    }
    return true;
}

void CollectionMemory::end(bool complete) {
    stopPrefetcher();
    stopWriter();
    if (!writeError_.empty()) fail(writeError_);
    if (readOpen_) {
        readOpen_ = false;
        if (!db_.exec("COMMIT")) fail(db_.lastError());
    }
    if (!scan_ || broken_.load()) return;
    const int64_t now = int64_t(std::time(nullptr));
    if (!db_.exec("BEGIN IMMEDIATE")) return fail(db_.lastError());
    readOpen_ = true;  // rolled back by fail()
    // Most scans see every row that has not vanished: one pass over the narrow sightings
    // tells, where looking under each root would read every row's path.
    Statement& unseen = db_.statement(
        "SELECT 1 FROM sightings WHERE last_scan < ?1 AND "
        "(SELECT vanished IS NULL FROM files WHERE id = file) LIMIT 1");
    const bool anyUnseen = complete && unseen.bind(1, scan_).step();
    if (unseen.failed()) return fail(db_.lastError());
    unseen.reset();
    if (anyUnseen) {
        // Rows under the scanned folders and files that this scan did not see.
        Statement& event = db_.statement(
            "INSERT INTO events(time, path, kind, before) SELECT ?1, path, 'vanished', "
            "verdict FROM files JOIN sightings ON file = id WHERE vanished IS NULL AND "
            "last_scan < ?2 AND (path = ?3 OR substr(path, 1, ?4) = ?5)");
        Statement& mark = db_.statement(
            "UPDATE files SET vanished = ?1 WHERE vanished IS NULL AND "
            "id IN (SELECT file FROM sightings WHERE last_scan < ?2) AND "
            "(path = ?3 OR substr(path, 1, ?4) = ?5)");
        for (const std::string& root : choices_.roots) {
            const std::string prefix = root.size() && root.back() == '/' ? root : root + "/";
            for (Statement* s : {&event, &mark}) {
                s->bind(1, now).bind(2, scan_).bind(3, bytesOf(root));
                s->bind(4, int64_t(prefix.size())).bind(5, bytesOf(prefix));
                if (!s->run()) return fail(db_.lastError());
            }
        }
    }
    Statement& finished =
        db_.statement("UPDATE scans SET finished = ?1, complete = ?2 WHERE id = ?3");
    if (!finished.bind(1, now).bind(2, complete ? 1 : 0).bind(3, scan_).run())
        return fail(db_.lastError());
    readOpen_ = false;
    if (!db_.exec("COMMIT")) return fail(db_.lastError());
    // The write-ahead log is copied into the database (and emptied) once it holds more than
    // a few thousand pages, which a rescan adds only a few dozen to.
    struct stat st {};
    if (::stat((db_.path() + "-wal").c_str(), &st) == 0 && st.st_size > kCheckpointBytes)
        sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
}

}  // namespace vellicor
