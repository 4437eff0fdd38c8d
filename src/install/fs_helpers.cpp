#include "install/fs_helpers.h"

#include <QFile>
#include <vector>

namespace zentrova::fs {

namespace stdfs = std::filesystem;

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

void raise(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        throw *error;
    }
    throw Error(QString::fromLocal8Bit(e.what()));
}

void removeTree(const stdfs::path& path) {
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(path, ec);
    if (ec || !stdfs::exists(status)) {
        return;
    }
    if (stdfs::is_directory(status)) {
        // A folder without write or search permission cannot be emptied; 7-Zip restores such
        // modes from archives.
        stdfs::permissions(path, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
        std::vector<stdfs::path> children;
        for (const auto& entry : stdfs::directory_iterator(path)) {
            children.push_back(entry.path());
        }
        for (const auto& child : children) {
            removeTree(child);
        }
    }
    stdfs::remove(path);
}

} // namespace zentrova::fs
