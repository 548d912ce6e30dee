// The preferences: every setting of the preferences file, shown over the main window.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "analysis/Settings.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace vellicor::app {

class AppDelegate;

class PreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    PreferencesDialog(AppDelegate* delegate, QWidget* parent);

    // The settings as the dialog's controls have them.
    Settings chosenSettings() const;
    // Shows `settings` in the controls.
    void showSettings(const Settings& settings);

    QCheckBox* checkBox(const std::string& key) const;
    QLineEdit* logPathField() const { return logPath_; }
    QSpinBox* fontSizeBox() const { return fontSize_; }
    QPlainTextEdit* ignoreField() const { return ignore_; }

  protected:
    // Placed over its window by the dialog, then brought within the screen.
    void showEvent(QShowEvent* event) override;

  private:
    AppDelegate* delegate_;
    Settings base_;
    QLineEdit* logPath_ = nullptr;
    QLineEdit* database_ = nullptr;
    QLineEdit* muteClasses_ = nullptr;
    QSpinBox* fontSize_ = nullptr;
    QPlainTextEdit* ignore_ = nullptr;  // IgnoreFindings, one pattern a line
    std::map<std::string, QCheckBox*> boxes_;
};

}  // namespace vellicor::app
