// Where the program's shipped files lie: installed under <prefix>/share/vellicor, or in the
// source tree's resources folder when the program runs from its build folder.
#pragma once

#include <QString>

namespace vellicor::app {

// The folder that holds the drop target's picture Target.png; empty when none is found.
QString resourceFolder();
// help/<page>.html in the resource folder.
QString helpPagePath(const QString& page);
// The README shipped with the program (the home page) and the release notes.
QString readmePath();
QString releaseNotesPath();

}  // namespace vellicor::app
