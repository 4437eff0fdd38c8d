#include "flows/nxm_link_flow.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "desktop/nxm_protocol.h"
#include "flows/flow_support.h"
#include "flows/session.h"
#include "store/settings_store.h"

namespace zentrova {

NxmLinkFlow::NxmLinkFlow(Session& session, ProfileStore& profileStore, InstallationService& installs,
                         QObject* parent)
    : QObject(parent), session(session), profileStore(profileStore), installs(installs) {}

// Every error from registration is swallowed; owner is handed to each child process run, which is
// awaited on the event loop.
QCoro::Task<> NxmLinkFlow::ensureNxmProtocolRegistered(QPointer<QObject> owner) {
    // Without the scheme the program still works; links just don't reach it. The tools run as
    // child processes awaited on the event loop: the window keeps drawing meanwhile.
    try {
        NxmProtocolRegistrar::Options options;
        options.runner = [owner](QString program, QStringList arguments) {
            return runProcessWhile(owner, std::move(program), std::move(arguments));
        };
        NxmProtocolRegistrar registrar(std::move(options));
        co_await registrar.ensureRegistered();
    } catch (...) {
    }
}

namespace {

// Used only in the log: profiles with domain "a" and with none give "[a, null]".
QString domainList(const QList<GameProfile>& profiles) {
    QStringList domains;
    for (const GameProfile& profile : profiles) {
        domains.append(profile.nexusGameDomain.value_or(QStringLiteral("null")));
    }
    return u'[' + domains.join(QStringLiteral(", ")) + u']';
}

// Log text for whether the link carried a key and an expiry; their values never reach the log.
QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<> NxmLinkFlow::handleNxmLink(QString link) {
    QPointer<NxmLinkFlow> self(this);
    co_await DebugLog::write(QStringLiteral("_handleNxmLink recibido: ") + link);
    if (!self) {
        co_return;
    }
    const std::optional<NxmLink> parsed = NxmLink::tryParse(link);
    if (!parsed) {
        co_await DebugLog::write(QStringLiteral("ERROR: enlace nxm:// no se pudo parsear."));
        if (self) {
            self->session.showSnack(QStringLiteral("Enlace nxm:// no reconocido."));
        }
        co_return;
    }
    const NxmLink nxm = *parsed;
    const QString parsedLine = QStringLiteral("Parseado -> dominio=%1 mod=%2 file=%3 key=%4 expires=%5")
                                   .arg(nxm.domain, QString::number(nxm.modId), QString::number(nxm.fileId),
                                        yesNo(nxm.key.has_value()), yesNo(nxm.expires.has_value()));
    co_await DebugLog::write(parsedLine);

    std::optional<QString> apiKey;
    // A temporary SettingsStore is enough: the key is read once per link.
    try {
        apiKey = co_await SettingsStore().getNexusApiKey();
    } catch (...) {
        // A credential store that cannot be read leaves the flow without a key, as if none was set.
        apiKey.reset();
    }
    if (!self) {
        co_return;
    }
    // An empty stored key counts as no key.
    if (!apiKey || apiKey->isEmpty()) {
        co_await DebugLog::write(QStringLiteral("ERROR: no hay API key configurada."));
        if (self) {
            self->session.showSnack(
                QStringLiteral("Configura tu API key de Nexus en Ajustes antes de instalar."));
        }
        co_return;
    }

    // An unreadable profile document ends the link here, with the store's own message: the flow
    // never raises.
    std::optional<GameProfile> found;
    QString unreadable;
    try {
        // Reads the profiles from the store itself rather than from the session's loaded list.
        found = co_await self->profileStore.findByNexusDomain(nxm.domain);
    } catch (const std::exception& e) {
        unreadable = errorText(e);
    }
    if (!unreadable.isEmpty()) {
        co_await DebugLog::write(QStringLiteral("ERROR: no se pudieron leer los perfiles: ") + unreadable);
        if (self) {
            self->session.showSnack(QStringLiteral("Error al instalar desde Nexus: ") + unreadable);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The log lists the domains of the session's loaded profiles to show which ones could have
    // matched.
    if (!found) {
        const QString missingLine =
            QStringLiteral("ERROR: ningún perfil con dominio \"%1\". Dominios existentes: %2")
                .arg(nxm.domain, domainList(self->session.profiles()));
        co_await DebugLog::write(missingLine);
        if (self) {
            self->session.showSnack(
                QStringLiteral("No hay ningún perfil asociado al juego \"%1\". Edita un perfil y asígnale "
                               "ese dominio de Nexus.")
                    .arg(nxm.domain));
        }
        co_return;
    }
    const GameProfile profile = *found;
    const QString foundLine =
        QStringLiteral("Perfil encontrado: %1 -> %2").arg(profile.name, profile.modsPath);
    co_await DebugLog::write(foundLine);
    if (!self) {
        co_return;
    }

    // Busy is set before the first network call, so any outcome below must reach the cleanup at
    // the end.
    self->session.setBusy(profile.name, true);
    self->session.setProgress(profile.name, std::nullopt);
    self->session.setStatusText(profile.name, QStringLiteral("Resolviendo enlace de descarga de Nexus..."));
    // The "Mods" section and the cover follow the selection to the link's game: left on the
    // previous game, an "Instalar" there would put that game's mod into this game's folder.
    self->session.selectProfile(profile, Session::Extras::KeepForSameGame);

    QString failure;
    try {
        co_await DebugLog::write(QStringLiteral("Resolviendo URL de descarga..."));
        NexusApi api(*apiKey);
        // The link's key and expiry, when present, are passed on to the API to resolve a direct
        // URL.
        const QString url =
            co_await api.resolveDownloadUrl(nxm.domain, nxm.modId, nxm.fileId, nxm.key, nxm.expires);
        co_await DebugLog::write(QStringLiteral("URL de descarga resuelta: ") + url);
        if (!self) {
            co_return;
        }
        ProgressCallback onProgress = progressInto(self, self->session, profile.name);
        // Only the Nexus ids are known from a link; no version or upload time is stored.
        InstallOptions options;
        options.source.nexusModId = nxm.modId;
        options.source.nexusFileId = nxm.fileId;
        options.source.nexusGameDomain = nxm.domain;
        const InstallResult result =
            co_await self->installs.installFromUrl(profile, url, profile.modsPath, onProgress, options);

        std::optional<QString> picture;
        // The picture costs a second API call; its failure must not undo an install that already
        // succeeded.
        try {
            const NexusModDetails details = co_await api.modDetails(nxm.domain, nxm.modId);
            picture = details.pictureUrl;
        } catch (...) {
            // The mod is recorded without a picture.
        }
        // Checked once after both awaits, before self is used again.
        if (!self) {
            co_return;
        }
        // The link carries no mod name, so the record takes the name from the install result and
        // the resolved URL as its address.
        const InstallationService::Origin origin{result.modName, url, picture, nxm.modId, nxm.domain};
        InstalledMod mod = InstallationService::newRecord(result, origin);
        co_await self->installs.record(profile, result, mod);
        if (!self) {
            co_return;
        }
        co_await self->session.loadProfiles();
        co_await DebugLog::write(QStringLiteral("INSTALACIÓN OK: ") + result.message);
        if (!self) {
            co_return;
        }
        self->session.setStatusText(profile.name, result.message);
        self->session.showSnack(QStringLiteral("Mod de Nexus instalado en \"%1\".").arg(profile.name));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Logged after the handler because a coroutine cannot co_await inside a catch block.
    if (!failure.isEmpty()) {
        co_await DebugLog::write(QStringLiteral("ERROR durante resolve/instalación: ") + failure);
        if (self) {
            self->session.setStatusText(profile.name, QStringLiteral("Error: ") + failure,
                                        Session::StatusTone::Error);
            self->session.showSnack(QStringLiteral("Error al instalar desde Nexus: ") + failure);
        }
    }
    // Runs after success and failure alike; returns inside the try skip it only when the flow is
    // already gone.
    if (self) {
        self->session.setBusy(profile.name, false);
        self->session.setProgress(profile.name, std::nullopt);
    }
}

} // namespace zentrova
