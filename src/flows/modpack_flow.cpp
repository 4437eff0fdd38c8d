/*
 * Builds the share-code dialog for a profile, and runs an import that asks for a code, decodes and
 * confirms it, then downloads and records each mod in turn. Both directions apply modTravel: a
 * code written here holds only mods with a direct download address, and an import still refuses
 * other entries from codes that carry them. The import is one coroutine awaiting dialogs,
 * downloads and log writes, and after each await it checks the QPointer self, returning at once if
 * the flow is gone. Busy, progress and status text on Session show the import for the target
 * profile.
 */
#include "flows/modpack_flow.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "flows/flow_support.h"
#include "flows/modpack_codes.h"
#include "flows/session.h"
#include "flows/user_prompts.h"
#include "install/placement.h"

#include <QSet>

namespace zentrova {

ModpackFlow::ModpackFlow(Session& session, InstallationService& installs, QObject* parent)
    : QObject(parent), session(session), installs(installs) {}

QCoro::Task<> ModpackFlow::shareProfile(GameProfile profile) {
    if (profile.mods.isEmpty()) {
        session.showSnack(QStringLiteral("Este perfil no tiene mods instalados todavía."));
        co_return;
    }
    // A mod whose address gives no archive is left out: a friend's import of it could only fail.
    GameProfile travelling = profile;
    // The copy keeps the profile's name but starts with an empty mod list, so only mods that pass
    // the check below are encoded.
    travelling.mods.clear();
    QStringList untravelable;
    // Stays true only while every left-out mod is a NexusPage one; a single NoAddress mod switches
    // to the general reason. Two Direct mods and one Nexus page give a code of 2 mods, the heading
    // "(1)" and the Nexus reason.
    bool allFromNexusPages = true;
    for (const InstalledMod& mod : profile.mods) {
        const ModTravel travel = modTravel(mod.sourceUrl);
        if (travel == ModTravel::Direct) {
            travelling.mods.append(mod);
        } else {
            untravelable.append(mod.name);
            allFromNexusPages = allFromNexusPages && travel == ModTravel::NexusPage;
        }
    }
    ShareCodeDialog dialog;
    dialog.title = QStringLiteral("Modpack — ") + profile.name;
    dialog.profileName = profile.name;
    // Counts the mods in the code, not in the profile; when every mod is left out the dialog still
    // shows a code with an empty list.
    dialog.modCount = int(travelling.mods.size());
    dialog.text =
        QStringLiteral("Comparte este código con tus amigos. Contiene %1 mod(s). Para importarlo, pulsa el "
                       "botón ↓ del sidebar y pega el código.")
            .arg(dialog.modCount);
    dialog.code = encodeModpackCode(travelling);
    if (!untravelable.isEmpty()) {
        dialog.untravelableHeading =
            QStringLiteral("No viajan en el código (%1):").arg(untravelable.size());
        dialog.untravelable = untravelable;
        dialog.untravelableReason =
            allFromNexusPages
                ? QStringLiteral("Se instalaron desde la web de Nexus (descarga manual); quien use el código "
                                 "tendrá que instalarlos a mano.")
                : QStringLiteral("No tienen una dirección de descarga directa; quien use el código tendrá que "
                                 "instalarlos a mano.");
    }
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.copyLabel = QStringLiteral("Copiar código");
    dialog.copiedLabel = QStringLiteral("¡Copiado!");
    co_await session.prompts().showShareCode(std::move(dialog));
}

QCoro::Task<> ModpackFlow::importModpack() {
    QPointer<ModpackFlow> self(this);
    ModpackCodeDialog ask;
    ask.title = QStringLiteral("Importar modpack");
    ask.text = QStringLiteral("Pega el código que te compartió tu amigo:");
    ask.hint = QStringLiteral("eyJ2IjoxLCJnYW1lIjoi...");
    ask.maxLines = 4;
    ask.cancelLabel = QStringLiteral("Cancelar");
    ask.acceptLabel = QStringLiteral("Continuar");
    const std::optional<QString> answer = co_await session.prompts().askModpackCode(std::move(ask));
    if (!self || !answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    const ModpackDecoding decoded = decodeModpackCode(answer->trimmed());
    if (decoded.status == ModpackDecoding::Status::Unreadable) {
        self->session.showSnack(QStringLiteral("Código inválido — asegúrate de copiarlo completo."));
        co_return;
    }
    if (decoded.status == ModpackDecoding::Status::WrongMembers) {
        self->session.showSnack(
            QStringLiteral("Código inválido — el modpack tiene datos con un formato inesperado."));
        co_return;
    }
    const Modpack& modpack = decoded.modpack;
    // Checked after decoding, so a bad code is reported even when no profile is selected.
    if (!self->session.selectedProfile()) {
        self->session.showSnack(QStringLiteral("Selecciona primero un perfil donde instalar los mods."));
        co_return;
    }
    // The profile selected now receives every mod of the code, whatever is selected meanwhile.
    const GameProfile chosen = *self->session.selectedProfile();

    QStringList lines;
    for (const ModpackEntry& entry : modpack.mods) {
        lines << QStringLiteral("• ") + entry.name;
    }
    ConfirmDialog confirm;
    confirm.title = QStringLiteral("Modpack de ") + modpack.game;
    confirm.text = QStringLiteral("Se instalarán %1 mod(s) en el perfil \"%2\":\n\n%3")
                       .arg(QString::number(modpack.mods.size()), chosen.name, lines.join(u'\n'));
    confirm.cancelLabel = QStringLiteral("Cancelar");
    confirm.acceptLabel = QStringLiteral("Instalar todo");
    const bool accepted = co_await self->session.prompts().confirm(std::move(confirm));
    if (!self || !accepted) {
        co_return;
    }

    // The installed mods as they are now, after the confirmation.
    const GameProfile* current = self->session.profileNamed(chosen.name);
    const GameProfile target = current ? *current : chosen;
    // A name is added only after its install succeeds, so a code listing one name twice installs
    // it once, while a repeat after a failure is tried again.
    QSet<QString> installed;
    for (const InstalledMod& mod : target.mods) {
        installed.insert(mod.name);
    }
    InstallOptions options;
    options.flattenSingleTopFolder = true;
    options.skipTopLevelNames = placement::packageSiteFileNames();

    // The mods that could not be installed, each with its reason in the log.
    QStringList failed;
    for (const ModpackEntry& entry : modpack.mods) {
        const ModTravel travel = modTravel(entry.url);
        // These entries go into failed and the log but show no snack, unlike download errors
        // further down.
        if (travel != ModTravel::Direct) {
            // Codes of earlier versions carry such mods; downloading them could only fail.
            failed.append(entry.name);
            const QString why = travel == ModTravel::NexusPage
                                    ? QStringLiteral("su dirección es una página de Nexus, no un archivo "
                                                     "(descarga manual): instálalo a mano.")
                                    : QStringLiteral("el código no trae una dirección de descarga.");
            const QString line = QStringLiteral("Modpack: no se pudo instalar \"%1\": %2").arg(entry.name, why);
            co_await DebugLog::write(line);
            if (!self) {
                co_return;
            }
            continue;
        }
        // Skipped names show a snack but are not failures, so they count toward the installed
        // total of the summary.
        if (installed.contains(entry.name)) {
            self->session.showSnack(QStringLiteral("\"%1\" ya está instalado, lo salto.").arg(entry.name));
            continue;
        }
        // The destination comes from the profile as read after the confirmation, not from the list
        // reloaded after each install.
        const QString destination = InstallationService::targetFolder(target, entry.name);
        if (!self) {
            co_return;
        }
        self->session.setBusy(target.name, true);
        self->session.setProgress(target.name, std::nullopt);
        self->session.setStatusText(target.name, QStringLiteral("Instalando \"%1\"...").arg(entry.name));
        QString failure;
        try {
            ProgressCallback onProgress = progressInto(self, self->session, target.name);
            InstallOptions entryOptions = options;
            // An address that fromThunderstoreDownloadUrl does not recognise leaves a
            // default-constructed source.
            entryOptions.source = InstallSource::fromThunderstoreDownloadUrl(entry.url).value_or(InstallSource{});
            const InstallResult result = co_await self->installs.installFromUrl(target, entry.url, destination,
                                                                                onProgress, entryOptions);
            if (!self) {
                co_return;
            }
            const InstallationService::Origin origin{entry.name, entry.url, entry.pic};
            InstalledMod record = InstallationService::newRecord(result, origin);
            // The record is written only after the download succeeds, and the name counts as
            // installed only after the reload; an exception at any of these steps lands in
            // failure.
            co_await self->installs.record(target, result, record);
            if (!self) {
                co_return;
            }
            co_await self->session.loadProfiles();
            installed.insert(entry.name);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self) {
            co_return;
        }
        // A failure is shown, logged and counted, and the loop goes on to the next entry.
        if (!failure.isEmpty()) {
            failed.append(entry.name);
            self->session.showSnack(QStringLiteral("Error instalando \"%1\": %2").arg(entry.name, failure));
            const QString line =
                QStringLiteral("Modpack: no se pudo instalar \"%1\": %2").arg(entry.name, failure);
            co_await DebugLog::write(line);
            if (!self) {
                co_return;
            }
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared once the loop ends, including when no entry reached a download.
    self->session.setBusy(target.name, false);
    self->session.setProgress(target.name, std::nullopt);
    if (failed.isEmpty()) {
        self->session.setStatusText(target.name, QString());
        self->session.showSnack(QStringLiteral("Modpack instalado en \"%1\".").arg(target.name));
        co_return;
    }
    const qsizetype total = modpack.mods.size();
    const QString names = failed.join(QStringLiteral(", "));
    // A code of 5 mods with 2 failures gives "3 de 5", with skipped already-installed mods among
    // the 3. An empty code has no failures and ends in the success message.
    const QString summary =
        failed.size() == total
            ? QStringLiteral("No se pudo instalar ningún mod del modpack: %1.").arg(names)
            : QStringLiteral("Modpack instalado: %1 de %2 mods. No se pudo instalar: %3.")
                  .arg(QString::number(total - failed.size()), QString::number(total), names);
    // The summary is kept as the profile's status text in the error tone, besides being shown in a
    // snack.
    self->session.setStatusText(target.name, summary, Session::StatusTone::Error);
    self->session.showSnack(summary);
}

} // namespace zentrova
