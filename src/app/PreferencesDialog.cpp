/*
 * Builds a window-modal settings form, fills it from a Settings value and reads it back into a new
 * one. Tables of choices drive the checkboxes: one helper creates a box per row and files it in
 * boxes_ under its setting key, and loading and reading both walk that map. The constructor
 * creates the controls first and then calls showSettings, which needs them to exist. OK and Cancel
 * only close the dialog, so its owner has to fetch the result with chosenSettings.
 */
#include "app/PreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppDelegate.h"
#include "app/WindowChrome.h"

namespace vellicor::app {

namespace {

// One checkbox row. The key does three jobs: setting name, widget object name and index into
// boxes_, so a changed key changes which setting the box loads and stores. A null tip leaves the
// box without a tooltip.
struct Choice {
    const char* key;
    const char* label;
    const char* tip;
};

// Array order is screen order. A row added to one of these tables gets its box, loading and
// storing with no further code.
const Choice kLogChoices[] = {
    {"LogAllFiles", "Log every file, also files without findings",
     "Each file's line is written and forced to disk before the file is analysed, so the log names "
     "a file whose analysis never ends. Files are then analysed one at a time, not in parallel: "
     "slower."},
    {"LogPrompt", "Ask before overwriting the log file", nullptr},
    {"FirstTimeUsage", "Show the first-time usage help at start-up", nullptr},
};

// CheckAudio and CheckAudioEnds stay independent here: ticking the fuller check neither ticks nor
// disables the other, and both values are stored as shown.
const Choice kCheckChoices[] = {
    {"LogPriv", "Report owner and identification information (privacy)",
     "Findings of type Privacy: user names, e-mail addresses, purchase and identification data "
     "embedded in files."},
    {"LogID3v1", "Report additional tags (ID3v1 and APE in MP3, ID3 in FLAC and APE files)",
     nullptr},
    {"LogDups", "Report list items with the same description", nullptr},
    {"SuppressTimeErrors",
     "Do not check time stamps (Original Release Time, Release Time, Tagging Time, Year)", nullptr},
    {"MPEG4_MulData", "Accept MP4 metadata items holding more than one data atom", nullptr},
    {"MPEG4_MulAtoms", "Accept metadata fields repeated in MP4 files", nullptr},
    {"CheckAudio", "Check the audio streams to their end (slower)",
     "Findings of type Audio: lost frame sync, bad checksums, truncated or misplaced audio "
     "data, counts that disagree with the stream's headers."},
    {"CheckAudioEnds", "Check that the audio streams are not cut short",
     "Findings of type Audio: a stream that stops before the end its headers declare, or whose "
     "last frame is cut. One read near the end of each file; the full check above includes it."},
};

const Choice kCollectionChoices[] = {
    {"Incremental", "Leave unchanged files unopened and log what the database holds of them",
     "A file whose device, inode, size and times and whose analysis settings match the "
     "database's row is not read again: the log is the same, the scan faster."},
    {"VerifyContent", "Read every file whole and compare it with its kept digest (slower)",
     "Finds content that changed behind an unchanged modification time: silent corruption, or "
     "an overwrite that kept the times."},
};

}  // namespace

// base_ is a snapshot of the settings at opening. It fills the controls, and chosenSettings later
// compares the font size with it to tell whether the user changed that.
PreferencesDialog::PreferencesDialog(AppDelegate* delegate, QWidget* parent)
    : QDialog(parent), delegate_(delegate), base_(delegate->settings()) {
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowModality(Qt::WindowModal);

    // The settings scroll where the screen is too small for them (a small screen, a large
    // scale); the buttons below stay in view.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PreferencesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget follow the viewport's size; otherwise it would keep its own size
    // when the dialog is enlarged.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    // The dialog is only the group's first parent: adding the group to the content's layout
    // reparents it there, so it scrolls with the rest.
    auto* logGroup = new QGroupBox(QStringLiteral("Log"), this);
    auto* logLayout = new QVBoxLayout(logGroup);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Log file:"), logGroup));
    logPath_ = new QLineEdit(logGroup);
    logPath_->setObjectName(QStringLiteral("LogPath"));
    logPath_->setMinimumWidth(280);
    pathRow->addWidget(logPath_, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), logGroup);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Log File Destination"), logPath_->text(),
            QStringLiteral("Text files (*.txt);;Log files (*.log)"));
        // A cancelled file dialog returns an empty string, which must not wipe the path already
        // entered. Only the name is taken here; no file is written.
        if (!path.isEmpty()) logPath_->setText(path);
    });
    pathRow->addWidget(choose);
    logLayout->addLayout(pathRow);
    // The array comes in by reference to a deduced type, so its length is kept and the range loop
    // works for tables of different sizes. Keys must be unique across all tables: a second box
    // with the same key would replace the first in boxes_, and the first would then be neither
    // loaded nor read.
    auto addBoxes = [this](QWidget* group, QVBoxLayout* to, const auto& choices) {
        for (const Choice& c : choices) {
            auto* box = new QCheckBox(QString::fromUtf8(c.label), group);
            box->setObjectName(QString::fromLatin1(c.key));
            if (c.tip) box->setToolTip(QString::fromUtf8(c.tip));
            to->addWidget(box);
            boxes_[c.key] = box;
        }
    };
    addBoxes(logGroup, logLayout, kLogChoices);
    logLayout->addWidget(new QLabel(
        QStringLiteral("Leave out findings whose text matches (one shell pattern a line):"),
        logGroup));
    ignore_ = new QPlainTextEdit(logGroup);
    ignore_->setObjectName(QStringLiteral("IgnoreFindings"));
    ignore_->setPlaceholderText(QStringLiteral("*redundant*nil(s)"));
    ignore_->setToolTip(QStringLiteral(
        "* matches any text, ? one character, [abc] one of the characters. Muted findings are "
        "not logged nor counted as errors; the log viewer's summary counts them."));
    // Four text lines plus 12 pixels, so the height follows the font: a line spacing of 16 gives
    // 76 pixels. Longer lists scroll inside the field.
    ignore_->setFixedHeight(ignore_->fontMetrics().lineSpacing() * 4 + 12);
    logLayout->addWidget(ignore_);
    layout->addWidget(logGroup);

    auto* checkGroup = new QGroupBox(QStringLiteral("Checks"), this);
    auto* checkLayout = new QVBoxLayout(checkGroup);
    addBoxes(checkGroup, checkLayout, kCheckChoices);
    checkLayout->addWidget(new QLabel(
        QStringLiteral("Leave out files of these verdicts (separated by commas):"), checkGroup));
    muteClasses_ = new QLineEdit(checkGroup);
    muteClasses_->setObjectName(QStringLiteral("MuteClasses"));
    muteClasses_->setPlaceholderText(QStringLiteral("cosmetic, privacy"));
    checkLayout->addWidget(muteClasses_);
    layout->addWidget(checkGroup);

    auto* collectionGroup = new QGroupBox(QStringLiteral("Collection database"), this);
    auto* collectionLayout = new QVBoxLayout(collectionGroup);
    database_ = new QLineEdit(collectionGroup);
    database_->setObjectName(QStringLiteral("CollectionDatabase"));
    database_->setPlaceholderText(QStringLiteral("(none)"));
    database_->setToolTip(QStringLiteral(
        "Where scans remember the files they saw; a leading $XDG_DATA_HOME is that folder (else "
        "~/.local/share). Empty: no database."));
    collectionLayout->addWidget(database_);
    addBoxes(collectionGroup, collectionLayout, kCollectionChoices);
    layout->addWidget(collectionGroup);

    auto* viewerGroup = new QGroupBox(QStringLiteral("Log viewer"), this);
    auto* viewerLayout = new QFormLayout(viewerGroup);
    fontSize_ = new QSpinBox(viewerGroup);
    fontSize_->setObjectName(QStringLiteral("LogFixedFontSize"));
    // The same bounds appear in the clamps of showSettings and chosenSettings; change all three
    // together, or an untouched size could look edited.
    fontSize_->setRange(1, 999);
    fontSize_->setSuffix(QStringLiteral(" pt"));
    viewerLayout->addRow(QStringLiteral("Font size:"), fontSize_);
    layout->addWidget(viewerGroup);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This button neither accepts nor rejects, so the dialog stays open with the defaults in its
    // controls. base_ is left alone, and Cancel still discards them.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] {
                Settings defaults = Settings::registeredDefaults();
                if (defaults.LogPath.empty()) defaults.LogPath = defaultLogPath();
                showSettings(defaults);
            });
    // Set only after the content has its layout and groups, as QScrollArea expects. The scroll
    // area takes ownership of the widget.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    outer->addWidget(buttons);

    showSettings(base_);
    // As large as the settings need, within the screen's available area.
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    // The size is summed from the content because a scroll area's own hint is capped. The bar's
    // width is reserved so that a vertical bar doesn't force a horizontal one. With content of 500
    // by 700, a bar of 15, margins of 9, buttons 32 high and spacing 6, this gives 533 by 756.
    const QSize want(content->sizeHint().width() + scrollBar + outer->contentsMargins().left() +
                         outer->contentsMargins().right(),
                     content->sizeHint().height() + buttons->sizeHint().height() +
                         outer->spacing() + outer->contentsMargins().top() +
                         outer->contentsMargins().bottom());
    resize(want);
    fitWithinScreen(this);
    keepWithinScreen(this);
}

