// Disabling, enabling, uninstalling and verifying: ModInstaller's operations on what an
// installation recorded.
#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/mod_installer.h"
#include "install/safe_names.h"

#include <QDir>
#include <QRegularExpression>

namespace zentrova {

namespace stdfs = std::filesystem;

namespace {

// Entries are plain names that placement recorded. Anything else in a stored profile (an empty
// name, "..", a path) would point a move or a recursive delete at the mods folder itself or
// beyond it, so it is treated like an entry that is not there. So is a name of Zentrova's own
// folders: an archive made from a mods folder may have recorded one, and it holds other mods.
bool isPlainName(const QString& entry) {
    return names::isSafeName(entry) && !manifest::isZentrovaFolderName(entry);
}

stdfs::path entryPath(const QString& base, const QString& entry) {
    return fs::toPath(base) / fs::toPath(entry);
}

void removeIfEmptyFolder(const QString& folder) {
    const stdfs::path path = fs::toPath(folder);
    if (stdfs::is_directory(path) && stdfs::is_empty(path)) {
        stdfs::remove(path);
    }
}

template <typename F> QCoro::Task<std::invoke_result_t<F>> onWorker(F work) {
    auto translated = [work = std::move(work)]() mutable {
        try {
            return work();
        } catch (const std::exception& e) {
            fs::raise(e);
        }
    };
    co_return co_await fs::runOnWorker(std::move(translated));
}

} // namespace

QString ModInstaller::safeName(const QString& modName) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_\\-]"));
    QString name = modName;
    return name.replace(unsafe, QStringLiteral("_"));
}

QString ModInstaller::disabledDir(const QString& modsPath, const QString& modName) {
    return QDir(modsPath).filePath(QStringLiteral(".zentrova_disabled/") + safeName(modName));
}

void ModInstaller::moveEntry(const QString& source, const QString& destination) {
    const stdfs::path from = fs::toPath(source);
    const stdfs::path to = fs::toPath(destination);
    const stdfs::file_status status = stdfs::status(from);
    // A rename would silently replace a file standing at the destination (another mod's, in a
    // disabled folder two mods share): refuse instead.
    std::error_code ec;
    if (stdfs::exists(status) && stdfs::exists(stdfs::symlink_status(to, ec))) {
        throw Error(QStringLiteral("No se pudo mover %1: ya existe %2")
                        .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(destination)));
    }
    if (stdfs::is_directory(status)) {
        stdfs::rename(from, to);
    } else if (stdfs::exists(status)) {
        stdfs::create_directories(to.parent_path());
        stdfs::rename(from, to);
    }
}

QCoro::Task<> ModInstaller::disableMod(QString modsPath, QString modName, QStringList entries) {
    auto work = [=] {
        const QString disabled = disabledDir(modsPath, modName);
        stdfs::create_directories(fs::toPath(disabled));
        for (const QString& entry : entries) {
            if (isPlainName(entry)) {
                moveEntry(QDir(modsPath).filePath(entry), QDir(disabled).filePath(entry));
            }
        }
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<> ModInstaller::enableMod(QString modsPath, QString modName, QStringList entries) {
    auto work = [=] {
        const QString disabled = disabledDir(modsPath, modName);
        for (const QString& entry : entries) {
            if (isPlainName(entry)) {
                moveEntry(QDir(disabled).filePath(entry), QDir(modsPath).filePath(entry));
            }
        }
        removeIfEmptyFolder(disabled);
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<> ModInstaller::uninstall(QString modsPath, QStringList entries, bool disabled, QString modName) {
    auto work = [=] {
        const QString base = disabled ? disabledDir(modsPath, modName) : modsPath;
        for (const QString& entry : entries) {
            if (!isPlainName(entry)) {
                continue;
            }
            const stdfs::path path = entryPath(base, entry);
            const stdfs::file_status status = stdfs::status(path);
            if (stdfs::is_directory(status)) {
                fs::removeTree(path);
            } else if (stdfs::exists(status)) {
                stdfs::remove(path);
            }
        }
        if (disabled) {
            removeIfEmptyFolder(base);
        }
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<QStringList> ModInstaller::findMissingEntries(QString modsPath, QString modName,
                                                          QStringList entries, bool enabled) {
    auto work = [=] {
        const QString base = enabled ? modsPath : disabledDir(modsPath, modName);
        QStringList missing;
        for (const QString& entry : entries) {
            std::error_code ec;
            if (!isPlainName(entry) || !stdfs::exists(entryPath(base, entry), ec)) {
                missing.append(entry);
            }
        }
        return missing;
    };
    co_return co_await onWorker(std::move(work));
}

} // namespace zentrova
