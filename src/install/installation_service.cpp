/*
 * Runs installs, enabling, disabling, uninstalling and start-up recovery for a profile's mods,
 * keeping files on disk and records in the stored profiles in step. An installation with a
 * manifest is found through that manifest, first under its recorded name, then under its pending
 * name. A record without one falls back to its top-level entries, filtered by `guardEntries` so
 * shared or protected entries are left alone. Each operation takes a `BusyGuard` first and reloads
 * the stored record before acting. It then changes the files on the manifest worker, updates the
 * stored profile, and only then forgets the operation's journal. A crash between those steps is
 * finished by `recover`, which replays the journal's record note. `busy_`, `alive_` and
 * `installing_` are the state shared across these coroutines.
 */
#include "install/installation_service.h"

#include "base/error.h"
#include "base/windows_path.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

namespace zentrova {

namespace stdfs = std::filesystem;

namespace {

// An empty result means "no executable folder"; callers test for it rather than for a missing
// path.
QString exeFolderOf(const GameProfile& profile) {
    if (!profile.exePath || profile.exePath->isEmpty()) {
        return {};
    }
    return WindowsPath::folder(*profile.exePath);
}

// Case-insensitive substring test, so "SomeOwner-BepInExPack" counts.
bool isBepInExPack(const QString& name) {
    return name.toLower().contains(QLatin1String("bepinexpack"));
}

// Cleaning first makes "a/b/" and "a//b" give the same key as "a/b".
QString folderKey(const QString& folder) {
    return fs::pathKey(QDir::cleanPath(folder));
}

// The added '/' keeps "C:/Games/Mo" from counting as a parent of "C:/Games/Mod". A folder is not
// inside itself.
bool isInside(const QString& inner, const QString& outer) {
    return folderKey(inner).startsWith(folderKey(outer) + u'/');
}

// The profile's folders that hold installations: the mods folder and the executable's.
QStringList profileFolders(const GameProfile& profile) {
    // The mods folder always comes first. The executable's folder is added only when known and
    // different, so a shared folder is never searched twice.
    QStringList folders = {profile.modsPath};
    const QString exeFolder = exeFolderOf(profile);
    if (!exeFolder.isEmpty() && folderKey(exeFolder) != folderKey(profile.modsPath)) {
        folders.append(exeFolder);
    }
    return folders;
}

// Where a mod recorded without manifest was placed: the flows put BepInEx packs beside the
// executable.
QString legacyFolder(const GameProfile& profile, const InstalledMod& mod) {
    return InstallationService::targetFolder(profile, mod.name);
}

// Only descendants are tested, not the root's own name. Any iteration error ends the walk and
// counts as not found.
bool holdsZentrovaFolder(const stdfs::path& root) {
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (manifest::isZentrovaFolderName(fs::fromPath(it->path().filename()))) {
            return true;
        }
    }
    return false;
}

// `symlink_status` makes a symlink, even one to a folder, be tested as a single path. For a real
// folder only its descendants are tested against the recorded keys.
bool holdsRecordedFile(const stdfs::path& root, const QSet<QString>& recorded) {
    std::error_code ec;
    if (!stdfs::is_directory(stdfs::symlink_status(root, ec))) {
        return recorded.contains(fs::pathKey(QDir::cleanPath(fs::fromPath(root))));
    }
    for (auto it = stdfs::recursive_directory_iterator(root, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (recorded.contains(fs::pathKey(QDir::cleanPath(fs::fromPath(it->path()))))) {
            return true;
        }
    }
    return false;
}

// Splits a legacy mod's entries into three lists, with each entry in exactly one of them.
struct Guarded {
    QStringList acted; // the entries that may be moved or deleted
    QStringList kept;
    QStringList hidden;
};

// A mod recorded without manifest names only top-level entries, which other mods may share. Left
// alone: entries another mod records (names compared without letter case, as Windows does),
// Zentrova's own folders, and any entry that holds one of them, holds the profile's mods folder or
// the executable's folder, or holds a file that an installation with a manifest placed.
Guarded guardEntries(const GameProfile& profile, const InstalledMod& mod) {
    // The mod itself is excluded by key, not by name. Another record with the same name but a
    // different time still protects shared entries.
    QSet<QString> others;
    for (const InstalledMod& other : profile.mods) {
        if (!other.hasKey(mod.key())) {
            for (const QString& entry : other.entries) {
                others.insert(entry.toLower());
            }
        }
    }
    const QString base = legacyFolder(profile, mod);
    const QStringList folders = profileFolders(profile);
    const QSet<QString> recorded = manifest::recordedPathKeys(folders);
    Guarded guarded;
    for (const QString& entry : mod.entries) {
        const QString path = QDir(base).filePath(entry);
        // True when the entry is a profile folder or a parent of one. An example is an entry
        // "BepInEx" whose folder contains the mods folder.
        const bool holdsAFolder = std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
            return folderKey(folder) == folderKey(path) || isInside(folder, path);
        });
        // Own folder names are tested before the other guards, so they always land in `hidden`,
        // never in `kept`.
        if (manifest::isZentrovaFolderName(entry)) {
            guarded.hidden.append(entry);
        } else if (others.contains(entry.toLower()) || holdsAFolder ||
                   holdsZentrovaFolder(fs::toPath(path)) || holdsRecordedFile(fs::toPath(path), recorded)) {
            guarded.kept.append(entry);
        } else {
            guarded.acted.append(entry);
        }
    }
    return guarded;
}

