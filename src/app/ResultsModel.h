// The results window's models: the files with findings (path relative to the folder that
// was scanned, verdict, number of findings, first finding), a filter by verdict class and
// by text, and one file's findings with the catalogue's sentence for each.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scan/ScanResults.h"
#include "scan/verdict/FindingClass.h"

namespace vellicor::app {

// The path each file shows: relative to the deepest of `roots` (folders) that holds it,
// else its name; without roots, relative to the deepest folder all the files share.
std::vector<std::string> relativeShownPaths(const std::vector<FileResult>& files,
                                            std::vector<std::string> roots);

// The files new since the last scan (not in the collection database before it), by the
// bytes of their paths; none when the scan used no database or it could not say.
using NewFiles = std::optional<std::unordered_set<std::string>>;

// Findings counted by kind (findingKind: the pattern --ignore and IgnoreFindings take).
using KindCounts = std::vector<std::pair<std::string, uint64_t>>;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kPath, kVerdict, kCount, kNew, kFirst, kColumnCount };
    // What a column sorts by: the verdict by severity, the count as a number.
    static constexpr int kSortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;
    // `roots`: the folders that were scanned, as the scan was given them (see
    // relativeShownPaths). `newFiles`: which are new since the last scan.
    void setResults(ScanResults results, std::vector<std::string> roots = {},
                    const NewFiles& newFiles = std::nullopt);
    // Whether the results say which files are new since the last scan, and that a file is.
    bool marksNew() const { return marksNew_; }
    bool isNew(int row) const { return isNew_[size_t(row)]; }
    const ScanResults& results() const { return results_; }
    const FileResult& file(int row) const { return results_.files()[size_t(row)]; }
    QString relativePath(int row) const;
    const KindCounts& kinds(int row) const { return kinds_[size_t(row)]; }
    // True when the file's shown path or one of its findings' texts holds `text`
    // (case-insensitive).
    bool holds(int row, const QString& text) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    ScanResults results_;
    std::vector<QString> paths_;
    std::vector<KindCounts> kinds_;
    bool marksNew_ = false;
    std::vector<bool> isNew_;
};

// The rows of a verdict class that is shown, holding the filter's text.
class ResultsFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit ResultsFilter(QObject* parent = nullptr);
    void setShown(FindingClass c, bool shown);
    bool shown(FindingClass c) const { return shown_[size_t(c)]; }
    void setText(const QString& text);
    QString text() const { return text_; }
    // Only the files new since the last scan.
    void setNewOnly(bool only);
    bool newOnly() const { return newOnly_; }
    ResultsModel* results() const { return static_cast<ResultsModel*>(sourceModel()); }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

  private:
    std::array<bool, kFindingClassCount> shown_;
    QString text_;
    bool newOnly_ = false;
};

// One file's findings: offset, type, text and what to do (the catalogue's sentence).
class FindingsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kOffset, kType, kText, kAdvice, kColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    // The file stays owned by the results model; null shows none.
    void setFile(const FileResult* file);
    const FileResult* file() const { return file_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const FileResult* file_ = nullptr;
};

// A verdict class's name as the window shows it ("Damaged", "Wrong name").
QString classTitle(FindingClass c);

}  // namespace vellicor::app
