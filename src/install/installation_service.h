#pragma once

#include "install/mod_installer.h"
#include "store/profile.h"
#include "store/profile_store.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The one road from an archive to a mod recorded in a profile, and back: every install flow
// places through it (with a manifest of what it wrote and backups of what it replaced) and
// records through it; disabling, enabling, uninstalling and verifying find each installation's
// manifest and act on exactly what it placed. Mods recorded before manifests existed keep the
// behaviour by top-level entries, guarded so that nothing another mod records is touched.
class InstallationService {
public:
    InstallationService(ModInstaller& installer, ProfileStore& store)
        : installer_(installer), store_(store) {}
    ~InstallationService() { *alive_ = false; }
    InstallationService(const InstallationService&) = delete;
    InstallationService& operator=(const InstallationService&) = delete;

    // Download or copy, unpack and place into folder, keeping a manifest. The result's pending
    // installation is undone if it is dropped before record() settles it.
    QCoro::Task<InstallResult> installFromUrl(QString url, QString folder, ProgressCallback onProgress,
                                              InstallOptions options = {});
    QCoro::Task<InstallResult> installFromFile(QString path, QString folder);

    // Records mod (its installedAt names the manifest) into the profile it was installed for.
    // When that profile no longer stands under its name with the same mods folder (renamed or
    // deleted meanwhile), nothing is recorded anywhere, the files stay, and the error names them.
    // A failure to store undoes the installation.
    QCoro::Task<> record(GameProfile profile, InstallResult result, InstalledMod mod);

    // Where a Thunderstore package or modpack entry goes: beside the game's executable for a
    // BepInEx pack in a profile that has one, else the mods folder.
    static QString targetFolder(const GameProfile& profile, const QString& packageName);

    // What uninstalling would do, for the confirmation.
    struct UninstallPlan {
        QString folder;     // where the mod's files are
        QStringList kept;   // recorded entries that stay: another mod records them too
        QStringList hidden; // recorded entries that are Zentrova's own folders, which stay
    };
    QCoro::Task<UninstallPlan> planUninstall(GameProfile profile, InstalledMod mod);

    QCoro::Task<> disableMod(GameProfile profile, InstalledMod mod);
    QCoro::Task<> enableMod(GameProfile profile, InstalledMod mod);
    QCoro::Task<> uninstall(GameProfile profile, InstalledMod mod);
    // The recorded entries that are not (completely) where the mod's state says, in recorded order.
    QCoro::Task<QStringList> findMissingEntries(GameProfile profile, InstalledMod mod);

    // The folder and path of a recorded installation's manifest, when it has one.
    struct Located {
        QString folder;
        QString manifestPath;
    };
    static std::optional<Located> locate(const GameProfile& profile, const InstalledMod& mod);

private:
    ModInstaller& installer_;
    ProfileStore& store_;
    // Read by operations that outlive the service across a wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zentrova
