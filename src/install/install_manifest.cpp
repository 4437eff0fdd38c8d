#include "install/install_manifest.h"

#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/safe_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace zentrova::manifest {

namespace stdfs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr int formatVersion = 1;

const QString journalSuffix = QStringLiteral(".log");
const QString pendingSuffix = QStringLiteral(".pending.json");
const QString stagedSuffix = QStringLiteral(".next");

QString stateFolder(const QString& folder) {
    return QDir(folder).filePath(QLatin1String(stateFolderName));
}

QString journalFolder(const QString& folder) {
    return stateFolder(folder) + QStringLiteral("/journal");
}

stdfs::path at(const QString& base, const QString& relative) {
    return relative.isEmpty() ? fs::toPath(base) : fs::toPath(base) / fs::toPath(relative);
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
// link is copied and the original removed. Never replaces what stands at the destination: a
// rename on Linux would do so without a word.
void moveFile(const stdfs::path& from, const stdfs::path& to) {
    if (present(to)) {
        throw stdfs::filesystem_error("rename", from, to, std::make_error_code(std::errc::file_exists));
    }
    fs::moveFileOrLink(from, to);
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

void removeTreeQuietly(const stdfs::path& path) {
    try {
        fs::removeTree(path);
    } catch (const std::exception&) {
        // Left for the next start; nothing of the user's is inside.
    }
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

bool byDepthDescending(const QString& a, const QString& b) {
    return a.count(u'/') > b.count(u'/');
}

// --- journal ---------------------------------------------------------------------------------

// One line per step, written (and handed to the system) before the step: a crash leaves a journal
// whose last step may or may not have happened, and every earlier one did. Paths are relative to
// the folder that holds the journal, so that the journal reads the same wherever that folder is.
class JournalFile {
public:
    JournalFile(QString folder, const QString& id, const char* kind)
        : folder_(std::move(folder)), path_(journalFolder(folder_) + u'/' + id + journalSuffix) {
        QDir().mkpath(journalFolder(folder_));
        file_.setFileName(path_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fs::raiseFileError(file_, fs::FileStep::Create);
        }
        append({{"op", "begin"}, {"kind", kind}, {"id", id.toStdString()}});
    }

    const QString& folder() const { return folder_; }
    const QString& path() const { return path_; }

    void append(const ordered_json& line) {
        const QByteArray text = QByteArray::fromStdString(line.dump()) + '\n';
        if (file_.write(text) != text.size() || !file_.flush()) {
            fs::raiseFileError(file_, fs::FileStep::Write);
        }
    }

    // The decision: from here on the operation is completed, never undone. Made durable before
    // anything that depends on it.
    void commit() {
        append({{"op", "commit"}});
#ifndef Q_OS_WIN
        ::fsync(file_.handle());
#endif
    }

    void close() {
        file_.close();
    }
    void remove() {
        file_.close();
        QFile::remove(path_);
    }

private:
    QString folder_;
    QString path_;
    QFile file_;
};

std::string rel(const QString& folder, const stdfs::path& path) {
    return fs::fromPath(path.lexically_relative(fs::toPath(folder))).replace(u'\\', u'/').toStdString();
}

// Undoes the logged steps, newest first. Each step checks what really happened: the last one may
// not have, and a step whose undoing was interrupted by an earlier crash is met half-undone.
void undoSteps(const QString& folder, const std::vector<ordered_json>& steps) {
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const ordered_json& step = *it;
        const std::string op = step.value("op", "");
        if (op == "move") {
            const stdfs::path from = at(folder, QString::fromStdString(step.at("from").get<std::string>()));
            const stdfs::path to = at(folder, QString::fromStdString(step.at("to").get<std::string>()));
            if (present(to) && !present(from)) {
                stdfs::create_directories(from.parent_path());
                moveFile(to, from);
            } else if (present(to) && present(from) && !isRealFolder(to)) {
                // A copy across volumes cut short: the original is still whole.
                stdfs::remove(to);
            }
        } else if (op == "write") {
            const stdfs::path file = at(folder, QString::fromStdString(step.at("path").get<std::string>()));
            std::error_code ec;
            if (present(file) && !isRealFolder(file)) {
                stdfs::remove(file, ec);
            }
        } else if (op == "mkdir") {
            removeIfEmpty(at(folder, QString::fromStdString(step.at("path").get<std::string>())));
        } else if (op == "stage") {
            std::error_code ec;
            stdfs::remove(at(folder, QString::fromStdString(step.at("path").get<std::string>())) +=
                          fs::toPath(stagedSuffix),
                          ec);
        }
    }
}

// Carries out what a decided operation still had to do after its moves; every step may already
// have been done by an earlier attempt.
void completeSteps(const QString& folder, const std::vector<ordered_json>& steps) {
    for (const ordered_json& step : steps) {
        const std::string op = step.value("op", "");
        if (op == "stage") {
            const stdfs::path target = at(folder, QString::fromStdString(step.at("path").get<std::string>()));
            stdfs::path staged = target;
            staged += fs::toPath(stagedSuffix);
            if (present(staged)) {
                stdfs::rename(staged, target);
            }
        } else if (op == "drop") {
            std::error_code ec;
            stdfs::remove(at(folder, QString::fromStdString(step.at("path").get<std::string>())), ec);
            for (const auto& tree : step.at("trees")) {
                removeTreeQuietly(at(folder, QString::fromStdString(tree.get<std::string>())));
            }
        } else if (op == "prune") {
            QStringList folders = toList(step.at("folders"));
            std::sort(folders.begin(), folders.end(), byDepthDescending);
            for (const QString& relative : folders) {
                removeIfEmpty(at(folder, relative));
            }
            for (const auto& tree : step.at("trees")) {
                pruneEmptyFolders(at(folder, QString::fromStdString(tree.get<std::string>())));
            }
        }
    }
}

struct ReadJournal {
    std::string kind;
    QString id;
    bool committed = false;
    RecordNote note;
    std::vector<ordered_json> steps;
};

ReadJournal readJournal(const QString& path) {
    ReadJournal journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return journal;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        ordered_json step;
        try {
            step = ordered_json::parse(line.toStdString());
        } catch (const std::exception&) {
            break; // the line being written when the crash came
        }
        const std::string op = step.value("op", "");
        if (op == "begin") {
            journal.kind = step.value("kind", "");
            journal.id = QString::fromStdString(step.value("id", ""));
        } else if (op == "commit") {
            journal.committed = true;
        } else if (op == "record") {
            journal.note = QByteArray::fromStdString(step.value("note", ""));
        } else {
            journal.steps.push_back(std::move(step));
        }
    }
    return journal;
}

struct Settled {
    bool completed = false;
    RecordNote note; // set when the journal stays for its record note
};

// Undoes or completes one journal found in folder. A completed one kept for a record note stays.
Settled settleJournal(const QString& folder, const QString& path) {
    const ReadJournal journal = readJournal(path);
    static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
    const bool knownId = idPattern.match(journal.id).hasMatch();
    if (journal.committed) {
        completeSteps(folder, journal.steps);
    } else {
        undoSteps(folder, journal.steps);
        if (knownId && journal.kind == "place") {
            // A placement cut short: its backups went back above, its manifest was never whole.
            removeTreeQuietly(fs::toPath(backupFolder(folder, journal.id)));
            QFile::remove(pendingPath(folder, journal.id));
        }
    }
    if (knownId) {
        removeTreeQuietly(fs::toPath(stateFolder(folder) + QStringLiteral("/trash/") + journal.id));
    }
    if (journal.committed && !journal.note.isEmpty()) {
        return {true, journal.note};
    }
    QFile::remove(path);
    pruneStateFolder(folder);
    return {journal.committed, {}};
}

// --- stacks of installations -------------------------------------------------------------------

// One manifest of a stack, with the lookups of a whole stack's rearrangement. Files are known by
// their key: the path from the stack's outer folder, compared the file system's way.
struct Loaded {
    QString path;   // the manifest file
    QString prefix; // its folder relative to the stack's outer folder, with a final "/", or empty
    Manifest m;
    QHash<QString, QString> files; // key -> the installation's own spelling
    QSet<QString> replaced;        // keys
    bool dirty = false;

    QString key(const QString& file) const { return fs::pathKey(prefix + file); }
    // The files it holds in its stack, in placement order.
    QStringList held() const {
        QStringList out;
        for (const QString& file : m.files) {
            if (files.contains(key(file))) {
                out.append(file);
            }
        }
        return out;
    }
    void addReplaced(const QString& key) {
        if (!replaced.contains(key)) {
            replaced.insert(key);
            m.replaced.append(files.value(key));
        }
    }
    void dropReplaced(const QString& key) {
        if (replaced.remove(key)) {
            m.replaced.removeIf([&](const QString& file) { return this->key(file) == key; });
        }
    }
};

// The stack's folders, the outer one first, each with its path from the outer one.
struct Roots {
    QString outer;
    QList<QPair<QString, QString>> folders; // folder, prefix

    explicit Roots(const QStringList& stackFolders) {
        outer = QDir::cleanPath(stackFolders.value(0));
        for (const QString& folder : stackFolders) {
            const QString clean = QDir::cleanPath(folder);
            QString prefix;
            if (fs::pathKey(clean) != fs::pathKey(outer)) {
                prefix = clean.mid(outer.size() + 1) + u'/';
            }
            folders.append({clean, prefix});
        }
    }
    QString prefixOf(const QString& folder) const {
        const QString key = fs::pathKey(QDir::cleanPath(folder));
        for (const auto& [each, prefix] : folders) {
            if (fs::pathKey(each) == key) {
                return prefix;
            }
        }
        throw Error(QStringLiteral("La carpeta %1 no pertenece a este perfil.").arg(folder));
    }
};

QList<Loaded> loadStack(const Roots& roots) {
    QList<Loaded> all;
    for (const auto& [folder, prefix] : roots.folders) {
        const QDir dir(manifestsFolder(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
            const QString path = dir.filePath(name);
            if (std::optional<Manifest> m = read(path)) {
                Loaded loaded;
                loaded.path = path;
                loaded.prefix = prefix;
                const QSet<QString> lost(m->lost.cbegin(), m->lost.cend());
                for (const QString& file : m->files) {
                    if (!lost.contains(file)) {
                        loaded.files.insert(loaded.key(file), file);
                    }
                }
                for (const QString& file : m->replaced) {
                    loaded.replaced.insert(loaded.key(file));
                }
                loaded.m = std::move(*m);
                all.append(std::move(loaded));
            }
        }
    }
    return all;
}

// One change to a stack of installations: every file move is journaled in the outer folder before
// it happens, files to delete go to a trash folder, and the manifests it changes are staged beside
// the old ones. commit() decides; until then rollBack() puts everything back as it was.
class Change {
public:
    explicit Change(const QString& outer)
        : outer_(outer), id_(newId()), journal_(outer, id_, "change"),
          trash_(QLatin1String(stateFolderName) + QStringLiteral("/trash/") + id_) {}

    const QString& outer() const { return outer_; }

    void move(const QString& from, const QString& to) {
        ensureParent(to);
        journal_.append({{"op", "move"}, {"from", from.toStdString()}, {"to", to.toStdString()}});
        moveFile(at(outer_, from), at(outer_, to));
    }
    QString trashSlot() { return trash_ + u'/' + QString::number(++trashed_); }

    // Creates a folder and its missing parents; a link or a file where a folder is needed stops
    // the change instead of being written through.
    void ensureFolder(const QString& relative) {
        if (relative.isEmpty() || verified_.contains(relative)) {
            return;
        }
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0) {
            ensureFolder(relative.left(slash));
        }
        const stdfs::path path = at(outer_, relative);
        std::error_code ec;
        const stdfs::file_status status = stdfs::symlink_status(path, ec);
        if (!stdfs::is_directory(status)) {
            if (stdfs::exists(status)) {
                throw Error(QStringLiteral("No se pudo colocar %1: no es una carpeta.")
                                .arg(QDir::toNativeSeparators(fs::fromPath(path))));
            }
            journal_.append({{"op", "mkdir"}, {"path", relative.toStdString()}});
            stdfs::create_directory(path);
        }
        verified_.insert(relative);
    }

    void stage(const Loaded& loaded) {
        const std::string path = rel(outer_, fs::toPath(loaded.path));
        journal_.append({{"op", "stage"}, {"path", path}});
        write(loaded.path + stagedSuffix, loaded.m);
    }
    void drop(const Loaded& loaded, const QStringList& trees) {
        ordered_json list = ordered_json::array();
        for (const QString& tree : trees) {
            list.push_back(tree.toStdString());
        }
        journal_.append({{"op", "drop"}, {"path", rel(outer_, fs::toPath(loaded.path))}, {"trees", list}});
    }
    // Folders to remove when empty, and trees whose empty folders go, once the change stands.
    void prune(const QStringList& folders, const QStringList& trees) {
        journal_.append({{"op", "prune"}, {"folders", fromList(folders)}, {"trees", fromList(trees)}});
    }

    void commit(const RecordNote& note) {
        if (!note.isEmpty()) {
            journal_.append({{"op", "record"}, {"note", note.toStdString()}});
            kept_ = true;
        }
        journal_.commit();
    }

    // Carries the decided change out. Returns the journal's path when it stays for its note.
    QString complete() {
        const ReadJournal read = readJournal(journal_.path());
        completeSteps(outer_, read.steps);
        removeTreeQuietly(at(outer_, trash_));
        if (kept_) {
            journal_.close();
            return journal_.path();
        }
        journal_.remove();
        pruneStateFolder(outer_);
        return {};
    }

    void rollBack() noexcept {
        try {
            const ReadJournal read = readJournal(journal_.path());
            undoSteps(outer_, read.steps);
            removeTreeQuietly(at(outer_, trash_));
            journal_.remove();
            pruneStateFolder(outer_);
        } catch (const std::exception&) {
            // The journal stays: the next start puts back what could not be put back now.
        }
    }

private:
    void ensureParent(const QString& relative) {
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0) {
            ensureFolder(relative.left(slash));
        }
    }

    QString outer_;
    QString id_;
    JournalFile journal_;
    QString trash_;
    int trashed_ = 0;
    QSet<QString> verified_;
    bool kept_ = false;
};