// Shows at most ten names. For example, 13 files give ten names followed by " y 3 más".
QString placedFilesText(const QStringList& files) {
    constexpr qsizetype shown = 10;
    QStringList names = files.mid(0, shown);
    for (QString& name : names) {
        name = QDir::toNativeSeparators(name);
    }
    QString text = names.join(QStringLiteral(", "));
    if (files.size() > shown) {
        text += QStringLiteral(" y %1 más").arg(files.size() - shown);
    }
    return text;
}

// The next free time for a manifest's name: two records of one mod name never share one.
LocalTimestamp freeTime(const QString& folder, const QString& modName, LocalTimestamp at) {
    while (QFileInfo::exists(manifest::recordedPath(folder, modName, at.toIsoString()))) {
        if (++at.microsecond > 999) {
            at.microsecond = 0;
            const QDateTime next = at.toDateTime().addMSecs(1);
            at.date = next.date();
            at.time = next.time();
        }
    }
    return at;
}

// The profile and the record as they are stored now: a confirmation may have waited while
// another operation removed or changed them.
QCoro::Task<std::optional<std::pair<GameProfile, InstalledMod>>> current(GameProfile profile,
                                                                         InstallationKey key) {
    // A profile matches only by both name and mods folder. Within it, the first mod with the key
    // is returned.
    ProfileStore store;
    const QList<GameProfile> stored = co_await store.loadProfiles();
    for (const GameProfile& each : stored) {
        if (each.name == profile.name && each.modsPath == profile.modsPath) {
            for (const InstalledMod& mod : each.mods) {
                if (mod.hasKey(key)) {
                    co_return std::make_pair(each, mod);
                }
            }
        }
    }
    co_return std::nullopt;
}

// What the profile's record must become once the files are done, kept in the operation's journal
// so that a crash between the two is finished at the next start.
manifest::RecordNote recordNote(const GameProfile& profile, const InstalledMod& mod, const char* action) {
    // The note carries the profile name, mods folder, record name, time and action, as serialised
    // JSON bytes. `applyNote` reads back these same fields.
    nlohmann::ordered_json note;
    note["profile"] = profile.name.toStdString();
    note["modsPath"] = profile.modsPath.toStdString();
    note["name"] = mod.name.toStdString();
    note["installedAt"] = mod.installedAt.toIsoString().toStdString();
    note["action"] = action;
    return QByteArray::fromStdString(note.dump());
}

// Applies one kept note to the stored profiles; applying it twice changes nothing more.
QCoro::Task<> applyNote(manifest::RecordNote text) {
    // A note that does not parse or has an unreadable time is dropped without error.
    nlohmann::ordered_json note;
    try {
        note = nlohmann::ordered_json::parse(text.toStdString());
    } catch (const std::exception&) {
        co_return;
    }
    const QString profileName = QString::fromStdString(note.value("profile", ""));
    const QString modsPath = QString::fromStdString(note.value("modsPath", ""));
    const std::optional<LocalTimestamp> at =
        LocalTimestamp::parse(QString::fromStdString(note.value("installedAt", "")));
    if (!at) {
        co_return;
    }
    const InstallationKey key{QString::fromStdString(note.value("name", "")), *at};
    const std::string action = note.value("action", "");
    ProfileStore store;
    // Named: g++ 12 destroys a closure that is a temporary of a co_await twice.
    auto change = [=](const GameProfile& stored) {
        // A profile that now has another mods folder is returned unchanged, as in `record`.
        if (stored.modsPath != modsPath) {
            return stored;
        }
        QList<InstalledMod> mods = stored.mods;
        if (action == "remove") {
            mods.removeIf([&](const InstalledMod& m) { return m.hasKey(key); });
        } else {
            for (InstalledMod& m : mods) {
                if (m.hasKey(key)) {
                    m.isEnabled = action == "enable";
                }
            }
        }
        return stored.copyWith({.mods = std::move(mods)});
    };
    auto storing = store.updateProfile(profileName, std::move(change));
    co_await std::move(storing);
}

