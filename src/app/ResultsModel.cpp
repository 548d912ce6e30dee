/*
 * Turns one scan's results into what the tables show. ResultsModel takes over the results and
 * works out, once per file in setResults, the shortened path, the kind counts and the new mark,
 * kept in lists that share their row numbers with the files. ResultsFilter sits between that model
 * and a view and hides rows by verdict, new mark and text, asking the model by source row.
 * FindingsModel owns nothing: it points at one file inside the results, so it has to be given null
 * or another file before those results are replaced.
 */
#include "app/ResultsModel.h"

#include <algorithm>
#include <unordered_map>

#include "base/Utf8.h"
#include "scan/FindingTally.h"
#include "scan/verdict/FindingCatalogue.h"

namespace vellicor::app {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The folder part of a shown path, with its closing "/" ("" for a bare name).
std::string_view folderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

KindCounts kindsOf(const FileResult& file) {
    std::unordered_map<std::string, uint64_t> counts;
    const LogError* last = nullptr;
    // An insertion may rehash the map and invalidate iterators, so this one is taken anew from
    // each try_emplace; the shortcut for repeated texts inserts nothing and can go on using it.
    std::unordered_map<std::string, uint64_t>::iterator lastKind;
    for (const LogError& f : file.findings) {
        // A flood of one text shares one buffer: its kind is found once.
        if (last && last->logtype == f.logtype && last->reason.sharesBufferWith(f.reason)) {
            ++lastKind->second;
            continue;
        }
        // try_emplace leaves an existing count alone, so a kind that comes back after others
        // continues from its old total.
        lastKind = counts.try_emplace(findingKind(f), 0).first;
        ++lastKind->second;
        last = &f;
    }
    KindCounts kinds(counts.begin(), counts.end());
    // Most frequent first. The map has no order of its own, so ties go by name to give the same
    // list each time.
    std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
    });
    return kinds;
}

}  // namespace

QString classTitle(FindingClass c) {
    QString name = fromUtf8(className(c));
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

std::vector<std::string> relativeShownPaths(const std::vector<FileResult>& files,
                                            std::vector<std::string> roots) {
    for (std::string& root : roots) {
        // Shown paths are in escaped form, so the roots must be escaped too before they are
        // compared. The closing "/" keeps the root "/music" from claiming "/musicals/a.mp3".
        root = escapeName(root);
        if (!root.ends_with('/')) root += '/';
    }
    if (roots.empty() && !files.empty()) {
        // The views point into the files' own strings, which stay unchanged here; the result is
        // copied into roots at the end.
        std::string_view common = folderOf(files.front().shownPath);
        for (const FileResult& file : files) {
            const std::string_view folder = folderOf(file.shownPath);
            size_t same = 0;
            while (same < common.size() && same < folder.size() && common[same] == folder[same])
                ++same;
            // Cuts the match back to a whole folder: "/a/bc/" and "/a/bd/" agree on 4 characters,
            // the last "/" among them is at 2, and "/a/" remains. With no "/" found, npos + 1
            // wraps to 0 and nothing remains.
            common = common.substr(0, common.rfind('/', same == 0 ? 0 : same - 1) + 1);
            // Needed when a bare name meets "/a/": nothing matches, yet rfind from position 0
            // would still find the leading "/".
            if (same == 0) common = {};
        }
        roots.emplace_back(common);
    }
    // The deepest root first, so that a folder dropped inside another names its own files.
    std::sort(roots.begin(), roots.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::string> shown;
    shown.reserve(files.size());
    for (const FileResult& file : files) {
        const std::string& path = file.shownPath;
        const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) {
            // An empty root, left when the files share no folder, would match everything and show
            // whole paths; skipping it leads to the bare name. The size test keeps a shown path
            // from becoming empty.
            return !r.empty() && path.size() > r.size() && path.starts_with(r);
        });
        if (root != roots.end())
            shown.push_back(path.substr(root->size()));
        else
            shown.push_back(path.substr(folderOf(path).size()));
    }
    return shown;
}

void ResultsModel::setResults(ScanResults results, std::vector<std::string> roots,
                              const NewFiles& newFiles) {
    // The lists are rebuilt between begin and end, so that views never read rows whose paths,
    // kinds and marks belong to different scans.
    beginResetModel();
    results_ = std::move(results);
    paths_.clear();
    kinds_.clear();
    isNew_.clear();
    marksNew_ = newFiles.has_value();
    for (const std::string& path : relativeShownPaths(results_.files(), std::move(roots)))
        paths_.push_back(fromUtf8(path));
    for (const FileResult& file : results_.files()) {
        kinds_.push_back(kindsOf(file));
        // marksNew_ is tested first because newFiles may hold no set to look in. The set holds raw
        // path bytes, hence the unescaping.
        isNew_.push_back(marksNew_ && newFiles->contains(unescapeName(file.shownPath)));
    }
    endResetModel();
}

QString ResultsModel::relativePath(int row) const {
    return paths_[size_t(row)];
}

