#include "install/install_manifest.h"

#include "app/error.h"
#include "install/fs_helpers.h"
#include "install/safe_names.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace zentrova::manifest {

namespace stdfs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr int formatVersion = 1;

QString stateFolder(const QString& folder) {
    return QDir(folder).filePath(QLatin1String(stateFolderName));
}

stdfs::path at(const QString& base, const QString& relative) {
    return fs::toPath(base) / fs::toPath(relative);
}

bool present(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}

bool isRealFolder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(stdfs::symlink_status(path, ec));
}

// A rename where it can be; across volumes (a folder mounted inside a game folder) a file or a
// link is copied and the original removed. Folders are never moved here.
void moveFile(const stdfs::path& from, const stdfs::path& to) {
    stdfs::create_directories(to.parent_path());
    std::error_code ec;
    stdfs::rename(from, to, ec);
    if (!ec) {
        return;
    }
    if (ec != std::errc::cross_device_link) {
        throw stdfs::filesystem_error("rename", from, to, ec);
    }
    const stdfs::file_status status = stdfs::symlink_status(from);
    if (stdfs::is_symlink(status)) {
        stdfs::copy_symlink(from, to);
    } else {
        stdfs::copy_file(from, to);
    }
    stdfs::remove(from);
}

void removeFile(const stdfs::path& path) {
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(path, ec);
    // A folder standing where a file of the installation was is somebody else's.
    if (!ec && stdfs::exists(status) && !stdfs::is_directory(status)) {
        stdfs::remove(path);
    }
}

void removeIfEmpty(const stdfs::path& path) {
    std::error_code ec;
    if (isRealFolder(path) && stdfs::is_empty(path, ec) && !ec) {
        stdfs::remove(path, ec);
    }
}

// Removes the empty folders of a tree, deepest first, and the root itself when it ends empty.
void pruneEmptyFolders(const stdfs::path& root) {
    if (!isRealFolder(root)) {
        return;
    }
    std::vector<stdfs::path> children;
    std::error_code ec;
    for (const auto& child : stdfs::directory_iterator(root, ec)) {
        children.push_back(child.path());
    }
    for (const auto& child : children) {
        if (isRealFolder(child)) {
            pruneEmptyFolders(child);
        }
    }
    removeIfEmpty(root);
}

