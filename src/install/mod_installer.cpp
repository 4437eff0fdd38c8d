#include "install/mod_installer.h"

#include "app/error.h"
#include "install/archive_extraction.h"
#include "install/fs_helpers.h"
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
        fs::raise(e);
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
        fs::raise(e);
    }
}

// The archive is only ever read, so a second name for the same file serves as well as a copy
// and costs nothing however big the archive; across volumes it is copied.
void linkOrCopy(const QString& source, const QString& target) {
    std::error_code ec;
    stdfs::create_hard_link(fs::toPath(source), fs::toPath(target), ec);
    if (ec) {
        copyReplacing(source, target);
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

QCoro::Task<InstallResult> ModInstaller::installFromFile(QString path, QString modsPath) {
    createFolder(modsPath);
    const QFileInfo local(path);
    if (!local.isFile()) {
        throw Error(QStringLiteral("No se encontró el archivo descargado: %1").arg(path));
    }
    TempFolder temp;
    std::exception_ptr failure;
    InstallResult result;
    try {
        const QString fileName = local.fileName();
        const QString copy = QDir(temp.path()).filePath(fileName);
        auto copying = [path, copy] { linkOrCopy(path, copy); };
        co_await fs::runOnWorker(std::move(copying));
        result = co_await installLocalArchive(copy, fileName, modsPath, temp.path(), InstallOptions{});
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
        const QString target = QDir(modsPath).filePath(fileName);
        auto copying = [file, target] { copyReplacing(file, target); };
        co_await fs::runOnWorker(std::move(copying));
        InstallResult copied;
        copied.message = QStringLiteral("Archivo copiado a %1").arg(modsPath);
        copied.modName = modName;
        copied.entries.append(fileName);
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
    InstallResult installed;
    // "extracted" is deleted with the temporary folder, so its files may move rather than copy.
    installed.entries = co_await placement::copyDirContents(source, modsPath, options.skipTopLevelNames,
                                                            placement::SourceUse::Consume);
    installed.message = QStringLiteral("Mod \"%1\" descomprimido e instalado en %2").arg(modName, modsPath);
    installed.modName = modName;
    co_return installed;
}

} // namespace zentrova
