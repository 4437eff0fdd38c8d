#include "install/mod_installer.h"

#include "base/error.h"
#include "install/archive_extraction.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/placement.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <exception>

namespace zentrova {

namespace stdfs = std::filesystem;

namespace {

const QString zipKind = QStringLiteral(".zip");
const QString rarKind = QStringLiteral(".rar");
const QString sevenZipKind = QStringLiteral(".7z");

// A name's last extension with its dot, in lower case; a leading dot alone makes no extension.
QString lastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot).toLower() : QString();
}

QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The operation's private folder under the system's temporary folder. Its owner removes it;
// the guard only steps in when the operation is torn down half-way (its task destroyed).
class TempFolder {
public:
    TempFolder() {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zentrova_XXXXXX"));
        if (!dir.isValid()) {
            throw Error(dir.errorString());
        }
        dir.setAutoRemove(false);
        path_ = dir.path();
    }
    ~TempFolder() {
        if (!path_.isEmpty()) {
            remove(path_);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const QString& path() const { return path_; }

    // Removes the folder off the UI thread: an unpacked mod can hold thousands of files.
    QCoro::Task<> removeNow() {
        const QString path = std::exchange(path_, QString());
        auto work = [path] { remove(path); };
        co_await fs::runOnWorker(std::move(work));
    }

private:
    static void remove(const QString& path) {
        try {
            fs::removeTree(fs::toPath(path));
        } catch (const std::exception&) {
            // Nothing to tell the user: the operation's own outcome stands.
        }
    }

    QString path_;
};

QCoro::Task<> runZipExtraction(QString archiveFile, QString target) {
    auto work = [archiveFile, target] { archive::extractZip(archiveFile, target); };
    co_await fs::runOnWorker(std::move(work));
}

void createFolder(const QString& path) {
    try {
        stdfs::create_directories(fs::toPath(path));
    } catch (const std::exception& e) {
        fs::raise(e, fs::Action::CreateFolder);
    }
}

void copyReplacing(const QString& source, const QString& target) {
    try {
        const stdfs::path from = fs::toPath(source);
        const stdfs::path to = fs::toPath(target);
        // A file installed from inside the mods folder reaches here as a link to itself.
        std::error_code ec;
        if (stdfs::equivalent(from, to, ec)) {
            return;
        }
        stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
        fs::raise(e, fs::Action::Copy);
    }
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QCoro::Task<InstallResult> ModInstaller::installFromUrl(QString url, QString modsPath,
                                                        ProgressCallback onProgress, InstallOptions options) {
    if (!QFileInfo(modsPath).isDir()) {
        throw Error(QStringLiteral("La carpeta de mods no existe: %1").arg(modsPath));
    }
    // Share codes and servers hand us these addresses; anything but the web must not reach local
    // files or other handlers of the network layer.
    const QUrl address(url);
    if (!isWebUrl(address)) {
        throw Error(QStringLiteral("Dirección de descarga no admitida (solo http y https): %1").arg(url));
    }
    const std::chrono::milliseconds idleTimeout = idleTimeout_;
    TempFolder temp;
    std::exception_ptr failure;
    InstallResult result;
    try {
        auto downloading = download::downloadInto(address, temp.path(), std::move(onProgress), idleTimeout);
        const QString fileName = co_await std::move(downloading);
        const QString file = QDir(temp.path()).filePath(fileName);
        result = co_await installLocalArchive(file, fileName, modsPath, temp.path(), options);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await temp.removeNow();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<InstallResult> ModInstaller::installFromFile(QString path, QString modsPath,
                                                         InstallOptions options) {
    InstallOptions defaults;
    defaults.keepManifest = options.keepManifest;
    defaults.stackFolders = options.stackFolders;
    defaults.source = options.source;
    createFolder(modsPath);
    const QFileInfo local(path);
    if (!local.isFile()) {
        throw Error(QStringLiteral("No se encontró el archivo descargado: %1").arg(path));
    }
    TempFolder temp;
    std::exception_ptr failure;
    InstallResult result;
    try {
        // Read where it lies, through a link if that is what we were given: the installation only
        // ever reads the archive, and a copy into the temporary folder would cost a second write
        // of the whole archive whenever that folder is on another volume.
        const QString fileName = local.fileName();
        result = co_await installLocalArchive(local.absoluteFilePath(), fileName, modsPath, temp.path(),
                                              defaults);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await temp.removeNow();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<InstallResult> ModInstaller::installLocalArchive(QString file, QString fileName, QString modsPath,
                                                             QString tempFolder, InstallOptions options) {
    QString kind = lastExtension(fileName);
    if (kind != zipKind && kind != rarKind && kind != sevenZipKind) {
        if (const auto detected = archive::detectArchiveExtension(file)) {
            kind = *detected;
        }
    }
    const QString modName = withoutExtension(fileName);

    if (kind != zipKind && kind != rarKind && kind != sevenZipKind) {
        auto copying = [file, fileName](const QString& target, const std::optional<QString>& backup,
                                        placement::PlacementLog* log) {
            return placement::placeFile(file, target, fileName, placement::SourceUse::Keep, backup, log);
        };
        InstallResult copied = co_await place(modsPath, std::move(copying), options);
        copied.message = QStringLiteral("Archivo copiado a %1").arg(modsPath);
        copied.modName = modName;
        co_return copied;
    }

    const QString extracted = QDir(tempFolder).filePath(QStringLiteral("extracted"));
    createFolder(extracted);
    if (kind == zipKind) {
        co_await runZipExtraction(file, extracted);
    } else {
        co_await archive::extractWith7z(file, extracted);
    }
    const QString source = co_await placement::resolveCopySource(extracted, options.flattenSingleTopFolder);
    // "extracted" is deleted with the temporary folder, so its files may move rather than copy.
    const QSet<QString> skip = options.skipTopLevelNames;
    auto placing = [source, skip](const QString& target, const std::optional<QString>& backup,
                                  placement::PlacementLog* log) {
        return placement::placeContents(source, target, skip, placement::SourceUse::Consume, backup, log);
    };
    InstallResult installed = co_await place(modsPath, std::move(placing), options);
    installed.message = QStringLiteral("Mod \"%1\" descomprimido e instalado en %2").arg(modName, modsPath);
    installed.modName = modName;
    co_return installed;
}

QCoro::Task<InstallResult> ModInstaller::place(QString target, Placing placing, InstallOptions options) {
    struct Placed {
        placement::PlacedFiles files;
        QString id;
    };
    const bool keepManifest = options.keepManifest;
    const QStringList stack = options.stackFolders.isEmpty() ? QStringList{target} : options.stackFolders;
    auto work = [target, placing = std::move(placing), keepManifest, stack, source = options.source]() -> Placed {
        std::lock_guard guard(manifest::manifestLock());
        try {
            if (!keepManifest) {
                return Placed{placing(target, std::nullopt, nullptr), QString()};
            }
            // What a crash left half-moved in these folders is put right before anything new
            // lands on top of it.
            manifest::recoverJournals(stack);
            manifest::Manifest m;
            m.id = manifest::newId();
            m.sequence = manifest::nextSequence(stack);
            m.folder = target;
            // Every move and write is journaled first: a crash half-way is undone at the next
            // start, and the user's replaced files come back from the backup.
            manifest::PlacementJournal journal(target, m.id);
            placement::PlacedFiles placed = placing(target, manifest::backupFolder(target, m.id), &journal);
            m.entries = placed.entries;
            m.files = placed.files;
            m.createdFolders = placed.createdFolders;
            m.replaced = placed.replaced;
            m.source = source;
            // Without its manifest the placement could never be undone later: the journal's
            // destructor undoes it when this throws.
            manifest::write(manifest::pendingPath(target, m.id), m);
            journal.commit();
            journal.finish();
            // Ours until the PendingInstallation made of it goes: no recovery takes it for a crash's.
            manifest::markLive(manifest::pendingPath(target, m.id));
            return Placed{std::move(placed), m.id};
        } catch (const std::filesystem::filesystem_error& e) {
            manifest::pruneStateFolder(target);
            fs::raise(e);
        } catch (...) {
            manifest::pruneStateFolder(target);
            throw;
        }
    };
    Placed placed = co_await fs::runOnManifestWorker(std::move(work));
    InstallResult result;
    result.entries = placed.files.entries;
    if (!placed.id.isEmpty()) {
        result.pending = std::make_shared<PendingInstallation>(target, placed.id, placed.files.files, stack);
    }
    co_return result;
}

PendingInstallation::PendingInstallation(QString folder, QString id, QStringList files, QStringList stackFolders)
    : folder(std::move(folder)), id(std::move(id)), files(std::move(files)), stackFolders(std::move(stackFolders)) {}

PendingInstallation::~PendingInstallation() {
    const QString path = manifest::pendingPath(folder, id);
    if (settled_) {
        // Recorded (the manifest took its recorded name), or kept on purpose for the next
        // start's recovery to settle.
        manifest::unmarkLive(path);
        return;
    }
    const QString where = folder;
    const QStringList stack = stackFolders;
    // Nobody awaits this: the flow that placed the files is gone.
    QFuture<void> undoing = QtConcurrent::run(&fs::manifestPool(), [where, path, stack] {
        try {
            manifest::removeInstallation(stack, where, path);
        } catch (const std::exception&) {
        }
        manifest::unmarkLive(path);
    });
    Q_UNUSED(undoing);
}

QCoro::Task<> PendingInstallation::rollBack() {
    if (settled_.exchange(true)) {
        co_return;
    }
    const QString where = folder;
    const QString path = manifest::pendingPath(folder, id);
    const QStringList stack = stackFolders;
    auto work = [where, path, stack] { manifest::removeInstallation(stack, where, path); };
    co_await fs::runOnManifestWorker(std::move(work));
}

} // namespace zentrova
