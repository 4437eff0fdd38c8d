#pragma once

#include "install/install_source.h"
#include "install/placement.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What one installation did to the folder it went into, kept in that folder's hidden ".zentrova"
// folder so that it travels with the folder and outlives any rename of the profile:
//
//   {folder}/.zentrova/manifests/{key}.json         one per recorded installation (key: mod name and time)
//   {folder}/.zentrova/manifests/{id}.pending.json  placed, not yet recorded (the name and time it is
//                                                   being recorded under, once chosen)
//   {folder}/.zentrova/backups/{id}/{path}          the earlier content of every file it replaced
//   {folder}/.zentrova/journal/{id}.log             an operation under way: every file move is
//                                                   written here before it happens
//   {folder}/.zentrova/trash/{id}/                  files an operation under way will delete
//
// Installations whose files can meet form one stack: a folder, or the executable's folder with the
// mods folder inside it. Operations take the stack's folders, the outermost first.
//
// Every operation here works on the file system directly and is meant for the manifest worker
// (fs::runOnManifestWorker); all of them take manifestLock() so that two operations never
// rearrange one folder at once.
namespace zentrova::manifest {

inline constexpr const char* stateFolderName = ".zentrova";
inline constexpr const char* disabledFolderName = ".zentrova_disabled";

// True for the names of Zentrova's own folders in a target folder, in any letter case: they are
// never placed into, recorded, moved or deleted as a mod's entries.
bool isZentrovaFolderName(const QString& name);

// A path inside a target folder that may be acted on: relative, "/" separated, every component a
// safe name (no control characters, nothing a Windows path would read as a drive, a stream or a
// device), and not inside one of Zentrova's folders.
bool isSafeRelativePath(const QString& path);

struct Manifest {
    QString id;                 // names the backup folder; random, fixed at placement
    qint64 sequence = 0;        // placement order within its stack: a later installation has a larger one
    QString folder;             // the folder the installation went into, as given then
    QString modName;            // empty while pending, until a record name is chosen
    QString installedAt;        // the record's time as the profile stores it; empty while pending
    QStringList entries;        // top-level names, as recorded in the profile
    QStringList files;          // every file written, relative to the folder
    QStringList createdFolders; // folders it created, parents before children
    QStringList replaced;       // files whose earlier content lies in its backup folder
    QString disabledFolder;     // relative to the folder while the mod is disabled, else empty
    // Files it wrote that were gone from its disabled folder when it came back: still its own for
    // verification (they are missing), no longer in any stack, so whatever stands at their place
    // is never taken for its.
    QStringList lost;
    // What the archive was in its catalogue, when the flow that installed it knew.
    InstallSource source;

    bool isEnabled() const { return disabledFolder.isEmpty(); }
};

// Serialises every change to manifests, backups and the files they describe.
std::mutex& manifestLock();

// A new placement's identity.
QString newId();

// The order for a new placement into a stack: one more than the last installation of any of its
// folders. Taken under manifestLock(), from the stack itself and never from the clock.
qint64 nextSequence(const QStringList& stackFolders);

// The file name under which a recorded installation's manifest lives.
QString recordKey(const QString& modName, const QString& installedAt);

QString manifestsFolder(const QString& folder);
QString backupFolder(const QString& folder, const QString& id);
QString pendingPath(const QString& folder, const QString& id);
QString recordedPath(const QString& folder, const QString& modName, const QString& installedAt);

// Reads a manifest; none when it is missing, unreadable or names a path that may not be acted on.
std::optional<Manifest> read(const QString& path);
// Only a manifest's id and source, for callers that read many and need nothing else: the lists
// of files are skipped rather than built and checked. None when the file is missing or unreadable.
struct IdAndSource {
    QString id;
    InstallSource source;
};
std::optional<IdAndSource> readSource(const QString& path);
// Writes it whole or not at all.
void write(const QString& path, const Manifest& manifest);

// The journal of one placement into folder, handed to placement so that a crash half-way can be
// undone at the next start. Created on construction; commit() marks the placement finished (its
// pending manifest written), finish() removes the journal; rollBack() undoes what was logged.
class PlacementJournal : public placement::PlacementLog {
public:
    PlacementJournal(QString folder, QString id);
    ~PlacementJournal() override;
    PlacementJournal(const PlacementJournal&) = delete;
    PlacementJournal& operator=(const PlacementJournal&) = delete;

