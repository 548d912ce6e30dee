/*
 * Sets up a file dialog for picking either a folder or files and reports the choice through a
 * signal. The constructor fixes the mode and the starting folder; accept() then emits the chosen
 * paths before it closes the dialog.
 */
#include "app/ChooseItemsDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vellicor::app {

ChooseItemsDialog::ChooseItemsDialog(QWidget* parent, Kind kind)
    : QFileDialog(parent, kind == Kind::Folders ? QStringLiteral("Choose Folders to Scan")
                                                : QStringLiteral("Choose Files to Scan")) {
    setAcceptMode(QFileDialog::AcceptOpen);
    if (kind == Kind::Folders) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // Every file is offered: the drop target judges what is audio.
        setFileMode(QFileDialog::ExistingFiles);
    }
    setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    setDirectory(startingFolder(QString(), true));
}

void ChooseItemsDialog::accept() {
    // What is chosen is admitted as a drop is.
    const QStringList paths = selectedFiles();
    // With nothing selected the dialog stays open and no signal goes out.
    if (paths.isEmpty()) return;
    emit itemsChosen(paths);
    QDialog::accept();
}

QString startingFolder(const QString& preferred, bool music) {
    // isDir() is also false for a path that no longer exists, so a stale preference falls through
    // to the standard folder.
    if (!preferred.isEmpty() && QFileInfo(preferred).isDir()) return preferred;
    const QString standard = QStandardPaths::writableLocation(
        music ? QStandardPaths::MusicLocation : QStandardPaths::DocumentsLocation);
    if (!standard.isEmpty() && QFileInfo(standard).isDir()) return standard;
    return QDir::homePath();
}

}  // namespace vellicor::app
