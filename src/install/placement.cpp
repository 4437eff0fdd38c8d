#include "install/placement.h"

#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/safe_names.h"

#include <QDir>
#include <algorithm>
#include <filesystem>
#include <vector>

namespace zentrova::placement {

namespace stdfs = std::filesystem;

namespace {

// Kinds are taken from the entry itself, never from what a link points to: a link inside an
// unpacked archive could point anywhere on the user's disk.
enum class Kind { Folder, File, Other };

Kind kindOf(const stdfs::directory_entry& entry) {
    const stdfs::file_status status = entry.symlink_status();
    if (stdfs::is_directory(status)) {
        return Kind::Folder;
    }
    if (stdfs::is_regular_file(status)) {
        return Kind::File;
    }
    return Kind::Other;
}

// Listed in full before anything is placed: a consumed source changes while it is placed.
std::vector<stdfs::directory_entry> childrenOf(const stdfs::path& folder) {
    std::vector<stdfs::directory_entry> children;
    for (const stdfs::directory_entry& child : stdfs::directory_iterator(folder)) {
        children.push_back(child);
    }
    return children;
}

// Moves a file or link aside; across volumes it is copied and the original removed.
void moveAside(const stdfs::path& from, const stdfs::path& to) {
    stdfs::create_directories(to.parent_path());
    fs::moveFileOrLink(from, to);
}

// One placement into one target folder, with what it did written down so that a failure can be
// undone.
class Placer {
public:
    Placer(const QString& target, SourceUse use, const std::optional<QString>& backup, PlacementLog* log)
        : target_(fs::toPath(target)), targetText_(target), use_(use), log_(log) {
        if (backup) {
            backup_ = fs::toPath(*backup);
        }
    }

    PlacedFiles& placed() { return placed_; }

    void placeFolder(const stdfs::path& source, const QString& given) {
        const QString relative = fs::resolveCase(targetText_, given);
        ensureFolder(relative);
        for (const stdfs::directory_entry& child : childrenOf(source)) {
            const QString name = fs::fromPath(child.path().filename());
            if (!names::isSafeName(name)) {
                continue; // refused at every depth, for the reason given in placeContents
            }
            switch (kindOf(child)) {
            case Kind::Folder:
                placeFolder(child.path(), relative + u'/' + name);
                break;
            case Kind::File:
                placeOne(child.path(), relative + u'/' + name);
                break;
            case Kind::Other:
                break;
            }
        }
    }

    void placeOne(const stdfs::path& source, const QString& given) {
        // Where the disk compares names without letter case, an existing file of another spelling
        // is the same file: it is replaced (and backed up) under the spelling it already has.
        const QString relative = fs::resolveCase(targetText_, given);
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0) {
            ensureFolder(relative.left(slash));
        }
        const stdfs::path destination = target_ / fs::toPath(relative);
        std::error_code ec;
        const stdfs::file_status status = stdfs::symlink_status(destination, ec);
        if (stdfs::is_directory(status)) {
            throw Error(QStringLiteral("No se pudo colocar %1: ya hay una carpeta con ese nombre en %2")
                            .arg(relative, QDir::toNativeSeparators(fs::fromPath(target_))));
        }
        if (stdfs::is_regular_file(status) && stdfs::equivalent(source, destination, ec)) {
            // A file installed from the very folder it goes to is already where it belongs: moving
            // it aside first would leave nothing to copy.
            placed_.files.append(relative);
            return;
        }
        if (stdfs::exists(status)) {
            // Whatever stands there, a link included, is moved away or removed as itself: the new
            // file never goes through it to wherever it points.
            if (backup_) {
                const stdfs::path aside = *backup_ / fs::toPath(relative);
                if (log_) {
                    log_->willMove(destination, aside);
                }
                moveAside(destination, aside);
            } else {
                stdfs::remove(destination);
            }
            placed_.replaced.append(relative);
        }
        if (log_) {
            log_->willWrite(destination);
        }
        try {
            write(source, destination);
        } catch (...) {
            std::error_code ignored;
            stdfs::remove(destination, ignored); // a copy cut short
            throw;
        }
        placed_.files.append(relative);
    }

