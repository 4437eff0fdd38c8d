/*
 * Loads what the home page shows for the selected game from Nexus (the cover picture and one
 * merged list of trending, newly added and recently updated mods) and runs the install of a Nexus
 * mod. An install may first offer a Thunderstore copy of the same mod. Otherwise the user picks a
 * file in a sorted chooser, the Nexus manual download page opens, and the Downloads folder is
 * watched for the archive, which is installed into the profile captured when the download was
 * asked for. Every coroutine holds a QPointer to the state and checks it after each await, ending
 * quietly once the object is gone. The cover and mod-list loads number their requests
 * (coverRequest, modsRequest) so that an answer for another game, or one a newer request replaces,
 * is dropped. Follow-up steps run as separate flows through startFlow.
 */
#include "app/debug_log.h"
#include "app/error.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "game/game_version_reader.h"
#include "install/download_watcher.h"
#include "store/settings_store.h"
#include "text/bbcode_cleaner.h"
#include "text/translator.h"
#include "ui/home_page_state.h"
#include "ui/mod_description.h"
#include "ui/user_prompts.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <exception>

namespace zentrova {

namespace {

// The stored Nexus key, or none when there is none, it is empty or the store cannot be read.
QCoro::Task<std::optional<QString>> readNexusKey() {
    // Starts empty, and a read that throws also ends empty, so callers only ever see a usable key
    // or none.
    std::optional<QString> key;
    try {
        key = co_await SettingsStore().getNexusApiKey();
    } catch (...) {
        // A failure of the settings store counts the same as no key stored.
        key.reset();
    }
    // An empty stored key counts as none, so no caller builds a NexusApi with an empty key.
    if (key && key->isEmpty()) {
        key.reset();
    }
    co_return key;
}

// The domain only when a profile is selected and its Nexus domain is set and non-empty; otherwise
// none.
std::optional<QString> nexusDomainOf(const std::optional<GameProfile>& profile) {
    if (!profile || !profile->nexusGameDomain || profile->nexusGameDomain->isEmpty()) {
        return std::nullopt;
    }
    return profile->nexusGameDomain;
}

// A Nexus mod whose game is not the selected profile's: installing it would put it into the wrong
// game's folder.
bool ofAnotherGame(const std::optional<GameProfile>& profile, const NexusMod& mod) {
    // With no selected domain the mod never counts as another game's, so a profile not linked to
    // Nexus accepts any mod.
    const std::optional<QString> domain = nexusDomainOf(profile);
    return domain && *domain != mod.gameDomain;
}

QString otherGameMessage(const NexusMod& mod) {
    return QStringLiteral("\"%1\" es un mod de otro juego: selecciona su perfil para instalarlo.")
        .arg(mod.name);
}

// Mods carrying this name are left out of the available list, as are blank names.
const QString placeholderModName = QStringLiteral("Mod sin nombre");
const QString noKeyFirst = QStringLiteral("Configura tu API key de Nexus en Ajustes primero.");

// "mod.v1.zip" gives "mod.v1"; dot > 0 keeps a name such as ".hidden" whole, and a name with no
// dot is returned unchanged.
QString withoutLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

// A QCoro task starts running when it is created, so the cover and the mod list load side by side;
// awaiting them in turn only waits until both have ended.
QCoro::Task<> HomePageState::loadProfileExtras() {
    Q_EMIT profileExtrasRequested();
    auto cover = loadCoverImage();
    auto mods = loadAvailableMods();
    co_await std::move(cover);
    co_await std::move(mods);
}

// Replaces the whole list; the screens read it again through availableModsModel.
void HomePageState::setAvailableMods(QList<NexusMod> value) {
    availableModList = std::move(value);
    Q_EMIT availableModsChanged();
}

QVariantList HomePageState::availableModsModel() const {
    // One entry per mod, in list order, converted with nexusModToVariant.
    QVariantList list;
    list.reserve(availableModList.size());
    for (const NexusMod& mod : availableModList) {
        list.append(nexusModToVariant(mod));
    }
    return list;
}

// --- what is shown for the selected game ---------------------------------------------------------

QCoro::Task<> HomePageState::loadCoverImage() {
    const std::optional<QString> domain = nexusDomainOf(selected);
    // The counter goes up even when there is no domain, so a cover load still running for the
    // previous selection sees a newer request and drops its answer.
    const quint64 request = ++coverRequest;
    if (!domain) {
        // A profile with no Nexus game has no cover.
        setCoverUrl(std::nullopt);
        co_return;
    }
    QPointer<HomePageState> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    // Without a key the shown cover is left as it is.
    if (!self || !key) {
        co_return;
    }
    NexusApi api(*key);
    std::optional<QString> found = co_await api.gameCoverImage(*domain);
    // The cover of a game that is no longer selected, or one that a newer request replaces.
    if (self && self->coverRequest == request && nexusDomainOf(self->selected) == domain) {
        self->setCoverUrl(std::move(found));
    }
}

QCoro::Task<> HomePageState::loadAvailableMods() {
    const std::optional<QString> domain = nexusDomainOf(selected);
    // Raised before anything else, for the same reason as coverRequest: every older load becomes
    // stale at once.
    const quint64 request = ++modsRequest;
    if (!domain) {
        // No Nexus game: the section is empty and shows no error.
        setAvailableMods({});
        setModsError(QString());
        // An older request still running for another game will drop its answer.
        setLoadingMods(false);
        co_return;
    }
    // The spinner starts and an old error is cleared before the first await.
    setLoadingMods(true);
    setModsError(QString());
    QPointer<HomePageState> self(this);
    // True when this request still speaks for the section: no newer one started and the same game
    // is still selected. An answer for another game is dropped; the newest request, or nobody
    // when the selection changed without one, ends the spinner.
    auto current = [&self, request, domain] {
        return self && self->modsRequest == request && nexusDomainOf(self->selected) == domain;
    };
    auto dropped = [&self, request] {
        // Only the newest request may turn the spinner off; a newer one that is still running owns
        // it.
        if (self && self->modsRequest == request) {
            self->setLoadingMods(false);
        }
    };
    const std::optional<QString> key = co_await readNexusKey();
    if (!current()) {
        dropped();
        co_return;
    }
    // The request is still current here, so its error stands for the section and the spinner
    // stops.
    if (!key) {
        self->setModsError(QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));
        self->setLoadingMods(false);
        co_return;
    }

