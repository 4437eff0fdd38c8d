/*
 * Guides the user through creating a game profile and through setting a profile's game version,
 * with each step a dialog awaited through the session's prompts. createProfile asks for a name,
 * confirms replacing a profile of that name, and has the user pick the executable. It then looks
 * for the mods folder in three ways in turn: the AI service when a key is stored, the Unreal
 * Engine detector, and last a folder the user picks. The coroutines hold a QPointer to the flow
 * and check it after most awaits, so a flow destroyed while a dialog or store call was pending
 * returns without touching its members.
 */
#include "flows/profile_creation_flow.h"

#include "base/error.h"
#include "base/windows_path.h"
#include "flows/session.h"
#include "flows/user_prompts.h"
#include "game/engine_detector.h"
#include "game/game_version_reader.h"
#include "game/mod_path_finder.h"
#include "store/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace zentrova {

ProfileCreationFlow::ProfileCreationFlow(Session& session, ProfileStore& profileStore, QObject* parent)
    : QObject(parent), session(session), profileStore(profileStore) {}

// Resolves "." and ".." lexically and appends what is left to the components of the executable's
// folder. Blank text and any path with a root are refused. So is a ".." with nothing left to
// remove: for the parts "a", "..", "..", "b", the first ".." removes "a" and the second finds the
// list empty, so none is returned.
std::optional<QString> ProfileCreationFlow::modsFolderInside(const QString& exePath,
                                                             const QString& relative) {
    const QString trimmed = relative.trimmed();
    if (trimmed.isEmpty() || WindowsPath::rootLength(trimmed) != 0) {
        return std::nullopt;
    }
    QStringList inside;
    for (const QString& part : WindowsPath::components(trimmed)) {
        // Empty parts, such as those from doubled or trailing separators, and "." leave the
        // position unchanged.
        if (part.isEmpty() || part == QStringLiteral(".")) {
            continue;
        }
        if (part == QStringLiteral("..")) {
            if (inside.isEmpty()) {
                return std::nullopt; // climbs out of the game's folder
            }
            inside.removeLast();
            continue;
        }
        inside.append(part);
    }
    const QString folder = WindowsPath::folder(exePath);
    QStringList parts = WindowsPath::components(folder);
    parts.append(inside);
    // The separator is taken from the executable's path, so the result is written in the same
    // style as that path.
    return WindowsPath::join(parts, WindowsPath::separatorFor(exePath));
}

QCoro::Task<> ProfileCreationFlow::showLocateGameDialog(QString gameName) {
    LocateGameDialog dialog{
        QStringLiteral("Localiza %1").arg(gameName),
        QStringLiteral(
            "Pulsa \"Elegir .exe\" y selecciona el ejecutable principal (el que usas para abrir el juego). "
            "Zentrova intentará detectar la carpeta de mods solo desde ahí — no hace falta que busques "
            "ninguna subcarpeta."),
        QStringLiteral("Elegir .exe")};
    co_await session.prompts().showLocateGameDialog(std::move(dialog));
}

// Only .exe files are offered; none from the picker ends createProfile.
QCoro::Task<std::optional<QString>> ProfileCreationFlow::pickGameExe(QString gameName) {
    FilePickDialog dialog{QStringLiteral("Selecciona el ejecutable principal de %1").arg(gameName),
                          {QStringLiteral("exe")}};
    co_return co_await session.prompts().pickFile(std::move(dialog));
}