    void willMove(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void willWrite(const std::filesystem::path& file) override;
    void willCreateFolder(const std::filesystem::path& folder) override;

    void commit();
    void finish();
    void rollBack() noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Gives a pending installation the record name and time it is being recorded under; from then on
// a crash is settled by whether the profile holds that record.
void nameInstallation(const QString& folder, const QString& id, const QString& modName,
                      const QString& installedAt);
// Moves a named pending manifest to its recorded name. Throws when it cannot be written.
void finalize(const QString& folder, const QString& id);

// The change to the profile's record that goes with a change to the files, written into the
// operation's journal before it is decided. Its journal then stays after the files are done, until
// forgetJournal() says the record was changed too: a crash in between is finished at the next start
// by applying the note (see Recovered::recordNotes). Empty: no record goes with it.
using RecordNote = QByteArray;

// Undoes an installation that is not (or no longer) recorded: everything it placed goes, what it
// replaced comes back, its manifest and backups are deleted. Files a later installation replaced
// are handed over to that one. manifestPath is where its manifest lies, in folder. Returns the
// journal kept for the note, if any.
QString removeInstallation(const QStringList& stackFolders, const QString& folder,
                           const QString& manifestPath, const RecordNote& note = {});

// Moves an installation's own files into a disabled folder of its own and back; the files it
// replaced stand in their place meanwhile. A file of its own that is gone from its disabled folder
// when it comes back is no longer its own: whatever stands at that place then stays.
QString disable(const QStringList& stackFolders, const QString& folder, const QString& manifestPath,
                const QString& safeModName, const RecordNote& note = {});
QString enable(const QStringList& stackFolders, const QString& folder, const QString& manifestPath,
               const RecordNote& note = {});

// The record change of a journal kept for its note is done: the journal goes.
void forgetJournal(const QString& journalPath);

// The recorded top-level entries for which a file of the installation is missing where its
// state says it lies, in the given order.
QStringList missingEntries(const QString& folder, const Manifest& manifest, const QStringList& entries);

// Every file some manifest of these folders lists, as absolute paths compared the file system's
// way (fs::pathKey), and the folders each of them created.
QSet<QString> recordedPathKeys(const QStringList& folders);

// What a crash left in a stack's folders, put right: journals undone (or completed when their
// operation had been decided), pending installations completed when isRecorded says the profile
// holds them, else undone.
struct Recovered {
    int undone = 0;
    int completed = 0;
    // Record changes of operations whose files were done when the crash came, with the journal
    // that keeps each until forgetJournal().
    QList<QPair<RecordNote, QString>> recordNotes;
};
Recovered recover(const QStringList& stackFolders, const std::function<bool(const Manifest&)>& isRecorded);
// Only the journals of these folders (a crash's half-done moves), as every operation does first.
// Journals kept for a record note are left to the start's recover(): one may belong to an
// operation whose record is being changed right now.
Recovered recoverJournals(const QStringList& stackFolders, bool withNotes = false);
// Work of this process still under way (a placement not yet recorded, a journal kept until its
// record change is stored) is never taken for what a crash left: recover() passes it by. A link
// handed over by the browser can start an install before the start's recovery has run.
void markLive(const QString& path);
void unmarkLive(const QString& path);
// True when any of these folders holds a journal (or its folder, or a trash folder) or a pending
// manifest: a cheap look before recover().
bool needsRecovery(const QStringList& stackFolders);

// Removes the hidden folder's empty parts, and the hidden folder itself when empty.
void pruneStateFolder(const QString& folder);

} // namespace zentrova::manifest