QStringList toList(const ordered_json& json) {
    QStringList list;
    if (!json.is_array()) {
        throw Error(QStringLiteral("lista"));
    }
    for (const auto& item : json) {
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

ordered_json fromList(const QStringList& list) {
    ordered_json json = ordered_json::array();
    for (const QString& item : list) {
        json.push_back(item.toStdString());
    }
    return json;
}

// One manifest of a folder, with sets for the lookups of a whole folder's rearrangement.
struct Loaded {
    QString path;
    Manifest m;
    QSet<QString> files;
    QSet<QString> replaced;
    bool dirty = false;

    void addReplaced(const QString& file) {
        if (!replaced.contains(file)) {
            replaced.insert(file);
            m.replaced.append(file);
        }
    }
    void dropReplaced(const QString& file) {
        if (replaced.remove(file)) {
            m.replaced.removeAll(file);
        }
    }
};

QList<Loaded> loadFolder(const QString& folder) {
    QList<Loaded> all;
    const QDir dir(manifestsFolder(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        if (std::optional<Manifest> m = read(path)) {
            Loaded loaded;
            loaded.path = path;
            loaded.files = QSet<QString>(m->files.begin(), m->files.end());
            loaded.replaced = QSet<QString>(m->replaced.begin(), m->replaced.end());
            loaded.m = std::move(*m);
            all.append(std::move(loaded));
        }
    }
    return all;
}

// The installations of one folder, arranged per file as a stack: the earliest at the bottom, the
// file that stands in the folder belongs to the topmost enabled one, and each enabled one keeps
// the content it replaced (the one below it, or what stood there before Zentrova) in its backup.
class Folder {
public:
    Folder(QString folder, const QString& manifestPath)
        : folder_(std::move(folder)), all_(loadFolder(folder_)) {
        const QString wanted = QFileInfo(manifestPath).fileName();
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (QFileInfo(all_[i].path).fileName() == wanted) {
                self_ = i;
            }
        }
        if (self_ < 0) {
            throw Error(QStringLiteral("No se encontró el registro de instalación %1").arg(manifestPath));
        }
    }

    Loaded& self() { return all_[self_]; }

    stdfs::path live(const QString& file) const { return at(folder_, file); }
    stdfs::path backup(const Loaded& owner, const QString& file) const {
        return at(backupFolder(folder_, owner.m.id), file);
    }
    stdfs::path disabled(const Loaded& owner, const QString& file) const {
        return at(QDir(folder_).filePath(owner.m.disabledFolder), file);
    }

    // The enabled installation placed right after this one that also wrote the file: it holds
    // this one's content of that file in its backup.
    Loaded* nextAbove(const QString& file) {
        const qint64 sequence = self().m.sequence;
        Loaded* best = nullptr;
        for (qsizetype i = 0; i < all_.size(); ++i) {
            Loaded& other = all_[i];
            if (i == self_ || !other.m.isEnabled() || other.m.sequence <= sequence ||
                !other.files.contains(file)) {
                continue;
            }
            if (!best || other.m.sequence < best->m.sequence) {
                best = &other;
            }
        }
        return best;
    }

    // Takes this installation's content of a file out of the stack into sink (deleted when there
    // is none); what it had replaced takes its place.
    void takeOut(const QString& file, const std::optional<stdfs::path>& sink) {
        Loaded& me = self();
        Loaded* above = nextAbove(file);
        const stdfs::path place = above ? backup(*above, file) : live(file);
        // Above another installation's backup holds this one's content only when that one found
        // it standing; it may have been deleted by hand before.
        if ((!above || above->replaced.contains(file)) && present(place)) {
            if (sink) {
                moveFile(place, *sink);
            } else {
                removeFile(place);
            }
        }
        if (me.replaced.contains(file) && present(backup(me, file))) {
            moveFile(backup(me, file), place);
            if (above) {
                above->addReplaced(file);
            }
        } else if (above) {
            // Nothing stood below this one: the one above now wrote the file into an empty place.
            above->dropReplaced(file);
        }
        if (above) {
            above->dirty = true;
        }
        me.dropReplaced(file);
        me.dirty = true;
    }

    // Puts this installation's content of a file back into the stack at its place by order.
    void putBack(const QString& file, const stdfs::path& source) {
        Loaded& me = self();
        Loaded* above = nextAbove(file);
        if (above) {
            if (above->replaced.contains(file)) {
                moveFile(backup(*above, file), backup(me, file));
                me.addReplaced(file);
            }
            moveFile(source, backup(*above, file));
            above->addReplaced(file);
            above->dirty = true;
        } else {
            const stdfs::path target = live(file);
            ensureFolders(file);
            if (present(target)) {
                moveFile(target, backup(me, file));
                me.addReplaced(file);
            }
            moveFile(source, target);
        }
        me.dirty = true;
    }

    // Creates the missing folders above a file; a link in their place is never followed.
    void ensureFolders(const QString& file) {
        const QStringList parts = file.split(u'/');
        QString relative;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            relative = relative.isEmpty() ? parts[i] : relative + u'/' + parts[i];
            const stdfs::path path = live(relative);
            std::error_code ec;
            const stdfs::file_status status = stdfs::symlink_status(path, ec);
            if (stdfs::is_directory(status)) {
                continue;
            }
            if (stdfs::exists(status)) {
                throw Error(QStringLiteral("No se pudo colocar %1: %2 no es una carpeta.")
                                .arg(file, QDir::toNativeSeparators(fs::fromPath(path))));
            }
            stdfs::create_directory(path);
        }
    }

    // Removes the installation's created folders that are empty now, deepest first. Those that
    // still hold something are handed to every other installation with a file inside them, so
    // that the last one to leave removes them.
    void removeCreatedFolders(bool handOver) {
        Loaded& me = self();
        // Disabled installations' folders may have stayed for this one's files: empty now, they
        // go too (enabling makes them again). Deepest first, so that parents can empty.
        QStringList candidates = me.m.createdFolders;
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (i != self_ && !all_[i].m.isEnabled()) {
                candidates += all_[i].m.createdFolders;
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
        for (const QString& relative : candidates) {
            removeIfEmpty(live(relative));
        }
        for (const QString& relative : me.m.createdFolders) {
            if (!handOver || !present(live(relative))) {
                continue;
            }
            const QString prefix = relative + u'/';
            for (qsizetype i = 0; i < all_.size(); ++i) {
                Loaded& other = all_[i];
                if (i == self_ || other.m.createdFolders.contains(relative)) {
                    continue;
                }
                const bool inside = std::any_of(other.m.files.cbegin(), other.m.files.cend(),
                                                [&](const QString& f) { return f.startsWith(prefix); });
                if (inside) {
                    other.m.createdFolders.append(relative);
                    std::sort(
                        other.m.createdFolders.begin(), other.m.createdFolders.end(),
                        [](const QString& a, const QString& b) { return a.count(u'/') < b.count(u'/'); });
                    other.dirty = true;
                }
            }
        }
    }

    void saveOthers() {
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (i != self_ && all_[i].dirty) {
                write(all_[i].path, all_[i].m);
            }
        }
    }

    void saveSelf() { write(self().path, self().m); }

private:
    QString folder_;
    QList<Loaded> all_;
    qsizetype self_ = -1;
};

template <typename F> auto translated(F work) {
    try {
        return work();
    } catch (const stdfs::filesystem_error& e) {
        fs::raise(e);
    }
}

} // namespace

