/*
 * Paints two panels of horizontal bars side by side from counts handed in by the owner. setCounts
 * stores the numbers and asks for a repaint; paintEvent turns them into bars and lets paintBars
 * lay out each panel. Each panel is scaled to its own largest value, so bar lengths cannot be
 * compared between the two.
 */
#include "app/ResultsChart.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/ResultsModel.h"

namespace vellicor::app {

namespace {

struct Bar {
    QString label;
    uint64_t value;
    QColor colour;
};

// A titled panel of horizontal bars, the label left, the count right of its bar.
void paintBars(QPainter& p, const QRect& area, const QString& title, const std::vector<Bar>& bars,
               const QPalette& palette) {
    const QFontMetrics fm(p.font());
    const int line = fm.height() + 4;
    p.setPen(palette.color(QPalette::WindowText));
    QFont bold = p.font();
    bold.setBold(true);
    // Only the title is bold: restore brings back the normal font, which fm measured, for the rows
    // below.
    p.save();
    p.setFont(bold);
    p.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               title);
    p.restore();
    if (bars.empty()) {
        p.drawText(QRect(area.left(), area.top() + line, area.width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("None"));
        return;
    }
    // Starting at 1 keeps the division below defined when all the values are 0.
    uint64_t most = 1;
    for (const Bar& bar : bars) most = std::max(most, bar.value);
    int labelWidth = 0;
    for (const Bar& bar : bars) labelWidth = std::max(labelWidth, fm.horizontalAdvance(bar.label));
    // Long labels get at most two fifths of the panel and are elided to fit; the 8 is the gap
    // before the bars.
    labelWidth = std::min(labelWidth, area.width() * 2 / 5) + 8;
    const int countWidth = fm.horizontalAdvance(QString::number(most)) + 8;
    const int barSpace = std::max(1, area.width() - labelWidth - countWidth);
    int y = area.top() + line;
    for (const Bar& bar : bars) {
        // QRect::bottom() is the last pixel inside, hence the + 1: a row that fits exactly is
        // still drawn, and the rest are dropped.
        if (y + line > area.bottom() + 1) break;
        p.setPen(palette.color(QPalette::WindowText));
        p.drawText(QRect(area.left(), y, labelWidth - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(bar.label, Qt::ElideMiddle, labelWidth - 8));
        // With 300 pixels for bars and a largest value of 40, a value of 10 gives 75 pixels. A
        // value of 1 beside 1000 would round down to nothing, so nonzero values get at least 2.
        const int length =
            bar.value == 0 ? 0
                           : std::max(2, int(double(barSpace) * double(bar.value) / double(most)));
        p.fillRect(QRect(area.left() + labelWidth, y + 3, length, line - 6), bar.colour);
        p.drawText(QRect(area.left() + labelWidth + length + 4, y, countWidth, line),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(bar.value));
        y += line;
    }
}

}  // namespace

QColor classColour(FindingClass c) {
    switch (c) {
        case FindingClass::kDamaged:
            return QColor(0xc0, 0x1c, 0x28);
        case FindingClass::kWrongName:
            return QColor(0xe6, 0x61, 0x00);
        case FindingClass::kSuspect:
            return QColor(0xe5, 0xa5, 0x0a);
        case FindingClass::kNotChecked:
            return QColor(0x81, 0x3d, 0x9c);
        case FindingClass::kCosmetic:
            return QColor(0x1c, 0x71, 0xd8);
        case FindingClass::kPrivacy:
            return QColor(0x26, 0xa2, 0x69);
        case FindingClass::kClean:
            break;
    }
    return QColor(0x77, 0x76, 0x7b);
}

ResultsChart::ResultsChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ResultsChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ResultsChart::setCounts(const ClassCounts& files,
                             std::vector<std::pair<QString, uint64_t>> kinds) {
    files_ = files;
    kinds_ = std::move(kinds);
    // The kinds must arrive sorted, most frequent first, because this cuts off the tail without
    // looking at the counts.
    if (kinds_.size() > kTopKinds) kinds_.resize(kTopKinds);
    update();
}

QSize ResultsChart::sizeHint() const {
    const int line = fontMetrics().height() + 4;
    // Room for the longer panel (kClean has no bar) plus the title row. The 8 below is the margin
    // of 4 that paintEvent leaves above and below.
    const int rows = int(std::max<size_t>(kFindingClassCount - 1, kTopKinds)) + 1;
    return {640, line * rows + 8};
}

void ResultsChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect area = rect().adjusted(4, 4, -4, -4);
    const int gap = 16;
    // A widget 624 pixels wide leaves an area of 616; without the gap that is 600, split into 240
    // and 360.
    const QRect left(area.left(), area.top(), (area.width() - gap) * 2 / 5, area.height());
    const QRect right(left.right() + gap, area.top(), area.right() - left.right() - gap,
                      area.height());
    std::vector<Bar> classes;
    for (size_t i = 0; i < kFindingClassCount; ++i) {
        const auto c = FindingClass(i);
        if (c == FindingClass::kClean) continue;
        classes.push_back({classTitle(c), files_[i], classColour(c)});
    }
    paintBars(p, left, QStringLiteral("Files by Verdict"), classes, palette());
    std::vector<Bar> kinds;
    for (const auto& [kind, count] : kinds_)
        kinds.push_back({kind, count, palette().color(QPalette::Highlight)});
    paintBars(p, right, QStringLiteral("Most Frequent Findings"), kinds, palette());
}

}  // namespace vellicor::app
