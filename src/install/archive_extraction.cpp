#include "install/archive_extraction.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/safe_names.h"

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

QString readerText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QString();
}

// The reader's own words go to the diagnostic log; the user is told in Spanish what is wrong
// with the archive as a whole.
[[noreturn]] void raiseArchiveError(struct archive* a, const QString& archiveFile) {
    const QString technical = readerText(a);
    const QString name = QFileInfo(archiveFile).fileName();
    DebugLog::writeNow(QStringLiteral("Error del lector ZIP en %1: %2").arg(archiveFile, technical));
    const QString lower = technical.toLower();
    if (lower.contains(QLatin1String("encrypt")) || lower.contains(QLatin1String("passphrase"))) {
        throw Error(
            QStringLiteral("El archivo \"%1\" está protegido con contraseña y no se puede descomprimir.")
                .arg(name));
    }
    if (lower.contains(QLatin1String("compression method"))) {
        throw Error(
            QStringLiteral("El archivo \"%1\" usa un método de compresión que no se admite.").arg(name));
    }
    throw Error(QStringLiteral("El archivo \"%1\" está dañado o no es un ZIP válido.").arg(name));
}

// A failed or doubtful read of one entry's content. The reader only warns about a wrong CRC or
// a wrong length after it has handed out the data, so a warning here means the bytes written are
// not the ones that were packed.
[[noreturn]] void raiseEntryDamaged(struct archive* a, const QString& archiveFile, const QString& entry) {
    const QString technical = readerText(a);
    const QString name = QFileInfo(archiveFile).fileName();
    DebugLog::writeNow(
        QStringLiteral("Error del lector ZIP en %1 (%2): %3").arg(archiveFile, entry, technical));
    if (technical.contains(QLatin1String("CRC"), Qt::CaseInsensitive)) {
        throw Error(QStringLiteral("El archivo \"%1\" está dañado: el contenido de \"%2\" no supera la "
                                   "comprobación de integridad (CRC).")
                        .arg(name, entry));
    }
    throw Error(
        QStringLiteral("El archivo \"%1\" está dañado: no se pudo descomprimir \"%2\".").arg(name, entry));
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

void writeEntry(struct archive* a, const stdfs::path& path, const QString& archiveFile,
                const QString& entry) {
    stdfs::create_directories(path.parent_path());
    QFile out(fs::fromPath(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fs::raiseFileError(out, fs::FileStep::Create);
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
        if (status != ARCHIVE_OK) {
            raiseEntryDamaged(a, archiveFile, entry);
        }
        if (offset != written) {
            if (!out.seek(offset)) {
                fs::raiseFileError(out, fs::FileStep::Write);
            }
            written = offset;
        }
        if (size > 0) {
            if (out.write(static_cast<const char*>(block), static_cast<qint64>(size)) !=
                static_cast<qint64>(size)) {
                fs::raiseFileError(out, fs::FileStep::Write);
            }
            written += static_cast<qint64>(size);
        }
    }
    if (out.size() < written && !out.resize(written)) {
        fs::raiseFileError(out, fs::FileStep::Write);
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        fs::raiseFileError(out, fs::FileStep::Write);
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
        raiseArchiveError(a.get(), archiveFile);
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
                raiseArchiveError(a.get(), archiveFile);
            }
            const QString name = entryName(entry);
            // Names that climb out, names with a control character, and names Windows would read
            // as a drive, a stream or a device, are skipped alike on every platform.
            const auto parts = names::safeRelativeParts(name);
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
                writeEntry(a.get(), path, archiveFile, name);
            }
        }
    } catch (const stdfs::filesystem_error& e) {
        fs::raise(e, fs::Action::CreateFolder);
    }
    if (archive_read_close(a.get()) != ARCHIVE_OK) {
        raiseArchiveError(a.get(), archiveFile);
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

namespace {

struct ProcessOutcome {
    bool succeeded = false;
    QByteArray output;
    QString errorOutput;
};

// Runs a program with no input to its end, collecting both outputs. Fails only when the program
// cannot be started at all.
QCoro::Task<ProcessOutcome> runProgram(QString program, QStringList arguments) {
    // The coroutine resumes from the process's own signals: it must outlive them.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> process(new QProcess, [](QProcess* p) {
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            p->kill();
        }
        p->deleteLater();
    });
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    const StartWatch watch(process.get());
    process->start(QIODevice::ReadOnly);
    if (process->state() == QProcess::Starting) {
        co_await qCoro(&watch, &StartWatch::settled);
    }
    if (process->error() == QProcess::FailedToStart) {
        DebugLog::writeNow(QStringLiteral("No se pudo iniciar %1: %2").arg(program, process->errorString()));
        throw Error(QStringLiteral("No se pudo iniciar 7-Zip (\"%1\").").arg(program));
    }
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds{-1});
    }
    ProcessOutcome outcome;
    outcome.errorOutput = QString::fromLocal8Bit(process->readAllStandardError());
    outcome.output = process->readAllStandardOutput();
    outcome.succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    co_return outcome;
}

