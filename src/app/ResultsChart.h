// The picture at the top of the results window: files by verdict class, and findings of
// the most frequent kinds, as two sets of bars painted with QPainter.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "scan/verdict/FindingClass.h"

namespace vellicor::app {

class ResultsChart : public QWidget {
    Q_OBJECT
  public:
    static constexpr size_t kTopKinds = 8;
    using ClassCounts = std::array<uint64_t, kFindingClassCount>;

    explicit ResultsChart(QWidget* parent = nullptr);
    // The files shown, counted by verdict, and the most frequent kinds, most first.
    void setCounts(const ClassCounts& files, std::vector<std::pair<QString, uint64_t>> kinds);
    const ClassCounts& fileCounts() const { return files_; }
    const std::vector<std::pair<QString, uint64_t>>& kinds() const { return kinds_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ClassCounts files_{};
    std::vector<std::pair<QString, uint64_t>> kinds_;
};

// The colour of a verdict class's bars.
QColor classColour(FindingClass c);

}  // namespace vellicor::app