    // All three are started before the first is awaited, and all three are awaited even when one
    // fails: the requests run on the client that lives in this frame.
    NexusApi api(*key);
    QCoro::Task<QList<NexusMod>> trending = api.trending(*domain);
    QCoro::Task<QList<NexusMod>> added = api.latestAdded(*domain);
    QCoro::Task<QList<NexusMod>> updated = api.latestUpdated(*domain);
    // Index 0 is trending, 1 latest added, 2 latest updated; a list whose request failed stays
    // empty.
    QList<NexusMod> lists[3];
    std::exception_ptr firstError;
    QCoro::Task<QList<NexusMod>>* tasks[3] = {&trending, &added, &updated};
    for (int i = 0; i < 3; ++i) {
        try {
            lists[i] = co_await std::move(*tasks[i]);
        } catch (...) {
            // Only the first failure is kept for the message; later ones are swallowed.
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (!current()) {
        dropped();
        co_return;
    }
    // If any of the three failed, nothing is merged: the list shown before stays and the error
    // shows beside it.
    if (firstError) {
        try {
            // Rethrown only to get the text of a std::exception through errorText.
            std::rethrow_exception(firstError);
        } catch (const std::exception& e) {
            self->setModsError(errorText(e));
        } catch (...) {
            self->setModsError(QStringLiteral("Error desconocido"));
        }
    } else {
        // Merged in the order trending, added, updated, and by modId the first copy wins: a mod
        // that is both trending and updated appears once, at its trending position.
        QSet<qint64> seen;
        QList<NexusMod> merged;
        for (const QList<NexusMod>& list : lists) {
            for (const NexusMod& mod : list) {
                if (seen.contains(mod.modId)) {
                    continue;
                }
                // The id is marked even when the name filter drops the mod, so a later copy with
                // the same id is skipped too.
                seen.insert(mod.modId);
                if (!mod.name.trimmed().isEmpty() && mod.name != placeholderModName) {
                    merged.append(mod);
                }
            }
        }
        self->setAvailableMods(std::move(merged));
    }
    self->setLoadingMods(false);
}

// --- installing a Nexus mod ------------------------------------------------------------------------

QList<NexusModFile> HomePageState::sortForChooser(QList<NexusModFile> files) {
    // Current versions come before old ones, then primary files, then higher fileId first.
    // Example: files 10 (old), 12 (not primary), 11 (primary) sort as 11, 12, 10. The stable sort
    // keeps the given order on full ties.
    std::stable_sort(files.begin(), files.end(), [](const NexusModFile& a, const NexusModFile& b) {
        if (a.isOldVersion() != b.isOldVersion()) {
            return !a.isOldVersion();
        }
        if (a.isPrimary != b.isPrimary) {
            return a.isPrimary;
        }
        return a.fileId > b.fileId;
    });
    return files;
}

// The cards follow sortedFiles in order; installMod relies on this, since the index the sheet
// returns is used to pick from that same list.
FileChooserSheet HomePageState::fileChooserSheet(const NexusMod& mod, const QList<NexusModFile>& sortedFiles,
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
        // A mismatch needs both the game's platform and the file's hint; when either is unknown
        // the card is not marked.
        card.platformMismatch = platform && hint && *platform != *hint;
        if (!file.version.isEmpty()) {
            card.chips.append(MiniChip{QStringLiteral("v") + file.version, false, false});
        }
        if (hint) {
            // The hint chip's two flags swap when the platform does not match.
            card.chips.append(MiniChip{*hint, !card.platformMismatch, card.platformMismatch});
        }
        if (card.platformMismatch) {
            card.chips.append(MiniChip{QStringLiteral("No es tu plataforma"), false, true});
        }
        if (card.oldVersion) {
            card.chips.append(MiniChip{QStringLiteral("Versión antigua"), false, true});
        }
        card.downloadLabel = QStringLiteral("Descargar");
        // Old versions offer no description; the openDescription callback in installMod refuses
        // them as well.
        card.opensDescription = !card.oldVersion;
        sheet.files.append(std::move(card));
    }
    return sheet;
}

// installMod reads true as Thunderstore, false as Nexus and no answer as cancelling the install.
QCoro::Task<std::optional<bool>> HomePageState::askDownloadSource(QString modName, ThunderstoreMod package) {
    DownloadSourceDialog dialog;
    dialog.title = QStringLiteral("¿De dónde quieres descargarlo?");
    dialog.text =
        QStringLiteral(
            "\"%1\" está disponible tanto en Nexus Mods como en Thunderstore (v%2). Thunderstore "
            "descarga directa, sin pasos manuales; Nexus requiere pulsar \"Slow download\" en su web.")
            .arg(modName, package.versionNumber);
    dialog.nexusLabel = QStringLiteral("Nexus Mods");
    dialog.thunderstoreLabel = QStringLiteral("Thunderstore");
    co_return co_await prompts->askDownloadSource(std::move(dialog));
}

QCoro::Task<> HomePageState::installMod(NexusMod mod) {
    QPointer<HomePageState> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    if (!self) {
        co_return;
    }
    if (!key) {
        self->showSnack(noKeyFirst);
        co_return;
    }
    // A copy of the selection after the key read; every later check and the platform use this
    // copy.
    const std::optional<GameProfile> profile = self->selected;
    // A mod of another game (a card or a dialog left from before the selection changed) would be
    // installed into the selected game's folder.
    if (ofAnotherGame(profile, mod)) {
        self->showSnack(otherGameMessage(mod));
        co_return;
    }
    // Found from the selected profile's game executable, if it has one; it only feeds the
    // chooser's platform chips.
    const std::optional<QString> platform =
        detectInstallPlatform(profile ? profile->exePath : std::optional<QString>());

    // Thunderstore is offered only when a profile is selected and both its community and a
    // matching package are found; in every other case the install goes on with the Nexus files.
    if (profile) {
        const std::optional<QString> community = co_await ThunderstoreApi::findCommunity(profile->name);
        if (community) {
            const std::optional<ThunderstoreMod> package =
                co_await ThunderstoreApi::findMatchingPackage(*community, mod.name);
            if (package) {
                // The Thunderstore lookups are static calls, so the object is first needed here.
                if (!self) {
                    co_return;
                }
                const std::optional<bool> thunderstore = co_await self->askDownloadSource(mod.name, *package);
                if (!self || !thunderstore) {
                    co_return;
                }
                // The Nexus id, domain and picture are handed on, so the mod installed from
                // Thunderstore keeps its Nexus identity.
                if (*thunderstore) {
                    const std::optional<QString> picture = mod.pictureUrl;
                    const std::optional<qint64> nexusId = mod.modId;
                    const std::optional<QString> nexusDomain = mod.gameDomain;
                    co_await self->installFromThunderstore(mod.name, picture, *package, nexusId, nexusDomain);
                    co_return;
                }
            }
        }
    }

    // Errors fetching the file list or showing the chooser become a snack; errors of the download
    // itself are reported by downloadAndWatch.
    QString failure;
    try {
        NexusApi api(*key);
        QList<NexusModFile> fetched = co_await api.modFiles(mod.gameDomain, mod.modId);
        const QList<NexusModFile> files = sortForChooser(std::move(fetched));
        if (!self) {
            co_return;
        }
        FileChooserSheet sheet = fileChooserSheet(mod, files, platform);
        // The lambda keeps its own copy of the sorted list, so the index from the sheet maps to
        // the same files; the bounds and old-version checks refuse a bad index.
        sheet.openDescription = [self, mod, files](int index) {
            if (self && index >= 0 && index < files.size() && !files[index].isOldVersion()) {
                self->startFlow(self->showFileDescription(mod, files[index]));
            }
        };
        // No answer, or an index outside the list, starts no download.
        const std::optional<int> chosen = co_await self->prompts->showFileChooser(std::move(sheet));
        if (!self) {
            co_return;
        }
        // The sheet has closed; the download runs on its own and reports by itself.
        if (chosen && *chosen >= 0 && *chosen < files.size()) {
            self->startFlow(self->downloadAndWatch(mod, files[*chosen]));
        }
    } catch (const std::exception& e) {
        // co_await is not allowed inside a catch handler, so only the text is kept here and
        // reported after the try.
        failure = errorText(e);
    }
    if (!failure.isEmpty() && self) {
        self->showSnack(QStringLiteral("Error: ") + failure);
    }
}

QCoro::Task<> HomePageState::showFileDescription(NexusMod mod, NexusModFile file) {
    QPointer<HomePageState> self(this);
    // The fallback sentence goes through cleaning and translation like an author's text.
    const QString source = file.description.isEmpty()
                               ? QStringLiteral("Este archivo no tiene una descripción específica del autor.")
                               : file.description;
    // BBCode is stripped before translation so only plain text is translated.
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
    if (const std::optional<QString> hint = file.platformHint()) {
        dialog.chips.append(MiniChip{*hint, true, false});
    }
    dialog.text = translated;
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.downloadLabel = QStringLiteral("Descargar");
    const bool download = co_await self->prompts->showFileDescription(std::move(dialog));
    // Download in the dialog starts the same flow as choosing this file in the chooser.
    if (self && download) {
        self->startFlow(self->downloadAndWatch(mod, file));
    }
}

QCoro::Task<> HomePageState::downloadAndWatch(NexusMod mod, NexusModFile file) {
    // These checks run before any await, so the profile taken below is the one selected when the
    // download was asked for.
    if (!selected) {
        showSnack(QStringLiteral("Selecciona un perfil primero."));
        co_return;
    }
    if (ofAnotherGame(selected, mod)) {
        showSnack(otherGameMessage(mod));
        co_return;
    }
    // The profile selected now receives the mod, whatever is selected while the user downloads.
    const GameProfile profile = *selected;
    // The timing is copied before the first await as well.
    const DownloadWatcherTiming timing = watcherTiming;
    QPointer<HomePageState> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    if (!self) {
        co_return;
    }
    if (!key) {
        self->showSnack(noKeyFirst);
        co_return;
    }
    // Taken before the page opens, so the moment handed to the watcher comes before any download
    // the page can start.
    const QDateTime start = QDateTime::currentDateTime();
    const QString page = NexusApi::buildManualDownloadUrl(mod.gameDomain, mod.modId, file.fileId);
    co_await self->prompts->openUrl(page);
    if (!self) {
        co_return;
    }
    // From here on the flow ends at the reset of busy and progress below, except when the object
    // is gone.
    self->setBusy(true);
    self->setProgress(std::nullopt);
    self->setStatusText(
        QStringLiteral("Esperando a que pulses \"Slow download\" en Nexus y termine la descarga..."));
    const QString watching =
        QStringLiteral("Vigilando Descargas para \"%1\" (perfil %2)").arg(mod.name, profile.name);
    co_await DebugLog::write(watching);
    if (!self) {
        co_return;
    }

    bool timedOut = false;
    // co_await is not allowed inside a catch handler, so an error's text is kept and logged after
    // the try.
    QString failure;
    try {
        const std::optional<QString> path = co_await DownloadWatcher::waitForNewArchive(start, timing);
        if (!self) {
            co_return;
        }
        // No path means the watcher gave up without finding an archive.
        if (!path) {
            timedOut = true;
        } else {
            const QString detected = QStringLiteral("Archivo detectado en Descargas: ") + *path;
            co_await DebugLog::write(detected);
            if (!self) {
                co_return;
            }
            self->setStatusText(QStringLiteral("Descarga detectada, instalando el mod..."));
            // Installed into the captured profile's mods folder, not into whatever is selected
            // now.
            const InstallResult result =
                co_await self->installs.installFromFile(profile, *path, profile.modsPath);
            if (!self) {
                co_return;
            }
            InstalledMod record;
            record.name = mod.name;
            record.sourceUrl = page;
            record.entries = result.entries;
            // The record carries the Nexus id and domain, which showInstalledModDescription later
            // uses to find the mod on Nexus.
            record.installedAt = LocalTimestamp::now();
            record.pictureUrl = mod.pictureUrl;
            record.isEnabled = true;
            record.nexusModId = mod.modId;
            record.nexusGameDomain = mod.gameDomain;
            co_await self->installs.record(profile, result, record);
            // Only a recorded mod has no more use for its archive: a failure before that undoes the
            // installation, and the download must still be there to try again. Any other archive
            // the watcher happened to pick up stays as well: that one is the user's.
            if (DownloadWatcher::isDownloadOf(*path, file.fileName)) {
                QFile::remove(*path);
            }
            if (!self) {
                co_return;
            }
            // The profiles are read again so the new mod shows in the lists.
            co_await self->loadProfiles();
            const QString done = QStringLiteral("INSTALACIÓN OK (vía Descargas): ") + result.message;
            co_await DebugLog::write(done);
            if (!self) {
                co_return;
            }
            self->setStatusText(result.message);
            self->showSnack(QStringLiteral("Mod \"%1\" instalado en \"%2\".").arg(mod.name, profile.name));
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (timedOut) {
        co_await DebugLog::write(
            QStringLiteral("El vigilante de Descargas agotó el tiempo sin encontrar archivo."));
        if (self) {
            self->setStatusText(
                QStringLiteral("No detecté ninguna descarga. Asegúrate de pulsar \"Slow download\" "
                               "(descarga manual) y de que el archivo se guarde en tu carpeta Descargas."));
            self->showSnack(QStringLiteral("No detecté la descarga. ¿Pulsaste \"Slow download\"?"));
        }
    }
    if (!failure.isEmpty()) {
        const QString line = QStringLiteral("ERROR instalando desde Descargas: ") + failure;
        co_await DebugLog::write(line);
        if (self) {
            self->setStatusText(QStringLiteral("Error: ") + failure);
            self->showSnack(QStringLiteral("Error al instalar: ") + failure);
        }
    }
    // Busy and progress are reset whether the flow installed, timed out or failed.
    if (self) {
        self->setBusy(false);
        self->setProgress(std::nullopt);
    }
}

// --- descriptions ------------------------------------------------------------------------------------

QCoro::Task<> HomePageState::showModDescription(NexusMod mod) {
    QPointer<HomePageState> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    // Without a key no description is shown and nothing is reported.
    if (!self || !key) {
        co_return;
    }
    // Runs on its own; it writes its report once and never fails.
    NexusApi::probeMediaSchemaOnce(*key);
    ModDescriptionDialog dialog = co_await buildNexusDescription(mod, *key);
    if (!self) {
        co_return;
    }
    const bool install = co_await self->prompts->showNexusDescription(std::move(dialog));
    if (self && install) {
        // Pressing install in the dialog starts installMod as a flow of its own.
        self->startFlow(self->installMod(mod));
    }
}

QCoro::Task<> HomePageState::showInstalledModDescription(InstalledMod mod) {
    // An installed mod with a Nexus identity shows the live Nexus description; any other shows a
    // card built from its local record.
    if (const std::optional<NexusMod> nexus = nexusIdentityOf(mod)) {
        co_await showModDescription(*nexus);
        co_return;
    }
    InstalledModCardDialog card = buildInstalledModCard(mod);
    co_await prompts->showInstalledModCard(std::move(card));
}

// --- entry points for the screens ----------------------------------------------------------------------

void HomePageState::installAvailableMod(int index) {
    // An index outside the current list is ignored, as after the list has been reloaded.
    if (index >= 0 && index < availableModList.size()) {
        startFlow(installMod(availableModList[index]));
    }
}

void HomePageState::showAvailableModDescription(int index) {
    if (index >= 0 && index < availableModList.size()) {
        startFlow(showModDescription(availableModList[index]));
    }
}

void HomePageState::showInstalledModDescriptionByKey(const QString& key) {
    // selectedMod looks the key up among the selected profile's mods; an unknown key does nothing.
    if (const std::optional<InstalledMod> mod = selectedMod(key)) {
        startFlow(showInstalledModDescription(*mod));
    }
}

} // namespace zentrova