void PreferencesDialog::showEvent(QShowEvent* event) {
    // The base class must run first, since it positions the dialog; fitting before that could be
    // undone by the move.
    QDialog::showEvent(event);
    fitWithinScreen(this);
}

// Returns null for a key that has no checkbox, such as LogPath, so callers must test the result.
QCheckBox* PreferencesDialog::checkBox(const std::string& key) const {
    auto it = boxes_.find(key);
    return it == boxes_.end() ? nullptr : it->second;
}

void PreferencesDialog::showSettings(const Settings& settings) {
    logPath_->setText(QString::fromStdString(settings.LogPath));
    database_->setText(QString::fromStdString(settings.CollectionDatabase));
    // Stored one class a line but edited as a comma list: "cosmetic", newline, "privacy" shows as
    // "cosmetic, privacy". chosenSettings does the reverse.
    muteClasses_->setText(QString::fromStdString(settings.get("MuteClasses").value_or(""))
                              .replace(QLatin1Char('\n'), QStringLiteral(", ")));
    // Only the exact text "true" ticks a box; a missing value or any other text clears it.
    for (const auto& [key, box] : boxes_)
        box->setChecked(settings.get(key).value_or("false") == "true");
    // Clamped while still 64 bits wide, so the cast to int can't overflow. A stored 0 shows as 1,
    // and 5000 as 999.
    fontSize_->setValue(int(std::clamp<int64_t>(settings.LogFixedFontSize, 1, 999)));
    ignore_->setPlainText(QString::fromStdString(settings.get("IgnoreFindings").value_or("")));
}

