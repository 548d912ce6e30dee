/*
 * Builds the window that lists a scan's files, charts them and acts on the chosen one. Results go
 * into the model and reach the file table through the filter; when the filtered rows change, the
 * chart is counted again, and when the current row changes, that file is passed to the lower
 * table. The buttons look up the selection at the moment of the click, through selectedFile and
 * selectedFinding. Those pointers lead into the model's own results, so they hold only until the
 * next setResults, which detaches the lower table before it replaces anything.
 */
#include "app/ResultsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "app/ResultsChart.h"
#include "app/WindowChrome.h"
#include "base/Utf8.h"
#include "scan/FindingMute.h"
#include "scan/FindingTally.h"
#include "scan/ScanLog.h"

namespace vellicor::app {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The file's own name on this system, from the bytes its shown path stands for.
QString localPath(const FileResult& file) {
    // The shown path is escaped text. Unescaping gives back the raw bytes, and decodeName turns
    // them into a QString by the rules Qt uses for file names.
    const std::string bytes = unescapeName(file.shownPath);
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

QTableView* makeTable(QWidget* parent, const QString& name) {
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Row height follows the font, with 6 pixels to spare, so rows stay compact at other font
    // sizes.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

}  // namespace

ResultsWindow::ResultsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("Results"));
    model_ = new ResultsModel(this);
    filter_ = new ResultsFilter(this);
    // The table sees only the filter. Rows it reports are the filter's and must go through
    // mapToSource before they are used with model_.
    filter_->setSourceModel(model_);
    findings_ = new FindingsModel(this);

    // Everything scrolls where the screen is smaller than the window's least size.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    chart_ = new ResultsChart(this);
    layout->addWidget(chart_);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Show:"), this));
    for (size_t i = 0; i < kFindingClassCount; ++i) {
        const auto c = FindingClass(i);
        if (c == FindingClass::kClean) continue;  // clean files have no findings to list
        auto* box = new QCheckBox(classTitle(c), this);
        box->setChecked(true);
        // Each box captures its own class by value, because c is gone once this turn of the loop
        // ends.
        connect(box, &QCheckBox::toggled, this, [this, c](bool on) { filter_->setShown(c, on); });
        classBoxes_[i] = box;
        filters->addWidget(box);
    }
    newOnly_ = new QCheckBox(QStringLiteral("Only &New"), this);
    newOnly_->setObjectName(QStringLiteral("ResultsNewOnly"));
    newOnly_->setToolTip(QStringLiteral(
        "Only the files new since the last scan: not in the collection database before it"));
    // Stays hidden until setResults gets results that say which files are new.
    newOnly_->hide();
    connect(newOnly_, &QCheckBox::toggled, filter_, &ResultsFilter::setNewOnly);
    filters->addWidget(newOnly_);
    filters->addStretch();
    filterField_ = new QLineEdit(this);
    filterField_->setObjectName(QStringLiteral("ResultsFilterField"));
    filterField_->setPlaceholderText(QStringLiteral("Filter by path or finding"));
    filterField_->setClearButtonEnabled(true);
    connect(filterField_, &QLineEdit::textChanged, filter_, &ResultsFilter::setText);
    filters->addWidget(filterField_, 1);
    layout->addLayout(filters);

