#pragma once

#include "catalogues/thunderstore_records.h"
#include "install/installation_service.h"
#include "store/profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;

// Installs a Thunderstore package into a profile, after the missing dependencies when the user
// wants them.
class ThunderstoreInstallFlow : public QObject {
    Q_OBJECT

public:
    ThunderstoreInstallFlow(Session& session, InstallationService& installs, QObject* parent = nullptr);

    // What to do when the profile has the package already: ask first, or install again because
    // the caller has asked.
    enum class IfInstalled { Ask, InstallAgain };

    // Into the selected profile. Throws only when the package's dependency list cannot be read
    // (before anything is shown); every other failure ends in a message.
    QCoro::Task<> installFromThunderstore(QString name, std::optional<QString> pictureUrl,
                                          ThunderstoreMod package,
                                          std::optional<qint64> nexusModId = std::nullopt,
                                          std::optional<QString> nexusGameDomain = std::nullopt,
                                          IfInstalled ifInstalled = IfInstalled::Ask);
    // A newer version of an installed package, into the given profile under the record name given;
    // its missing dependencies are installed first without asking (the new version needs them).
    // The new record, or none when it failed (the user has been told).
    QCoro::Task<std::optional<InstalledMod>> installNewVersion(GameProfile profile, QString name,
                                                               std::optional<QString> pictureUrl,
                                                               ThunderstoreMod package,
                                                               std::optional<qint64> nexusModId,
                                                               std::optional<QString> nexusGameDomain);
    // True for "Instalar todo", false for "Solo este mod", none when dismissed.
    QCoro::Task<std::optional<bool>> askInstallDependencies(QString name, QList<ThunderstoreMod> missing);

private:
    enum class MissingDependencies { Ask, Install };
    // One installation into the given profile. Its dependencies go to the same profile, whatever
    // is selected meanwhile. The new record, or none when nothing was installed.
    QCoro::Task<std::optional<InstalledMod>> installThunderstoreInto(GameProfile profile, QString name,
                                                                     std::optional<QString> pictureUrl,
                                                                     ThunderstoreMod package,
                                                                     std::optional<qint64> nexusModId,
                                                                     std::optional<QString> nexusGameDomain,
                                                                     MissingDependencies whenMissing,
                                                                     bool announce = true);

    Session& session;
    InstallationService& installs;
};

} // namespace zentrova
