// The File menu's choosers of what to scan: folders, or files. Each is the platform's own
// dialog where the platform theme gives one (the XDG desktop portal, GTK), else Qt's.
#pragma once

#include <QFileDialog>
#include <QStringList>

namespace vellicor::app {

class ChooseItemsDialog : public QFileDialog {
    Q_OBJECT
  public:
    enum class Kind { Folders, Files };
    ChooseItemsDialog(QWidget* parent, Kind kind);

    void accept() override;

  signals:
    // The chosen folders or files.
    void itemsChosen(const QStringList& paths);
};

// Where a chooser of the log or of music starts: `preferred` when it is a folder, else
// the Documents folder (or Music, with `music`), else the home folder.
QString startingFolder(const QString& preferred, bool music);

}  // namespace vellicor::app