bool ResultsModel::holds(int row, const QString& text) const {
    if (paths_[size_t(row)].contains(text, Qt::CaseInsensitive)) return true;
    const LogError* last = nullptr;
    for (const LogError& f : file(row).findings) {
        // A finding that shares its text buffer with the one before it has already failed the
        // search, so long runs of one text cost a single comparison.
        if (last && last->reason.sharesBufferWith(f.reason)) continue;
        last = &f;
        if (fromUtf8(f.reason.view()).contains(text, Qt::CaseInsensitive)) return true;
    }
    return false;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.files().size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FileResult& f = file(index.row());
    // Verdict, count and new mark sort as numbers, so 10 findings come after 9. The other columns
    // fall through to their display text.
    if (role == kSortRole) {
        switch (index.column()) {
            case kVerdict:
                return int(f.verdict.verdict);  // the most severe class is the smallest
            case kCount:
                return qulonglong(f.findings.size());
            case kNew:
                return isNew(index.row()) ? 0 : 1;  // new files first
            default:
                break;
        }
        role = Qt::DisplayRole;
    }
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case kPath:
                return paths_[size_t(index.row())];
            case kVerdict:
                return classTitle(f.verdict.verdict) +
                       (f.verdict.unreadable ? QStringLiteral(" (unreadable)") : QString());
            case kCount:
                return qulonglong(f.findings.size());
            case kNew:
                return isNew(index.row()) ? QStringLiteral("New") : QString();
            case kFirst: {
                // Relies on each listed file having at least one finding: front() of an empty list
                // is undefined. Only the first line of the text is shown.
                const LogError& first = f.findings.front();
                return fromUtf8(labelForLogType(first.logtype)) + QStringLiteral(": ") +
                       fromUtf8(first.reason.view()).section(QLatin1Char('\n'), 0, 0);
            }
            default:
                break;
        }
    }
    if (role == Qt::ToolTipRole && index.column() == kPath) return fromUtf8(f.shownPath);
    if (role == Qt::ToolTipRole && index.column() == kNew && isNew(index.row()))
        return QStringLiteral("Not in the collection database before this scan");
    if (role == Qt::TextAlignmentRole && index.column() == kCount)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kPath:
            return QStringLiteral("File");
        case kVerdict:
            return QStringLiteral("Verdict");
        case kCount:
            return QStringLiteral("Findings");
        case kNew:
            return QStringLiteral("Since Last Scan");
        case kFirst:
            return QStringLiteral("First Finding");
        default:
            return {};
    }
}

ResultsFilter::ResultsFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // The array has no initial value in its declaration, so it must be filled before the first row
    // is tested.
    shown_.fill(true);
    setSortRole(ResultsModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void ResultsFilter::setShown(FindingClass c, bool shown) {
    if (shown_[size_t(c)] == shown) return;
    shown_[size_t(c)] = shown;
    // Rechecks the rows without resetting the model; rows that come or go are announced as
    // inserted or removed, which views and other listeners can follow.
    invalidateRowsFilter();
}

void ResultsFilter::setNewOnly(bool only) {
    if (newOnly_ == only) return;
    newOnly_ = only;
    invalidateRowsFilter();
}

void ResultsFilter::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    invalidateRowsFilter();
}

// The row is the source model's, not the filtered one. The cheap tests come first, and the search
// through all the texts of a file runs only for rows that passed them.
bool ResultsFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const ResultsModel* model = results();
    if (parent.isValid() || !model) return false;
    if (!shown_[size_t(model->file(row).verdict.verdict)]) return false;
    if (newOnly_ && !model->isNew(row)) return false;
    return text_.isEmpty() || model->holds(row, text_);
}

void FindingsModel::setFile(const FileResult* file) {
    // The reset makes views drop their indexes, since the new file may have fewer findings than
    // the old one.
    beginResetModel();
    file_ = file;
    endResetModel();
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !file_ ? 0 : int(file_->findings.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    if (!file_ || !index.isValid() || index.row() >= rowCount()) return {};
    const LogError& f = file_->findings[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case kOffset:
                return qulonglong(f.offset);
            case kType:
                return fromUtf8(labelForLogType(f.logtype));
            case kText:
                return fromUtf8(f.reason.view());
            case kAdvice:
                // The advice is worked out when a cell is asked for and not stored, so a file with
                // very many findings opens without classifying them all.
                return fromUtf8(classify(f).sentence);
            default:
                break;
        }
    }
    if (role == Qt::ToolTipRole && index.column() == kAdvice) {
        const Classification c = classify(f);
        return classTitle(c.findingClass) + QStringLiteral(": ") + fromUtf8(c.sentence);
    }
    if (role == Qt::TextAlignmentRole && index.column() == kOffset)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kOffset:
            return QStringLiteral("Offset");
        case kType:
            return QStringLiteral("Type");
        case kText:
            return QStringLiteral("Finding");
        case kAdvice:
            return QStringLiteral("What to Do");
        default:
            return {};
    }
}

}  // namespace vellicor::app