// The installations of a stack, arranged per file: the earliest at the bottom, the file that
// stands in the folder belongs to the topmost enabled one, and each enabled one keeps the content
// it replaced (the one below it, or what stood there before Zentrova) in its backup.
class Stack {
public:
    Stack(const QStringList& stackFolders, const QString& folder, const QString& manifestPath)
        : roots_(stackFolders.isEmpty() ? QStringList{folder} : stackFolders), all_(loadStack(roots_)) {
        const QString prefix = roots_.prefixOf(folder);
        const QString wanted = QFileInfo(manifestPath).fileName();
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (all_[i].prefix == prefix && QFileInfo(all_[i].path).fileName() == wanted) {
                self_ = i;
            }
        }
        if (self_ < 0) {
            throw Error(QStringLiteral("No se encontró el registro de instalación %1").arg(manifestPath));
        }
    }

    const QString& outer() const { return roots_.outer; }
    Loaded& self() { return all_[self_]; }

    // Paths relative to the outer folder.
    QString live(const Loaded& owner, const QString& file) const {
        return fs::resolveCase(roots_.outer, owner.prefix + file);
    }
    QString backup(const Loaded& owner, const QString& file) const {
        return owner.prefix + QLatin1String(stateFolderName) + QStringLiteral("/backups/") + owner.m.id +
               u'/' + file;
    }
    QString disabled(const Loaded& owner, const QString& file) const {
        return owner.prefix + owner.m.disabledFolder + u'/' + file;
    }
    bool exists(const QString& relative) const { return present(at(roots_.outer, relative)); }

    // The enabled installation placed right after this one that also wrote the file: it holds
    // this one's content of that file in its backup.
    Loaded* nextAbove(const QString& key) {
        const qint64 sequence = self().m.sequence;
        Loaded* best = nullptr;
        for (qsizetype i = 0; i < all_.size(); ++i) {
            Loaded& other = all_[i];
            if (i == self_ || !other.m.isEnabled() || other.m.sequence <= sequence ||
                !other.files.contains(key)) {
                continue;
            }
            if (!best || other.m.sequence < best->m.sequence) {
                best = &other;
            }
        }
        return best;
    }

    // Takes this installation's content of a file out of the stack into sink (the trash when
    // none); what it had replaced takes its place.
    void takeOut(Change& change, const QString& file, const std::optional<QString>& sink) {
        Loaded& me = self();
        const QString key = me.key(file);
        Loaded* above = nextAbove(key);
        const QString place = above ? backup(*above, above->files.value(key)) : live(me, file);
        // Above another installation's backup holds this one's content only when that one found
        // it standing; it may have been deleted by hand before. A folder standing where the file
        // was is somebody else's.
        if ((!above || above->replaced.contains(key)) && exists(place) && !isRealFolder(at(outer(), place))) {
            change.move(place, sink ? *sink : change.trashSlot());
        }
        if (me.replaced.contains(key) && exists(backup(me, file))) {
            change.move(backup(me, file), place);
            if (above) {
                above->addReplaced(key);
            }
        } else if (above) {
            // Nothing stood below this one: the one above now wrote the file into an empty place.
            above->dropReplaced(key);
        }
        if (above) {
            above->dirty = true;
        }
        me.dropReplaced(key);
        me.dirty = true;
    }

    // Puts this installation's content of a file back into the stack at its place by order.
    void putBack(Change& change, const QString& file, const QString& source) {
        Loaded& me = self();
        const QString key = me.key(file);
        Loaded* above = nextAbove(key);
        if (exists(backup(me, file)) && !me.replaced.contains(key)) {
            // A stale copy from an interrupted older version of the program: it is nobody's.
            change.move(backup(me, file), change.trashSlot());
        }
        if (above) {
            const QString aboveBackup = backup(*above, above->files.value(key));
            if (above->replaced.contains(key) && exists(aboveBackup)) {
                change.move(aboveBackup, backup(me, file));
                me.addReplaced(key);
            }
            change.move(source, aboveBackup);
            above->addReplaced(key);
            above->dirty = true;
        } else {
            const QString target = live(me, file);
            if (exists(target)) {
                change.move(target, backup(me, file));
                me.addReplaced(key);
            }
            change.move(source, target);
        }
        me.dirty = true;
    }

    // The folders this installation created, with those of disabled installations that may have
    // stayed for its files, as paths from the outer folder: removed once empty. The stack's own
    // folders are never among them.
    QStringList foldersToPrune() {
        QSet<QString> roots;
        for (const auto& [folder, prefix] : roots_.folders) {
            roots.insert(fs::pathKey(prefix.chopped(prefix.isEmpty() ? 0 : 1)));
        }
        QStringList candidates;
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (i == self_ || !all_[i].m.isEnabled()) {
                for (const QString& folder : all_[i].m.createdFolders) {
                    const QString relative = all_[i].prefix + folder;
                    if (!roots.contains(fs::pathKey(relative))) {
                        candidates.append(relative);
                    }
                }
            }
        }
        return candidates;
    }

    // Hands the installation's created folders to every other installation with a file inside
    // them, so that the last one to leave removes them.
    void handOverCreatedFolders() {
        Loaded& me = self();
        for (const QString& relative : me.m.createdFolders) {
            const QString full = me.prefix + relative;
            const QString inside = fs::pathKey(full + u'/');
            for (qsizetype i = 0; i < all_.size(); ++i) {
                Loaded& other = all_[i];
                if (i == self_ || !fs::pathKey(full).startsWith(fs::pathKey(other.prefix)) ||
                    full.size() <= other.prefix.size()) {
                    continue;
                }
                const QString own = full.mid(other.prefix.size());
                if (other.m.createdFolders.contains(own)) {
                    continue;
                }
                const auto keys = other.files.keys();
                const bool holds = std::any_of(keys.cbegin(), keys.cend(),
                                               [&](const QString& key) { return key.startsWith(inside); });
                if (holds) {
                    other.m.createdFolders.append(own);
                    std::sort(
                        other.m.createdFolders.begin(), other.m.createdFolders.end(),
                        [](const QString& a, const QString& b) { return a.count(u'/') < b.count(u'/'); });
                    other.dirty = true;
                }
            }
        }
    }

    void stageDirty(Change& change, bool includingSelf) {
        for (qsizetype i = 0; i < all_.size(); ++i) {
            if (all_[i].dirty && (includingSelf || i != self_)) {
                change.stage(all_[i]);
            }
        }
    }

    QString relativeToOuter(const QString& path) const {
        return QString::fromStdString(rel(outer(), fs::toPath(path)));
    }

