#include "app/ChooseItemsDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vellicor::app {

ChooseItemsDialog::ChooseItemsDialog(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Choose Folders and Files to Scan")) {
    // Qt's own dialog: the platform's choosers take folders or files, never both.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, false);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>(QStringLiteral("listView")) +
                                       findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDirectory(startingFolder(QString(), true));
}

void ChooseItemsDialog::accept() {
    // The folder mode's own accept refuses a selected file; files are as welcome here as
    // on the drop target, which judges what is chosen.
    const QStringList paths = selectedFiles();
    if (paths.isEmpty()) return;
    emit itemsChosen(paths);
    QDialog::accept();
}

QString startingFolder(const QString& preferred, bool music) {
    if (!preferred.isEmpty() && QFileInfo(preferred).isDir()) return preferred;
    const QString standard = QStandardPaths::writableLocation(
        music ? QStandardPaths::MusicLocation : QStandardPaths::DocumentsLocation);
    if (!standard.isEmpty() && QFileInfo(standard).isDir()) return standard;
    return QDir::homePath();
}

}  // namespace vellicor::app