    void undo() noexcept {
        placement::undo(fs::fromPath(target_), placed_,
                        backup_ ? std::optional<QString>(fs::fromPath(*backup_)) : std::nullopt);
    }

private:
    // Makes sure a folder of the target exists as a real folder, creating what is missing.
    void ensureFolder(const QString& relative) {
        if (relative.isEmpty() || verified_.contains(relative)) {
            return;
        }
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0) {
            ensureFolder(relative.left(slash));
        }
        const stdfs::path path = target_ / fs::toPath(relative);
        std::error_code ec;
        const stdfs::file_status status = stdfs::symlink_status(path, ec);
        if (stdfs::is_directory(status)) {
            verified_.insert(relative);
            return;
        }
        if (stdfs::is_symlink(status)) {
            throw Error(QStringLiteral(
                            "No se pudo colocar el mod: %1 es un enlace en la carpeta de destino y Zentrova "
                            "no escribe a través de enlaces.")
                            .arg(QDir::toNativeSeparators(fs::fromPath(path))));
        }
        if (log_) {
            log_->willCreateFolder(path);
        }
        // An existing file fails here with the platform's own error, and stays as it was.
        stdfs::create_directory(path);
        placed_.createdFolders.append(relative);
        verified_.insert(relative);
    }

    // A disposable source (an unpacked archive about to be deleted) gives up its files by
    // renaming when it lies on the target's volume: the same result as a copy, without writing
    // every byte a second time. Any rename failure, a different volume first of all, falls back
    // to the copy, which then reports the platform's error if there is one.
    void write(const stdfs::path& source, const stdfs::path& destination) {
        if (use_ == SourceUse::Consume) {
            std::error_code ec;
            stdfs::rename(source, destination, ec);
            if (!ec) {
                return;
            }
        }
        // The destination was cleared just before: nothing is there to follow or overwrite.
        stdfs::copy_file(source, destination);
    }

    stdfs::path target_;
    QString targetText_;
    SourceUse use_;
    std::optional<stdfs::path> backup_;
    PlacementLog* log_ = nullptr;
    PlacedFiles placed_;
    QSet<QString> verified_;
};

QString resolveSource(const QString& extractedFolder, bool flatten) {
    if (!flatten) {
        return extractedFolder;
    }
    // A package's page files beside its one folder do not count: they are not placed anyway, and
    // counting them left a BepInEx pack in "<game>/BepInExPack/BepInEx", where the loader never
    // looks.
    static const QSet<QString> siteFiles = packageSiteFileNames();
    std::optional<stdfs::directory_entry> only;
    for (const stdfs::directory_entry& child : stdfs::directory_iterator(fs::toPath(extractedFolder))) {
        const Kind kind = kindOf(child);
        if (kind == Kind::File && siteFiles.contains(fs::fromPath(child.path().filename()).toLower())) {
            continue;
        }
        if (kind != Kind::Folder || only) {
            return extractedFolder;
        }
        only = child;
    }
    if (only && !manifest::isZentrovaFolderName(fs::fromPath(only->path().filename()))) {
        return fs::fromPath(only->path());
    }
    return extractedFolder;
}

template <typename F> auto translated(F work) {
    return [work = std::move(work)]() mutable {
        try {
            return work();
        } catch (const stdfs::filesystem_error& e) {
            fs::raise(e);
        }
    };
}

template <typename F> PlacedFiles undoneOnFailure(Placer& placer, F work) {
    try {
        work();
    } catch (...) {
        placer.undo();
        throw;
    }
    return std::move(placer.placed());
}

} // namespace

