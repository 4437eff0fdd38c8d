#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <qcorotask.h>

// Copying an unpacked archive into a target folder and naming what was placed there. The copying
// runs on a worker thread; the coroutines resume on the caller's thread.
namespace zentrova::placement {

// Keep: the source stays as it is. Consume: the source is about to be deleted, so its files may
// be moved instead of copied where the volume allows; what the target receives is the same.
enum class SourceUse { Keep, Consume };

// What one placement did to its target folder. Paths are relative to it, "/" separated.
struct PlacedFiles {
    QStringList entries;        // top-level names placed, in listing order
    QStringList files;          // every file written, in placement order
    QStringList createdFolders; // every folder created, parents before children
    QStringList replaced;       // files that stood in the way (moved to the backup folder, if any)
};

// Told before each change a placement makes to its target (a move aside, a file written, a folder
// created), so that a crash half-way can be undone from what was written down.
class PlacementLog {
public:
    virtual ~PlacementLog() = default;
    virtual void willMove(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void willWrite(const std::filesystem::path& file) = 0;
    virtual void willCreateFolder(const std::filesystem::path& folder) = 0;
};

// Files that a catalogue package carries for its page on the site, not for the game (manifest,
// icon, read-me, change log, licence), in lower case. They are never placed from the top of a
// package, and they do not keep its one folder from being flattened.
QSet<QString> packageSiteFileNames();

// The folder whose children are placed: the extracted folder itself or, when asked to flatten
// and it holds exactly one folder beside nothing but site files (compared in any letter case),
// that folder. Flattens at most one level, and never into a folder named like one of Zentrova's
// own.
QCoro::Task<QString> resolveCopySource(QString extractedFolder, bool flattenSingleTopFolder);

// Places every child of source into target, except top-level names in skipTopLevelNames
// (compared in lower case), names of Zentrova's own folders, and at any depth names that
// names::isSafeName refuses. Folders merge with folders already there. A file (or link) standing
// where a file goes is moved into backupFolder under the same relative path when one is given,
// else deleted; a link is never written through, and a link or file standing where a folder is
// needed is an error. Links in the source are neither followed nor copied. On failure everything
// this placement did is undone before the error is passed on.
QCoro::Task<PlacedFiles> copyDirContents(QString sourceFolder, QString targetFolder,
                                         QSet<QString> skipTopLevelNames, SourceUse use = SourceUse::Keep,
                                         std::optional<QString> backupFolder = std::nullopt);

// The same, synchronously, for callers already on a worker thread.
PlacedFiles placeContents(const QString& sourceFolder, const QString& targetFolder,
                          const QSet<QString>& skipTopLevelNames, SourceUse use,
                          const std::optional<QString>& backupFolder, PlacementLog* log = nullptr);
// Places one file into target under the given name, with the same rules.
PlacedFiles placeFile(const QString& sourceFile, const QString& targetFolder, const QString& name,
                      SourceUse use, const std::optional<QString>& backupFolder, PlacementLog* log = nullptr);

// Undoes a placement: removes the files it wrote, puts back what it moved into backupFolder,
// deletes backupFolder and removes the folders it created when they are empty.
void undo(const QString& targetFolder, const PlacedFiles& placed,
          const std::optional<QString>& backupFolder) noexcept;

} // namespace zentrova::placement
