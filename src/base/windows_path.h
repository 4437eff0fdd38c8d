#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace zentrova {

// Profiles store Windows paths, and game folders are examined on every platform, so paths are
// split by Windows rules everywhere: the backslash and the slash both separate components, and a
// root (C:\, C:, \, \\server\share\) is a component of its own. POSIX paths split the same way,
// with "/" as their root.
namespace WindowsPath {

// Length of the root at the start of the path, 0 for a relative path.
qsizetype rootLength(const QString& path);

// Everything before the last component: C:\Games\X\game.exe gives C:\Games\X, C:\game.exe gives
// C:\, game.exe gives an empty text.
QString folder(const QString& path);

// The components of a path, root first: C:\Games\X gives C:\, Games, X.
QStringList components(const QString& path);

// Joins components with the separator, never doubling the one a root ends with.
QString join(const QStringList& components, QChar separator);

// The separator to write into paths derived from this one: the backslash on Windows, elsewhere
// the first separator the path itself uses (so a Windows path stays one), "/" when it has none.
QChar separatorFor(const QString& path);

} // namespace WindowsPath

} // namespace zentrova
