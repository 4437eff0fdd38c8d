#pragma once

#include "install/mod_installer.h"
#include "store/profile.h"
#include "store/profile_store.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The one road from an archive to a mod recorded in a profile, and back: every install flow
// places through it (with a manifest of what it wrote and backups of what it replaced) and
// records through it; disabling, enabling, uninstalling and verifying find each installation's
// manifest and act on exactly what it placed, then change exactly its record. Every change to
// the files goes through a journal, so that a failure half-way, or a crash, ends in the state
// before or the state after, never between.
//
// Mods recorded before manifests existed keep the behaviour by top-level entries, guarded so
// that nothing another mod records, nor any folder that holds Zentrova's own folders or another
// profile folder, is touched.
class InstallationService {
public:
    InstallationService(ModInstaller& installer, ProfileStore& store)
        : installer_(installer), store_(store) {}
    ~InstallationService() { *alive_ = false; }
    InstallationService(const InstallationService&) = delete;
    InstallationService& operator=(const InstallationService&) = delete;

    // Download or copy, unpack and place into folder (one of the profile's folders), keeping a
    // manifest. The result's pending installation is undone if it is dropped before record()
    // settles it.
    QCoro::Task<InstallResult> installFromUrl(GameProfile profile, QString url, QString folder,
                                              ProgressCallback onProgress, InstallOptions options = {});
    QCoro::Task<InstallResult> installFromFile(GameProfile profile, QString path, QString folder,
                                               InstallSource source = {});

    // Records mod into the profile it was installed for and returns the record as stored (its
    // installedAt may move by a microsecond so that no two records of one name share a time;
    // installationId names the manifest). When that profile no longer stands under its name with
    // the same mods folder (renamed or deleted meanwhile), nothing is recorded anywhere, the files
    // stay, and the error names them. A failure to store undoes the installation.
    QCoro::Task<InstalledMod> record(GameProfile profile, InstallResult result, InstalledMod mod);

    // Where a new installation came from, and the picture it is shown with.
    struct Origin {
        QString name;
        QString sourceUrl;
        std::optional<QString> pictureUrl;
        std::optional<qint64> nexusModId;
        std::optional<QString> nexusGameDomain;
    };
    // The record of a new installation: enabled, installed now, with the result's entries.
    static InstalledMod newRecord(const InstallResult& result, Origin origin);

    // Where a Thunderstore package or modpack entry goes: beside the game's executable for a
    // BepInEx pack in a profile that has one, else the mods folder.
    static QString targetFolder(const GameProfile& profile, const QString& packageName);

    // What uninstalling would do, for the confirmation.
    struct UninstallPlan {
        QString folder;     // where the mod's files are
        QStringList kept;   // recorded entries that stay: another mod records them too
        QStringList hidden; // recorded entries that are Zentrova's own folders, which stay
        bool gone = false;  // its manifest is gone: nothing will be deleted, only the record
    };
    QCoro::Task<UninstallPlan> planUninstall(GameProfile profile, InstalledMod mod);

    // Each moves the files of exactly this installation, all or nothing, then changes exactly its
    // record. A second operation on an installation that is still busy is refused with an error.
    QCoro::Task<> disableMod(GameProfile profile, InstalledMod mod);
    QCoro::Task<> enableMod(GameProfile profile, InstalledMod mod);
    enum class UninstallOutcome {
        Removed,    // its files are gone and so is its record
        AlreadyGone // its manifest was not found: the record went, no file was touched
    };
    QCoro::Task<UninstallOutcome> uninstall(GameProfile profile, InstalledMod mod);
    // The recorded entries that are not (completely) where the mod's state says, in recorded order.
    QCoro::Task<QStringList> findMissingEntries(GameProfile profile, InstalledMod mod);

    // True while an operation on that installation of that profile runs.
    bool isBusy(const GameProfile& profile, const InstallationKey& key) const;
    // True while any installation downloads, unpacks, places or records.
    bool isInstalling() const { return *installing_ > 0; }

    // Finishes or undoes what a crash interrupted in the profiles' folders: a journal of a move
    // half done is undone (or completed when it had been decided), a placement never recorded is
    // undone, one recorded but not yet marked so is completed. Meant to run before anything else
    // touches those folders; every later manifest operation waits behind it.
    struct RecoveryReport {
        int undone = 0;
        int completed = 0;
        QStringList failures; // Spanish, one per folder that could not be put right
        bool isEmpty() const { return undone == 0 && completed == 0 && failures.isEmpty(); }
        // One line for the user; empty when nothing was found.
        QString summary() const;
    };
    QCoro::Task<RecoveryReport> recover(QList<GameProfile> profiles);

    // The folder and path of a recorded installation's manifest, when it has one.
    struct Located {
        QString folder;
        QString manifestPath;
    };
    static std::optional<Located> locate(const GameProfile& profile, const InstalledMod& mod);
    // How an installation's files are known, decided in this one place for every operation: by its
    // manifest; gone (it was made with a manifest that is no longer there, so nothing may be
    // guessed); or the old way, by the recorded entries of a record older than manifests.
    struct Whereabouts {
        std::optional<Located> manifest;
        bool gone = false;
        bool oldWay() const { return !manifest && !gone; }
    };
    static Whereabouts whereabouts(const GameProfile& profile, const InstalledMod& mod);
    // Where a recorded installation came from, as its manifest keeps it (empty without one). Reads
    // only that much of the manifest: meant for going over every installation of a profile.
    static InstallSource sourceOf(const GameProfile& profile, const InstalledMod& mod);

    // The folders of a profile whose installations form one stack of files with folder's: the
    // executable's folder and the mods folder when one lies inside the other, else folder alone.
    static QStringList stackFolders(const GameProfile& profile, const QString& folder);

private:
    class BusyGuard;
    QCoro::Task<> setEnabled(GameProfile profile, InstalledMod mod, bool enable);

    ModInstaller& installer_;
    ProfileStore& store_;
    QSet<QString> busy_;
    // Shared with the installs under way, which may end after the service.
    std::shared_ptr<int> installing_ = std::make_shared<int>(0);
    // Read by operations that outlive the service across a wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zentrova
