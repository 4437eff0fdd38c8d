/*
 * Shared file-system helpers for the installer. They convert paths between QString and
 * std::filesystem, and turn filesystem_error and QFileDevice failures into Spanish messages thrown
 * as Error while the platform text goes to the debug log. They also move files, remove trees, key
 * paths by case and run the one-thread manifest pool. describeFailure builds its sentence from an
 * action, inferred from the exception text when the caller passes Unknown, and takes the cause
 * from reasonOf. The case flag is one atomic read by pathKey and resolveCase and switched by
 * setCaseInsensitivePaths.
 */
#include "install/fs_helpers.h"

#include "base/debug_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <system_error>
#include <vector>

namespace zentrova::fs {

namespace stdfs = std::filesystem;

// Windows paths are built from UTF-16 directly. Elsewhere QFile::encodeName gives the bytes the
// file system uses, and fromPath makes the reverse choice so that a name survives the round trip.
stdfs::path toPath(const QString& path) {
#ifdef Q_OS_WIN
    return stdfs::path(path.toStdWString());
#else
    return stdfs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromPath(const stdfs::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

namespace {

// The cause in the user's words. The platform's own text, in whatever language the system
// speaks, only reaches the diagnostic log.
QString reasonOf(const std::error_code& code, Action action) {
#ifdef Q_OS_WIN
    // ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION: the running game holds the file.
    if (code.category() == std::system_category() && (code.value() == 32 || code.value() == 33)) {
        return QStringLiteral("el archivo está en uso por otro programa (¿está abierto el juego?)");
    }
#endif
    using std::errc;
    if (code == errc::directory_not_empty) {
        // For a move the folder that is not empty is the destination, hence the different wording.
        return action == Action::Move ? QStringLiteral("la carpeta de destino no está vacía")
                                      : QStringLiteral("la carpeta no está vacía");
    }
    if (code == errc::permission_denied || code == errc::operation_not_permitted) {
        return QStringLiteral("acceso denegado");
    }
    if (code == errc::no_such_file_or_directory) {
        return QStringLiteral("no existe");
    }
    if (code == errc::file_exists) {
        return QStringLiteral("ya existe un archivo o una carpeta con ese nombre");
    }
    if (code == errc::no_space_on_device) {
        return QStringLiteral("no queda espacio en el disco");
    }
    if (code == errc::read_only_file_system) {
        return QStringLiteral("el disco es de solo lectura");
    }
    if (code == errc::device_or_resource_busy || code == errc::text_file_busy) {
        return QStringLiteral("el archivo está en uso por otro programa (¿está abierto el juego?)");
    }
    if (code == errc::cross_device_link) {
        return QStringLiteral("el origen y el destino están en discos distintos");
    }
    if (code == errc::not_a_directory) {
        return QStringLiteral("una parte de la ruta no es una carpeta");
    }
    if (code == errc::is_a_directory) {
        return QStringLiteral("es una carpeta, no un archivo");
    }
    if (code == errc::filename_too_long) {
        return QStringLiteral("la ruta es demasiado larga");
    }
    if (code == errc::too_many_symbolic_link_levels) {
        return QStringLiteral("demasiados enlaces simbólicos encadenados");
    }
    if (code == errc::invalid_argument) {
        return QStringLiteral("el nombre no es válido");
    }
    if (code == errc::io_error) {
        return QStringLiteral("error de lectura o escritura en el disco");
    }
    if (code == errc::too_many_files_open || code == errc::too_many_files_open_in_system) {
        return QStringLiteral("hay demasiados archivos abiertos");
    }
    // A code matched by none of the tests above falls back to its bare number.
    return QStringLiteral("error del sistema %1").arg(code.value());
}

// The standard libraries name the failing call in their text ("cannot rename", "rename: ...").
Action actionFromText(const std::string& text) {
    // The tests run in order, so a text that contains both "copy" and "create" resolves to Copy.
    const QString lower = QString::fromLocal8Bit(text.c_str()).toLower();
    if (lower.contains(QLatin1String("rename"))) {
        return Action::Move;
    }
    if (lower.contains(QLatin1String("copy"))) {
        return Action::Copy;
    }
    if (lower.contains(QLatin1String("remove"))) {
        return Action::Remove;
    }
    if (lower.contains(QLatin1String("directory iterator")) ||
        lower.contains(QLatin1String("directory_iterator"))) {
        return Action::List;
    }
    if (lower.contains(QLatin1String("create"))) {
        return Action::CreateFolder;
    }
    return Action::Unknown;
}

} // namespace

QString describeFailure(const std::filesystem::filesystem_error& e, Action action) {
    // Unknown lets the exception's own text choose the wording.
    if (action == Action::Unknown) {
        action = actionFromText(e.what());
    }
    const QString first = fromPath(e.path1());
    const QString second = fromPath(e.path2());
    const QString reason = reasonOf(e.code(), action);
    const auto quoted = [](const QString& path) { return QStringLiteral("\"%1\"").arg(path); };
    const auto fromTo = [&](const QString& verb) {
        return second.isEmpty() ? QStringLiteral("No se pudo %1 %2: %3").arg(verb, quoted(first), reason)
                                : QStringLiteral("No se pudo %1 %2 a %3: %4")
                                      .arg(verb, quoted(first), quoted(second), reason);
    };
    // Without a first path only the reason can be shown.
    if (first.isEmpty()) {
        return QStringLiteral("Error de archivos: %1").arg(reason);
    }
    switch (action) {
    case Action::Move:
        return fromTo(QStringLiteral("mover"));
    case Action::Copy:
        return fromTo(QStringLiteral("copiar"));
    case Action::Remove:
        return QStringLiteral("No se pudo eliminar %1: %2").arg(quoted(first), reason);
    case Action::CreateFolder:
        return QStringLiteral("No se pudo crear la carpeta %1: %2").arg(quoted(first), reason);
    case Action::List:
        return QStringLiteral("No se pudo leer la carpeta %1: %2").arg(quoted(first), reason);
    case Action::Read:
        return QStringLiteral("No se pudo leer %1: %2").arg(quoted(first), reason);
    case Action::Unknown:
        break;
    }
    // Reached only for Unknown, when neither the caller nor the text named an action.
    return QStringLiteral("No se pudo acceder a %1: %2").arg(quoted(first), reason);
}

void raise(const std::exception& e, Action action) {
    // An Error is rethrown as it stands, so raise can wrap any caught std::exception without
    // rewording a message that is already the user's.
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        throw *error;
    }
    if (const auto* failure = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        const QString message = describeFailure(*failure, action);
        // The log keeps the user's message followed by the platform's text in parentheses; only
        // the message is thrown.
        DebugLog::writeNow(message + QStringLiteral(" (") + QString::fromLocal8Bit(e.what()) + u')');
        throw Error(message);
    }
    // Any other exception keeps its own text as the message.
    throw Error(QString::fromLocal8Bit(e.what()));
}

void raiseFileError(const QFileDevice& file, FileStep step) {
    // Any step other than Create and Write is reported as reading.
    const QString verb = step == FileStep::Create  ? QStringLiteral("crear")
                         : step == FileStep::Write ? QStringLiteral("escribir")
                                                   : QStringLiteral("leer");
    QString reason;
    switch (file.error()) {
    case QFileDevice::ResourceError:
        reason = QStringLiteral("no queda espacio en el disco");
        break;
    case QFileDevice::PermissionsError:
        reason = QStringLiteral("acceso denegado");
        break;
    case QFileDevice::OpenError:
        reason = QStringLiteral("no se pudo abrir");
        break;
    default:
        reason = QStringLiteral("error de lectura o escritura en el disco");
        break;
    }
    const QString message = QStringLiteral("No se pudo %1 \"%2\": %3").arg(verb, file.fileName(), reason);
    DebugLog::writeNow(message + QStringLiteral(" (") + file.errorString() + u')');
    throw Error(message);
}

// Tries a plain rename first. Only when the two paths lie on different devices does it fall back
// to copy and remove; a link is copied as a link, so it keeps its target instead of becoming a
// file.
void moveFileOrLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::rename(from, to, ec);
    if (!ec) {
        return;
    }
    if (ec != std::errc::cross_device_link) {
        // Other failures are reported as a "rename" failure, which actionFromText maps to Move.
        throw stdfs::filesystem_error("rename", from, to, ec);
    }
    if (stdfs::is_symlink(stdfs::symlink_status(from))) {
        stdfs::copy_symlink(from, to);
    } else {
        // Without copy options, copy_file throws when to already exists.
        stdfs::copy_file(from, to);
    }
    // The source is removed only after the copy returned, since the copy throws on failure.
    stdfs::remove(from);
}

void removeTree(const stdfs::path& path) {
    std::error_code ec;
    // symlink_status keeps a link to a folder from being followed: the link itself is removed, and
    // its target is left alone.
    const stdfs::file_status status = stdfs::symlink_status(path, ec);
    // A missing path, or one whose status cannot be read, is treated as already gone.
    if (ec || !stdfs::exists(status)) {
        return;
    }
    if (stdfs::is_directory(status)) {
        // A folder without write or search permission cannot be emptied; 7-Zip restores such
        // modes from archives.
        stdfs::permissions(path, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
        // Children are collected before any is removed, so the folder is not changed while it is
        // being iterated.
        std::vector<stdfs::path> children;
        for (const auto& entry : stdfs::directory_iterator(path)) {
            children.push_back(entry.path());
        }
        for (const auto& child : children) {
            removeTree(child);
        }
    }
    // The folder is empty by now, or the path is a file or link. A failure throws.
    stdfs::remove(path);
}

namespace {

#ifdef Q_OS_WIN
constexpr bool diskIsCaseInsensitive = true;
#else
constexpr bool diskIsCaseInsensitive = false;
#endif

// The function-local static is created once, even with concurrent first calls. The atomic lets
// worker threads see a change made by setCaseInsensitivePaths.
std::atomic<bool>& insensitiveFlag() {
    static std::atomic<bool> flag{diskIsCaseInsensitive};
    return flag;
}

} // namespace

bool caseInsensitivePaths() {
    return insensitiveFlag().load();
}

void setCaseInsensitivePaths(bool insensitive) {
    insensitiveFlag().store(insensitive);
}

// With the flag set, "Data/Textures" and "data/textures" give one key, so both spellings count as
// the same place.
QString pathKey(const QString& relative) {
    return caseInsensitivePaths() ? relative.toCaseFolded() : relative;
}

QString resolveCase(const QString& base, const QString& relative) {
    // Work is needed only when paths are treated case-insensitively on a disk that compares case.
    // Otherwise the disk itself resolves the spelling, or case matters and the name stays as
    // given.
    if (diskIsCaseInsensitive || !caseInsensitivePaths()) {
        return relative;
    }
    const QStringList parts = relative.split(u'/');
    QStringList resolved;
    stdfs::path here = toPath(base);
    bool walking = true;
    for (const QString& part : parts) {
        QString found = part;
        std::error_code ec;
        // Example: base "/g", relative "data/Textures/a.dds", and the disk holds "Data/textures".
        // "data" is missing, so the folder is scanned and "Data" is taken; "textures" is then
        // found inside it. Once a part matches nothing, walking stops and the remaining parts are
        // kept as given.
        if (walking && !stdfs::exists(stdfs::symlink_status(here / toPath(part), ec))) {
            walking = false;
            const QString key = part.toCaseFolded();
            // With ec, a folder that cannot be listed yields no entries, so the part keeps its
            // given spelling.
            for (const auto& child : stdfs::directory_iterator(here, ec)) {
                const QString name = fromPath(child.path().filename());
                if (name.toCaseFolded() == key) {
                    found = name;
                    walking = true;
                    break;
                }
            }
        }
        resolved.append(found);
        here /= toPath(found);
    }
    return resolved.join(u'/');
}

QThreadPool& manifestPool() {
    // The pool is created on first use and never deleted. One thread means manifest work runs one
    // task at a time.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        // Work that was started finishes before the program ends, as on the shared pool: a move
        // cut off at exit would be left for the next start's recovery.
        qAddPostRoutine([] { manifestPool().waitForDone(); });
        return created;
    }();
    return *pool;
}

} // namespace zentrova::fs