QSet<QString> packageSiteFileNames() {
    return {QStringLiteral("manifest.json"), QStringLiteral("icon.png"),     QStringLiteral("readme.md"),
            QStringLiteral("readme.txt"),    QStringLiteral("changelog.md"), QStringLiteral("changelog.txt"),
            QStringLiteral("license"),       QStringLiteral("license.md"),   QStringLiteral("license.txt")};
}

void undo(const QString& targetFolder, const PlacedFiles& placed,
          const std::optional<QString>& backupFolder) noexcept {
    const stdfs::path target = fs::toPath(targetFolder);
    std::error_code ec;
    for (auto it = placed.files.crbegin(); it != placed.files.crend(); ++it) {
        stdfs::remove(target / fs::toPath(*it), ec);
    }
    if (backupFolder) {
        const stdfs::path backup = fs::toPath(*backupFolder);
        for (const QString& relative : placed.replaced) {
            try {
                moveAside(backup / fs::toPath(relative), target / fs::toPath(relative));
            } catch (...) {
            }
        }
        try {
            fs::removeTree(backup);
        } catch (...) {
        }
    }
    for (auto it = placed.createdFolders.crbegin(); it != placed.createdFolders.crend(); ++it) {
        stdfs::remove(target / fs::toPath(*it), ec); // only empty folders go
    }
}

PlacedFiles placeContents(const QString& sourceFolder, const QString& targetFolder,
                          const QSet<QString>& skipTopLevelNames, SourceUse use,
                          const std::optional<QString>& backupFolder, PlacementLog* log) {
    QSet<QString> skipLower;
    for (const QString& name : skipTopLevelNames) {
        skipLower.insert(name.toLower());
    }
    Placer placer(targetFolder, use, backupFolder, log);
    return undoneOnFailure(placer, [&] {
        for (const stdfs::directory_entry& child : childrenOf(fs::toPath(sourceFolder))) {
            const QString name = fs::fromPath(child.path().filename());
            // The target's own hidden folders hold other installations' records and disabled
            // mods: an archive never writes into them.
            if (skipLower.contains(name.toLower()) || manifest::isZentrovaFolderName(name)) {
                continue;
            }
            // Extraction refuses such names ("Icon\r", one with a tab) already; this keeps it so
            // whatever filled the folder. Placed, the name would go into a manifest that cannot
            // be read back, and the installation could never be undone.
            if (!names::isSafeName(name)) {
                continue;
            }
            const Kind kind = kindOf(child);
            if (kind == Kind::Other) {
                continue;
            }
            // Recorded as it stands on the disk, like the files below it.
            placer.placed().entries.append(fs::resolveCase(targetFolder, name));
            if (kind == Kind::Folder) {
                placer.placeFolder(child.path(), name);
            } else {
                placer.placeOne(child.path(), name);
            }
        }
    });
}

PlacedFiles placeFile(const QString& sourceFile, const QString& targetFolder, const QString& name,
                      SourceUse use, const std::optional<QString>& backupFolder, PlacementLog* log) {
    Placer placer(targetFolder, use, backupFolder, log);
    return undoneOnFailure(placer, [&] {
        placer.placed().entries.append(name);
        placer.placeOne(fs::toPath(sourceFile), name);
    });
}

QCoro::Task<QString> resolveCopySource(QString extractedFolder, bool flattenSingleTopFolder) {
    auto work = translated([=] { return resolveSource(extractedFolder, flattenSingleTopFolder); });
    co_return co_await fs::runOnWorker(std::move(work));
}

QCoro::Task<PlacedFiles> copyDirContents(QString sourceFolder, QString targetFolder,
                                         QSet<QString> skipTopLevelNames, SourceUse use,
                                         std::optional<QString> backupFolder) {
    auto work = translated([=] {
        std::lock_guard guard(manifest::manifestLock());
        return placeContents(sourceFolder, targetFolder, skipTopLevelNames, use, backupFolder);
    });
    co_return co_await fs::runOnWorker(std::move(work));
}

} // namespace zentrova::placement