QCoro::Task<> ProfileCreationFlow::createProfile() {
    QPointer<ProfileCreationFlow> self(this);
    const std::optional<NewProfileResult> answer = co_await session.prompts().showNewProfileDialog();
    // A dismissed dialog and a blank name both end the flow before anything is stored.
    if (!self || !answer || answer->name.trimmed().isEmpty()) {
        co_return;
    }
    const QString name = answer->name.trimmed();
    // Storing the new profile replaces one of the same name, and with it the list of mods installed
    // through it. Asked before the pickers, so that a "no" costs the user nothing.
    const QList<GameProfile> stored = co_await self->profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    // Names are compared exactly after trimming, so "Skyrim" and "skyrim" do not count as taken.
    const bool taken = std::any_of(stored.cbegin(), stored.cend(),
                                   [&name](const GameProfile& existing) { return existing.name == name; });
    if (taken) {
        ConfirmDialog replace{
            QStringLiteral("Reemplazar perfil"),
            QStringLiteral(
                "Ya existe un perfil llamado \"%1\". ¿Reemplazarlo? Sus mods instalados dejarán de "
                "aparecer en Zentrova.")
                .arg(name),
            QStringLiteral("Cancelar"), QStringLiteral("Reemplazar"), true};
        const bool accepted = co_await self->session.prompts().confirm(std::move(replace));
        if (!self || !accepted) {
            co_return;
        }
    }
    co_await self->showLocateGameDialog(name);
    if (!self) {
        co_return;
    }
    const std::optional<QString> exe = co_await self->pickGameExe(name);
    if (!self || !exe) {
        co_return;
    }

    std::optional<QString> modsPath;
    QString source;
    std::optional<QString> ollamaKey;
    try {
        ollamaKey = co_await SettingsStore().getOllamaApiKey();
    } catch (...) {
        // A credential store that cannot be read is like an AI service that is not configured.
        ollamaKey.reset();
    }
    if (!self) {
        co_return;
    }
    // An empty stored key counts as no key, and the AI step is skipped entirely.
    if (ollamaKey && !ollamaKey->isEmpty()) {
        self->session.prompts().openAiThinking(QStringLiteral("Pensando dónde van los mods de %1").arg(name));
        QString model;
        try {
            model = co_await SettingsStore().getOllamaModel();
        } catch (...) {
            // A model setting that cannot be read falls back to the built-in default rather than
            // skipping the AI.
            model = QString::fromLatin1(SettingsStore::defaultOllamaModel);
        }
        const std::optional<QString> aiAnswer =
            co_await askModsFolder(name, answer->isPirated, *ollamaKey, model);
        if (!self) {
            co_return;
        }
        self->session.prompts().closeAiThinking();
        if (aiAnswer) {
            // An answer that is absolute or climbs out of the game's folder is dropped, and the
            // Unreal Engine detection below gets its turn.
            if (auto inside = modsFolderInside(*exe, *aiAnswer)) {
                modsPath = inside;
                source =
                    QStringLiteral("la IA (búsqueda real en internet), revísalo si algo no instala bien");
            }
        }
    }
    if (!modsPath) {
        // Reached when there was no key, no answer or a refused answer; its path is used as
        // detected, without the inside-the-folder check that the AI's answer gets.
        if (auto unreal = detectUnrealEngineModsPath(*exe)) {
            modsPath = unreal;
            source = QStringLiteral("archivos del juego (Unreal Engine)");
        }
    }
    // Reached only when both detections failed: the user reads where to look and then picks the
    // folder, which is used as chosen and not created.
    if (!modsPath) {
        NoticeDialog notice{
            QStringLiteral("¿Dónde van los mods de este juego?"),
            QStringLiteral(
                "No se ha podido detectar la carpeta de mods automáticamente. Búscala en la wiki del juego, "
                "en "
                "Nexus (pestaña \"Posts\"/\"Articles\" suele explicarlo) o en su carpeta de instalación "
                "buscando una carpeta llamada \"mods\", \"Data\", \"plugins\" o similar: selecciona "
                "directamente ESA carpeta de mods a continuación (no la del juego)."),
            QStringLiteral("Entendido")};
        co_await self->session.prompts().notify(std::move(notice));
        if (!self) {
            co_return;
        }
        // The mods folder is nearly always inside the game's: the picker starts there.
        FolderPickDialog picker{QStringLiteral("Selecciona la carpeta de MODS de %1 (no la del juego)").arg(name),
                                QFileInfo(*exe).absolutePath()};
        const std::optional<QString> chosen = co_await self->session.prompts().pickFolder(std::move(picker));
        if (!self || !chosen) {
            co_return;
        }
        modsPath = chosen;
    } else {
        // Only a detected folder is made here; QDir::mkpath also succeeds when the folder already
        // exists, so an existing one passes.
        if (!QDir().mkpath(*modsPath)) {
            // The profile would point at a folder that does not exist; say why none was made.
            self->session.reportError(QStringLiteral("No se pudo crear la carpeta de mods: "), *modsPath);
            co_return;
        }
        self->session.showSnack(
            QStringLiteral("Carpeta de mods detectada con %1: %2").arg(source, *modsPath));
    }

    // The domain and the pirated mark come from the first dialog, and the executable and mods
    // folder from the steps after it.
    GameProfile profile;
    profile.name = name;
    profile.modsPath = *modsPath;
    profile.nexusGameDomain = answer->nexusGameDomain;
    profile.exePath = *exe;
    profile.isPirated = answer->isPirated;
    co_await self->profileStore.addProfile(profile);
    if (!self) {
        co_return;
    }
    // The session's list is reloaded so the new profile can be found by name and selected; if it
    // is not there after the reload, the selection is left as it was.
    co_await self->session.loadProfiles();
    if (!self) {
        co_return;
    }
    if (const GameProfile* created = self->session.profileNamed(name)) {
        self->session.selectProfile(*created);
    }
}

