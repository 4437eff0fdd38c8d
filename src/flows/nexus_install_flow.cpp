/*
 * Installs a Nexus mod into the selected profile. installMod checks the API key, that the mod
 * belongs to the selected game and, for a second copy, that the user wants it; when the game's
 * Thunderstore community has the mod it lets the user pick that route. Otherwise it fetches the
 * mod's files, sorts them and shows the chooser, whose choice (or a description's "Descargar")
 * starts downloadAndWatch. downloadAndWatchInto opens the manual download page, watches the
 * Downloads folder, then installs and records the archive. Each coroutine keeps a QPointer to
 * itself and stops after any await that outlives the flow object, and the status, busy and cancel
 * state live in the Session under the profile's name.
 */
#include "flows/nexus_install_flow.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "flows/flow_support.h"
#include "flows/installed_copies.h"
#include "flows/session.h"
#include "flows/thunderstore_install_flow.h"
#include "flows/user_prompts.h"
#include "game/game_version_reader.h"
#include "text/bbcode_cleaner.h"
#include "text/translator.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

namespace zentrova {

namespace {

// Shared by installMod and downloadAndWatchInto when readNexusKey yields no key.
const QString noKeyFirst = QStringLiteral("Configura tu API key de Nexus en Ajustes primero.");

// Cuts only the last extension: "pack.v1.zip" gives "pack.v1". A name with no dot (index -1), or
// whose only dot is its first character (index 0, as in ".zip"), is returned unchanged.
QString withoutLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

NexusInstallFlow::NexusInstallFlow(Session& session, InstallationService& installs,
                                   ThunderstoreInstallFlow& thunderstore, QObject* parent)
    : QObject(parent), session(session), installs(installs), thunderstore(thunderstore) {}

// The sort is stable, so files equal on all three keys keep the API's order. Example: an old
// primary file with id 9, a current non-primary file with id 3 and a current primary file with id
// 2 come out as 2, 3, 9.
QList<NexusModFile> NexusInstallFlow::sortForChooser(QList<NexusModFile> files) {
    std::stable_sort(files.begin(), files.end(), [](const NexusModFile& a, const NexusModFile& b) {
        if (a.isOldVersion() != b.isOldVersion()) {
            return !a.isOldVersion();
        }
        if (a.isPrimary != b.isPrimary) {
            return a.isPrimary;
        }
        // Within the same age and primary group, the larger file id comes first.
        return a.fileId > b.fileId;
    });
    return files;
}

// Fills only the display fields; openDescription and the pending answer are wired up by installMod
// after this returns.
FileChooserSheet NexusInstallFlow::fileChooserSheet(const NexusMod& mod,
                                                    const QList<NexusModFile>& sortedFiles,
                                                    const std::optional<QString>& platform) {
    FileChooserSheet sheet;
    sheet.modName = mod.name;
    sheet.note = QStringLiteral("Se abrirá Nexus. Pulsa \"Manual download\" y luego el botón gris \"Slow "
                                "download\" (es gratis) y espera el "
                                "contador. Zentrova detectará el archivo en tu carpeta Descargas y lo "
                                "instalará solo aquí. Ese clic es "
                                "obligatorio: Nexus no deja descargar directo sin cuenta Premium.");
    sheet.chooseLabel = QStringLiteral("Elige el archivo a instalar:");
    if (platform) {
        sheet.platformChip = MiniChip{QStringLiteral("Tu juego: ") + *platform, true, false};
    }
    for (const NexusModFile& file : sortedFiles) {
        FileChoiceCard card;
        const std::optional<QString> hint = file.platformHint();
        card.name = file.name;
        card.fileNameStem = withoutLastExtension(file.fileName);
        card.oldVersion = file.isOldVersion();
        // A mismatch needs both sides known: a game with no detected store, or a file with no
        // platform hint, never gets the warning.
        card.platformMismatch = platform && hint && *platform != *hint;
        if (!file.version.isEmpty()) {
            card.chips.append(MiniChip{QStringLiteral("v") + file.version, false, false});
        }
        if (hint) {
            // The hint chip's two flags swap with the mismatch: (true, false) when it fits the
            // game, (false, true) when it does not, the same pair the warning chips below use.
            card.chips.append(MiniChip{*hint, !card.platformMismatch, card.platformMismatch});
        }
        if (card.platformMismatch) {
            card.chips.append(MiniChip{QStringLiteral("No es tu plataforma"), false, true});
        }
        if (card.oldVersion) {
            card.chips.append(MiniChip{QStringLiteral("Versión antigua"), false, true});
        }
        card.downloadLabel = QStringLiteral("Descargar");
        // Old versions get no description; the openDescription callback in installMod refuses them
        // as well.
        card.opensDescription = !card.oldVersion;
        sheet.files.append(std::move(card));
    }
    return sheet;
}

QString NexusInstallFlow::waitingForDownloadText(std::chrono::milliseconds left) {
    // Rounds up to whole seconds and never goes below zero: 1 ms shows "0:01", 60001 ms gives 61
    // seconds, shown as "1:01", and 0 ms or a negative value shows "0:00".
    const qint64 seconds = std::max<qint64>(0, (left.count() + 999) / 1000);
    return QStringLiteral("Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... "
                          "(quedan %1:%2)")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The dialog only names the version found on Thunderstore; the answer from the prompts is passed
// through unchanged, dismissal included.
QCoro::Task<std::optional<bool>> NexusInstallFlow::askDownloadSource(QString modName,
                                                                     ThunderstoreMod package) {
    DownloadSourceDialog dialog;
    dialog.title = QStringLiteral("¿De dónde quieres descargarlo?");
    dialog.text =
        QStringLiteral(
            "\"%1\" está disponible tanto en Nexus Mods como en Thunderstore (v%2). Thunderstore "
            "descarga directa, sin pasos manuales; Nexus requiere pulsar \"Slow download\" en su web.")
            .arg(modName, package.versionNumber);
    dialog.nexusLabel = QStringLiteral("Nexus Mods");
    dialog.thunderstoreLabel = QStringLiteral("Thunderstore");
    co_return co_await session.prompts().askDownloadSource(std::move(dialog));
}

QCoro::Task<> NexusInstallFlow::installMod(NexusMod mod) {
    // The flow object may be destroyed while this coroutine is suspended; every use after an await
    // goes through self and is checked first.
    QPointer<NexusInstallFlow> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    if (!self) {
        co_return;
    }
    if (!key) {
        self->session.showSnack(noKeyFirst);
        co_return;
    }
    const std::optional<GameProfile> profile = self->session.selectedProfile();
    // A mod of another game (a card or a dialog left from before the selection changed) would be
    // installed into the selected game's folder.
    if (ofAnotherGame(profile, mod)) {
        self->session.showSnack(otherGameMessage(mod));
        co_return;
    }
    // A second copy is seldom wanted: it is installed again only when the user says so, and the
    // Thunderstore route below then does not ask a second time.
    bool confirmedAgain = false;
    // The installed-copy check needs a profile; with none selected, the question is never asked.
    if (profile && installedCopyOf(profile->mods, mod, profile->nexusGameDomain)) {
        auto asking = self->session.prompts().confirm(installAgainDialog(mod.name, profile->name));
        const bool again = co_await std::move(asking);
        if (!self || !again) {
            co_return;
        }
        confirmedAgain = true;
    }
    // Detected now, from the profile's executable if any, but only the Nexus file chooser uses it.
    const std::optional<QString> platform =
        detectInstallPlatform(profile ? profile->exePath : std::optional<QString>());

    // The Thunderstore route is tried only with a selected profile, whose name finds the
    // community. No community, or no matching package, falls through silently to the Nexus
    // chooser.
    if (profile) {
        const std::optional<QString> community = co_await ThunderstoreApi::findCommunity(profile->name);
        if (community) {
            const std::optional<ThunderstoreMod> package =
                co_await ThunderstoreApi::findMatchingPackage(*community, mod.name);
            if (package) {
                // Two awaits have passed since the last check of self.
                if (!self) {
                    co_return;
                }
                const std::optional<bool> fromThunderstore =
                    co_await self->askDownloadSource(mod.name, *package);
                // A dismissed dialog ends the whole install; answering "Nexus Mods" (false) falls
                // through to the chooser below.
                if (!self || !fromThunderstore) {
                    co_return;
                }
                if (*fromThunderstore) {
                    // Nexus picture and ids travel with the Thunderstore install so its record
                    // keeps them.
                    const std::optional<QString> picture = mod.pictureUrl;
                    const std::optional<qint64> nexusId = mod.modId;
                    const std::optional<QString> nexusDomain = mod.gameDomain;
                    co_await self->thunderstore.installFromThunderstore(
                        mod.name, picture, *package, nexusId, nexusDomain,
                        confirmedAgain ? ThunderstoreInstallFlow::IfInstalled::InstallAgain
                                       : ThunderstoreInstallFlow::IfInstalled::Ask);
                    co_return;
                }
            }
        }
    }

    // An error from the file list or the chooser is kept as text and shown after the handler, once
    // self is known to be alive.
    QString failure;
    try {
        NexusApi api(*key);
        QList<NexusModFile> fetched = co_await api.modFiles(mod.gameDomain, mod.modId);
        // Sorted once here; the chooser cards, the description callback and the chosen index all
        // refer to this same order.
        const QList<NexusModFile> files = sortForChooser(std::move(fetched));
        if (!self) {
            co_return;
        }
        FileChooserSheet sheet = fileChooserSheet(mod, files, platform);
        // The callback holds its own copy of files and the QPointer, so it stays valid whatever
        // happens to this coroutine. It checks the index range and again refuses old versions, and
        // it runs the description as a separate flow so that the chooser stays open under it.
        sheet.openDescription = [self, mod, files, pending = sheet.pending](int index) {
            if (self && index >= 0 && index < files.size() && !files[index].isOldVersion()) {
                self->session.startFlow(self->showFileDescription(mod, files[index], pending, index));
            }
        };
        // Yields the chosen index in the sorted list, or none when the sheet is dismissed.
        const std::optional<int> chosen = co_await self->session.prompts().showFileChooser(std::move(sheet));
        if (!self) {
            co_return;
        }
        // The sheet has closed; the download runs on its own and reports by itself.
        if (chosen && *chosen >= 0 && *chosen < files.size()) {
            // An index outside the list is ignored without a message.
            self->session.startFlow(self->downloadAndWatch(mod, files[*chosen]));
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty() && self) {
        self->session.showSnack(QStringLiteral("Error: ") + failure);
    }
}

// An empty description is replaced by a fixed placeholder. Either text is stripped of BBCode and
// then translated to Spanish before the dialog opens.
QCoro::Task<> NexusInstallFlow::showFileDescription(NexusMod mod, NexusModFile file,
                                                    std::shared_ptr<FileChooserAnswer> sheet, int index) {
    QPointer<NexusInstallFlow> self(this);
    const QString source = file.description.isEmpty()
                               ? QStringLiteral("Este archivo no tiene una descripción específica del autor.")
                               : file.description;
    const QString cleaned = cleanBBCode(source);
    const QString translated = co_await translateToSpanish(cleaned);
    if (!self) {
        co_return;
    }
    FileDescriptionDialog dialog;
    dialog.title = file.name;
    dialog.pictureUrl = mod.pictureUrl;
    if (!file.version.isEmpty()) {
        dialog.chips.append(MiniChip{QStringLiteral("v") + file.version, false, false});
    }
    // Unlike the chooser, the description always shows the hint as a plain chip, with no check
    // against the game's platform.
    if (const std::optional<QString> hint = file.platformHint()) {
        dialog.chips.append(MiniChip{*hint, true, false});
    }
    dialog.text = translated;
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.downloadLabel = QStringLiteral("Descargar");
    // True only when the user pressed "Descargar"; closing the dialog ends the flow.
    const bool download = co_await self->session.prompts().showFileDescription(std::move(dialog));
    if (!self || !download) {
        co_return;
    }
    // The sheet under the description would hide the wait's status: answered with this file, it
    // closes and its own flow starts the download. A sheet closed meanwhile leaves that to us.
    if (!sheet || !sheet->choose(index)) {
        self->session.startFlow(self->downloadAndWatch(mod, file));
    }
}

// Repeats installMod's game check: the selection may have changed while the chooser or description
// was open.
QCoro::Task<> NexusInstallFlow::downloadAndWatch(NexusMod mod, NexusModFile file) {
    if (!session.selectedProfile()) {
        session.showSnack(QStringLiteral("Selecciona un perfil primero."));
        co_return;
    }
    if (ofAnotherGame(session.selectedProfile(), mod)) {
        session.showSnack(otherGameMessage(mod));
        co_return;
    }
    // The profile selected now receives the mod, whatever is selected while the user downloads.
    co_await downloadAndWatchInto(*session.selectedProfile(), std::move(mod), std::move(file));
}

QCoro::Task<std::optional<InstalledMod>> NexusInstallFlow::downloadAndWatchInto(GameProfile profile, NexusMod mod,
                                                                                NexusModFile file, bool announce) {
    // Copied at once, so a timing set during the wait does not affect this download.
    const DownloadWatcherTiming timing = watcherTiming;
    QPointer<NexusInstallFlow> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    if (!self) {
        co_return std::nullopt;
    }
    if (!key) {
        self->session.showSnack(noKeyFirst);
        co_return std::nullopt;
    }
    // Taken before the browser opens and passed to the watcher as the start of the wait.
    const QDateTime start = QDateTime::currentDateTime();
    const QString page = NexusApi::buildManualDownloadUrl(mod.gameDomain, mod.modId, file.fileId);
    co_await self->session.prompts().openUrl(page);
    if (!self) {
        co_return std::nullopt;
    }
    // The profile is marked busy with indeterminate progress, and its status starts from the full
    // timeout.
    self->session.setBusy(profile.name, true);
    self->session.setProgress(profile.name, std::nullopt);
    self->session.setStatusText(profile.name, waitingForDownloadText(timing.overallTimeout));
    // The user may give up waiting: from then on nothing is installed, even if the archive arrives.
    const auto watch = std::make_shared<DownloadWatch>();
    // shown is per-callback state: ticks at 119.4 s and 119.1 s both read "2:00", so only the
    // first one updates the status.
    watch->onTick = [self, name = profile.name, shown = QString()](std::chrono::milliseconds left) mutable {
        const QString text = waitingForDownloadText(left);
        if (self && text != shown) {
            shown = text;
            self->session.setStatusText(name, text);
        }
    };
    // The returned id lets withdrawCancel remove exactly this offer. Cancelling marks the watch
    // and restores the profile's status at once, so the early returns that follow it need no
    // cleanup of their own.
    const quint64 offer = self->session.offerCancel(profile.name, [self, watch, name = profile.name] {
        watch->cancel();
        DebugLog::writeNow(QStringLiteral("Vigilancia de Descargas cancelada por el usuario."));
        if (self) {
            self->session.setBusy(name, false);
            self->session.setProgress(name, std::nullopt);
            self->session.setStatusText(name, QStringLiteral("Descarga cancelada. No se instaló nada."));
        }
    });
    const QString watching =
        QStringLiteral("Vigilando Descargas para \"%1\" (perfil %2)").arg(mod.name, profile.name);
    co_await DebugLog::write(watching);
    if (!self) {
        co_return std::nullopt;
    }

    bool timedOut = false;
    QString failure;
    std::optional<InstalledMod> recorded;
    try {
        const std::optional<QString> path = co_await DownloadWatcher::waitForNewArchive(start, timing, watch);
        if (!self) {
            co_return std::nullopt;
        }
        // What follows can no longer be stopped half-way: the offer goes before anything is installed.
        self->session.withdrawCancel(profile.name, offer);
        // A cancel that lands after the archive arrived but before the offer was withdrawn still
        // installs nothing.
        if (watch->isCancelled()) {
            co_return std::nullopt;
        }
        // Not cancelled and no path means the watcher's overall timeout ran out.
        if (!path) {
            timedOut = true;
        } else {
            const QString detected = QStringLiteral("Archivo detectado en Descargas: ") + *path;
            co_await DebugLog::write(detected);
            if (!self) {
                co_return std::nullopt;
            }
            self->session.setStatusText(profile.name,
                                        QStringLiteral("Descarga detectada, instalando el mod..."));
            // Stores the Nexus ids, version and upload time with the installation.
            InstallSource source;
            source.nexusModId = mod.modId;
            source.nexusFileId = file.fileId;
            source.nexusGameDomain = mod.gameDomain;
            source.version = file.version;
            source.uploadedAt = file.uploadedAt;
            const InstallResult result =
                co_await self->installs.installFromFile(profile, *path, profile.modsPath, source);
            if (!self) {
                co_return std::nullopt;
            }
            // The record keeps the manual download page as its address, not the archive's path.
            const InstallationService::Origin origin{mod.name, page, mod.pictureUrl, mod.modId,
                                                     mod.gameDomain};
            InstalledMod record = InstallationService::newRecord(result, origin);
            // The result is kept as the return value; it stays empty on any thrown error.
            recorded = co_await self->installs.record(profile, result, record);
            // Only a recorded mod has no more use for its archive: a failure before that undoes the
            // installation, and the download must still be there to try again. Any other archive
            // the watcher happened to pick up stays as well: that one is the user's.
            if (DownloadWatcher::isDownloadOf(*path, file.fileName)) {
                QFile::remove(*path);
            }
            if (!self) {
                co_return std::nullopt;
            }
            // Reloaded so the new mod shows in the profile lists.
            co_await self->session.loadProfiles();
            const QString done = QStringLiteral("INSTALACIÓN OK (vía Descargas): ") + result.message;
            co_await DebugLog::write(done);
            if (!self) {
                co_return std::nullopt;
            }
            // With announce false, the caller reports the outcome itself; the status line keeps
            // the detection text until then.
            if (announce) {
                self->session.setStatusText(profile.name, result.message);
                self->session.showSnack(
                    QStringLiteral("Mod \"%1\" instalado en \"%2\".").arg(mod.name, profile.name));
            }
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Reached on every path that did not return early, including an error thrown before the first
    // withdrawal.
    if (self) {
        self->session.withdrawCancel(profile.name, offer);
    }
    // Logged and shown with the error tone, telling the user how to make the archive land in
    // Downloads.
    if (timedOut) {
        co_await DebugLog::write(
            QStringLiteral("El vigilante de Descargas agotó el tiempo sin encontrar archivo."));
        if (self) {
            self->session.setStatusText(
                profile.name,
                QStringLiteral("No detecté ninguna descarga. Asegúrate de pulsar \"Slow download\" "
                               "(descarga manual) y de que el archivo se guarde en tu carpeta Descargas."),
                Session::StatusTone::Error);
            self->session.showSnack(QStringLiteral("No detecté la descarga. ¿Pulsaste \"Slow download\"?"));
        }
    }
    // Reported here and not in the handler, because a coroutine cannot co_await inside a catch
    // block.
    if (!failure.isEmpty()) {
        const QString line = QStringLiteral("ERROR instalando desde Descargas: ") + failure;
        co_await DebugLog::write(line);
        if (self) {
            self->session.setStatusText(profile.name, QStringLiteral("Error: ") + failure,
                                        Session::StatusTone::Error);
            self->session.showSnack(QStringLiteral("Error al instalar: ") + failure);
        }
    }
    if (self) {
        self->session.setBusy(profile.name, false);
        self->session.setProgress(profile.name, std::nullopt);
    }
    // A timeout leaves recorded empty, and any error also yields none, so callers get a record
    // only for a completed install.
    co_return failure.isEmpty() ? recorded : std::nullopt;
}

} // namespace zentrova