[[noreturn]] void raiseUnsafeName(const QString& archiveFile, const QString& entry) {
    DebugLog::writeNow(QStringLiteral("Nombre no seguro en %1: %2").arg(archiveFile, entry));
    throw Error(QStringLiteral("El archivo \"%1\" contiene un nombre que no es seguro (\"%2\"): sale de la "
                               "carpeta de destino, lleva un carácter de control o Windows lo leería como "
                               "una unidad, un flujo o un dispositivo. No se ha instalado nada.")
                    .arg(QFileInfo(archiveFile).fileName(), entry));
}

// The first name of a technical listing ("7z l -slt -ba") that would land outside the target
// folder or that Windows reads as something else, or none.
std::optional<QString> firstUnsafeListedName(const QByteArray& listing) {
    static const QString pathField = QStringLiteral("Path = ");
    for (const QString& line : QString::fromUtf8(listing).split(QLatin1Char('\n'))) {
        QString text = line;
        if (text.endsWith(QLatin1Char('\r'))) {
            text.chop(1);
        }
        if (!text.startsWith(pathField)) {
            continue;
        }
        const QString name = text.mid(pathField.size());
        if (!names::safeRelativeParts(name)) {
            return name;
        }
    }
    return std::nullopt;
}

// What 7-Zip actually wrote, checked again: a name that its listing showed in another form
// (a line break inside a name) must not reach the mods folder either.
std::optional<QString> firstUnsafeWrittenName(const QString& folder) {
    try {
        const stdfs::path root = fs::toPath(folder);
        for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator();
             ++it) {
            if (!names::isSafeName(fs::fromPath(it->path().filename()))) {
                return fs::fromPath(it->path().lexically_relative(root));
            }
        }
    } catch (const stdfs::filesystem_error& e) {
        fs::raise(e, fs::Action::List);
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<> extractWith7z(QString archiveFile, QString targetFolder) {
    const std::optional<QString> executable = find7zExecutable();
    if (!executable) {
        throw Error(sevenZipMissingMessage());
    }
    const QString failurePrefix = QStringLiteral("Error al extraer con 7-Zip: ");
    // 7-Zip is asked for the names before it writes any: on Windows a name with a drive letter
    // would already have been written outside the folder when we could look at the result.
    const QStringList listArguments = {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                                       QStringLiteral("-sccUTF-8"), archiveFile};
    auto listing = runProgram(*executable, listArguments);
    const ProcessOutcome listed = co_await std::move(listing);
    if (!listed.succeeded) {
        throw Error(failurePrefix + listed.errorOutput);
    }
    if (const auto unsafe = firstUnsafeListedName(listed.output)) {
        raiseUnsafeName(archiveFile, *unsafe);
    }

    const QStringList arguments = {QStringLiteral("x"), archiveFile, QStringLiteral("-o") + targetFolder,
                                   QStringLiteral("-y")};
    auto extraction = runProgram(*executable, arguments);
    const ProcessOutcome extracted = co_await std::move(extraction);
    if (!extracted.succeeded) {
        throw Error(failurePrefix + extracted.errorOutput);
    }
    auto checking = [targetFolder] { return firstUnsafeWrittenName(targetFolder); };
    const std::optional<QString> written = co_await fs::runOnWorker(std::move(checking));
    if (written) {
        raiseUnsafeName(archiveFile, *written);
    }
}

} // namespace zentrova::archive

#include "archive_extraction.moc"