private:
    Roots roots_;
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

// Runs a change over a stack: all of it, or none of it. Returns the journal kept for the note.
template <typename F> QString changeStack(Stack& stack, F work, const RecordNote& note = {}) {
    Change change(stack.outer());
    try {
        work(change);
        change.commit(note);
    } catch (...) {
        change.rollBack();
        throw;
    }
    const QString kept = change.complete();
    if (!kept.isEmpty()) {
        markLive(kept);
    }
    return kept;
}

// Takes an installation out of its stack for good; the caller holds the lock.
QString removeLocked(const QStringList& stackFolders, const QString& folder, const QString& manifestPath,
                     const RecordNote& note = {}) {
    Stack stack(stackFolders, folder, manifestPath);
    const QString kept = changeStack(
        stack,
        [&](Change& change) {
            Loaded& me = stack.self();
            QStringList trees = {stack.backup(me, QString()).chopped(1)};
            if (me.m.isEnabled()) {
                for (const QString& file : me.held()) {
                    stack.takeOut(change, file, std::nullopt);
                }
            } else {
                // Its own folder holds nothing but its files.
                trees.append(me.prefix + me.m.disabledFolder);
            }
            stack.handOverCreatedFolders();
            stack.stageDirty(change, false);
            change.drop(me, trees);
            const QString state = me.prefix + QLatin1String(stateFolderName);
            // The parent of disabled mods stays once made, as users expect to find it.
            change.prune(stack.foldersToPrune() + QStringList{state + QStringLiteral("/backups"),
                                                              state + QStringLiteral("/manifests")},
                         {});
        },
        note);
    pruneStateFolder(folder);
    return kept;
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
    return std::all_of(parts.cbegin(), parts.cend(), names::isSafeName);
}

