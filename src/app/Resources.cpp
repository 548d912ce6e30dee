/*
 * Finds the folder of shipped files by probing two places for Target.png, and builds the help,
 * README and release notes paths from it. Nothing is cached, so each call probes the disk again. A
 * failed lookup gives an empty string, which callers have to test for.
 */
#include "app/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vellicor::app {

QString resourceFolder() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        exeDir + "/../share/vellicor",
        QStringLiteral(VELLICOR_SOURCE_RESOURCES),
    };
    // The installed folder is tried first, so it wins when both hold the picture. For a program in
    // /usr/bin it is /usr/share/vellicor, once cleanPath has removed the "..".
    for (const QString& folder : candidates)
        if (QFileInfo::exists(folder + "/Target.png")) return QDir::cleanPath(folder);
    return {};
}

QString helpPagePath(const QString& page) {
    const QString folder = resourceFolder();
    if (folder.isEmpty()) return {};
    // Run from the build folder, the help pages are the build's (one is filled from the
    // dispatch table), beside copies of the others.
    const QString help = folder == QDir::cleanPath(QStringLiteral(VELLICOR_SOURCE_RESOURCES))
                             ? QStringLiteral(VELLICOR_BUILT_HELP)
                             : folder + "/help";
    return help + "/" + page + ".html";
}

QString readmePath() {
    const QString folder = resourceFolder();
    const QStringList candidates = {
        folder + "/../doc/vellicor/README.md",  // installed
        QStringLiteral(VELLICOR_SOURCE_ROOT) + "/README.md",
    };
    for (const QString& path : candidates)
        if (QFileInfo::exists(path)) return QDir::cleanPath(path);
    return {};
}

QString releaseNotesPath() {
    const QString folder = resourceFolder();
    return folder.isEmpty() ? QString() : folder + "/ReleaseNotes.html";
}

}  // namespace vellicor::app
