#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

// Copying an unpacked archive into a mods folder and naming what was placed there. The copying
// runs on a worker thread; the coroutines resume on the caller's thread.
namespace zentrova::placement {

// Keep: the source stays as it is. Consume: the source is about to be deleted, so its files may
// be moved instead of copied where the volume allows; what the target receives is the same.
enum class SourceUse { Keep, Consume };

// The folder whose children are placed: the extracted folder itself or, when asked to flatten
// and it holds exactly one folder and nothing else, that folder. Flattens at most one level.
QCoro::Task<QString> resolveCopySource(QString extractedFolder, bool flattenSingleTopFolder);

// Copies every child of source into target, except top-level names in skipTopLevelNames
// (compared in lower case), and returns the names placed, in listing order. Folders merge
// with folders already there; files replace files. Links are neither followed nor copied.
QCoro::Task<QStringList> copyDirContents(QString sourceFolder, QString targetFolder,
                                         QSet<QString> skipTopLevelNames, SourceUse use = SourceUse::Keep);

// Copies a whole tree into target, creating it when needed and merging with what is there.
QCoro::Task<> copyDirRecursive(QString sourceFolder, QString targetFolder, SourceUse use = SourceUse::Keep);

} // namespace zentrova::placement
