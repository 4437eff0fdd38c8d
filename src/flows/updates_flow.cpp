/*
 * Finds and applies mod updates for each profile. check runs runCheck, which gathers Thunderstore
 * and Nexus findings through the update_check functions, and stores them per profile in found
 * together with whether the Nexus key allows direct downloads (premium); checking and checkedOnce
 * allow one check per profile at a time and one automatic check per profile. update and updateAll
 * hand findings to updateOne, which installs the new version beside the old one through
 * installNewVersion, then removes the old record or, on failure, the new one, and finally drops
 * the finding with forget. Most coroutines test a QPointer to the flow after awaits and stop when
 * it was destroyed.
 */
#include "flows/updates_flow.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "flows/flow_support.h"
#include "flows/nexus_install_flow.h"
#include "flows/session.h"
#include "flows/thunderstore_install_flow.h"
#include "flows/user_prompts.h"

#include <QDateTime>
#include <array>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <qcorotimer.h>

namespace zentrova {

namespace {

QString updatingKey(const QString& profileName, const InstallationKey& key) {
    // Marks one update in progress; a newline separates the profile name from the record key in
    // the joined text.
    return profileName + u'\n' + key.toString();
}

QString countText(qsizetype n) {
    return n == 1 ? QStringLiteral("Hay 1 actualización disponible.")
                  : QStringLiteral("Hay %1 actualizaciones disponibles.").arg(n);
}

bool needsWebsite(const AvailableUpdate& update, bool premium) {
    // Only Nexus findings without a premium key need the web site's manual download; Thunderstore
    // findings never do.
    return update.nexusFile.has_value() && !premium;
}

// Returns a copy of the first record with the key, so it stays valid after the profiles are
// reloaded; a null profile gives none.
std::optional<InstalledMod> recordWithKey(const GameProfile* profile, const InstallationKey& key) {
    if (!profile) {
        return std::nullopt;
    }
    for (const InstalledMod& mod : profile->mods) {
        if (mod.hasKey(key)) {
            return mod;
        }
    }
    return std::nullopt;
}

} // namespace

UpdatesFlow::UpdatesFlow(Session& session, InstallationService& installs, ThunderstoreInstallFlow& thunderstore,
                         NexusInstallFlow& nexus, QObject* parent)
    : QObject(parent), session(session), installs(installs), thunderstore(thunderstore), nexus(nexus) {}

QList<AvailableUpdate> UpdatesFlow::updatesOf(const QString& profileName) const {
    // An unknown profile, or one not checked yet, gives an empty list.
    return found.value(profileName);
}

std::optional<AvailableUpdate> UpdatesFlow::updateFor(const QString& profileName, const InstallationKey& key) const {
    for (const AvailableUpdate& update : found.value(profileName)) {
        if (update.key == key) {
            return update;
        }
    }
    return std::nullopt;
}

int UpdatesFlow::websiteCount(const QString& profileName) const {
    // Counts the findings updateAll would send to the web site, under the premium answer of the
    // last check (false when there is none).
    const bool isPremium = premium.value(profileName, false);
    int count = 0;
    for (const AvailableUpdate& update : found.value(profileName)) {
        count += needsWebsite(update, isPremium) ? 1 : 0;
    }
    return count;
}

QCoro::Task<> UpdatesFlow::checkOnce(QString profileName) {
    // checkedOnce is marked before waiting, so a second call during the wait returns at once; the
    // mark is never removed, so a failed check is not repeated automatically.
    if (checkedOnce.contains(profileName)) {
        co_return;
    }
    checkedOnce.insert(profileName);
    QPointer<UpdatesFlow> self(this);
    // Never beside an install: the catalogue's answer would describe a profile about to change.
    while (installs.isInstalling()) {
        // The flow may be destroyed while sleeping, hence the QPointer test after each wait.
        co_await QCoro::sleepFor(pollInterval);
        if (!self) {
            co_return;
        }
    }
    co_await check(std::move(profileName), false);
}

QCoro::Task<> UpdatesFlow::checkNow(QString profileName) {
    // Unlike checkOnce this does not wait for a running install; it tells the user and gives up.
    if (installs.isInstalling()) {
        session.showSnack(QStringLiteral("Espera a que termine la instalación en curso para buscar actualizaciones."));
        co_return;
    }
    if (checking.contains(profileName)) {
        co_return;
    }
    // Marks the profile as checked so a later checkOnce does not repeat the work.
    checkedOnce.insert(profileName);
    co_await check(std::move(profileName), true);
}

// report decides whether progress and errors reach the status line; unreported checks stay quiet
// unless they find updates.
QCoro::Task<> UpdatesFlow::check(QString profileName, bool report) {
    const GameProfile* loaded = session.profileNamed(profileName);
    if (!loaded || checking.contains(profileName)) {
        co_return;
    }
    // The profile is copied before the first await, so the whole check works on one fixed state of
    // it.
    const GameProfile profile = *loaded;
    QPointer<UpdatesFlow> self(this);
    checking.insert(profileName);
    Q_EMIT checkingChanged(profileName);
    if (report) {
        session.setStatusText(profileName, QStringLiteral("Buscando actualizaciones..."));
    }
    Found result;
    QString failure;
    try {
        result = co_await runCheck(profile);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) {
        co_return;
    }
    // On failure the earlier findings and premium answer stay as they were; only a successful run
    // replaces them.
    checking.remove(profileName);
    Q_EMIT checkingChanged(profileName);
    if (!failure.isEmpty()) {
        if (report) {
            session.setStatusText(profileName, QStringLiteral("Error al buscar actualizaciones: ") + failure,
                                  Session::StatusTone::Error);
        }
        co_return;
    }
    found.insert(profileName, result.updates);
    premium.insert(profileName, result.nexusPremium);
    Q_EMIT updatesChanged(profileName);

    QStringList lines;
    // "Up to date" only when everything could be asked: offline, nothing found proves nothing.
    const bool partial = result.thunderstoreUnreachable || result.skippedForRateLimit > 0 || !result.failures.isEmpty();
    if (!result.updates.isEmpty()) {
        lines << countText(result.updates.size());
    } else if (partial) {
        lines << QStringLiteral("No se encontraron versiones nuevas, pero no se pudo comprobar todo.");
    } else {
        lines << QStringLiteral("Todos los mods están al día.");
    }
    if (result.thunderstoreUnreachable) {
        lines << QStringLiteral("No se pudo consultar Thunderstore.");
    }
    if (result.skippedForRateLimit > 0) {
        lines << (result.skippedForRateLimit == 1
                      ? QStringLiteral("No se consultó 1 mod de Nexus para no agotar el límite de peticiones de la "
                                       "API.")
                      : QStringLiteral("No se consultaron %1 mods de Nexus para no agotar el límite de peticiones "
                                       "de la API.")
                            .arg(result.skippedForRateLimit));
    }
    if (!result.failures.isEmpty()) {
        // Only the first Nexus error is shown.
        lines << QStringLiteral("No se pudo consultar Nexus: ") + result.failures.constFirst();
    }
    const QString line = QStringLiteral("Actualizaciones de \"%1\": %2").arg(profileName, lines.join(u' '));
    co_await DebugLog::write(line);
    // The log gets every result; the status line only reported checks or ones that found
    // something. self is tested again because the log write awaits.
    if (self && (report || !result.updates.isEmpty())) {
        self->session.setStatusText(profileName, lines.join(u' '));
    }
}

// Changes none of the flow's state: it returns findings, flags and counts for check to store.
// Thunderstore findings come first, then Nexus ones, merged into the profile's order at the end.
QCoro::Task<UpdatesFlow::Found> UpdatesFlow::runCheck(GameProfile profile) {
    Found result;
    const QList<InstalledOrigin> origins = co_await installedOrigins(profile);

    // Thunderstore: the community's list as cached, compared off the window thread.
    const bool anyThunderstore = std::any_of(origins.cbegin(), origins.cend(),
                                             [](const InstalledOrigin& o) { return o.source.isThunderstore(); });
    if (anyThunderstore) {
        std::optional<QString> community = co_await ThunderstoreApi::findCommunity(profile.name);
        // Offline, what an earlier run kept answers instead.
        if (!community) {
            community = co_await ThunderstoreApi::findCommunityFromCache(profile.name);
        }
        if (community) {
            ThunderstorePackages packages = co_await ThunderstoreApi::listPackages(*community);
            // An empty live list is replaced by the cached one.
            if (packages->isEmpty()) {
                packages = co_await ThunderstoreApi::cachedPackages(*community);
            }
            // Origins and packages are captured by copy for the thread-pool task, which keeps the
            // window thread free during the comparison.
            auto compare = [origins, packages] { return thunderstoreUpdates(origins, *packages); };
            QFuture<QList<AvailableUpdate>> comparing = QtConcurrent::run(std::move(compare));
            result.updates = co_await comparing;
            // Thunderstore is reported unreachable only when even the cache is empty; findings
            // from the cache still count.
            if (packages->isEmpty()) {
                result.thunderstoreUnreachable = true;
            }
        } else {
            result.thunderstoreUnreachable = true;
        }
    }

    // Nexus: only mods that changed since they were installed, and never the last tenth of the
    // key's hourly allowance.
    QList<InstalledOrigin> fromNexus;
    for (const InstalledOrigin& origin : origins) {
        // Origins without a game domain cannot be asked about and are left out without being
        // counted.
        if (origin.source.isNexus() && !origin.source.nexusGameDomain.isEmpty()) {
            fromNexus.append(origin);
        }
    }
    if (fromNexus.isEmpty()) {
        co_return result;
    }
    const std::optional<QString> key = co_await readNexusKey();
    // Without a Nexus key the Thunderstore findings are returned alone, and no Nexus mod is
    // counted as skipped.
    if (!key) {
        co_return result;
    }
    NexusApi api(*key);
    // The month's list is asked for once per game domain; none is stored when the allowance
    // forbids it or the request fails, so that domain is not asked again in this run.
    QHash<QString, std::optional<QHash<qint64, qint64>>> updatedByDomain;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<AvailableUpdate> nexusFound;
    for (const InstalledOrigin& origin : fromNexus) {
        const QString& domain = origin.source.nexusGameDomain;
        const qint64 modId = *origin.source.nexusModId;
        if (!updatedByDomain.contains(domain)) {
            std::optional<QHash<qint64, qint64>> updated;
            if (NexusApi::rateLimit().allowsBackgroundRequest()) {
                try {
                    auto asking = api.updatedLastMonth(domain);
                    const QList<NexusUpdatedMod> mods = co_await std::move(asking);
                    updated.emplace();
                    for (const NexusUpdatedMod& mod : mods) {
                        updated->insert(mod.modId, mod.latestFileUpdate);
                    }
                } catch (const std::exception& e) {
                    result.failures << errorText(e);
                }
            }
            updatedByDomain.insert(domain, updated);
        }
        // A cached file list is used without any request, whether or not the mod changed.
        std::optional<NexusModFiles> files = NexusApi::cachedModFiles(domain, modId);
        if (!files) {
            const std::optional<QHash<qint64, qint64>>& updated = updatedByDomain.value(domain);
            // Without the month's list (offline, or the allowance), only what is cached is looked at.
            if (!updated || !needsNexusFiles(origin, updated, now)) {
                // A missing month's list counts the mod as skipped only when the allowance forbids
                // requests at this point; a failed list request is already among the failures.
                if (!updated && !NexusApi::rateLimit().allowsBackgroundRequest()) {
                    ++result.skippedForRateLimit;
                }
                continue;
            }
            // Checked again before each file request, since earlier requests in this loop use up
            // the allowance.
            if (!NexusApi::rateLimit().allowsBackgroundRequest()) {
                ++result.skippedForRateLimit;
                continue;
            }
            try {
                auto asking = api.modFileList(domain, modId);
                files = co_await std::move(asking);
            } catch (const std::exception& e) {
                result.failures << errorText(e);
                // One mod's failure does not stop the others.
                continue;
            }
        }
        if (std::optional<AvailableUpdate> update = nexusUpdate(origin, *files)) {
            nexusFound.append(std::move(*update));
        }
    }
    // The premium question costs a request, so it is asked only when a Nexus finding would use the
    // answer; without one the result keeps its default, which sends Nexus updates through the web
    // site.
    if (!nexusFound.isEmpty() && NexusApi::rateLimit().allowsBackgroundRequest()) {
        try {
            const NexusUser user = co_await api.validateKey();
            result.nexusPremium = user.isPremium;
        } catch (const std::exception&) {
            // Treated as a key without direct downloads: the web site always works.
        }
    }
    // In the profile's own order.
    QHash<QString, AvailableUpdate> byKey;
    // Keyed by the key's text, so a Nexus finding replaces a Thunderstore one for the same record.
    for (AvailableUpdate& update : result.updates) {
        byKey.insert(update.key.toString(), std::move(update));
    }
    for (AvailableUpdate& update : nexusFound) {
        byKey.insert(update.key.toString(), std::move(update));
    }
    result.updates.clear();
    // Rebuilt in the order of the origins, which follows the profile's records.
    for (const InstalledOrigin& origin : origins) {
        if (const auto it = byKey.constFind(origin.key.toString()); it != byKey.constEnd()) {
            result.updates.append(*it);
        }
    }
    co_return result;
}

void UpdatesFlow::forget(const QString& profileName, const InstallationKey& key) {
    // Does nothing for a profile never checked, but emits updatesChanged even when no finding
    // matched.
    auto it = found.find(profileName);
    if (it == found.end()) {
        return;
    }
    it->removeIf([&](const AvailableUpdate& update) { return update.key == key; });
    Q_EMIT updatesChanged(profileName);
}

QCoro::Task<> UpdatesFlow::update(QString profileName, InstallationKey key) {
    // Works from the stored finding, so a key without one is ignored.
    const std::optional<AvailableUpdate> update = updateFor(profileName, key);
    if (!update) {
        co_return;
    }
    co_await updateOne(std::move(profileName), *update);
}

QCoro::Task<> UpdatesFlow::updateAll(QString profileName) {
    QPointer<UpdatesFlow> self(this);
    // A snapshot: updateOne removes findings from found as it succeeds, which must not disturb
    // this loop.
    const QList<AvailableUpdate> all = updatesOf(profileName);
    if (all.isEmpty()) {
        co_return;
    }
    const bool isPremium = premium.value(profileName, false);
    QList<AvailableUpdate> direct;
    QList<AvailableUpdate> viaWebsite;
    for (const AvailableUpdate& update : all) {
        (needsWebsite(update, isPremium) ? viaWebsite : direct).append(update);
    }
    // Confirmation is asked only when some update needs the web site; batches of direct updates
    // start at once.
    if (!viaWebsite.isEmpty()) {
        ConfirmDialog dialog;
        dialog.title = QStringLiteral("Actualizar todo");
        const QString how = all.size() == 1 ? QStringLiteral("Se actualizará 1 mod.")
                                            : QStringLiteral("Se actualizarán %1 mods.").arg(all.size());
        const QString web = viaWebsite.size() == 1
                                ? QStringLiteral("1 viene de Nexus Mods y necesita su web")
                                : QStringLiteral("%1 vienen de Nexus Mods y necesitan su web").arg(viaWebsite.size());
        dialog.text = how + u' ' + web +
                      QStringLiteral(": se abrirá la página de cada uno, de uno en uno; pulsa \"Slow download\" y "
                                     "Zentrova instalará la descarga antes de pasar al siguiente.");
        dialog.cancelLabel = QStringLiteral("Cancelar");
        dialog.acceptLabel = QStringLiteral("Actualizar todo");
        auto asking = session.prompts().confirm(std::move(dialog));
        const bool go = co_await std::move(asking);
        if (!self || !go) {
            co_return;
        }
    }
    int done = 0;
    // Direct updates first, then the web-site ones, each waiting for the previous one to finish.
    const std::array<const QList<AvailableUpdate>*, 2> groups{&direct, &viaWebsite};
    for (const QList<AvailableUpdate>* group : groups) {
        for (const AvailableUpdate& update : *group) {
            const bool ok = co_await self->updateOne(profileName, update);
            if (!self) {
                co_return;
            }
            done += ok ? 1 : 0;
        }
    }
    // done counts only completed updates; for 3 of 4 the summary reads "3 de 4" in the error tone.
    const QString summary =
        QStringLiteral("Actualización terminada: %1 de %2 mods actualizados.").arg(done).arg(all.size());
    self->session.setStatusText(profileName, summary,
                                done == all.size() ? Session::StatusTone::Normal : Session::StatusTone::Error);
    self->session.showSnack(summary);
}

// True only when the new version is recorded and the old one removed. A finding whose record is
// gone is dropped.
QCoro::Task<bool> UpdatesFlow::updateOne(QString profileName, AvailableUpdate update) {
    QPointer<UpdatesFlow> self(this);
    const QString mark = updatingKey(profileName, update.key);
    const std::optional<InstalledMod> old = recordWithKey(session.profileNamed(profileName), update.key);
    if (!old) {
        forget(profileName, update.key);
        co_return false;
    }
    // Refuses when this flow is already updating the record or the installation service is busy
    // with it; the profile exists, since its record was just found.
    if (updating.contains(mark) || installs.isBusy(*session.profileNamed(profileName), update.key)) {
        session.showSnack(QStringLiteral("Ya se está actualizando \"%1\".").arg(old->name));
        co_return false;
    }
    updating.insert(mark);
    const GameProfile profile = *session.profileNamed(profileName);
    const QString started = QStringLiteral("Actualizando \"%1\" a la versión %2...").arg(old->name, update.version);
    session.setStatusText(profileName, started);
    co_await DebugLog::write(started);

    // The new version is installed beside the old one first, so a failed download or install
    // leaves the old version untouched.
    const std::optional<InstalledMod> fresh = co_await installNewVersion(profile, *old, update);
    if (!self) {
        co_return false;
    }
    if (!fresh) {
        // The install has said why; the older version was never touched.
        self->updating.remove(mark);
        const QString kept =
            QStringLiteral("No se actualizó \"%1\": la versión anterior sigue instalada.").arg(old->name);
        self->session.setStatusText(profileName, kept, Session::StatusTone::Error);
        co_await DebugLog::write(kept);
        co_return false;
    }

    // The profile stays marked busy until the profiles have been reloaded.
    self->session.setBusy(profileName, true);
    QString failure;
    bool undone = false;
    try {
        // The older version's state as it is now: the user may have switched it meanwhile.
        const std::optional<InstalledMod> now = recordWithKey(self->session.profileNamed(profileName), old->key());
        // A disabled old version makes the new one disabled too, before the old one is removed;
        // when the old record has vanished meanwhile, the new one simply stays.
        if (now && !now->isEnabled) {
            co_await self->installs.disableMod(profile, *fresh);
        }
        if (now) {
            co_await self->installs.uninstall(profile, *now);
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty()) {
        // Half an update helps nobody: the new version goes, which puts the older one's files back.
        try {
            co_await installs.uninstall(profile, *fresh);
            undone = true;
        } catch (const std::exception& e) {
            failure += QStringLiteral(" (y no se pudo quitar la versión nueva: %1)").arg(errorText(e));
        }
    }
    if (!self) {
        co_return false;
    }
    // Reloaded whatever the outcome, so the session's profiles reflect the installs and removals
    // above.
    co_await self->session.loadProfiles();
    if (!self) {
        co_return false;
    }
    self->updating.remove(mark);
    self->session.setBusy(profileName, false);
    self->session.setProgress(profileName, std::nullopt);
    // On failure the finding is kept, so the update stays offered.
    if (!failure.isEmpty()) {
        const QString lead = undone ? QStringLiteral("Error al actualizar \"%1\" (la versión anterior sigue "
                                                     "instalada): ")
                                          .arg(old->name)
                                    : QStringLiteral("Error al actualizar \"%1\": ").arg(old->name);
        self->session.setStatusText(profileName, lead + failure, Session::StatusTone::Error);
        self->session.reportError(lead, failure);
        co_return false;
    }
    self->forget(profileName, update.key);
    const QString doneText = QStringLiteral("\"%1\" actualizado a la versión %2.").arg(old->name, update.version);
    self->session.setStatusText(profileName, doneText);
    self->session.showSnack(doneText);
    co_await DebugLog::write(doneText);
    co_return true;
}

QCoro::Task<std::optional<InstalledMod>> UpdatesFlow::installNewVersion(GameProfile profile, InstalledMod old,
                                                                        AvailableUpdate update) {
    // Thunderstore findings go to the Thunderstore flow, which also installs missing dependencies;
    // Nexus findings without premium go to the Nexus flow's downloadAndWatchInto; with premium the
    // file is fetched here directly.
    if (update.package) {
        auto installing = thunderstore.installNewVersion(profile, old.name, old.pictureUrl, *update.package,
                                                         old.nexusModId, old.nexusGameDomain);
        co_return co_await std::move(installing);
    }
    if (!update.nexusFile) {
        // A finding with neither a package nor a Nexus file installs nothing.
        co_return std::nullopt;
    }
    QPointer<UpdatesFlow> self(this);
    // The new record keeps the old record's name and picture.
    NexusMod mod(update.nexusModId, old.name, QString(), old.pictureUrl.value_or(QString()),
                 update.nexusGameDomain);
    if (!premium.value(profile.name, false)) {
        auto watching = nexus.downloadAndWatchInto(profile, mod, *update.nexusFile, false);
        co_return co_await std::move(watching);
    }
    // A key with direct downloads: no web site, no Downloads folder.
    const std::optional<QString> key = co_await readNexusKey();
    if (!self || !key) {
        co_return std::nullopt;
    }
    session.setBusy(profile.name, true);
    session.setProgress(profile.name, std::nullopt);
    QString failure;
    std::optional<InstalledMod> recorded;
    try {
        NexusApi api(*key);
        // The download address is resolved with the key for the finding's game, mod and file ids.
        auto resolving = api.resolveDownloadUrl(update.nexusGameDomain, update.nexusModId, update.nexusFile->fileId);
        const QString url = co_await std::move(resolving);
        if (!self) {
            co_return std::nullopt;
        }
        // The recorded source keeps the file id and upload time, which later checks use to follow
        // the file-update chain and to compare with the month's list.
        InstallOptions options;
        options.source.nexusModId = update.nexusModId;
        options.source.nexusFileId = update.nexusFile->fileId;
        options.source.nexusGameDomain = update.nexusGameDomain;
        options.source.version = update.nexusFile->version;
        options.source.uploadedAt = update.nexusFile->uploadedAt;
        ProgressCallback onProgress = progressInto(self, session, profile.name);
        auto installing = installs.installFromUrl(profile, url, profile.modsPath, onProgress, options);
        const InstallResult result = co_await std::move(installing);
        if (!self) {
            co_return std::nullopt;
        }
        const InstallationService::Origin origin{old.name, url, old.pictureUrl, update.nexusModId,
                                                 update.nexusGameDomain};
        InstalledMod record = InstallationService::newRecord(result, origin);
        recorded = co_await installs.record(profile, result, record);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Busy is cleared before returning; on success updateOne sets it again while removing the old
    // version.
    session.setBusy(profile.name, false);
    if (!failure.isEmpty()) {
        session.reportError(QStringLiteral("Error al descargar la versión nueva de \"%1\": ").arg(old.name), failure);
        co_return std::nullopt;
    }
    co_return recorded;
}

} // namespace zentrova
