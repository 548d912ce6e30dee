// The File menu's chooser of folders and files to scan: one dialog that takes several
// folders and audio files at once, for what the desktop's own folder chooser cannot do.
#pragma once

#include <QFileDialog>
#include <QStringList>

namespace vellicor::app {

class ChooseItemsDialog : public QFileDialog {
    Q_OBJECT
  public:
    explicit ChooseItemsDialog(QWidget* parent);

    void accept() override;

  signals:
    // The chosen folders and files (the folder shown, when nothing is selected).
    void itemsChosen(const QStringList& paths);
};

// Where a chooser of the log or of music starts: `preferred` when it is a folder, else
// the Documents folder (or Music, with `music`), else the home folder.
QString startingFolder(const QString& preferred, bool music);

}  // namespace vellicor::app
