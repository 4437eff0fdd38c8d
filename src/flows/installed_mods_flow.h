#pragma once

#include "install/installation_service.h"
#include "store/profile.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <qcorotask.h>

namespace zentrova {

class Session;

// What the rows of the installed mods do, each on exactly one installation of the selected
// profile (named by its key, never by its name: two may share one): disable, enable, uninstall;
// and the profile's verification report and BepInEx errors.
class InstalledModsFlow : public QObject {
    Q_OBJECT

public:
    InstalledModsFlow(Session& session, InstallationService& installs, QObject* parent = nullptr);

    // A second operation on an installation whose first still runs (its confirmation included)
    // is refused with a message.
    QCoro::Task<> toggleModEnabled(InstalledMod mod, bool enable);
    QCoro::Task<> uninstallMod(InstalledMod mod);
    QCoro::Task<> verifyMods(GameProfile profile);
    QCoro::Task<> showBepInExLogs(GameProfile profile);
    // The dialog of the files this installation shares with the profile's other installations.
    QCoro::Task<> showConflicts(GameProfile profile, InstallationKey key);
    // How many of each installation's files another installation of the profile also writes,
    // by installation key (as text); installations that share none are left out.
    static QCoro::Task<QHash<QString, int>> conflictCounts(GameProfile profile);

    // True while an operation on that installation of that profile runs.
    bool isInstallationBusy(const QString& profileName, const InstallationKey& key) const;
    // The keys (as text) of that profile's installations with an operation running.
    QSet<QString> busyInstallationKeys(const QString& profileName) const;

Q_SIGNALS:
    // An operation on an installed mod started or ended.
    void busyChanged();

private:
    // Marks an installation busy for as long as the mark lives; none, and a message saying why,
    // when it already is.
    class BusyMark;
    std::unique_ptr<BusyMark> markBusy(const QString& profileName, const InstalledMod& mod);
    // Marks an installation busy; false when it already is.
    bool beginInstallationWork(const QString& profileName, const InstallationKey& key);
    void endInstallationWork(const QString& profileName, const InstallationKey& key);

    Session& session;
    InstallationService& installs;
    // Per profile name, the keys of its installations with an operation running.
    QHash<QString, QSet<QString>> busyInstallations;
};

} // namespace zentrova
