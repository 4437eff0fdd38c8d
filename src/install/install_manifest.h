#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// What one installation did to the folder it went into, kept in that folder's hidden ".zentrova"
// folder so that it travels with the folder and outlives any rename of the profile:
//
//   {folder}/.zentrova/manifests/{key}.json      one per recorded installation (key: mod name and time)
//   {folder}/.zentrova/manifests/{id}.pending.json  placed, not yet recorded
//   {folder}/.zentrova/backups/{id}/{path}       the earlier content of every file it replaced
//
// Every operation here works on the file system directly and is meant for a worker thread; all
// of them take manifestLock() so that two installations never rearrange one folder at once.
namespace zentrova::manifest {

inline constexpr const char* stateFolderName = ".zentrova";
inline constexpr const char* disabledFolderName = ".zentrova_disabled";

// True for the names of Zentrova's own folders in a target folder, in any letter case: they are
// never placed into, recorded, moved or deleted as a mod's entries.
bool isZentrovaFolderName(const QString& name);

// A path inside a target folder that may be acted on: relative, "/" separated, no empty, "." or
// ".." component, nothing a Windows path would read as a drive or a stream, and not inside one of
// Zentrova's folders.
bool isSafeRelativePath(const QString& path);

struct Manifest {
    QString id;                 // names the backup folder; random, fixed at placement
    qint64 sequence = 0;        // placement order: a later installation has a larger one
    QString folder;             // the folder the installation went into, as given then
    QString modName;            // empty while pending
    QString installedAt;        // the record's time as the profile stores it; empty while pending
    QStringList entries;        // top-level names, as recorded in the profile
    QStringList files;          // every file written, relative to the folder
    QStringList createdFolders; // folders it created, parents before children
    QStringList replaced;       // files whose earlier content lies in its backup folder
    QString disabledFolder;     // relative to the folder while the mod is disabled, else empty

    bool isEnabled() const { return disabledFolder.isEmpty(); }
};

// Serialises every change to manifests, backups and the files they describe.
std::mutex& manifestLock();

// A new placement's identity and order.
QString newId();
qint64 nextSequence();

// The file name under which a recorded installation's manifest lives.
QString recordKey(const QString& modName, const QString& installedAt);

QString manifestsFolder(const QString& folder);
QString backupFolder(const QString& folder, const QString& id);
QString pendingPath(const QString& folder, const QString& id);
QString recordedPath(const QString& folder, const QString& modName, const QString& installedAt);

// Reads a manifest; none when it is missing, unreadable or names a path that may not be acted on.
std::optional<Manifest> read(const QString& path);
// Writes it whole or not at all.
void write(const QString& path, const Manifest& manifest);

// Moves a pending manifest to its recorded name. Throws when it cannot be written.
void finalize(const QString& folder, const QString& id, const QString& modName, const QString& installedAt);

// Undoes an installation that is not (or no longer) recorded: everything it placed goes, what it
// replaced comes back, its manifest and backups are deleted. Files a later installation replaced
// are handed over to that one. manifestPath is where its manifest lies.
void removeInstallation(const QString& folder, const QString& manifestPath);

// Moves an installation's own files into a disabled folder of its own and back; the files it
// replaced stand in their place meanwhile.
void disable(const QString& folder, const QString& manifestPath, const QString& safeModName);
void enable(const QString& folder, const QString& manifestPath);

// The recorded top-level entries for which a file of the installation is missing where its
// state says it lies, in the given order.
QStringList missingEntries(const QString& folder, const Manifest& manifest, const QStringList& entries);

// Removes the hidden folder's empty parts, and the hidden folder itself when empty.
void pruneStateFolder(const QString& folder);

} // namespace zentrova::manifest
