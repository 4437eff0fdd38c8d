#pragma once

#include "flows/update_check.h"
#include "install/installation_service.h"
#include "store/profile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;
class ThunderstoreInstallFlow;
class NexusInstallFlow;

// Which installed mods of a profile have a newer version, and updating them: the new version is
// installed and recorded first, then the older installation is removed through the installation
// service, so the files only it had go, the files both have stay with the new one, and what it had
// replaced of the user's comes back only where nothing covers it any more. A failure at any step
// leaves the older installation as it was.
class UpdatesFlow : public QObject {
    Q_OBJECT

public:
    UpdatesFlow(Session& session, InstallationService& installs, ThunderstoreInstallFlow& thunderstore,
                NexusInstallFlow& nexus, QObject* parent = nullptr);

    // The check a profile gets once per start, when it is first shown; it waits for installs
    // under way to end. Quiet: only what it finds is shown.
    QCoro::Task<> checkOnce(QString profileName);
    // "Buscar actualizaciones": a new check now, reported in the profile's status line.
    QCoro::Task<> checkNow(QString profileName);

    QList<AvailableUpdate> updatesOf(const QString& profileName) const;
    std::optional<AvailableUpdate> updateFor(const QString& profileName, const InstallationKey& key) const;
    bool isChecking(const QString& profileName) const { return checking.contains(profileName); }
    // Of a profile's updates, those that need the Nexus web site (no direct download for the key).
    int websiteCount(const QString& profileName) const;

    // "Actualizar" on one row.
    QCoro::Task<> update(QString profileName, InstallationKey key);
    // "Actualizar todo ({n})": the direct ones, then those that need the web site one at a time.
    QCoro::Task<> updateAll(QString profileName);

    // How long the once-per-start check waits between looks at installs under way (tests shorten it).
    void setInstallPollInterval(std::chrono::milliseconds interval) { pollInterval = interval; }

Q_SIGNALS:
    void updatesChanged(const QString& profileName);
    void checkingChanged(const QString& profileName);

private:
    struct Found {
        QList<AvailableUpdate> updates;
        bool nexusPremium = false;
        int skippedForRateLimit = 0;
        bool thunderstoreUnreachable = false; // its mods could not be compared (no community or list)
        QStringList failures;
    };
    QCoro::Task<Found> runCheck(GameProfile profile);
    QCoro::Task<> check(QString profileName, bool report);
    // True when the new version is in and the old one gone.
    QCoro::Task<bool> updateOne(QString profileName, AvailableUpdate update);
    QCoro::Task<std::optional<InstalledMod>> installNewVersion(GameProfile profile, InstalledMod old,
                                                               AvailableUpdate update);
    void forget(const QString& profileName, const InstallationKey& key);

    Session& session;
    InstallationService& installs;
    ThunderstoreInstallFlow& thunderstore;
    NexusInstallFlow& nexus;
    QHash<QString, QList<AvailableUpdate>> found;
    QHash<QString, bool> premium; // per profile, as the last check learnt it
    QSet<QString> checkedOnce;
    QSet<QString> checking;
    QSet<QString> updating; // "{profile}\n{key}"
    std::chrono::milliseconds pollInterval{1000};
};

} // namespace zentrova
