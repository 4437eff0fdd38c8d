/*
 * Derives an Unreal Engine mods folder from an executable's path by replacing everything from the
 * innermost "Binaries" folder on with Content\Paks, checking only that the Paks folder exists.
 */
#include "game/engine_detector.h"

#include "base/windows_path.h"

#include <QDir>
#include <QFileInfo>

namespace zentrova {

std::optional<QString> detectUnrealEngineModsPath(const QString& exePath) {
    const QStringList parts = WindowsPath::components(WindowsPath::folder(exePath));
    const qsizetype binaries = parts.lastIndexOf(QStringLiteral("Binaries"));
    // Not found gives -1, and index 0 leaves no game folder above "Binaries", so neither has a
    // Paks folder to point at.
    if (binaries <= 0) {
        return std::nullopt;
    }
    const QChar separator = WindowsPath::separatorFor(exePath);
    QStringList paks = parts.mid(0, binaries);
    paks << QStringLiteral("Content") << QStringLiteral("Paks");
    const QString paksFolder = WindowsPath::join(paks, separator);
    if (!QFileInfo(paksFolder).isDir()) {
        return std::nullopt;
    }
    QString proposal = WindowsPath::join({paksFolder, QStringLiteral("~mods")}, separator);
#ifdef Q_OS_WIN
    proposal = QDir::toNativeSeparators(proposal);
#endif
    return proposal;
}

} // namespace zentrova
