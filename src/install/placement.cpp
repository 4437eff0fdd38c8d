#include "install/placement.h"

#include "install/fs_helpers.h"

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

// A disposable source (an unpacked archive about to be deleted) gives up its files by renaming
// when it lies on the target's volume: the same result as a copy, without writing every byte a
// second time. Any rename failure, a different volume first of all, falls back to the copy,
// which then reports the platform's error if there is one. Only files are renamed, never whole
// folders, so links inside a folder stay behind like they do when copying.
void copyFile(const stdfs::path& source, const stdfs::path& target, SourceUse use) {
    if (use == SourceUse::Consume) {
        std::error_code ec;
        stdfs::rename(source, target, ec);
        if (!ec) {
            return;
        }
    }
    stdfs::copy_file(source, target, stdfs::copy_options::overwrite_existing);
}

// Listed in full before anything is placed: a consumed source changes while it is placed.
std::vector<stdfs::directory_entry> childrenOf(const stdfs::path& folder) {
    std::vector<stdfs::directory_entry> children;
    for (const stdfs::directory_entry& child : stdfs::directory_iterator(folder)) {
        children.push_back(child);
    }
    return children;
}

void copyTree(const stdfs::path& source, const stdfs::path& target, SourceUse use) {
    stdfs::create_directories(target);
    for (const stdfs::directory_entry& child : childrenOf(source)) {
        switch (kindOf(child)) {
        case Kind::Folder:
            copyTree(child.path(), target / child.path().filename(), use);
            break;
        case Kind::File:
            copyFile(child.path(), target / child.path().filename(), use);
            break;
        case Kind::Other:
            break;
        }
    }
}

QString resolveSource(const QString& extractedFolder, bool flatten) {
    if (!flatten) {
        return extractedFolder;
    }
    std::optional<stdfs::directory_entry> only;
    int children = 0;
    for (const stdfs::directory_entry& child : stdfs::directory_iterator(fs::toPath(extractedFolder))) {
        if (++children > 1) {
            return extractedFolder;
        }
        only = child;
    }
    if (children == 1 && kindOf(*only) == Kind::Folder) {
        return fs::fromPath(only->path());
    }
    return extractedFolder;
}

QStringList copyContents(const QString& sourceFolder, const QString& targetFolder, const QSet<QString>& skip,
                         SourceUse use) {
    QSet<QString> skipLower;
    for (const QString& name : skip) {
        skipLower.insert(name.toLower());
    }
    const stdfs::path target = fs::toPath(targetFolder);
    QStringList entries;
    for (const stdfs::directory_entry& child : childrenOf(fs::toPath(sourceFolder))) {
        const QString name = fs::fromPath(child.path().filename());
        if (skipLower.contains(name.toLower())) {
            continue;
        }
        const Kind kind = kindOf(child);
        if (kind == Kind::Other) {
            continue;
        }
        entries.append(name);
        if (kind == Kind::Folder) {
            copyTree(child.path(), target / child.path().filename(), use);
        } else {
            copyFile(child.path(), target / child.path().filename(), use);
        }
    }
    return entries;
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

} // namespace

QCoro::Task<QString> resolveCopySource(QString extractedFolder, bool flattenSingleTopFolder) {
    auto work = translated([=] { return resolveSource(extractedFolder, flattenSingleTopFolder); });
    co_return co_await fs::runOnWorker(std::move(work));
}

QCoro::Task<QStringList> copyDirContents(QString sourceFolder, QString targetFolder,
                                         QSet<QString> skipTopLevelNames, SourceUse use) {
    auto work = translated([=] { return copyContents(sourceFolder, targetFolder, skipTopLevelNames, use); });
    co_return co_await fs::runOnWorker(std::move(work));
}

QCoro::Task<> copyDirRecursive(QString sourceFolder, QString targetFolder, SourceUse use) {
    auto work = translated([=] { copyTree(fs::toPath(sourceFolder), fs::toPath(targetFolder), use); });
    co_await fs::runOnWorker(std::move(work));
}

} // namespace zentrova::placement