// Legacy operations write no journal and pass an empty name, which skips the worker call.
QCoro::Task<> forget(QString journal) {
    if (!journal.isEmpty()) {
        auto forgetting = [journal] { manifest::forgetJournal(journal); };
        co_await fs::runOnManifestWorker(std::move(forgetting));
    }
}

Error notInstalled(const QString& name) {
    return Error(QStringLiteral("\"%1\" ya no está instalado en este perfil.").arg(name));
}

} // namespace

// Marks an installation busy for as long as an operation on it runs.
class InstallationService::BusyGuard {
public:
    // A second operation on the same installation fails at once instead of waiting. The check and
    // the insert happen together before any co_await.
    BusyGuard(InstallationService& service, const GameProfile& profile, const InstalledMod& mod)
        : service_(&service), alive_(service.alive_), key_(busyKey(profile, mod.key())) {
        if (service.busy_.contains(key_)) {
            throw Error(QStringLiteral("\"%1\" ya tiene una operación en curso. Espera a que termine.")
                            .arg(mod.name));
        }
        service.busy_.insert(key_);
    }
    ~BusyGuard() {
        // `alive_` is shared with the service, so a guard that outlives its service in a suspended
        // coroutine does not touch the freed `busy_`.
        if (*alive_) {
            service_->busy_.remove(key_);
        }
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    // Profile name and installation key, joined by a newline.
    static QString busyKey(const GameProfile& profile, const InstallationKey& key) {
        return profile.name + u'\n' + key.toString();
    }

private:
    InstallationService* service_;
    std::shared_ptr<bool> alive_;
    QString key_;
};

bool InstallationService::isBusy(const GameProfile& profile, const InstallationKey& key) const {
    return busy_.contains(BusyGuard::busyKey(profile, key));
}

// When the target is the mods folder or the executable's folder and one holds the other, both are
// returned, outer first. For example, exe folder "G:/Game" and mods folder
// "G:/Game/BepInEx/plugins" give those two for either target. Any other folder is returned alone,
// cleaned.
QStringList InstallationService::stackFolders(const GameProfile& profile, const QString& folder) {
    const QString exeFolder = exeFolderOf(profile);
    const QString mods = profile.modsPath;
    const bool related = folderKey(folder) == folderKey(mods) || folderKey(folder) == folderKey(exeFolder);
    if (!exeFolder.isEmpty() && related) {
        if (isInside(mods, exeFolder)) {
            return {QDir::cleanPath(exeFolder), QDir::cleanPath(mods)};
        }
        if (isInside(exeFolder, mods)) {
            return {QDir::cleanPath(mods), QDir::cleanPath(exeFolder)};
        }
    }
    return {QDir::cleanPath(folder)};
}

namespace {

// Counts one install under way for as long as it lives.
class InstallUnderWay {
public:
    // Holding the counter by shared_ptr keeps it valid for an install coroutine that outlives the
    // service.
    explicit InstallUnderWay(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
    ~InstallUnderWay() { --*count_; }
    InstallUnderWay(const InstallUnderWay&) = delete;
    InstallUnderWay& operator=(const InstallUnderWay&) = delete;

private:
    std::shared_ptr<int> count_;
};

} // namespace

// `keepManifest` and `stackFolders` always override what the caller passed in `options`.
QCoro::Task<InstallResult> InstallationService::installFromUrl(GameProfile profile, QString url,
                                                               QString folder, ProgressCallback onProgress,
                                                               InstallOptions options) {
    const InstallUnderWay underWay(installing_);
    options.keepManifest = true;
    options.stackFolders = stackFolders(profile, folder);
    auto installing =
        installer_.installFromUrl(std::move(url), std::move(folder), std::move(onProgress), options);
    co_return co_await std::move(installing);
}

QCoro::Task<InstallResult> InstallationService::installFromFile(GameProfile profile, QString path,
                                                                QString folder, InstallSource source) {
    const InstallUnderWay underWay(installing_);
    InstallOptions options;
    options.keepManifest = true;
    options.source = std::move(source);
    options.stackFolders = stackFolders(profile, folder);
    auto installing = installer_.installFromFile(std::move(path), std::move(folder), options);
    co_return co_await std::move(installing);
}

// Binds a finished install to a profile record in a fixed order. First the pending manifest gets
// the record's name and a free time, then the result is settled. Next the record is added to the
// stored profile, and last the manifest is finalised. Failure before the record is stored removes
// the placed files through `undo`.
QCoro::Task<InstalledMod> InstallationService::record(GameProfile profile, InstallResult result,
                                                      InstalledMod mod) {
    const InstallUnderWay underWay(installing_);
    const std::shared_ptr<const bool> alive = alive_;
    const std::shared_ptr<PendingInstallation> pending = result.pending;
    // Removes what the pending manifest placed. It does nothing for a result without a pending
    // manifest.
    auto undo = [pending]() -> QCoro::Task<> {
        if (pending) {
            const QString folder = pending->folder;
            const QString path = manifest::pendingPath(folder, pending->id);
            const QStringList stack = pending->stackFolders;
            auto undoing = [stack, folder, path] { manifest::removeInstallation(stack, folder, path); };
            co_await fs::runOnManifestWorker(std::move(undoing));
        }
    };
    if (pending) {
        const QString folder = pending->folder;
        const QString id = pending->id;
        const QString name = mod.name;
        const LocalTimestamp wanted = mod.installedAt;
        // The manifest learns the record's name and time before the record is stored: a crash in
        // between is settled at the next start by whether the profile holds that record.
        auto naming = [folder, id, name, wanted] {
            const LocalTimestamp at = freeTime(folder, name, wanted);
            manifest::nameInstallation(folder, id, name, at.toIsoString());
            return at;
        };
        std::exception_ptr failure;
        try {
            // The time may move past the requested one so that no two manifests of one name
            // collide. The record takes that same time, so `locate` finds the manifest later.
            mod.installedAt = co_await fs::runOnManifestWorker(std::move(naming));
            mod.installationId = id;
        } catch (...) {
            failure = std::current_exception();
        }
        // From here on this coroutine decides: a drop of the result must not undo it behind its back.
        pending->settle();
        if (failure) {
            co_await undo();
            std::rethrow_exception(failure);
        }
    }

    if (!*alive) {
        // The window went while the manifest was written: nothing will record the mod.
        co_await undo();
        co_return mod;
    }
    // The profile must still be the one installed into: the same name with the same mods folder.
    // Anything else would record the mod into another profile, or nowhere while saying it did.
    auto applied = std::make_shared<std::atomic<bool>>(false);
    const QString modsPath = profile.modsPath;
    auto adding = [applied, modsPath, mod](const GameProfile& stored) {
        if (stored.modsPath != modsPath) {
            return stored;
        }
        applied->store(true);
        QList<InstalledMod> mods = stored.mods;
        mods.append(mod);
        return stored.copyWith({.mods = std::move(mods)});
    };
    std::exception_ptr failure;
    try {
        ProfileStore store;
        auto storing = store.updateProfile(profile.name, adding);
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await undo();
        std::rethrow_exception(failure);
    }
    if (pending) {
        // Recorded, or left on disk on purpose when the profile went: either way the manifest takes
        // its recorded name. Should that fail, the next start completes it.
        const QString folder = pending->folder;
        const QString id = pending->id;
        auto finishing = [folder, id] { manifest::finalize(folder, id); };
        try {
            co_await fs::runOnManifestWorker(std::move(finishing));
        } catch (const std::exception&) {
        }
    }
    // The record was not stored but the files stay, so the error tells the user where they are.
    if (!applied->load()) {
        const QString folder = pending ? pending->folder : profile.modsPath;
        const QStringList files = pending ? pending->files : result.entries;
        throw Error(
            QStringLiteral("No se registró \"%1\": el perfil \"%2\" se renombró o se eliminó durante la "
                           "instalación. Archivos colocados en %3: %4")
                .arg(mod.name, profile.name, QDir::toNativeSeparators(folder), placedFilesText(files)));
    }
    co_return mod;
}

// New records start enabled and stamped now. `installationId` is left unset here; `record` fills
// it when a manifest exists.
InstalledMod InstallationService::newRecord(const InstallResult& result, Origin origin) {
    InstalledMod record;
    record.name = std::move(origin.name);
    record.sourceUrl = std::move(origin.sourceUrl);
    record.entries = result.entries;
    record.installedAt = LocalTimestamp::now();
    record.pictureUrl = std::move(origin.pictureUrl);
    record.isEnabled = true;
    record.nexusModId = origin.nexusModId;
    record.nexusGameDomain = std::move(origin.nexusGameDomain);
    return record;
}

// BepInEx packs go beside the executable when it is known; everything else goes to the mods
// folder.
QString InstallationService::targetFolder(const GameProfile& profile, const QString& packageName) {
    const QString exeFolder = exeFolderOf(profile);
    if (isBepInExPack(packageName) && !exeFolder.isEmpty()) {
        return exeFolder;
    }
    return profile.modsPath;
}

// Looks only under the recorded manifest name, not the pending one. A record with an id accepts
// only a manifest with that id, and anything else yields an empty source.
InstallSource InstallationService::sourceOf(const GameProfile& profile, const InstalledMod& mod) {
    const QString at = mod.installedAt.toIsoString();
    for (const QString& folder : profileFolders(profile)) {
        if (const std::optional<manifest::IdAndSource> read = manifest::readSource(manifest::recordedPath(folder, mod.name, at))) {
            if (!mod.installationId || read->id == *mod.installationId) {
                return read->source;
            }
        }
    }
    return {};
}

// Each folder is tried under the recorded name first, then, for records with an id, under the
// pending name. A pending manifest must also carry the record's name and time to count.
std::optional<InstallationService::Located> InstallationService::locate(const GameProfile& profile,
                                                                        const InstalledMod& mod) {
    const QString at = mod.installedAt.toIsoString();
    for (const QString& folder : profileFolders(profile)) {
        const QString path = manifest::recordedPath(folder, mod.name, at);
        if (const std::optional<manifest::Manifest> m = manifest::read(path)) {
            if (!mod.installationId || m->id == *mod.installationId) {
                return Located{folder, path};
            }
        }
        // Recorded, but the manifest's rename was cut off: it still lies under its pending name.
        if (mod.installationId) {
            const QString pendingPath = manifest::pendingPath(folder, *mod.installationId);
            if (const std::optional<manifest::Manifest> m = manifest::read(pendingPath)) {
                if (m->modName == mod.name && m->installedAt == at) {
                    return Located{folder, pendingPath};
                }
            }
        }
    }
    return std::nullopt;
}

InstallationService::Whereabouts InstallationService::whereabouts(const GameProfile& profile,
                                                                  const InstalledMod& mod) {
    Whereabouts found;
    found.manifest = locate(profile, mod);
    // `gone` means the record was made with a manifest that can no longer be found. A record
    // without an id is legacy and is never `gone`.
    found.gone = !found.manifest && mod.installationId.has_value();
    return found;
}

QCoro::Task<InstallationService::UninstallPlan> InstallationService::planUninstall(GameProfile profile,
                                                                                   InstalledMod mod) {
    // A located manifest needs only its folder. A `gone` record has nothing to guard. Only a
    // legacy record gets the kept and hidden lists.
    auto work = [profile, mod] {
        UninstallPlan plan;
        const Whereabouts found = whereabouts(profile, mod);
        if (found.manifest) {
            plan.folder = found.manifest->folder;
            return plan;
        }
        plan.folder = legacyFolder(profile, mod);
        if (found.gone) {
            plan.gone = true;
            return plan;
        }
        const Guarded guarded = guardEntries(profile, mod);
        plan.kept = guarded.kept;
        plan.hidden = guarded.hidden;
        return plan;
    };
    co_return co_await fs::runOnManifestWorker(std::move(work));
}

QCoro::Task<> InstallationService::disableMod(GameProfile profile, InstalledMod mod) {
    co_await setEnabled(std::move(profile), std::move(mod), false);
}

QCoro::Task<> InstallationService::enableMod(GameProfile profile, InstalledMod mod) {
    co_await setEnabled(std::move(profile), std::move(mod), true);
}

// Runs in order: busy guard, reload the stored record, move files, store the new state, forget the
// journal. The journal outlives the store, so a crash before `setModEnabled` is finished by
// `recover` from the note.
QCoro::Task<> InstallationService::setEnabled(GameProfile profile, InstalledMod mod, bool enable) {
    BusyGuard busy(*this, profile, mod);
    const auto now = co_await current(profile, mod.key());
    if (!now) {
        throw notInstalled(mod.name);
    }
    // Works on the stored copies, not on the possibly stale ones passed in.
    std::tie(profile, mod) = *now;
    struct Outcome {
        std::optional<Guarded> legacy;
        QString journal;
    };
    auto work = [profile, mod, enable]() -> Outcome {
        const Whereabouts found = whereabouts(profile, mod);
        if (const std::optional<Located>& located = found.manifest) {
            const QStringList stack = stackFolders(profile, located->folder);
            const manifest::RecordNote note = recordNote(profile, mod, enable ? "enable" : "disable");
            if (enable) {
                return {std::nullopt, manifest::enable(stack, located->folder, located->manifestPath, note)};
            }
            // Disabling also needs `safeName(mod.name)`, which enabling does not.
            return {std::nullopt, manifest::disable(stack, located->folder, located->manifestPath,
                                                    ModInstaller::safeName(mod.name), note)};
        }
        if (found.gone) {
            throw Error(
                QStringLiteral("No se encontró el registro de instalación de \"%1\": no se ha movido ningún "
                               "archivo. Desinstálalo para quitarlo de la lista.")
                    .arg(mod.name));
        }
        // For a legacy record, only the `acted` entries are moved afterwards; kept and hidden
        // entries stay where they are.
        return {guardEntries(profile, mod), QString()};
    };
    const Outcome outcome = co_await fs::runOnManifestWorker(std::move(work));
    if (outcome.legacy) {
        ModInstaller installer;
        const QString folder = legacyFolder(profile, mod);
        if (enable) {
            co_await installer.enableMod(folder, mod.name, outcome.legacy->acted);
        } else {
            co_await installer.disableMod(folder, mod.name, outcome.legacy->acted);
        }
    }
    // The record changes only after the files moved, and whether or not the window is still there.
    ProfileStore store;
    co_await store.setModEnabled(profile.name, mod.key(), enable);
    co_await forget(outcome.journal);
}

QCoro::Task<InstallationService::UninstallOutcome> InstallationService::uninstall(GameProfile profile,
                                                                                  InstalledMod mod) {
    // Throws at once if the same installation is already busy.
    BusyGuard busy(*this, profile, mod);
    const auto now = co_await current(profile, mod.key());
    if (!now) {
        // Uninstalled already (a second confirmation of the same row): nothing is left to touch.
        co_return UninstallOutcome::AlreadyGone;
    }
    std::tie(profile, mod) = *now;
    struct Outcome {
        std::optional<Guarded> legacy;
        bool gone = false;
        QString journal;
    };
    auto work = [profile, mod]() -> Outcome {
        const Whereabouts found = whereabouts(profile, mod);
        if (const std::optional<Located>& located = found.manifest) {
            return {std::nullopt, false,
                    manifest::removeInstallation(stackFolders(profile, located->folder), located->folder,
                                                 located->manifestPath, recordNote(profile, mod, "remove"))};
        }
        // Made with a manifest that is gone: what it placed cannot be known, so nothing is guessed.
        if (found.gone) {
            // The record is still removed below, but the caller is told `AlreadyGone`, since no
            // files were touched.
            return {std::nullopt, true, QString()};
        }
        return {guardEntries(profile, mod), false, QString()};
    };
    const Outcome outcome = co_await fs::runOnManifestWorker(std::move(work));
    if (outcome.legacy) {
        ModInstaller installer;
        co_await installer.uninstall(legacyFolder(profile, mod), outcome.legacy->acted, !mod.isEnabled,
                                     mod.name);
    }
    // The record goes only after the files are gone, and whether or not the window is still there.
    ProfileStore store;
    co_await store.removeModFromProfile(profile.name, mod.key());
    co_await forget(outcome.journal);
    // `Removed` only when files were actually handled, through a manifest or the legacy entries.
    co_return outcome.gone ? UninstallOutcome::AlreadyGone : UninstallOutcome::Removed;
}

QCoro::Task<QStringList> InstallationService::findMissingEntries(GameProfile profile, InstalledMod mod) {
    // A manifest that is located but then fails to read reports every recorded entry as missing.
    auto work = [profile, mod]() -> std::optional<QStringList> {
        // A record whose manifest is gone is checked the old way: its entries are all it has.
        if (const std::optional<Located> located = whereabouts(profile, mod).manifest) {
            const std::optional<manifest::Manifest> m = manifest::read(located->manifestPath);
            return m ? manifest::missingEntries(located->folder, *m, mod.entries) : mod.entries;
        }
        return std::nullopt;
    };
    const std::optional<QStringList> found = co_await fs::runOnManifestWorker(std::move(work));
    if (found) {
        co_return *found;
    }
    // Only records without a located manifest reach here, checked by their entries in the legacy
    // folder.
    ModInstaller legacy;
    auto checking =
        legacy.findMissingEntries(legacyFolder(profile, mod), mod.name, mod.entries, mod.isEnabled);
    co_return co_await std::move(checking);
}

// One operation gives a singular sentence saying how it ended. Several give counts, such as 2
// undone and 1 completed giving "3 operaciones … (2 deshechas, 1 completada)". Failures follow,
// and nothing to report gives an empty string.
QString InstallationService::RecoveryReport::summary() const {
    QStringList parts;
    const int total = undone + completed;
    if (total == 1) {
        parts.append(QStringLiteral("Se recuperó una operación con mods que se había interrumpido (%1).")
                         .arg(undone == 1 ? QStringLiteral("deshecha") : QStringLiteral("completada")));
    } else if (total > 1) {
        QStringList how;
        if (undone > 0) {
            how.append(QStringLiteral("%1 %2").arg(undone).arg(undone == 1 ? "deshecha" : "deshechas"));
        }
        if (completed > 0) {
            how.append(
                QStringLiteral("%1 %2").arg(completed).arg(completed == 1 ? "completada" : "completadas"));
        }
        parts.append(QStringLiteral("Se recuperaron %1 operaciones con mods que se habían interrumpido (%2).")
                         .arg(total)
                         .arg(how.join(QStringLiteral(", "))));
    }
    if (!failures.isEmpty()) {
        parts.append(QStringLiteral("No se pudo recuperar: %1").arg(failures.join(QStringLiteral("; "))));
    }
    return parts.join(u' ');
}

QCoro::Task<InstallationService::RecoveryReport> InstallationService::recover(QList<GameProfile> profiles) {
    auto work = [profiles] {
        // Ids held by any stored record, across all profiles. `manifest::recover` receives a test
        // of whether a manifest's id is among them.
        QSet<QString> ids;
        QList<QStringList> stacks;
        QSet<QString> seen;
        for (const GameProfile& profile : profiles) {
            for (const InstalledMod& mod : profile.mods) {
                if (mod.installationId) {
                    ids.insert(*mod.installationId);
                }
            }
            for (const QString& folder : profileFolders(profile)) {
                const QStringList stack = stackFolders(profile, folder);
                // The joined stack serves as the dedup key, so a folder set shared by several
                // profiles is recovered once.
                const QString key = folderKey(stack.join(u'\n'));
                if (!seen.contains(key)) {
                    seen.insert(key);
                    stacks.append(stack);
                }
            }
        }
        std::pair<RecoveryReport, QList<QPair<manifest::RecordNote, QString>>> out;
        RecoveryReport& report = out.first;
        for (const QStringList& stack : stacks) {
            if (!manifest::needsRecovery(stack)) {
                continue;
            }
            try {
                const manifest::Recovered done =
                    manifest::recover(stack, [&](const manifest::Manifest& m) { return ids.contains(m.id); });
                report.undone += done.undone;
                report.completed += done.completed;
                out.second += done.recordNotes;
            } catch (const std::exception& e) {
                report.failures.append(
                    QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(stack.first()), errorText(e)));
            }
        }
        return out;
    };
    auto [report, notes] = co_await fs::runOnManifestWorker(std::move(work));
    // Files done, record not yet changed when the crash came: the record catches up.
    for (const auto& [note, journal] : notes) {
        try {
            co_await applyNote(note);
            co_await forget(journal);
        } catch (const std::exception& e) {
            report.failures.append(errorText(e));
        }
    }
    co_return report;
}

} // namespace zentrova