bool isZentrovaFolderName(const QString& name) {
    return name.compare(QLatin1String(stateFolderName), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(disabledFolderName), Qt::CaseInsensitive) == 0;
}

bool isSafeRelativePath(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QStringList parts = path.split(u'/');
    if (isZentrovaFolderName(parts.first())) {
        return false;
    }
    for (const QString& part : parts) {
        if (!names::isSafeName(part)) {
            return false;
        }
        for (const QChar c : part) {
            if (c.unicode() < 0x20) {
                return false;
            }
        }
    }
    return true;
}

std::mutex& manifestLock() {
    static std::mutex lock;
    return lock;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

qint64 nextSequence() {
    // Microseconds since the epoch, never the same twice in one run, so that the order survives
    // restarts as long as the clock does not run backwards.
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QString recordKey(const QString& modName, const QString& installedAt) {
    const QByteArray identity = modName.toUtf8() + '\n' + installedAt.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex());
}

QString manifestsFolder(const QString& folder) {
    return stateFolder(folder) + QStringLiteral("/manifests");
}

QString backupFolder(const QString& folder, const QString& id) {
    return stateFolder(folder) + QStringLiteral("/backups/") + id;
}

QString pendingPath(const QString& folder, const QString& id) {
    return manifestsFolder(folder) + u'/' + id + QStringLiteral(".pending.json");
}

QString recordedPath(const QString& folder, const QString& modName, const QString& installedAt) {
    return manifestsFolder(folder) + u'/' + recordKey(modName, installedAt) + QStringLiteral(".json");
}

std::optional<Manifest> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        const ordered_json json = ordered_json::parse(file.readAll().toStdString());
        Manifest m;
        m.id = QString::fromStdString(json.at("id").get<std::string>());
        m.sequence = json.at("sequence").get<qint64>();
        m.folder = QString::fromStdString(json.at("folder").get<std::string>());
        m.modName = QString::fromStdString(json.at("modName").get<std::string>());
        m.installedAt = QString::fromStdString(json.at("installedAt").get<std::string>());
        m.entries = toList(json.at("entries"));
        m.files = toList(json.at("files"));
        m.createdFolders = toList(json.at("createdFolders"));
        m.replaced = toList(json.at("replaced"));
        m.disabledFolder = QString::fromStdString(json.at("disabledFolder").get<std::string>());
        // A manifest is only trusted as far as every path in it stays inside its folder.
        static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
        bool safe = idPattern.match(m.id).hasMatch();
        for (const QStringList* list : {&m.files, &m.createdFolders, &m.replaced}) {
            safe = safe && std::all_of(list->cbegin(), list->cend(), isSafeRelativePath);
        }
        for (const QString& entry : m.entries) {
            safe = safe && isSafeRelativePath(entry) && !entry.contains(u'/');
        }
        if (!m.disabledFolder.isEmpty()) {
            const QStringList parts = m.disabledFolder.split(u'/');
            safe = safe && parts.size() == 2 && parts[0] == QLatin1String(disabledFolderName) &&
                   isSafeRelativePath(parts[1]);
        }
        if (!safe) {
            return std::nullopt;
        }
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write(const QString& path, const Manifest& m) {
    ordered_json json;
    json["format"] = formatVersion;
    json["id"] = m.id.toStdString();
    json["sequence"] = m.sequence;
    json["folder"] = m.folder.toStdString();
    json["modName"] = m.modName.toStdString();
    json["installedAt"] = m.installedAt.toStdString();
    json["entries"] = fromList(m.entries);
    json["files"] = fromList(m.files);
    json["createdFolders"] = fromList(m.createdFolders);
    json["replaced"] = fromList(m.replaced);
    json["disabledFolder"] = m.disabledFolder.toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("No se pudo guardar el registro de instalación %1: %2")
                        .arg(path, file.errorString()));
    }
    file.write(QByteArray::fromStdString(json.dump(1)));
    if (!file.commit()) {
        throw Error(QStringLiteral("No se pudo guardar el registro de instalación %1: %2")
                        .arg(path, file.errorString()));
    }
}

void finalize(const QString& folder, const QString& id, const QString& modName, const QString& installedAt) {
    std::lock_guard guard(manifestLock());
    const QString pending = pendingPath(folder, id);
    std::optional<Manifest> m = read(pending);
    if (!m) {
        throw Error(QStringLiteral("No se encontró el registro de instalación %1").arg(pending));
    }
    m->modName = modName;
    m->installedAt = installedAt;
    write(recordedPath(folder, modName, installedAt), *m);
    QFile::remove(pending);
}

