#include "install/archive_extraction.h"

#include "app/error.h"
#include "install/fs_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <qcoroprocess.h>
#include <qcorosignal.h>

namespace zentrova::archive {

namespace stdfs = std::filesystem;

std::optional<QString> detectArchiveExtension(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = f.read(8);
    const auto byte = [&](int i) { return static_cast<unsigned char>(head.at(i)); };
    if (head.size() >= 4 && byte(0) == 0x50 && byte(1) == 0x4B &&
        (byte(2) == 0x03 || byte(2) == 0x05 || byte(2) == 0x07)) {
        return QStringLiteral(".zip");
    }
    if (head.size() >= 7 && head.startsWith("Rar!")) {
        return QStringLiteral(".rar");
    }
    if (head.size() >= 6 && byte(0) == 0x37 && byte(1) == 0x7A && byte(2) == 0xBC && byte(3) == 0xAF) {
        return QStringLiteral(".7z");
    }
    return std::nullopt;
}

namespace {

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

[[noreturn]] void raiseArchiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    throw Error(text ? QString::fromUtf8(text) : QStringLiteral("archivo ZIP dañado"));
}

QString entryName(struct archive_entry* entry) {
#ifdef Q_OS_WIN
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
        return QString::fromWCharArray(wide);
    }
#else
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(utf8);
    }
#endif
    // A name the reader could not convert: keep its bytes as well as they decode.
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// The entry's place below the target folder as path parts, or none when joining the name to the
// folder would land outside it (absolute names, drive letters, climbing "..") or on the folder
// itself.
std::optional<QStringList> partsInside(QString name) {
#ifdef Q_OS_WIN
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) {
        return std::nullopt;
    }
#endif
    if (name.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (parts.isEmpty()) {
                return std::nullopt;
            }
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts;
}

void writeEntry(struct archive* a, const stdfs::path& path) {
    stdfs::create_directories(path.parent_path());
    QFile out(fs::fromPath(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw Error(out.errorString());
    }
    qint64 written = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            raiseArchiveError(a);
        }
        if (offset != written) {
            if (!out.seek(offset)) {
                throw Error(out.errorString());
            }
            written = offset;
        }
        if (size > 0) {
            if (out.write(static_cast<const char*>(block), static_cast<qint64>(size)) !=
                static_cast<qint64>(size)) {
                throw Error(out.errorString());
            }
            written += static_cast<qint64>(size);
        }
    }
    if (out.size() < written && !out.resize(written)) {
        throw Error(out.errorString());
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        throw Error(out.errorString());
    }
}

} // namespace

void extractZip(const QString& archiveFile, const QString& targetFolder) {
    ArchivePtr a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    // The central directory is read first, so entries come in the archive's own order; the data
    // is read block by block from the file, never all at once.
    constexpr size_t readBlock = 1 << 20;
#ifdef Q_OS_WIN
    const int opened = archive_read_open_filename_w(a.get(), archiveFile.toStdWString().c_str(), readBlock);
#else
    const int opened =
        archive_read_open_filename(a.get(), QFile::encodeName(archiveFile).constData(), readBlock);
#endif
    if (opened != ARCHIVE_OK) {
        raiseArchiveError(a.get());
    }
    const stdfs::path target = fs::toPath(targetFolder);
    try {
        for (;;) {
            struct archive_entry* entry = nullptr;
            const int status = archive_read_next_header(a.get(), &entry);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status < ARCHIVE_WARN) {
                raiseArchiveError(a.get());
            }
            const auto parts = partsInside(entryName(entry));
            const auto type = archive_entry_filetype(entry);
            // Links are never created: a link placed first could carry a later entry, or the
            // mods folder copy, out of the folder.
            const bool plain =
                archive_entry_hardlink(entry) == nullptr && (type == AE_IFREG || type == AE_IFDIR);
            if (!parts || !plain) {
                continue;
            }
            stdfs::path path = target;
            for (const QString& part : *parts) {
                path /= fs::toPath(part);
            }
            if (type == AE_IFDIR) {
                stdfs::create_directories(path);
            } else {
                writeEntry(a.get(), path);
            }
        }
    } catch (const stdfs::filesystem_error& e) {
        fs::raise(e);
    }
    if (archive_read_close(a.get()) != ARCHIVE_OK) {
        raiseArchiveError(a.get());
    }
}