    auto* split = new QSplitter(Qt::Vertical, this);
    fileTable_ = makeTable(split, QStringLiteral("ResultsFiles"));
    fileTable_->setModel(filter_);
    fileTable_->setSortingEnabled(true);
    // Ascending puts the worst files on top, since the most severe class has the smallest number.
    fileTable_->sortByColumn(ResultsModel::kVerdict, Qt::AscendingOrder);
    findingTable_ = makeTable(split, QStringLiteral("ResultsFindings"));
    findingTable_->setModel(findings_);
    split->addWidget(fileTable_);
    split->addWidget(findingTable_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    auto* actions = new QHBoxLayout;
    openFolder_ = new QPushButton(QStringLiteral("&Open Containing Folder"), this);
    copyPath_ = new QPushButton(QStringLiteral("Copy &Path"), this);
    copyFindings_ = new QPushButton(QStringLiteral("Copy &Findings"), this);
    mute_ = new QPushButton(QStringLiteral("&Mute This Kind"), this);
    for (QPushButton* b : {openFolder_, copyPath_, copyFindings_, mute_}) {
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    actions->addStretch();
    layout->addLayout(actions);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("ResultsMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    connect(openFolder_, &QPushButton::clicked, this, &ResultsWindow::openContainingFolder);
    connect(copyPath_, &QPushButton::clicked, this, &ResultsWindow::copyPath);
    connect(copyFindings_, &QPushButton::clicked, this, &ResultsWindow::copyFindings);
    connect(mute_, &QPushButton::clicked, this, [this] { muteThisKind(); });
    // This has to follow setModel above: setModel gives the view a new selection model, and a
    // connection to an earlier one would never fire.
    connect(fileTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ResultsWindow::showSelectedFile);
    connect(fileTable_, &QTableView::doubleClicked, this, &ResultsWindow::openContainingFolder);
    // The chart shows what the table shows.
    connect(filter_, &QAbstractItemModel::modelReset, this, &ResultsWindow::updateChart);
    connect(filter_, &QAbstractItemModel::layoutChanged, this, &ResultsWindow::updateChart);
    connect(filter_, &QAbstractItemModel::rowsInserted, this, &ResultsWindow::updateChart);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, &ResultsWindow::updateChart);
    // With no results yet, this disables the buttons.
    showSelectedFile();
    keepWithinScreen(this);
}

void ResultsWindow::setResults(ScanResults results, std::vector<std::string> roots,
                               const NewFiles& newFiles) {
    // The findings table points at a file inside the results that the next line replaces, so it
    // must let go first.
    findings_->setFile(nullptr);
    model_->setResults(std::move(results), std::move(roots), newFiles);
    // What is new since the last scan is known only from the collection database.
    if (!model_->marksNew()) newOnly_->setChecked(false);
    newOnly_->setVisible(model_->marksNew());
    fileTable_->setColumnHidden(ResultsModel::kNew, !model_->marksNew());
    if (model_->marksNew()) fileTable_->resizeColumnToContents(ResultsModel::kNew);
    fileTable_->resizeColumnToContents(ResultsModel::kVerdict);
    fileTable_->resizeColumnToContents(ResultsModel::kCount);
    // Two fifths of the window, but at least 200 pixels: 360 for a width of 900, 200 for a width
    // of 400.
    fileTable_->setColumnWidth(ResultsModel::kPath, std::max(200, width() * 2 / 5));
    message_->clear();
    updateChart();
    // Row 0 is the top row as sorted and filtered, not the first file of the scan.
    if (filter_->rowCount() > 0) selectRow(0);
    // Also needed when the filter lets no row through: nothing is selected then, and this call
    // empties the lower table and disables the buttons.
    showSelectedFile();
}

void ResultsWindow::showWindow() {
    // Size and place are set only when the window is hidden, so a window already open stays where
    // the user put it and just comes to the front.
    if (!isVisible()) {
        // Within the screen's available area, whatever its scale.
        const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())
                                 ->availableGeometry();
        // At most nine tenths of the screen each way: 900 by 640 stays as it is on 1920 by 1080,
        // but becomes 720 by 540 on 800 by 600.
        const QSize want = QSize(900, 640).boundedTo(screen.size() * 9 / 10);
        resize(want);
        move(screen.center() - QPoint(want.width() / 2, want.height() / 2));
        fitWithinScreen(this);
    }
    show();
    raise();
    activateWindow();
}

// Counts only the rows that pass the filter, adding up the per-file kind counts the model worked
// out beforehand, so that typing in the filter field does not go through the findings' kinds
// again.
void ResultsWindow::updateChart() {
    ResultsChart::ClassCounts files{};
    std::unordered_map<std::string, uint64_t> kinds;
    for (int row = 0; row < filter_->rowCount(); ++row) {
        const int source = filter_->mapToSource(filter_->index(row, 0)).row();
        ++files[size_t(model_->file(source).verdict.verdict)];
        for (const auto& [kind, count] : model_->kinds(source)) kinds[kind] += count;
    }
    std::vector<std::pair<std::string, uint64_t>> sorted(kinds.begin(), kinds.end());
    // There may be fewer kinds than the chart has room for, and partial_sort must not be given a
    // middle beyond the end.
    const size_t top = std::min(sorted.size(), ResultsChart::kTopKinds);
    // Only the leading kinds need sorting. Ties go by name, because the map's order is arbitrary
    // and equal bars could otherwise change places between updates.
    std::partial_sort(sorted.begin(), sorted.begin() + ptrdiff_t(top), sorted.end(),
                      [](const auto& a, const auto& b) {
                          return a.second > b.second || (a.second == b.second && a.first < b.first);
                      });
    std::vector<std::pair<QString, uint64_t>> shown;
    for (size_t i = 0; i < top; ++i)
        shown.emplace_back(fromUtf8(sorted[i].first), sorted[i].second);
    chart_->setCounts(files, std::move(shown));
}

// Gives null when no row is current. The current index belongs to the filter, so its row is mapped
// back before the model is asked.
const FileResult* ResultsWindow::selectedFile() const {
    const QModelIndex current = fileTable_->selectionModel()->currentIndex();
    if (!current.isValid()) return nullptr;
    return &model_->file(filter_->mapToSource(current).row());
}

void ResultsWindow::selectRow(int row) {
    const QModelIndex index = filter_->index(row, 0);
    // Sets the current index as well as the highlight: selectedFile reads the current index, and
    // its change is what calls showSelectedFile.
    fileTable_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ResultsWindow::showSelectedFile() {
    const FileResult* file = selectedFile();
    // Setting the same file again would reset the lower table and lose the finding chosen in it,
    // so the pointers are compared first.
    if (file != findings_->file()) {
        findings_->setFile(file);
        findingTable_->resizeColumnToContents(FindingsModel::kOffset);
        findingTable_->resizeColumnToContents(FindingsModel::kType);
        findingTable_->setColumnWidth(FindingsModel::kText, std::max(200, width() / 3));
    }
    // The pointer serves as the flag: no file disables all four buttons.
    for (QPushButton* b : {openFolder_, copyPath_, copyFindings_, mute_}) b->setEnabled(file);
}

const LogError* ResultsWindow::selectedFinding() const {
    const FileResult* file = selectedFile();
    if (!file) return nullptr;
    const QModelIndex current = findingTable_->selectionModel()->currentIndex();
    // With no finding chosen, the file's first one counts as selected, so muting works as soon as
    // a file is picked. A file without findings gives null.
    const size_t row = current.isValid() ? size_t(current.row()) : 0;
    return row < file->findings.size() ? &file->findings[row] : nullptr;
}

bool ResultsWindow::openContainingFolder() {
    const FileResult* file = selectedFile();
    if (!file) return false;
    const QString path = localPath(*file);
    // The desktop's file manager shows the file selected in its folder.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The call takes a list of URLs, not plain paths. Full encoding turns a space into %20 and a
    // "#" in a name into %23, so the name is not cut short at the "#".
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Waits at most 5 seconds, during which the window does not respond. An error reply or a
    // timeout is not a ReplyMessage and leads on to xdg-open.
    if (bus.isConnected() &&
        bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
        return true;
    // The folder is handed over as one argument: no shell reads it.
    const QString folder = QFileInfo(path).absolutePath();
    // True means only that xdg-open was started; whether it then shows the folder is not known
    // here.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {folder})) return true;
    message_->setText(QStringLiteral("The folder could not be opened: no file manager answered."));
    return false;
}

void ResultsWindow::copyPath() {
    if (const FileResult* file = selectedFile())
        QApplication::clipboard()->setText(localPath(*file));
}

std::string ResultsWindow::findingsText(const FileResult& file) {
    std::string text = file.shownPath + "\n";
    // Lines are joined as findingLine returns them; no line break is added between them here.
    for (const LogError& f : file.findings) text += findingLine(f);
    return text;
}

void ResultsWindow::copyFindings() {
    if (const FileResult* file = selectedFile())
        QApplication::clipboard()->setText(fromUtf8(findingsText(*file)));
}

// Returns the pattern handed on, or an empty string when there is no finding or its kind does not
// match its own text.
std::string ResultsWindow::muteThisKind() {
    const LogError* finding = selectedFinding();
    if (!finding) return {};
    const std::string pattern = findingKind(*finding);
    const FindingMute mute({pattern});
    // A kind must mute the finding it came from, or it would be added for nothing.
    if (!mute.mutes(finding->reason.c_str())) {
        message_->setText(QStringLiteral("This finding's kind cannot be muted by a pattern."));
        return {};
    }
    // Counts over all the results, including rows the filter hides, because the pattern will apply
    // to whole scans. The table itself is left as it is.
    uint64_t findings = 0, files = 0;
    for (const FileResult& file : model_->results().files()) {
        const std::vector<bool> flags = mute.flags(file.findings);
        const auto muted = uint64_t(std::count(flags.begin(), flags.end(), true));
        findings += muted;
        // The comparison adds 1 for a file with at least one muted finding and 0 otherwise.
        files += muted > 0;
    }
    // Storing the pattern is left to the callback, which is called only if one has been set.
    if (muter_) muter_(pattern);
    message_->setText(
        QStringLiteral("Added \u201c%1\u201d to Ignore Findings: it hides %2 finding%3 "
                       "in %4 file%5 of these results from the next scan.")
            .arg(fromUtf8(pattern))
            .arg(findings)
            .arg(QLatin1String(pluralEnding(findings)))
            .arg(files)
            .arg(QLatin1String(pluralEnding(files))));
    return pattern;
}

}  // namespace vellicor::app