void removeInstallation(const QString& folder, const QString& manifestPath) {
    std::lock_guard guard(manifestLock());
    translated([&] {
        Folder stack(folder, manifestPath);
        Loaded& me = stack.self();
        if (me.m.isEnabled()) {
            for (const QString& file : me.m.files) {
                stack.takeOut(file, std::nullopt);
            }
        } else {
            const stdfs::path disabled = fs::toPath(QDir(folder).filePath(me.m.disabledFolder));
            for (const QString& file : me.m.files) {
                removeFile(at(fs::fromPath(disabled), file));
            }
            pruneEmptyFolders(disabled);
        }
        stack.removeCreatedFolders(true);
        stack.saveOthers();
        fs::removeTree(fs::toPath(backupFolder(folder, me.m.id)));
        QFile::remove(manifestPath);
        pruneStateFolder(folder);
    });
}

void disable(const QString& folder, const QString& manifestPath, const QString& safeModName) {
    std::lock_guard guard(manifestLock());
    translated([&] {
        Folder stack(folder, manifestPath);
        Loaded& me = stack.self();
        if (!me.m.isEnabled()) {
            return;
        }
        // A folder of its own: the mod's safe name for the user to recognise, the installation's
        // id so that no two mods ever share it.
        const QString base = QLatin1String(disabledFolderName) + u'/' + safeModName + u'-' + me.m.id.left(8);
        QString relative = base;
        for (int n = 2; present(at(folder, relative)); ++n) {
            relative = base + u'-' + QString::number(n);
        }
        stdfs::create_directories(at(folder, relative));
        const stdfs::path disabledRoot = at(folder, relative);
        QStringList moved;
        try {
            for (const QString& file : me.m.files) {
                stack.takeOut(file, disabledRoot / fs::toPath(file));
                moved.append(file);
            }
        } catch (...) {
            // All or nothing: what already moved goes back to its place in the order.
            for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
                const stdfs::path source = disabledRoot / fs::toPath(*it);
                if (present(source)) {
                    try {
                        stack.putBack(*it, source);
                    } catch (...) {
                    }
                }
            }
            pruneEmptyFolders(disabledRoot);
            stack.saveSelf();
            stack.saveOthers();
            throw;
        }
        me.m.disabledFolder = relative;
        stack.removeCreatedFolders(false);
        stack.saveSelf();
        stack.saveOthers();
    });
}

void enable(const QString& folder, const QString& manifestPath) {
    std::lock_guard guard(manifestLock());
    translated([&] {
        Folder stack(folder, manifestPath);
        Loaded& me = stack.self();
        if (me.m.isEnabled()) {
            return;
        }
        const QString relative = me.m.disabledFolder;
        std::vector<std::pair<QString, stdfs::path>> moves;
        for (const QString& file : me.m.files) {
            const stdfs::path source = stack.disabled(me, file);
            if (present(source)) {
                moves.emplace_back(file, source);
            }
        }
        // Enabled from here on, so that it takes its place in the order of the others.
        me.m.disabledFolder.clear();
        for (const QString& folderPath : me.m.createdFolders) {
            stack.ensureFolders(folderPath + QStringLiteral("/x"));
        }
        for (const auto& [file, source] : moves) {
            stack.putBack(file, source);
        }
        pruneEmptyFolders(at(folder, relative));
        stack.saveSelf();
        stack.saveOthers();
    });
}

QStringList missingEntries(const QString& folder, const Manifest& m, const QStringList& entries) {
    const QString base = m.isEnabled() ? folder : QDir(folder).filePath(m.disabledFolder);
    QStringList missing;
    for (const QString& entry : entries) {
        const QString prefix = entry + u'/';
        bool hasFiles = false;
        bool complete = true;
        for (const QString& file : m.files) {
            if (file == entry || file.startsWith(prefix)) {
                hasFiles = true;
                if (!present(at(base, file))) {
                    complete = false;
                    break;
                }
            }
        }
        // An entry without files is an empty folder of the archive; while disabled it is gone
        // on purpose.
        if (!hasFiles) {
            complete = !m.isEnabled() || (isSafeRelativePath(entry) && present(at(base, entry)));
        }
        if (!complete) {
            missing.append(entry);
        }
    }
    return missing;
}

void pruneStateFolder(const QString& folder) {
    const QString state = stateFolder(folder);
    removeIfEmpty(fs::toPath(state + QStringLiteral("/backups")));
    removeIfEmpty(fs::toPath(manifestsFolder(folder)));
    removeIfEmpty(fs::toPath(state));
}

} // namespace zentrova::manifest