namespace {

// Tells when a start has either succeeded or failed: a program that cannot be run never emits
// started(), so waiting for that alone could wait for ever.
class StartWatch : public QObject {
    Q_OBJECT
public:
    explicit StartWatch(QProcess* process) {
        connect(process, &QProcess::started, this, &StartWatch::settled);
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                Q_EMIT settled();
            }
        });
    }

Q_SIGNALS:
    void settled();
};

std::optional<QStringList>& fixedPlacesOverride() {
    static std::optional<QStringList> places;
    return places;
}

} // namespace

SevenZipSearch SevenZipSearch::platform() {
    SevenZipSearch search;
#ifdef Q_OS_WIN
    search.fixedPlaces = {QStringLiteral("C:\\Program Files\\7-Zip\\7z.exe"),
                          QStringLiteral("C:\\Program Files (x86)\\7-Zip\\7z.exe")};
    search.pathSeparator = QLatin1Char(';');
    search.fileNames = {QStringLiteral("7z.exe")};
#else
    search.fixedPlaces = {QStringLiteral("/usr/bin/7z"), QStringLiteral("/usr/bin/7zz"),
                          QStringLiteral("/usr/local/bin/7z")};
    search.pathSeparator = QLatin1Char(':');
    search.fileNames = {QStringLiteral("7z"), QStringLiteral("7zz")};
#endif
    if (fixedPlacesOverride()) {
        search.fixedPlaces = *fixedPlacesOverride();
    }
    search.pathValue = qEnvironmentVariable("PATH");
    return search;
}

std::optional<QString> find7zExecutable(const SevenZipSearch& search) {
    const auto isFile = [](const QString& path) { return QFileInfo(path).isFile(); };
    for (const QString& place : search.fixedPlaces) {
        if (isFile(place)) {
            return place;
        }
    }
    // Empty parts are skipped: joined with a file name they would name a file in the working
    // folder, which is not a place anyone put 7-Zip on purpose.
    for (const QString& folder : search.pathValue.split(search.pathSeparator, Qt::SkipEmptyParts)) {
        for (const QString& name : search.fileNames) {
            const QString candidate = QDir(folder).filePath(name);
            if (isFile(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> find7zExecutable() {
    return find7zExecutable(SevenZipSearch::platform());
}

void overrideSevenZipFixedPlaces(std::optional<QStringList> places) {
    fixedPlacesOverride() = std::move(places);
}

QString sevenZipMissingMessage() {
    return QStringLiteral("Para extraer archivos .rar/.7z necesitas tener 7-Zip instalado (descárgalo de "
                          "7-zip.org). No se encontró 7z.exe en el sistema.");
}

QCoro::Task<> extractWith7z(QString archiveFile, QString targetFolder) {
    const std::optional<QString> executable = find7zExecutable();
    if (!executable) {
        throw Error(sevenZipMissingMessage());
    }
    // The coroutine resumes from the process's own signals: it must outlive them.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> process(new QProcess, [](QProcess* p) {
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            p->kill();
        }
        p->deleteLater();
    });
    const QStringList arguments = {QStringLiteral("x"), archiveFile, QStringLiteral("-o") + targetFolder,
                                   QStringLiteral("-y")};
    process->setProgram(*executable);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    const StartWatch watch(process.get());
    process->start(QIODevice::ReadOnly);
    if (process->state() == QProcess::Starting) {
        co_await qCoro(&watch, &StartWatch::settled);
    }
    if (process->error() == QProcess::FailedToStart) {
        throw Error(process->errorString());
    }
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds{-1});
    }
    const QString errorOutput = QString::fromLocal8Bit(process->readAllStandardError());
    process->readAllStandardOutput();
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        throw Error(QStringLiteral("Error al extraer con 7-Zip: ") + errorOutput);
    }
}

} // namespace zentrova::archive

#include "archive_extraction.moc"
