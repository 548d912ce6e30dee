// The results window: a chart of the collection, the files with findings (sortable,
// filtered by verdict class and by text) and, below, the selected file's findings, with
// the actions on a file (open its folder, copy its path or findings) and on a kind of
// finding (mute it).
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/ResultsModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vellicor::app {

class ResultsChart;

class ResultsWindow : public QWidget {
    Q_OBJECT
  public:
    // Adds a pattern to IgnoreFindings (the caller stores the settings).
    using Muter = std::function<void(const std::string& pattern)>;

    explicit ResultsWindow(QWidget* parent = nullptr);
    void setResults(ScanResults results, std::vector<std::string> roots = {},
                    const NewFiles& newFiles = std::nullopt);
    void setMuter(Muter muter) { muter_ = std::move(muter); }
    void showWindow();

    ResultsModel* model() const { return model_; }
    ResultsFilter* filter() const { return filter_; }
    FindingsModel* findings() const { return findings_; }
    ResultsChart* chart() const { return chart_; }
    QTableView* fileTable() const { return fileTable_; }
    QTableView* findingTable() const { return findingTable_; }
    QCheckBox* classBox(FindingClass c) const { return classBoxes_[size_t(c)]; }
    // Shown when the results say which files are new since the last scan.
    QCheckBox* newOnlyBox() const { return newOnly_; }
    QLineEdit* filterField() const { return filterField_; }
    QLabel* message() const { return message_; }

    // The file shown below the table; null when none is selected.
    const FileResult* selectedFile() const;
    // Selects the file at `row` of the filtered table.
    void selectRow(int row);

    // The actions on the selected file. Open Containing Folder asks the desktop's file
    // manager to show the file, else opens its folder; false when neither could be asked.
    bool openContainingFolder();
    void copyPath();
    void copyFindings();
    // Mutes the kind of the selected finding (the file's first when none is selected):
    // the kind as a pattern, added when it matches the finding, and the message says
    // how many findings of these results it hides. The pattern added, or empty.
    std::string muteThisKind();

    // The selected file's findings as the log shows them: its path, then a line each.
    static std::string findingsText(const FileResult& file);

  private:
    void updateChart();
    void showSelectedFile();
    const LogError* selectedFinding() const;

    ResultsModel* model_ = nullptr;
    ResultsFilter* filter_ = nullptr;
    FindingsModel* findings_ = nullptr;
    ResultsChart* chart_ = nullptr;
    std::array<QCheckBox*, kFindingClassCount> classBoxes_{};
    QCheckBox* newOnly_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QTableView* fileTable_ = nullptr;
    QTableView* findingTable_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* copyPath_ = nullptr;
    QPushButton* copyFindings_ = nullptr;
    QPushButton* mute_ = nullptr;
    QLabel* message_ = nullptr;
    Muter muter_;
};

}  // namespace vellicor::app
