/*
 * Installs Thunderstore packages into a profile, dependencies first. installFromThunderstore works
 * on the selected profile and may ask before installing a package again; installNewVersion
 * installs into a given profile without asking. Both go through installThunderstoreInto. That
 * method resolves the dependency list and installs the missing dependencies by calling itself. It
 * then downloads the package into its target folder, records it and reloads the profiles, while
 * driving the profile's busy flag, status and progress in the session.
 */
#include "flows/thunderstore_install_flow.h"

#include "base/error.h"
#include "catalogues/thunderstore_api.h"
#include "flows/flow_support.h"
#include "flows/installed_copies.h"
#include "flows/session.h"
#include "flows/user_prompts.h"
#include "install/placement.h"

#include <QSet>
#include <algorithm>

namespace zentrova {

ThunderstoreInstallFlow::ThunderstoreInstallFlow(Session& session, InstallationService& installs,
                                                 QObject* parent)
    : QObject(parent), session(session), installs(installs) {}

QCoro::Task<> ThunderstoreInstallFlow::installFromThunderstore(
    QString name, std::optional<QString> pictureUrl, ThunderstoreMod package,
    std::optional<qint64> nexusModId, std::optional<QString> nexusGameDomain, IfInstalled ifInstalled) {
    if (!session.selectedProfile()) {
        session.showSnack(QStringLiteral("Selecciona un perfil primero."));
        co_return;
    }
    const GameProfile profile = *session.selectedProfile();
    // The question is asked only in Ask mode and only when a copy of this package is already in
    // the profile; declining ends the install.
    if (ifInstalled == IfInstalled::Ask && installedCopyOf(profile.mods, package)) {
        QPointer<ThunderstoreInstallFlow> self(this);
        auto asking = session.prompts().confirm(installAgainDialog(name, profile.name));
        const bool again = co_await std::move(asking);
        if (!self || !again) {
            co_return;
        }
    }
    // Ask mode lets the user decide about the dependencies the profile lacks.
    co_await installThunderstoreInto(profile, std::move(name), std::move(pictureUrl), std::move(package),
                                     nexusModId, std::move(nexusGameDomain), MissingDependencies::Ask);
}

// Dependencies are installed without asking, and the install itself is not announced.
QCoro::Task<std::optional<InstalledMod>> ThunderstoreInstallFlow::installNewVersion(
    GameProfile profile, QString name, std::optional<QString> pictureUrl, ThunderstoreMod package,
    std::optional<qint64> nexusModId, std::optional<QString> nexusGameDomain) {
    co_return co_await installThunderstoreInto(std::move(profile), std::move(name), std::move(pictureUrl),
                                               std::move(package), nexusModId, std::move(nexusGameDomain),
                                               MissingDependencies::Install, false);
}

// True installs the dependencies too, false goes on with this package alone, and none ends the
// install; each missing package is listed with its version number.
QCoro::Task<std::optional<bool>>
ThunderstoreInstallFlow::askInstallDependencies(QString name, QList<ThunderstoreMod> missing) {
    QStringList lines;
    for (const ThunderstoreMod& package : missing) {
        lines << QStringLiteral("• %1 (v%2)").arg(package.name, package.versionNumber);
    }
    DependencyDialog dialog;
    dialog.title = QStringLiteral("Este mod necesita otros mods");
    dialog.text =
        QStringLiteral(
            "\"%1\" necesita estas dependencias para funcionar:\n\n%2\n\n¿Quieres instalarlas también?")
            .arg(name, lines.join(u'\n'));
    dialog.onlyThisLabel = QStringLiteral("Solo este mod");
    dialog.installAllLabel = QStringLiteral("Instalar todo");
    co_return co_await session.prompts().askInstallDependencies(std::move(dialog));
}

QCoro::Task<std::optional<InstalledMod>> ThunderstoreInstallFlow::installThunderstoreInto(
    GameProfile profile, QString name, std::optional<QString> pictureUrl, ThunderstoreMod package,
    std::optional<qint64> nexusModId, std::optional<QString> nexusGameDomain, MissingDependencies whenMissing,
    bool announce) {
    QPointer<ThunderstoreInstallFlow> self(this);
    // A dependency counts as installed when some mod of the profile is recorded under its name;
    // versions are not compared.
    QSet<QString> installed;
    for (const InstalledMod& mod : profile.mods) {
        installed.insert(mod.name);
    }
    // A dependency list that is not all text ends the operation here, before anything is shown.
    const QList<ThunderstoreMod> dependencies = co_await ThunderstoreApi::resolveDependencies(package);
    QList<ThunderstoreMod> missing;
    for (const ThunderstoreMod& dependency : dependencies) {
        if (!installed.contains(dependency.name)) {
            missing.append(dependency);
        }
    }
    if (!missing.isEmpty()) {
        if (!self) {
            co_return std::nullopt;
        }
        // Install mode takes all missing dependencies without asking.
        std::optional<bool> installAll = true;
        if (whenMissing == MissingDependencies::Ask) {
            installAll = co_await self->askInstallDependencies(name, missing);
        }
        if (!self || !installAll) {
            co_return std::nullopt;
        }
        if (*installAll) {
            for (const ThunderstoreMod& dependency : missing) {
                if (!self) {
                    co_return std::nullopt;
                }
                // The profile as last reloaded, so that what the previous dependency installed
                // counts as installed for this one's own check.
                const GameProfile* current = self->session.profileNamed(profile.name);
                // If the profile cannot be found by name in the session, the copy passed in is
                // used.
                const GameProfile target = current ? *current : profile;
                // An earlier dependency's own chain may have installed this one meanwhile.
                const bool alreadyThere =
                    std::any_of(target.mods.cbegin(), target.mods.cend(),
                                [&](const InstalledMod& mod) { return mod.name == dependency.name; });
                if (alreadyThere) {
                    continue;
                }
                const std::optional<QString> icon = dependency.icon;
                try {
                    // The recursion installs this dependency's own dependencies first and, in Ask
                    // mode, may prompt again for them. Its result is not used, and a failed
                    // download is reported by the nested call itself.
                    co_await self->installThunderstoreInto(target, dependency.name, icon, dependency,
                                                           std::nullopt, std::nullopt, whenMissing);
                } catch (const std::exception& e) {
                    // Only an unreadable dependency list gets here; it ends that dependency alone,
                    // and the user learns which one was left out.
                    if (self) {
                        self->session.reportError(
                            QStringLiteral("No se instaló la dependencia \"%1\": ").arg(dependency.name),
                            errorText(e));
                    }
                }
            }
        }
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Busy is set only after the dependencies; each nested install that reaches its download sets
    // and clears it for itself.
    self->session.setBusy(profile.name, true);
    self->session.setProgress(profile.name, std::nullopt);
    self->session.setStatusText(profile.name,
                                QStringLiteral("Descargando \"%1\" desde Thunderstore...").arg(name));

    // The target folder comes from the profile and the package name, not from the display name.
    const QString target = InstallationService::targetFolder(profile, package.name);
    QString failure;
    std::optional<InstalledMod> recorded;
    try {
        ProgressCallback onProgress = progressInto(self, self->session, profile.name);
        InstallOptions options;
        options.flattenSingleTopFolder = true;
        options.skipTopLevelNames = placement::packageSiteFileNames();
        // For owner "A" and package "B", the source is recorded as "A-B" with the package's
        // version number.
        options.source.thunderstoreFullName = package.owner + u'-' + package.name;
        options.source.version = package.versionNumber;
        const InstallResult result =
            co_await self->installs.installFromUrl(profile, package.downloadUrl, target, onProgress, options);
        if (!self) {
            co_return std::nullopt;
        }
        const InstallationService::Origin origin{name, package.downloadUrl, pictureUrl, nexusModId,
                                                 nexusGameDomain};
        InstalledMod record = InstallationService::newRecord(result, origin);
        recorded = co_await self->installs.record(profile, result, record);
        if (!self) {
            co_return std::nullopt;
        }
        // The reload puts this record into the session's list, which the next dependency's check
        // in the caller's loop reads.
        co_await self->session.loadProfiles();
        if (!self) {
            co_return std::nullopt;
        }
        // An update says so itself once the older version is gone.
        if (announce) {
            self->session.setStatusText(profile.name, result.message);
            self->session.showSnack(
                QStringLiteral("Mod \"%1\" instalado desde Thunderstore en \"%2\".").arg(name, profile.name));
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Errors are shown both on the profile's status line, in the error tone, and as a message.
    if (!failure.isEmpty()) {
        self->session.setStatusText(profile.name, QStringLiteral("Error: ") + failure,
                                    Session::StatusTone::Error);
        self->session.showSnack(QStringLiteral("Error al instalar desde Thunderstore: ") + failure);
    }
    // Busy and progress are cleared on both paths, but only while the flow exists.
    self->session.setBusy(profile.name, false);
    self->session.setProgress(profile.name, std::nullopt);
    // The record is returned only when nothing failed.
    co_return failure.isEmpty() ? recorded : std::nullopt;
}

} // namespace zentrova