// Works on a copy, so settings without a control here pass through with their current values and
// nothing changes until the caller applies the result.
Settings PreferencesDialog::chosenSettings() const {
    // Over the current settings: the viewer may have changed its font size meanwhile.
    Settings s = delegate_->settings();
    s.LogPath = logPath_->text().toStdString();
    s.CollectionDatabase = database_->text().toStdString();
    QStringList classes;
    // Blank items are dropped and spaces trimmed: "cosmetic,, privacy ," yields two classes. An
    // empty field yields none, which stores an empty string.
    for (const QString& item : muteClasses_->text().split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty()) classes << item.trimmed();
    s.set("MuteClasses", classes.join(QLatin1Char('\n')).toStdString(), nullptr);
    for (const auto& [key, box] : boxes_) s.set(key, box->isChecked() ? "true" : "false", nullptr);
    s.set("IgnoreFindings", ignore_->toPlainText().toStdString(), nullptr);
    // A size outside the box's range stays as stored unless the user changed it.
    const int64_t shown = std::clamp<int64_t>(base_.LogFixedFontSize, 1, 999);
    // If 12 was shown at opening and is still there, a 14 set meanwhile in the viewer survives;
    // typing 20 replaces it. Likewise a stored 5000, shown as 999, is kept while the box still
    // reads 999.
    if (fontSize_->value() != shown) s.LogFixedFontSize = fontSize_->value();
    return s;
}

}  // namespace vellicor::app
