/*
 * Holds the profile list and the selection, and emits profilesChanged or selectionChanged each
 * time setProfiles or setSelected replaces them; setSelected also passes every new selection to
 * the extras flow. Operations that change a profile write through ProfileStore and then read the
 * store again, either wholly through loadProfiles or, for the selected profile, through
 * refreshSelectedProfile. The first loadProfiles also starts crash recovery on the profiles it
 * read, as a separate flow. Coroutines check a QPointer to the flow after their awaits and stop
 * before touching members once it is gone.
 */
#include "flows/profile_list_flow.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "flows/game_extras_flow.h"
#include "flows/session.h"
#include "flows/user_prompts.h"

#include <QFileInfo>
#include <QProcess>

namespace zentrova {

ProfileListFlow::ProfileListFlow(Session& session, ProfileStore& profileStore, InstallationService& installs,
                                 GameExtrasFlow& extras, QObject* parent)
    : QObject(parent), session(session), profileStore(profileStore), installs(installs), extras(extras) {}

void ProfileListFlow::setProfiles(QList<GameProfile> value) {
    list = std::move(value);
    Q_EMIT profilesChanged();
}

// The extras flow hears of every selection change, including a cleared one.
void ProfileListFlow::setSelected(std::optional<GameProfile> value) {
    selection = std::move(value);
    Q_EMIT selectionChanged();
    extras.followSelection(selection);
}

QCoro::Task<> ProfileListFlow::loadProfiles() {
    QPointer<ProfileListFlow> self(this);
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    // The flag is set before the flow starts, so a later or overlapping load never starts a second
    // recovery.
    if (!recoveryStarted) {
        // Before the list reaches the window, so no switch or button can act on a folder that a
        // crash left half changed; every later operation on those folders waits behind it.
        recoveryStarted = true;
        session.startFlow(recoverInstallations(loaded));
    }
    // The domain is read before the selection changes so that the two can be compared. A selection
    // on "skyrim" replaced by a profile with no domain gives none against "skyrim", and the extras
    // are reloaded; two profiles of the same game give equal domains and keep the extras.
    const std::optional<QString> domainBefore = selection ? selection->nexusGameDomain : std::nullopt;
    std::optional<GameProfile> newSelection;
    if (selection) {
        // The selection follows the name; a profile renamed or removed in the store falls back to
        // the first profile, and an empty list leaves no selection.
        newSelection = findProfileByName(loaded, selection->name);
    }
    if (!newSelection && !loaded.isEmpty()) {
        newSelection = loaded.first();
    }
    setProfiles(std::move(loaded));
    setSelected(newSelection);
    const std::optional<QString> domainAfter = newSelection ? newSelection->nexusGameDomain : std::nullopt;
    if (domainAfter != domainBefore) {
        // Awaited here, unlike in selectProfile, which starts the reload as a separate flow.
        co_await extras.loadProfileExtras();
    }
}

// An exception derived from std::exception becomes the line to show; an empty summary leads to
// nothing being logged or shown.
QCoro::Task<> ProfileListFlow::recoverInstallations(QList<GameProfile> profiles) {
    QPointer<ProfileListFlow> self(this);
    QString line;
    try {
        const InstallationService::RecoveryReport report = co_await installs.recover(std::move(profiles));
        line = report.summary();
    } catch (const std::exception& e) {
        line = QStringLiteral("No se pudieron revisar las instalaciones interrumpidas: %1").arg(errorText(e));
    }
    if (line.isEmpty()) {
        co_return;
    }
    // The log line is written even when the flow is gone; the message needs the flow's session.
    co_await DebugLog::write(line);
    if (self) {
        self->session.showSnack(line);
    }
}

// Always reloads the extras, even for a profile of the game already shown, and returns without
// waiting for them.
void ProfileListFlow::selectProfile(const GameProfile& profile) {
    setSelected(profile);
    session.startFlow(extras.loadProfileExtras());
}

QCoro::Task<> ProfileListFlow::refreshSelectedProfile() {
    if (!selection) {
        co_return;
    }
    // The name is taken before the await, since the selection may change while the store is read.
    // A profile no longer stored leaves no selection, with no fallback to the first.
    const QString name = selection->name;
    QPointer<ProfileListFlow> self(this);
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    std::optional<GameProfile> again = findProfileByName(loaded, name);
    setProfiles(std::move(loaded));
    setSelected(std::move(again));
}

QCoro::Task<> ProfileListFlow::renameProfile(GameProfile profile) {
    QPointer<ProfileListFlow> self(this);
    TextDialog dialog{QStringLiteral("Renombrar perfil"),
                      QStringLiteral("Nombre del perfil"),
                      profile.name,
                      QString(),
                      QStringLiteral("Cancelar"),
                      QStringLiteral("Guardar")};
    const std::optional<QString> answer = co_await session.prompts().askText(std::move(dialog));
    if (!self || !answer) {
        co_return;
    }
    const QString newName = answer->trimmed();
    // A blank name, or one equal to the current name, ends the rename without touching the store.
    if (newName.isEmpty() || newName == profile.name) {
        co_return;
    }
    // Profiles are told apart by name only: a second profile under the same name would make
    // every later change land on whichever of the two comes first.
    const QList<GameProfile> stored = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    if (findProfileByName(stored, newName)) {
        self->session.showSnack(
            QStringLiteral("Ya existe un perfil llamado \"%1\". Elige otro nombre.").arg(newName));
        co_return;
    }
    co_await profileStore.renameProfile(profile.name, newName);
    if (!self) {
        co_return;
    }
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    std::optional<GameProfile> renamed;
    // The renamed profile is found again by its mods folder, since its name has changed. It
    // becomes the selection, and if no profile has that folder the selection is cleared.
    for (const GameProfile& p : loaded) {
        if (p.modsPath == profile.modsPath) {
            renamed = p;
            break;
        }
    }
    setProfiles(std::move(loaded));
    setSelected(std::move(renamed));
}

QCoro::Task<> ProfileListFlow::deleteProfile() {
    // Deletes the selected profile, not one passed in; its name is taken before the confirmation.
    if (!selection) {
        co_return;
    }
    const QString name = selection->name;
    QPointer<ProfileListFlow> self(this);
    ConfirmDialog dialog{
        QStringLiteral("Eliminar perfil"),
        QStringLiteral("¿Eliminar el perfil '%1'? (los mods ya instalados no se borrarán del disco)")
            .arg(name),
        QStringLiteral("Cancelar"), QStringLiteral("Eliminar"), true};
    const bool confirmed = co_await session.prompts().confirm(std::move(dialog));
    if (!self || !confirmed) {
        co_return;
    }
    co_await profileStore.removeProfile(name);
    if (!self) {
        co_return;
    }
    // Clearing the selection first makes the reload select the first remaining profile instead of
    // looking for the deleted name. It also leaves no domain before, so the extras reload whenever
    // that profile has one.
    setSelected(std::nullopt);
    co_await loadProfiles();
}

QCoro::Task<> ProfileListFlow::togglePirated(GameProfile profile, bool value) {
    QPointer<ProfileListFlow> self(this);
    co_await profileStore.setPirated(profile.name, value);
    if (!self) {
        co_return;
    }
    co_await self->refreshSelectedProfile();
}

QCoro::Task<> ProfileListFlow::linkToNexus(GameProfile profile) {
    QPointer<ProfileListFlow> self(this);
    // Empty for an unlinked profile, which selects the title and text for a first link.
    const QString current = profile.nexusGameDomain.value_or(QString());
    LinkGameDialog dialog;
    dialog.title = current.isEmpty() ? QStringLiteral("Vincular \"%1\" a Nexus").arg(profile.name)
                                     : QStringLiteral("Cambiar el juego de Nexus de \"%1\"").arg(profile.name);
    dialog.text = current.isEmpty()
                      ? QStringLiteral("Elige el juego en la lista de Nexus: el perfil mostrará su portada y sus "
                                       "mods, y podrás instalar desde Nexus y desde sus enlaces.")
                      : QStringLiteral("Ahora está vinculado a \"%1\". Elige el juego correcto en la lista de Nexus.")
                            .arg(current);
    dialog.query = profile.name;
    dialog.acceptLabel = QStringLiteral("Vincular");
    const std::optional<NewProfileResult> answer = co_await session.prompts().linkNexusGame(std::move(dialog));
    if (!self || !answer || !answer->nexusGameDomain || answer->nexusGameDomain->isEmpty()) {
        co_return;
    }
    const QString domain = *answer->nexusGameDomain;
    if (domain == current) {
        co_return;
    }
    // The profile as stored now: renamed or deleted while the dialog was open, there is nothing to link.
    const QList<GameProfile> stored = co_await self->profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    bool stillThere = false;
    // Both name and mods folder must match, so a different profile since created under the old
    // name does not count.
    for (const GameProfile& p : stored) {
        stillThere = stillThere || (p.name == profile.name && p.modsPath == profile.modsPath);
    }
    if (!stillThere) {
        self->session.showSnack(
            QStringLiteral("El perfil \"%1\" ya no existe con ese nombre: no se vinculó.").arg(profile.name));
        co_return;
    }
    // Named: g++ 12 destroys some temporaries of a co_await expression twice.
    auto storing = self->profileStore.setNexusGameDomain(profile.name, domain);
    co_await std::move(storing);
    if (!self) {
        co_return;
    }
    // Built apart: g++ 12 destroys a conditional's temporary inside a co_await expression twice.
    const QString before = current.isEmpty() ? QStringLiteral("null") : current;
    const QString line = QStringLiteral("Perfil %1 vinculado a Nexus: %2 -> %3").arg(profile.name, before, domain);
    co_await DebugLog::write(line);
    if (!self) {
        co_return;
    }
    // The cover and the game's mods come with the reload, for the new domain.
    co_await self->loadProfiles();
    if (self) {
        self->session.showSnack(
            QStringLiteral("\"%1\" vinculado a %2 en Nexus.").arg(profile.name, answer->name));
    }
}

QCoro::Task<> ProfileListFlow::launchGame(GameProfile profile) {
    if (!profile.exePath || profile.exePath->isEmpty()) {
        session.showSnack(
            QStringLiteral("Este perfil no tiene un ejecutable asignado. Detéctalo desde \"Versión\"."));
        co_return;
    }
    const QString exe = *profile.exePath;
    const QFileInfo info(exe);
    // False for a missing path and for a folder.
    if (!info.isFile()) {
        session.showSnack(QStringLiteral("No se encuentra el ejecutable: %1").arg(exe));
        co_return;
    }
    // Detached: the game outlives Zentrova and nobody waits for it.
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    // The game runs from its own folder, so paths it opens relative to the working directory
    // resolve there.
    process.setWorkingDirectory(info.absolutePath());
    if (!process.startDetached()) {
        // Qt's reason is English and technical: the diagnostic log keeps it, the user reads why in
        // Spanish.
        DebugLog::writeNow(QStringLiteral("ERROR al lanzar %1: %2").arg(exe, process.errorString()));
        session.showSnack(
            QStringLiteral("Error al lanzar el juego: el sistema no pudo abrir \"%1\". Comprueba que es el "
                           "ejecutable del juego y que este sistema puede abrirlo.")
                .arg(info.fileName()));
        co_return;
    }
    session.showSnack(QStringLiteral("Lanzando %1...").arg(profile.name));
}

} // namespace zentrova
