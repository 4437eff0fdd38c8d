#include "install/installation_service.h"

#include "app/error.h"
#include "game/windows_path.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <memory>

namespace zentrova {

namespace {

QString exeFolderOf(const GameProfile& profile) {
    if (!profile.exePath || profile.exePath->isEmpty()) {
        return {};
    }
    return WindowsPath::folder(*profile.exePath);
}

bool isBepInExPack(const QString& name) {
    return name.toLower().contains(QLatin1String("bepinexpack"));
}

// Where a mod recorded without manifest was placed: the flows put BepInEx packs beside the
// executable.
QString legacyFolder(const GameProfile& profile, const InstalledMod& mod) {
    return InstallationService::targetFolder(profile, mod.name);
}

bool sameRecord(const InstalledMod& a, const InstalledMod& b) {
    return a.name == b.name && a.installedAt == b.installedAt;
}

struct Guarded {
    QStringList acted; // the entries that may be moved or deleted
    QStringList kept;
    QStringList hidden;
};

// A mod recorded without manifest names only top-level entries, which other mods may share:
// those, and Zentrova's own folders, are left alone. Names are compared without letter case,
// as Windows does.
Guarded guardEntries(const GameProfile& profile, const InstalledMod& mod) {
    QSet<QString> others;
    for (const InstalledMod& other : profile.mods) {
        if (!sameRecord(other, mod)) {
            for (const QString& entry : other.entries) {
                others.insert(entry.toLower());
            }
        }
    }
    Guarded guarded;
    for (const QString& entry : mod.entries) {
        if (manifest::isZentrovaFolderName(entry)) {
            guarded.hidden.append(entry);
        } else if (others.contains(entry.toLower())) {
            guarded.kept.append(entry);
        } else {
            guarded.acted.append(entry);
        }
    }
    return guarded;
}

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

} // namespace

QCoro::Task<InstallResult> InstallationService::installFromUrl(QString url, QString folder,
                                                               ProgressCallback onProgress,
                                                               InstallOptions options) {
    options.keepManifest = true;
    auto installing =
        installer_.installFromUrl(std::move(url), std::move(folder), std::move(onProgress), options);
    co_return co_await std::move(installing);
}

QCoro::Task<InstallResult> InstallationService::installFromFile(QString path, QString folder) {
    InstallOptions options;
    options.keepManifest = true;
    auto installing = installer_.installFromFile(std::move(path), std::move(folder), options);
    co_return co_await std::move(installing);
}

QCoro::Task<> InstallationService::record(GameProfile profile, InstallResult result, InstalledMod mod) {
    const std::shared_ptr<const bool> alive = alive_;
    const std::shared_ptr<PendingInstallation> pending = result.pending;
    QString recorded;
    if (pending) {
        const QString folder = pending->folder;
        const QString id = pending->id;
        const QString name = mod.name;
        const LocalTimestamp wanted = mod.installedAt;
        // The manifest is written before the mod is recorded, so that a record never lacks one.
        auto naming = [folder, id, name, wanted] {
            const LocalTimestamp at = freeTime(folder, name, wanted);
            manifest::finalize(folder, id, name, at.toIsoString());
            return at;
        };
        std::exception_ptr failure;
        try {
            mod.installedAt = co_await fs::runOnWorker(std::move(naming));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            pending->settle();
            auto undoing = [folder, id] { manifest::removeInstallation(folder, manifest::pendingPath(folder, id)); };
            co_await fs::runOnWorker(std::move(undoing));
            std::rethrow_exception(failure);
        }
        pending->settle();
        recorded = manifest::recordedPath(folder, name, mod.installedAt.toIsoString());
    }
    auto undo = [pending, recorded]() -> QCoro::Task<> {
        if (pending) {
            const QString folder = pending->folder;
            auto undoing = [folder, recorded] { manifest::removeInstallation(folder, recorded); };
            co_await fs::runOnWorker(std::move(undoing));
        }
    };

    if (!*alive) {
        // The window went while the manifest was written: nothing will record the mod.
        auto undoing = undo();
        co_await std::move(undoing);
        co_return;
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
        auto storing = store_.updateProfile(profile.name, adding);
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto undoing = undo();
        co_await std::move(undoing);
        std::rethrow_exception(failure);
    }
    if (!applied->load()) {
        const QString folder = pending ? pending->folder : profile.modsPath;
        const QStringList files = pending ? pending->files : result.entries;
        throw Error(
            QStringLiteral("No se registró \"%1\": el perfil \"%2\" se renombró o se eliminó durante la "
                           "instalación. Archivos colocados en %3: %4")
                .arg(mod.name, profile.name, QDir::toNativeSeparators(folder), placedFilesText(files)));
    }
}

QString InstallationService::targetFolder(const GameProfile& profile, const QString& packageName) {
    const QString exeFolder = exeFolderOf(profile);
    if (isBepInExPack(packageName) && !exeFolder.isEmpty()) {
        return exeFolder;
    }
    return profile.modsPath;
}

std::optional<InstallationService::Located> InstallationService::locate(const GameProfile& profile,
                                                                        const InstalledMod& mod) {
    QStringList folders = {profile.modsPath};
    const QString exeFolder = exeFolderOf(profile);
    if (!exeFolder.isEmpty() && exeFolder != profile.modsPath) {
        folders.append(exeFolder);
    }
    for (const QString& folder : folders) {
        const QString path = manifest::recordedPath(folder, mod.name, mod.installedAt.toIsoString());
        if (QFileInfo::exists(path) && manifest::read(path)) {
            return Located{folder, path};
        }
    }
    return std::nullopt;
}

QCoro::Task<InstallationService::UninstallPlan> InstallationService::planUninstall(GameProfile profile,
                                                                                   InstalledMod mod) {
    auto work = [profile, mod] {
        UninstallPlan plan;
        if (const std::optional<Located> located = locate(profile, mod)) {
            plan.folder = located->folder;
            return plan;
        }
        plan.folder = legacyFolder(profile, mod);
        const Guarded guarded = guardEntries(profile, mod);
        plan.kept = guarded.kept;
        plan.hidden = guarded.hidden;
        return plan;
    };
    co_return co_await fs::runOnWorker(std::move(work));
}

QCoro::Task<> InstallationService::disableMod(GameProfile profile, InstalledMod mod) {
    auto finding = fs::runOnWorker([profile, mod] { return locate(profile, mod); });
    const std::optional<Located> located = co_await std::move(finding);
    if (located) {
        const QString safe = ModInstaller::safeName(mod.name);
        auto work = [located, safe] { manifest::disable(located->folder, located->manifestPath, safe); };
        co_await fs::runOnWorker(std::move(work));
        co_return;
    }
    ModInstaller legacy;
    auto moving = legacy.disableMod(legacyFolder(profile, mod), mod.name, guardEntries(profile, mod).acted);
    co_await std::move(moving);
}

QCoro::Task<> InstallationService::enableMod(GameProfile profile, InstalledMod mod) {
    auto finding = fs::runOnWorker([profile, mod] { return locate(profile, mod); });
    const std::optional<Located> located = co_await std::move(finding);
    if (located) {
        auto work = [located] { manifest::enable(located->folder, located->manifestPath); };
        co_await fs::runOnWorker(std::move(work));
        co_return;
    }
    ModInstaller legacy;
    auto moving = legacy.enableMod(legacyFolder(profile, mod), mod.name, guardEntries(profile, mod).acted);
    co_await std::move(moving);
}

QCoro::Task<> InstallationService::uninstall(GameProfile profile, InstalledMod mod) {
    auto finding = fs::runOnWorker([profile, mod] { return locate(profile, mod); });
    const std::optional<Located> located = co_await std::move(finding);
    if (located) {
        auto work = [located] { manifest::removeInstallation(located->folder, located->manifestPath); };
        co_await fs::runOnWorker(std::move(work));
        co_return;
    }
    ModInstaller legacy;
    auto deleting = legacy.uninstall(legacyFolder(profile, mod), guardEntries(profile, mod).acted,
                                     !mod.isEnabled, mod.name);
    co_await std::move(deleting);
}

QCoro::Task<QStringList> InstallationService::findMissingEntries(GameProfile profile, InstalledMod mod) {
    auto finding = fs::runOnWorker([profile, mod] { return locate(profile, mod); });
    const std::optional<Located> located = co_await std::move(finding);
    if (located) {
        const QStringList entries = mod.entries;
        auto work = [located, entries] {
            const std::optional<manifest::Manifest> m = manifest::read(located->manifestPath);
            return m ? manifest::missingEntries(located->folder, *m, entries) : entries;
        };
        co_return co_await fs::runOnWorker(std::move(work));
    }
    ModInstaller legacy;
    auto checking =
        legacy.findMissingEntries(legacyFolder(profile, mod), mod.name, mod.entries, mod.isEnabled);
    co_return co_await std::move(checking);
}

} // namespace zentrova