// With an executable stored, the user chooses between reading it again (choice 0) and picking
// another (choice 1); without one, the picker runs directly. Dismissing either dialog ends the
// flow with nothing changed.
QCoro::Task<> ProfileCreationFlow::detectGameVersion(GameProfile profile) {
    QPointer<ProfileCreationFlow> self(this);
    std::optional<QString> exe = profile.exePath;
    if (exe) {
        ChoiceDialog dialog{QStringLiteral("Versión del juego"),
                            {QStringLiteral("Volver a leer la versión (mismo ejecutable)"),
                             QStringLiteral("Cambiar el ejecutable")}};
        const std::optional<int> choice = co_await session.prompts().choose(std::move(dialog));
        if (!self || !choice) {
            co_return;
        }
        if (*choice == 1) {
            exe.reset();
        }
    }
    if (!exe) {
        FilePickDialog picker{QStringLiteral("Selecciona el ejecutable principal de %1").arg(profile.name),
                              {QStringLiteral("exe")}};
        exe = co_await self->session.prompts().pickFile(std::move(picker));
        if (!self || !exe) {
            co_return;
        }
        // The new executable is stored and shown before the version is read, so it is kept even
        // when no version is found.
        co_await self->profileStore.setExePath(profile.name, *exe);
        if (!self) {
            co_return;
        }
        co_await self->session.refreshSelectedProfile();
        if (!self) {
            co_return;
        }
    }
    // The executable's own metadata is tried first, and the rest of the game's folder only when
    // that gives nothing. One check of the flow after both reads covers them, since neither
    // touches the flow.
    std::optional<QString> version = co_await readExeVersion(*exe);
    if (!version) {
        version = co_await readGameVersionFromFolder(*exe);
    }
    if (!self) {
        co_return;
    }
    if (!version) {
        self->session.showSnack(QStringLiteral(
            "No se encontraron metadatos de versión ni en el ejecutable ni en el resto de la "
            "carpeta del juego (es común en copias crackeadas, suelen eliminarlos al parchear)."));
        co_return;
    }
    co_await self->profileStore.setGameVersion(profile.name, *version);
    if (!self) {
        co_return;
    }
    co_await self->session.refreshSelectedProfile();
    if (!self) {
        co_return;
    }
    self->session.showSnack(QStringLiteral("Versión detectada: %1").arg(*version));
}

// The field is prefilled with the stored version, if any. Cancelling or a blank entry changes
// nothing, and the trimmed text is stored as typed, with no check of its form.
QCoro::Task<> ProfileCreationFlow::editGameVersionManually(GameProfile profile) {
    QPointer<ProfileCreationFlow> self(this);
    TextDialog dialog{QStringLiteral("Versión del juego"),
                      QStringLiteral("Versión"),
                      profile.gameVersion.value_or(QString()),
                      QStringLiteral("p. ej. 0.7.3.90464"),
                      QStringLiteral("Cancelar"),
                      QStringLiteral("Guardar")};
    const std::optional<QString> answer = co_await session.prompts().askText(std::move(dialog));
    if (!self || !answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    const QString version = answer->trimmed();
    co_await self->profileStore.setGameVersion(profile.name, version);
    if (!self) {
        co_return;
    }
    co_await self->session.refreshSelectedProfile();
    if (!self) {
        co_return;
    }
    self->session.showSnack(QStringLiteral("Versión guardada: %1").arg(version));
}

} // namespace zentrova