namespace {

struct LiveWork {
    std::mutex lock;
    QSet<QString> paths;
};

LiveWork& liveWork() {
    static LiveWork live;
    return live;
}

bool isLive(const QString& path) {
    LiveWork& live = liveWork();
    std::lock_guard guard(live.lock);
    return live.paths.contains(fs::pathKey(QDir::cleanPath(path)));
}

} // namespace

void markLive(const QString& path) {
    LiveWork& live = liveWork();
    std::lock_guard guard(live.lock);
    live.paths.insert(fs::pathKey(QDir::cleanPath(path)));
}

void unmarkLive(const QString& path) {
    LiveWork& live = liveWork();
    std::lock_guard guard(live.lock);
    live.paths.remove(fs::pathKey(QDir::cleanPath(path)));
}

std::mutex& manifestLock() {
    static std::mutex lock;
    return lock;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

qint64 nextSequence(const QStringList& stackFolders) {
    qint64 last = 0;
    for (const Loaded& loaded : loadStack(Roots(stackFolders))) {
        last = std::max(last, loaded.m.sequence);
    }
    return last + 1;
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
    return manifestsFolder(folder) + u'/' + id + pendingSuffix;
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
        if (json.contains("lost")) {
            m.lost = toList(json.at("lost"));
        }
        if (json.contains("source")) {
            m.source = InstallSource::fromJson(json.at("source"));
        }
        // A manifest is only trusted as far as every path in it stays inside its folder.
        static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
        bool safe = idPattern.match(m.id).hasMatch();
        for (const QStringList* list : {&m.files, &m.createdFolders, &m.replaced, &m.lost}) {
            safe = safe && std::all_of(list->cbegin(), list->cend(), isSafeRelativePath);
        }
        for (const QString& entry : m.entries) {
            safe = safe && isSafeRelativePath(entry) && !entry.contains(u'/');
        }
        if (!m.disabledFolder.isEmpty()) {
            const QStringList parts = m.disabledFolder.split(u'/');
            safe = safe && parts.size() == 2 && parts[0] == QLatin1String(disabledFolderName) &&
                   names::isSafeName(parts[1]);
        }
        if (!safe) {
            return std::nullopt;
        }
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<IdAndSource> readSource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    bool inSource = false;
    // Keeps the top level's members and the source; the items of the long lists are dropped as
    // they are read.
    const ordered_json::parser_callback_t keep = [&inSource](int depth, ordered_json::parse_event_t event,
                                                              ordered_json& parsed) {
        if (depth == 1 && event == ordered_json::parse_event_t::key) {
            inSource = parsed.is_string() && parsed.get_ref<const std::string&>() == "source";
            return true;
        }
        return depth <= 1 || inSource;
    };
    try {
        const ordered_json json = ordered_json::parse(bytes.constBegin(), bytes.constEnd(), keep);
        IdAndSource found;
        found.id = QString::fromStdString(json.at("id").get<std::string>());
        if (const auto it = json.find("source"); it != json.end()) {
            found.source = InstallSource::fromJson(*it);
        }
        return found;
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
    if (!m.lost.isEmpty()) {
        json["lost"] = fromList(m.lost);
    }
    if (!m.source.isEmpty()) {
        json["source"] = m.source.toJson();
    }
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

// --- placement journal -----------------------------------------------------------------------

struct PlacementJournal::Private {
    Private(const QString& folder, const QString& id) : journal(folder, id, "place"), id(id) {}
    JournalFile journal;
    QString id;
    bool done = false;
};

PlacementJournal::PlacementJournal(QString folder, QString id) : d(std::make_unique<Private>(folder, id)) {}

PlacementJournal::~PlacementJournal() {
    if (!d->done) {
        rollBack();
    }
}

void PlacementJournal::willMove(const stdfs::path& from, const stdfs::path& to) {
    const QString& folder = d->journal.folder();
    d->journal.append({{"op", "move"}, {"from", rel(folder, from)}, {"to", rel(folder, to)}});
}

void PlacementJournal::willWrite(const stdfs::path& file) {
    d->journal.append({{"op", "write"}, {"path", rel(d->journal.folder(), file)}});
}

void PlacementJournal::willCreateFolder(const stdfs::path& folder) {
    d->journal.append({{"op", "mkdir"}, {"path", rel(d->journal.folder(), folder)}});
}

void PlacementJournal::commit() {
    d->journal.commit();
}

void PlacementJournal::finish() {
    d->done = true;
    d->journal.remove();
    removeIfEmpty(fs::toPath(journalFolder(d->journal.folder())));
}

void PlacementJournal::rollBack() noexcept {
    d->done = true;
    try {
        (void)settleJournal(d->journal.folder(), d->journal.path());
    } catch (const std::exception&) {
        // Left for the next start.
    }
}

// --- operations ------------------------------------------------------------------------------

void nameInstallation(const QString& folder, const QString& id, const QString& modName,
                      const QString& installedAt) {
    std::lock_guard guard(manifestLock());
    const QString pending = pendingPath(folder, id);
    std::optional<Manifest> m = read(pending);
    if (!m) {
        throw Error(QStringLiteral("No se encontró el registro de instalación %1").arg(pending));
    }
    m->modName = modName;
    m->installedAt = installedAt;
    write(pending, *m);
}

void finalize(const QString& folder, const QString& id) {
    std::lock_guard guard(manifestLock());
    const QString pending = pendingPath(folder, id);
    std::optional<Manifest> m = read(pending);
    if (!m || m->modName.isEmpty()) {
        throw Error(QStringLiteral("No se encontró el registro de instalación %1").arg(pending));
    }
    // One rename: there is never a moment with neither name, nor with both.
    const QString recorded = recordedPath(folder, m->modName, m->installedAt);
    if (QFileInfo::exists(recorded) || !QFile::rename(pending, recorded)) {
        throw Error(QStringLiteral("No se pudo guardar el registro de instalación %1").arg(recorded));
    }
}

QString removeInstallation(const QStringList& stackFolders, const QString& folder,
                           const QString& manifestPath, const RecordNote& note) {
    std::lock_guard guard(manifestLock());
    return translated([&] {
        const QStringList folders = stackFolders.isEmpty() ? QStringList{folder} : stackFolders;
        recoverJournals(folders);
        return removeLocked(folders, folder, manifestPath, note);
    });
}

void forgetJournal(const QString& journalPath) {
    std::lock_guard guard(manifestLock());
    QFile::remove(journalPath);
    unmarkLive(journalPath);
    // {folder}/.zentrova/journal/{id}.log
    pruneStateFolder(QDir::cleanPath(QFileInfo(journalPath).dir().absolutePath() + QStringLiteral("/../..")));
}

QString disable(const QStringList& stackFolders, const QString& folder, const QString& manifestPath,
                const QString& safeModName, const RecordNote& note) {
    std::lock_guard guard(manifestLock());
    return translated([&]() -> QString {
        recoverJournals(stackFolders.isEmpty() ? QStringList{folder} : stackFolders);
        Stack stack(stackFolders, folder, manifestPath);
        Loaded& me = stack.self();
        if (!me.m.isEnabled()) {
            return {};
        }
        return changeStack(
            stack,
            [&](Change& change) {
                // A folder of its own: the mod's safe name for the user to recognise, the
                // installation's id so that no two mods ever share it.
                const QString base =
                    QLatin1String(disabledFolderName) + u'/' + safeModName + u'-' + me.m.id.left(8);
                QString relative = base;
                for (int n = 2; stack.exists(me.prefix + relative); ++n) {
                    relative = base + u'-' + QString::number(n);
                }
                change.ensureFolder(me.prefix + relative);
                for (const QString& file : me.held()) {
                    stack.takeOut(change, file, me.prefix + relative + u'/' + file);
                }
                me.m.disabledFolder = relative;
                me.dirty = true;
                stack.stageDirty(change, true);
                change.prune(stack.foldersToPrune(), {});
            },
            note);
    });
}

QString enable(const QStringList& stackFolders, const QString& folder, const QString& manifestPath,
               const RecordNote& note) {
    std::lock_guard guard(manifestLock());
    return translated([&]() -> QString {
        recoverJournals(stackFolders.isEmpty() ? QStringList{folder} : stackFolders);
        Stack stack(stackFolders, folder, manifestPath);
        Loaded& me = stack.self();
        if (me.m.isEnabled()) {
            return {};
        }
        return changeStack(
            stack,
            [&](Change& change) {
                const QString disabledRoot = me.prefix + me.m.disabledFolder;
                QList<QPair<QString, QString>> moves;
                for (const QString& file : me.held()) {
                    const QString source = stack.disabled(me, file);
                    if (stack.exists(source)) {
                        moves.append({file, source});
                    } else {
                        // Deleted from its disabled folder (by the user, or never there because it had
                        // been deleted from the game folder before): the place is no longer its own,
                        // and whatever stands there now must not go with it later.
                        me.files.remove(me.key(file));
                        me.dropReplaced(me.key(file));
                        me.m.lost.append(file);
                    }
                }
                // Enabled from here on, so that it takes its place in the order of the others.
                me.m.disabledFolder.clear();
                me.dirty = true;
                for (const QString& created : me.m.createdFolders) {
                    change.ensureFolder(fs::resolveCase(stack.outer(), me.prefix + created));
                }
                for (const auto& [file, source] : moves) {
                    stack.putBack(change, file, source);
                }
                stack.stageDirty(change, true);
                change.prune({}, {disabledRoot});
            },
            note);
    });
}

QStringList missingEntries(const QString& folder, const Manifest& m, const QStringList& entries) {
    const QString base = m.isEnabled() ? folder : QDir(folder).filePath(m.disabledFolder);
    QStringList missing;
    for (const QString& entry : entries) {
        // Compared as the disk compares names: an entry may be spelled as the archive spells it
        // while its files took the spelling of the folder they went into.
        const QString key = fs::pathKey(entry);
        const QString prefix = key + u'/';
        bool hasFiles = false;
        bool complete = true;
        for (const QString& file : m.files) {
            const QString fileKey = fs::pathKey(file);
            if (fileKey == key || fileKey.startsWith(prefix)) {
                hasFiles = true;
                if (!present(at(base, fs::resolveCase(base, file)))) {
                    complete = false;
                    break;
                }
            }
        }
        // An entry without files is an empty folder of the archive; while disabled it is gone
        // on purpose.
        if (!hasFiles) {
            complete = !m.isEnabled() ||
                       (isSafeRelativePath(entry) && present(at(base, fs::resolveCase(base, entry))));
        }
        if (!complete) {
            missing.append(entry);
        }
    }
    return missing;
}

QSet<QString> recordedPathKeys(const QStringList& folders) {
    QSet<QString> keys;
    for (const QString& folder : folders) {
        for (const Loaded& loaded : loadStack(Roots({folder}))) {
            const QString base = QDir::cleanPath(folder) + u'/';
            for (const QString& file : loaded.m.files) {
                keys.insert(fs::pathKey(base + file));
            }
        }
    }
    return keys;
}

bool needsRecovery(const QStringList& stackFolders) {
    for (const QString& folder : stackFolders) {
        // A journal folder, even empty: an operation killed between removing its journal and
        // tidying up leaves the empty folders, and only a recovery takes them away.
        if (QFileInfo(journalFolder(folder)).isDir() ||
            QFileInfo(stateFolder(folder) + QStringLiteral("/trash")).isDir()) {
            return true;
        }
        if (!QDir(manifestsFolder(folder))
                 .entryList({QStringLiteral("*") + pendingSuffix}, QDir::Files | QDir::Hidden)
                 .isEmpty()) {
            return true;
        }
    }
    return false;
}

Recovered recoverJournals(const QStringList& stackFolders, bool withNotes) {
    Recovered recovered;
    for (const QString& folder : stackFolders) {
        const QDir dir(journalFolder(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*") + journalSuffix}, QDir::Files)) {
            const QString path = dir.filePath(name);
            if (isLive(path)) {
                continue;
            }
            if (!withNotes) {
                const ReadJournal journal = readJournal(path);
                if (journal.committed && !journal.note.isEmpty()) {
                    continue;
                }
            }
            const Settled settled = settleJournal(folder, path);
            if (!settled.note.isEmpty()) {
                recovered.recordNotes.append({settled.note, path});
            }
            if (settled.completed) {
                ++recovered.completed;
            } else {
                ++recovered.undone;
            }
        }
        removeIfEmpty(fs::toPath(journalFolder(folder)));
        removeIfEmpty(fs::toPath(stateFolder(folder) + QStringLiteral("/trash")));
    }
    return recovered;
}

Recovered recover(const QStringList& stackFolders, const std::function<bool(const Manifest&)>& isRecorded) {
    std::lock_guard guard(manifestLock());
    Recovered recovered;
    translated([&] {
        recovered = recoverJournals(stackFolders, true);
        for (const QString& folder : stackFolders) {
            const QDir dir(manifestsFolder(folder));
            const QStringList pending =
                dir.entryList({QStringLiteral("*") + pendingSuffix}, QDir::Files | QDir::Hidden);
            for (const QString& name : pending) {
                const QString path = dir.filePath(name);
                if (isLive(path)) {
                    continue;
                }
                const std::optional<Manifest> m = read(path);
                if (!m) {
                    continue; // unreadable: nothing can be known of what it placed
                }
                if (!m->modName.isEmpty() && isRecorded(*m)) {
                    const QString recorded = recordedPath(folder, m->modName, m->installedAt);
                    if (!QFileInfo::exists(recorded) && QFile::rename(path, recorded)) {
                        ++recovered.completed;
                    }
                    continue;
                }
                removeLocked(stackFolders, folder, path);
                ++recovered.undone;
            }
        }
        for (const QString& folder : stackFolders) {
            pruneStateFolder(folder);
        }
    });
    return recovered;
}

void pruneStateFolder(const QString& folder) {
    const QString state = stateFolder(folder);
    for (const char* part : {"/backups", "/manifests", "/journal", "/trash"}) {
        removeIfEmpty(fs::toPath(state + QLatin1String(part)));
    }
    removeIfEmpty(fs::toPath(state));
}

} // namespace zentrova::manifest
