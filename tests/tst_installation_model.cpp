#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/installation_service.h"
#include "store/profile_store.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The installation engine against a model of what a game folder should show. For every path the
// model keeps a stack of layers: the user's own content at the bottom, each installation on top in
// install order; a disabled installation's layer is hidden; what the game sees is the topmost
// visible layer. The user acts on what they see: overwriting or deleting a visible file changes
// the layer on top for that path (a deleted file stays deleted while that installation stays on
// top, and uncovering what lies below is the installation's job when it goes). When a disabled
// installation comes back and the file the user deleted from it is not there to come back, it no
// longer covers that path: what stands there stays, and it is not that installation's to take.
//
// Random sequences of installs, disables, enables, uninstalls, restarts and user edits are checked
// after every step against that model; moves are made to fail one by one to check that an
// operation that fails leaves everything as it was; and a child process is killed half-way
// through operations to check that the next start ends in the state before or the state after.
using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

// --- moves that fail on purpose ---------------------------------------------------------------
//
// Tests may run as root, for whom a folder without write permission is no obstacle, and a
// destination made to stand in the way is usually moved aside or named around by the engine
// instead of failing. So the process's own rename() is put in front of the C library's: the n-th
// move below the armed folder fails with EIO, exactly as a disk error would. Manifest files are
// written with renames of their own; those are not moves of the user's or a mod's files and are
// not counted.
namespace faults {
std::atomic<int> failAt{-1};
std::atomic<int> seen{0};
std::atomic<bool> fired{false};
std::string root; // written only while disarmed

bool counts(const char* path) {
    const std::string_view text(path);
    return text.substr(0, root.size()) == root &&
           text.find("/.zentrova/manifests/") == std::string_view::npos;
}

void arm(const QString& folder, int n) {
    root = QFile::encodeName(QDir::cleanPath(folder) + u'/').toStdString();
    seen = 0;
    fired = false;
    failAt = n;
}

void disarm() {
    failAt = -1;
}
} // namespace faults

extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int target = faults::failAt.load();
    if (target >= 0 && faults::counts(from) && faults::counts(to)) {
        if (faults::seen.fetch_add(1) == target) {
            faults::fired = true;
            errno = EIO;
            return -1;
        }
    }
    return real(from, to);
}

namespace {

const QString profileName = QStringLiteral("Juego");
const QString modsPrefix = QStringLiteral("BepInEx/plugins/");
const QString organization = QStringLiteral("Zentrova");
const QString application = QStringLiteral("ZentrovaInstallationModelTest");

struct Archive {
    QString name;
    bool besideExe; // installed into the executable's folder, else into the mods folder
    Tree files;     // relative to the folder it goes into
    QString path;   // the zip, made in initTestCase
};

// Written so that they overlap: one stack across the executable's folder and the mods folder
// inside it (shared.dll), a folder shared by several mods with nested folders under it, a file
// the user already has (config, textures, the level) replaced by more than one mod, and one mod
// that spells a shared file and folder with other capitals, which the disk is made to treat as the
// same.
QList<Archive> archives() {
    return {
        {QStringLiteral("BepInExPack"),
         true,
         {{"BepInEx/plugins/shared.dll", "pack shared"},
          {"BepInEx/core/x.dll", "pack core"},
          {"winhttp.dll", "pack winhttp"}},
         {}},
        {QStringLiteral("ModA"),
         false,
         {{"shared.dll", "A shared"},
          {"textures/shared.dds", "A texture"},
          {"textures/a.dds", "A own"},
          {"config/settings.cfg", "A config"},
          {"ModA/readme.txt", "A readme"}},
         {}},
        {QStringLiteral("ModB"),
         false,
         {{"shared.dll", "B shared"},
          {"textures/SHARED.dds", "B texture"},
          {"textures/Deep/b.dds", "B deep"},
          {"ModB/b.dll", "B dll"}},
         {}},
        {QStringLiteral("ModC"),
         false,
         {{"config/settings.cfg", "C config"}, {"textures/deep/c.dds", "C deep"}, {"c.txt", "C"}},
         {}},
        {QStringLiteral("GameFix"),
         true,
         {{"Game_Data/level.dat", "fixed level"},
          {"Game_Data/fix/patch.bin", "patch"},
          {"winhttp.dll", "fix winhttp"}},
         {}},
    };
}

// What the user has in the game folder before any mod.
const Tree userFiles{{"Game.exe", "exe"},
                     {"Game_Data/level.dat", "original level"},
                     {"BepInEx/config/BepInEx.cfg", "user bepinex config"},
                     {"BepInEx/plugins/user.dll", "user plugin"},
                     {"BepInEx/plugins/config/settings.cfg", "user config"},
                     {"BepInEx/plugins/textures/shared.dds", "user texture"}};

QString key(const QString& path) {
    return path.toLower();
}

bool hidden(const QString& relative) {
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), manifest::isZentrovaFolderName);
}

// What the game sees of a folder, keyed as the model keys paths. Two spellings of one path on
// disk would be a fault of the engine's case handling; they are named in clashes.
struct Seen {
    Tree files;                     // key -> content
    QMap<QString, QString> spelled; // key -> the path as it stands
    QSet<QString> folders;          // keys
    QStringList clashes;
};

Seen look(const QString& root) {
    Seen seen;
    const Tree all = test::tree(root);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (hidden(it.key())) {
            continue;
        }
        if (it.key().endsWith(u'/')) {
            seen.folders.insert(key(it.key().chopped(1)));
            continue;
        }
        const QString k = key(it.key());
        if (seen.files.contains(k)) {
            seen.clashes.append(it.key());
        }
        seen.files.insert(k, it.value());
        seen.spelled.insert(k, it.key());
    }
    return seen;
}

QString describeDifference(const Tree& expected, const Tree& actual) {
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key())) {
            lines << QStringLiteral("  missing %1 (expected \"%2\")")
                         .arg(it.key(), QString::fromUtf8(it.value()));
        } else if (actual.value(it.key()) != it.value()) {
            lines << QStringLiteral("  %1: expected \"%2\", found \"%3\"")
                         .arg(it.key(), QString::fromUtf8(it.value()),
                              QString::fromUtf8(actual.value(it.key())));
        }
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key())) {
            lines << QStringLiteral("  extra %1 (\"%2\")")
                         .arg(it.key(), QString::fromUtf8(it.value().left(40)));
        }
    }
    if (lines.size() > 12) {
        const qsizetype more = lines.size() - 12;
        lines = lines.mid(0, 12);
        lines << QStringLiteral("  … and %1 more").arg(more);
    }
    return lines.join(u'\n');
}

Tree filesOnly(const Tree& tree) {
    Tree out;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().endsWith(u'/')) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

// One installation as the model knows it.
struct Installation {
    int serial = 0; // its number in the step log
    int archive = 0;
    InstalledMod record;
    // What this installation holds for each path, keyed from the executable's folder; none where
    // the user deleted its file.
    QMap<QString, std::optional<QByteArray>> layer;
};

class Model {
public:
    QList<Archive> kinds;
    QMap<QString, QByteArray> user; // key -> content
    QList<Installation> installs;   // in install order

    QString prefixOf(int archive) const { return kinds[archive].besideExe ? QString() : modsPrefix; }

    Tree visible() const {
        QSet<QString> paths(user.keyBegin(), user.keyEnd());
        for (const Installation& in : installs) {
            for (auto it = in.layer.cbegin(); it != in.layer.cend(); ++it) {
                paths.insert(it.key());
            }
        }
        Tree out;
        for (const QString& path : paths) {
            if (const std::optional<QByteArray> content = contentAt(path)) {
                out.insert(path, *content);
            }
        }
        return out;
    }

    // The installation whose layer is on top at a path, or -1 for the user's own.
    qsizetype topAt(const QString& path) const {
        for (qsizetype i = installs.size() - 1; i >= 0; --i) {
            if (installs[i].record.isEnabled && installs[i].layer.contains(path)) {
                return i;
            }
        }
        return -1;
    }

    std::optional<QByteArray> contentAt(const QString& path) const {
        const qsizetype top = topAt(path);
        if (top >= 0) {
            return installs[top].layer.value(path);
        }
        if (user.contains(path)) {
            return user.value(path);
        }
        return std::nullopt;
    }

    void install(int serial, int archive, const InstalledMod& record) {
        Installation in{serial, archive, record, {}};
        const Tree& files = kinds[archive].files;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            in.layer.insert(key(prefixOf(archive) + it.key()), it.value());
        }
        installs.append(in);
    }

    void setEnabled(qsizetype i, bool enabled) {
        installs[i].record.isEnabled = enabled;
        if (enabled) {
            auto& layer = installs[i].layer;
            for (auto it = layer.begin(); it != layer.end();) {
                it = it.value() ? std::next(it) : layer.erase(it);
            }
        }
    }

    // The user writes (or, without content, deletes) a file they see.
    void edit(const QString& path, const std::optional<QByteArray>& content) {
        const qsizetype top = topAt(path);
        if (top >= 0) {
            installs[top].layer[path] = content;
        } else if (content) {
            user[path] = *content;
        } else {
            user.remove(path);
        }
    }

    // The recorded entries findMissingEntries should name: those with a file of the installation
    // that is not where its state says.
    QStringList missingEntries(const Installation& in, const Tree& seen) const {
        QStringList missing;
        const QString prefix = prefixOf(in.archive);
        for (const QString& entry : in.record.entries) {
            const QString folded = key(entry);
            bool complete = true;
            for (const QString& file : kinds[in.archive].files.keys()) {
                const QString k = key(file);
                if (k != folded && !k.startsWith(folded + u'/')) {
                    continue;
                }
                const QString path = key(prefix + file);
                const bool present = in.record.isEnabled
                                         ? seen.contains(path)
                                         : in.layer.contains(path) && in.layer.value(path).has_value();
                complete = complete && present;
            }
            if (!complete) {
                missing.append(entry);
            }
        }
        return missing;
    }
};

// One game folder with the profile that points at it, the service acting on it, and the model.
class Game {
public:
    QString root; // the executable's folder
    QString mods;
    Model model;
    QStringList log;
    QSet<QString> allowedFolders; // keys: folders the user made or had; they may stay
    std::unique_ptr<ProfileStore> store;
    ModInstaller installer;
    std::unique_ptr<InstallationService> service;
    int serials = 0;

    Game(const QString& folder, const QList<Archive>& kinds)
        : root(folder), mods(folder + u'/' + modsPrefix.chopped(1)) {
        model.kinds = kinds;
        for (auto it = userFiles.cbegin(); it != userFiles.cend(); ++it) {
            test::writeFile(root + u'/' + it.key(), it.value());
            model.user.insert(key(it.key()), it.value());
        }
        allowedFolders = look(root).folders;
        store = std::make_unique<ProfileStore>();
        service = std::make_unique<InstallationService>(installer, *store);
        GameProfile profile;
        profile.name = profileName;
        profile.modsPath = mods;
        profile.exePath = root + QStringLiteral("/Game.exe");
        test::await(store->saveProfiles({profile}));
    }

    GameProfile stored() { return test::await(store->loadProfiles()).value(0); }

    QString folderFor(int archive) const { return model.kinds[archive].besideExe ? root : mods; }

    void install(int archive) {
        const Archive& kind = model.kinds[archive];
        const int serial = ++serials;
        log << QStringLiteral("install %1 as #%2").arg(kind.name).arg(serial);
        InstallResult result = test::await(service->installFromFile(stored(), kind.path, folderFor(archive)));
        InstalledMod mod;
        mod.name = kind.name;
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        const InstalledMod recorded = test::await(service->record(stored(), result, mod));
        model.install(serial, archive, recorded);
    }

    QString label(qsizetype i) const {
        return QStringLiteral("#%1 (%2)").arg(model.installs[i].serial).arg(model.installs[i].record.name);
    }

    void setEnabled(qsizetype i, bool enabled) {
        log << QStringLiteral("%1 %2").arg(enabled ? "enable" : "disable", label(i));
        const InstalledMod mod = model.installs[i].record;
        if (enabled) {
            test::await(service->enableMod(stored(), mod));
        } else {
            test::await(service->disableMod(stored(), mod));
        }
        model.setEnabled(i, enabled);
    }

    void uninstall(qsizetype i) {
        log << QStringLiteral("uninstall %1").arg(label(i));
        const auto outcome = test::await(service->uninstall(stored(), model.installs[i].record));
        model.installs.removeAt(i);
        if (outcome != InstallationService::UninstallOutcome::Removed) {
            throw Error(QStringLiteral("uninstall found no manifest"));
        }
    }

    // A new start of the program: fresh objects, and the recovery that runs before anything else.
    // After operations that all ended, it must find nothing to do.
    QString restart() {
        log << QStringLiteral("restart");
        service.reset();
        store = std::make_unique<ProfileStore>();
        service = std::make_unique<InstallationService>(installer, *store);
        const auto report = test::await(service->recover(test::await(store->loadProfiles())));
        return report.isEmpty() ? QString()
                                : QStringLiteral("recovery after a clean run: %1").arg(report.summary());
    }

    void overwrite(const QString& spelled, const QByteArray& content) {
        log << QStringLiteral("user overwrites %1").arg(spelled);
        test::writeFile(root + u'/' + spelled, content);
        model.edit(key(spelled), content);
    }

    void remove(const QString& spelled) {
        log << QStringLiteral("user deletes %1").arg(spelled);
        QFile::remove(root + u'/' + spelled);
        model.edit(key(spelled), std::nullopt);
    }

    void add(const QString& path, const QByteArray& content) {
        // Written into the folders as they are spelled on disk, as the user's file manager would.
        const QString spelled = fs::resolveCase(root, path);
        log << QStringLiteral("user adds %1").arg(spelled);
        test::writeFile(root + u'/' + spelled, content);
        model.edit(key(spelled), content);
        for (QString folder = QFileInfo(key(spelled)).path(); folder != QLatin1String(".");
             folder = QFileInfo(folder).path()) {
            allowedFolders.insert(folder);
        }
    }

    // What Zentrova's hidden folders hold that no finished operation leaves: journals, trash,
    // pending manifests.
    QStringList leftovers() const {
        QStringList found;
        for (const QString& folder : {root, mods}) {
            const QString state = folder + QStringLiteral("/.zentrova");
            // An empty journal folder may stay between operations; a file in it is a move under way.
            for (const char* part : {"journal", "trash"}) {
                const Tree inside = filesOnly(test::tree(state + u'/' + QLatin1String(part)));
                for (const QString& file : inside.keys()) {
                    found << state + u'/' + QLatin1String(part) + u'/' + file;
                }
            }
            const QStringList pending =
                QDir(state + QStringLiteral("/manifests"))
                    .entryList({QStringLiteral("*.pending.json")}, QDir::Files | QDir::Hidden);
            for (const QString& name : pending) {
                found << state + QStringLiteral("/manifests/") + name;
            }
        }
        return found;
    }

    // Everything the model says about the folder and the profile, checked; empty when it all holds.
    QString check() {
        QStringList problems;
        const Seen seen = look(root);
        const Tree expected = model.visible();
        if (seen.files != expected) {
            problems << QStringLiteral("visible files differ from the model:\n%1")
                            .arg(describeDifference(expected, seen.files));
        }
        if (!seen.clashes.isEmpty()) {
            problems << QStringLiteral("two spellings of one path: %1").arg(seen.clashes.join(u' '));
        }
        const QList<InstalledMod> records = stored().mods;
        QStringList recordLines;
        bool recordsMatch = records.size() == model.installs.size();
        for (qsizetype i = 0; recordsMatch && i < records.size(); ++i) {
            const InstalledMod& wanted = model.installs[i].record;
            recordsMatch = records[i].hasKey(wanted.key()) && records[i].isEnabled == wanted.isEnabled;
        }
        if (!recordsMatch) {
            for (const InstalledMod& mod : records) {
                recordLines << QStringLiteral("%1 %2 %3")
                                   .arg(mod.name, mod.installedAt.toIsoString(),
                                        mod.isEnabled ? "on" : "off");
            }
            problems << QStringLiteral("records differ from the model: %1")
                            .arg(recordLines.join(QStringLiteral(", ")));
        }
        for (qsizetype i = 0; i < model.installs.size(); ++i) {
            const QStringList missing =
                test::await(service->findMissingEntries(stored(), model.installs[i].record));
            const QStringList wanted = model.missingEntries(model.installs[i], expected);
            if (missing != wanted) {
                problems << QStringLiteral("missing entries of %1: expected [%2], found [%3]")
                                .arg(label(i), wanted.join(u','), missing.join(u','));
            }
        }
        const QStringList left = leftovers();
        if (!left.isEmpty()) {
            problems << QStringLiteral("left behind: %1").arg(left.join(u' '));
        }
        return problems.join(u'\n');
    }

    // Once every installation is gone: only the user's files and folders, and an empty place for
    // disabled mods.
    QString checkNothingLeft() {
        QStringList problems;
        for (const QString& folder : {root, mods}) {
            const QString state = folder + QStringLiteral("/.zentrova");
            if (QFileInfo::exists(state)) {
                problems
                    << QStringLiteral("%1 stays, with: %2").arg(state, test::tree(state).keys().join(u' '));
            }
        }
        const Tree all = filesOnly(test::tree(root));
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (hidden(it.key())) {
                problems << QStringLiteral("hidden file stays: %1").arg(it.key());
            }
        }
        const Seen seen = look(root);
        QSet<QString> parents = allowedFolders;
        for (const QString& file : seen.files.keys()) {
            for (QString folder = QFileInfo(file).path(); folder != QLatin1String(".");
                 folder = QFileInfo(folder).path()) {
                parents.insert(folder);
            }
        }
        for (const QString& folder : seen.folders) {
            if (!parents.contains(folder)) {
                problems << QStringLiteral("folder stays: %1").arg(folder);
            }
        }
        return problems.join(u'\n');
    }

    // The steps so far, written to the test's output one line each (a failure message is cut
    // short), for a failure to be replayed.
    QString replay() const {
        for (qsizetype i = 0; i < log.size(); ++i) {
            qWarning("step %d: %s", int(i + 1), qPrintable(log[i]));
        }
        return QStringLiteral("%1 steps, listed above").arg(log.size());
    }
};

QByteArray zipEntries(const Tree& files) {
    QJsonArray list;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        list.append(QJsonObject{{"name", it.key()}, {"text", QString::fromUtf8(it.value())}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// A mod big enough that a kill lands in the middle of its moves, overlapping the small ones.
Archive bigArchive() {
    Archive big{QStringLiteral("BigMod"), false, {}, {}};
    for (int i = 0; i < 2000; ++i) {
        big.files.insert(
            QStringLiteral("big/part%1/f%2.txt").arg(i / 100, 2, 10, QChar(u'0')).arg(i, 4, 10, QChar(u'0')),
            QByteArray::number(i));
    }
    big.files.insert(QStringLiteral("shared.dll"), "big shared");
    big.files.insert(QStringLiteral("config/settings.cfg"), "big config");
    big.files.insert(QStringLiteral("textures/a.dds"), "big texture");
    return big;
}

QString childProgram() {
    const QByteArray given = qgetenv("ZENTROVA_INSTALL_CHILD");
    return given.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/install_child")
                           : QString::fromLocal8Bit(given);
}

} // namespace

class TestInstallationModel : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QList<Archive> kinds;
    Archive big;
    // Spells the mods folder's "textures" with a capital: its entry differs from the folder it lands in.
    Archive spelled{QStringLiteral("Spelled"),
                    false,
                    {{"Textures/shared.dds", "spelled texture"}, {"Textures/new.dds", "spelled new"}},
                    {}};
    int counter = 0;

    QString freshFolder() {
        const QString path = work.filePath(QStringLiteral("game%1").arg(++counter));
        QDir().mkpath(path);
        return path;
    }

    static QList<int> seeds() {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("ZENTROVA_MODEL_SEED", &ok);
        if (ok) {
            return {given};
        }
        return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }

    static int steps() {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("ZENTROVA_MODEL_STEPS", &ok);
        return ok ? given : 40;
    }

    // One random step; false when the chosen kind of step had nothing to act on.
    static bool randomStep(Game& game, QRandomGenerator& rng, int step) {
        const int roll = int(rng.bounded(100));
        Model& model = game.model;
        auto pick = [&](bool enabled) -> qsizetype {
            QList<qsizetype> candidates;
            for (qsizetype i = 0; i < model.installs.size(); ++i) {
                if (model.installs[i].record.isEnabled == enabled) {
                    candidates.append(i);
                }
            }
            return candidates.isEmpty() ? -1 : candidates[rng.bounded(int(candidates.size()))];
        };
        if (roll < 24) {
            if (model.installs.size() >= 7) {
                return false;
            }
            game.install(int(rng.bounded(int(model.kinds.size()))));
        } else if (roll < 38) {
            const qsizetype i = pick(true);
            if (i < 0) {
                return false;
            }
            game.setEnabled(i, false);
        } else if (roll < 52) {
            const qsizetype i = pick(false);
            if (i < 0) {
                return false;
            }
            game.setEnabled(i, true);
        } else if (roll < 64) {
            if (model.installs.isEmpty()) {
                return false;
            }
            game.uninstall(rng.bounded(int(model.installs.size())));
        } else if (roll < 70) {
            const QString problem = game.restart();
            if (!problem.isEmpty()) {
                throw Error(problem);
            }
        } else {
            const Seen seen = look(game.root);
            QStringList paths = seen.spelled.values();
            paths.removeAll(QStringLiteral("Game.exe"));
            const int what = int(rng.bounded(100));
            const QByteArray content = QByteArrayLiteral("user edit at step ") + QByteArray::number(step);
            if (what < 45 && !paths.isEmpty()) {
                game.overwrite(paths[rng.bounded(int(paths.size()))], content);
            } else if (what < 75 && !paths.isEmpty()) {
                game.remove(paths[rng.bounded(int(paths.size()))]);
            } else {
                static const QStringList places = {QStringLiteral("BepInEx/plugins/textures/user%1.dds"),
                                                   QStringLiteral("BepInEx/plugins/textures/deep/user%1.dds"),
                                                   QStringLiteral("BepInEx/core/user%1.dll"),
                                                   QStringLiteral("Game_Data/fix/user%1.txt"),
                                                   QStringLiteral("notes%1.txt")};
                game.add(places[rng.bounded(int(places.size()))].arg(step), content);
            }
        }
        return true;
    }

    // Empty when the folder and the profile agree with the model, else what differs, with the steps.
    static QString differences(Game& game, const QString& context) {
        const QString problem = game.check();
        return problem.isEmpty() ? QString()
                                 : QStringLiteral("%1\n%2\nsteps:\n%3").arg(context, problem, game.replay());
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
        test::usePrivateTempFolder();
        QVERIFY(work.isValid());
        kinds = archives();
        big = bigArchive();
        QMap<QString, QByteArray> batch;
        for (Archive& kind : kinds) {
            kind.path = work.filePath(kind.name + QStringLiteral(".zip"));
            batch.insert(kind.path, zipEntries(kind.files));
        }
        big.path = work.filePath(QStringLiteral("BigMod.zip"));
        batch.insert(big.path, zipEntries(big.files));
        spelled.path = work.filePath(QStringLiteral("Spelled.zip"));
        batch.insert(spelled.path, zipEntries(spelled.files));
        QVERIFY(test::makeZips(batch));
    }

    void init() { QSettings().clear(); }

    void cleanup() {
        faults::disarm();
        fs::setCaseInsensitivePaths(false);
        QThreadPool::globalInstance()->waitForDone();
        fs::manifestPool().waitForDone();
    }

    void randomSequencesMatchTheModel_data() {
        QTest::addColumn<int>("seed");
        for (const int seed : seeds()) {
            QTest::addRow("seed %d", seed) << seed;
        }
    }

    // Every step of a random sequence, then every installation uninstalled: the folder shows
    // exactly what the model shows, and in the end only what the user had and made.
    void randomSequencesMatchTheModel() {
        QFETCH(int, seed);
        // Paths compared as Windows compares them, so that "SHARED.dds" and "shared.dds" meet in one stack.
        fs::setCaseInsensitivePaths(true);
        Game game(freshFolder(), kinds);
        QRandomGenerator rng(static_cast<quint32>(seed));
        const QString header = QStringLiteral("seed %1 (replay with ZENTROVA_MODEL_SEED=%1)").arg(seed);
        for (int step = 1; step <= steps(); ++step) {
            try {
                while (!randomStep(game, rng, step)) {
                }
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("%1\nstep %2 failed: %3\nsteps:\n%4")
                                     .arg(header)
                                     .arg(step)
                                     .arg(errorText(e), game.replay())));
            }
            {
                const QString found =
                    differences(game, QStringLiteral("%1, after step %2").arg(header).arg(step));
                QVERIFY2(found.isEmpty(), qPrintable(found));
            }
        }
        while (!game.model.installs.isEmpty()) {
            try {
                game.uninstall(rng.bounded(int(game.model.installs.size())));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("%1\nfinal uninstall failed: %2\nsteps:\n%3")
                                     .arg(header, errorText(e), game.replay())));
            }
            {
                const QString found =
                    differences(game, QStringLiteral("%1, uninstalling everything").arg(header));
                QVERIFY2(found.isEmpty(), qPrintable(found));
            }
        }
        const QString left = game.checkNothingLeft();
        QVERIFY2(left.isEmpty(),
                 qPrintable(left.isEmpty()
                                ? QString()
                                : QStringLiteral("%1\n%2\nsteps: %3").arg(header, left, game.replay())));
    }

    void userFileSurvivesAModWhoseCopyTheUserDeleted_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("uninstalled") << QStringLiteral("uninstall");
        QTest::newRow("disabled again") << QStringLiteral("disable");
    }

    // Found by the random sequences (seed 6): the user deletes ModC's settings.cfg, ModC is
    // disabled (the user's own settings.cfg rightly comes back) and enabled (nothing of ModC's is
    // left to put back, so the user's file stays). From then on the file is the user's alone: a
    // later uninstall or disable of ModC must not take it for ModC's.
    void userFileSurvivesAModWhoseCopyTheUserDeleted() {
        QFETCH(QString, then);
        Game game(freshFolder(), kinds);
        game.install(3);
        game.remove(modsPrefix + QStringLiteral("config/settings.cfg"));
        game.setEnabled(0, false);
        game.setEnabled(0, true);
        {
            const QString found = differences(game, QStringLiteral("disabled and enabled"));
            QVERIFY2(found.isEmpty(), qPrintable(found));
        }
        if (then == QLatin1String("uninstall")) {
            game.uninstall(0);
        } else {
            game.setEnabled(0, false);
        }
        QCOMPARE(test::readFile(game.mods + QStringLiteral("/config/settings.cfg")),
                 QByteArray("user config"));
    }

    // Installing mods and uninstalling them leaves the folders as they were: the hidden folder goes
    // once it holds nothing.
    void nothingHiddenStaysOnceEverythingIsGone() {
        Game game(freshFolder(), kinds);
        game.install(0);
        game.install(1);
        // The last one to go lies in the mods folder: the operation's journal and trash were made
        // in the executable's folder, which holds the stack.
        game.uninstall(0);
        game.uninstall(0);
        QStringList left;
        for (const QString& folder : {game.root, game.mods}) {
            const QString state = folder + QStringLiteral("/.zentrova");
            if (QFileInfo::exists(state)) {
                left << state + QStringLiteral(": ") + test::tree(state).keys().join(u' ');
            }
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }

    // Where the disk compares names without letter case, a mod's top-level "Textures" lands in the
    // existing "textures" and is recorded, like its files, under that spelling. Whether the entry
    // is missing is told by those files: complete while they are all there, missing once one is
    // deleted.
    void entrySpelledOtherwiseIsCheckedByItsFiles() {
        fs::setCaseInsensitivePaths(true);
        QList<Archive> withSpelled = kinds;
        withSpelled.append(spelled);
        Game game(freshFolder(), withSpelled);
        game.install(int(withSpelled.size() - 1));
        const InstalledMod mod = game.model.installs[0].record;
        QCOMPARE(mod.entries, QStringList{QStringLiteral("textures")});
        QVERIFY(QFileInfo::exists(game.mods + QStringLiteral("/textures/new.dds")));
        const QStringList whole = test::await(game.service->findMissingEntries(game.stored(), mod));
        game.remove(modsPrefix + QStringLiteral("textures/new.dds"));
        const QStringList damaged = test::await(game.service->findMissingEntries(game.stored(), mod));
        QCOMPARE(whole, QStringList());
        QCOMPARE(damaged, QStringList{QStringLiteral("textures")});
    }

    void failedMoveLeavesEverythingAsBefore_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moves"); // false: the operation only deletes, after it is decided
        // Installed before each row: #0 the pack beside the executable, #1 ModA, #2 ModB (then
        // disabled), #3 ModA again, #4 ModC; the user has overwritten the shared.dll on top (#3's).
        QTest::newRow("uninstall the pack under the mods") << QStringLiteral("uninstall") << 0 << true;
        QTest::newRow("uninstall one in the middle") << QStringLiteral("uninstall") << 1 << true;
        QTest::newRow("uninstall the top one the user edited") << QStringLiteral("uninstall") << 3 << true;
        QTest::newRow("uninstall a disabled one") << QStringLiteral("uninstall") << 2 << false;
        QTest::newRow("disable the pack") << QStringLiteral("disable") << 0 << true;
        QTest::newRow("disable one in the middle") << QStringLiteral("disable") << 1 << true;
        QTest::newRow("disable the top one the user edited") << QStringLiteral("disable") << 3 << true;
        QTest::newRow("enable one under others") << QStringLiteral("enable") << 2 << true;
    }

    // The n-th move of the operation fails, for every n: the operation reports it, and the folder
    // (hidden state included), the records and the journal are exactly as before; without the
    // failure it then does what the model says.
    void failedMoveLeavesEverythingAsBefore() {
        QFETCH(QString, operation);
        QFETCH(int, target);
        QFETCH(bool, moves);
        fs::setCaseInsensitivePaths(true);
        Game game(freshFolder(), kinds);
        for (const int archive : {0, 1, 2, 1, 3}) {
            game.install(archive);
        }
        game.setEnabled(2, false);
        game.overwrite(modsPrefix + QStringLiteral("shared.dll"), "the user's own build");
        {
            const QString found = differences(game, QStringLiteral("set-up"));
            QVERIFY2(found.isEmpty(), qPrintable(found));
        }

        auto run = [&] {
            const InstalledMod mod = game.model.installs[target].record;
            if (operation == QLatin1String("uninstall")) {
                test::await(game.service->uninstall(game.stored(), mod));
            } else {
                const bool enable = operation == QLatin1String("enable");
                test::await(enable ? game.service->enableMod(game.stored(), mod)
                                   : game.service->disableMod(game.stored(), mod));
            }
        };
        int failed = 0;
        for (int n = 0;; ++n) {
            const Tree before = filesOnly(test::tree(game.root));
            const QList<InstalledMod> recordsBefore = game.stored().mods;
            QString error;
            faults::arm(game.root, n);
            try {
                run();
            } catch (const std::exception& e) {
                error = errorText(e);
            }
            faults::disarm();
            if (!faults::fired) {
                QVERIFY2(error.isEmpty(), qPrintable(error));
                break;
            }
            ++failed;
            const QString context = QStringLiteral("move %1 of %2 failed").arg(n).arg(operation);
            QVERIFY2(!error.isEmpty(),
                     qPrintable(context + QStringLiteral(": the operation reported success")));
            const Tree after = filesOnly(test::tree(game.root));
            QVERIFY2(after == before, qPrintable(context + u'\n' + describeDifference(before, after)));
            QVERIFY2(game.stored().mods == recordsBefore,
                     qPrintable(context + QStringLiteral(": records changed")));
            QVERIFY2(game.leftovers().isEmpty(), qPrintable(context + u' ' + game.leftovers().join(u' ')));
        }
        QCOMPARE(failed > 0, moves);
        if (operation == QLatin1String("uninstall")) {
            game.model.installs.removeAt(target);
        } else {
            game.model.setEnabled(target, operation == QLatin1String("enable"));
        }
        {
            const QString found =
                differences(game, QStringLiteral("%1 after %2 failed attempts").arg(operation).arg(failed));
            QVERIFY2(found.isEmpty(), qPrintable(found));
        }
    }

    // A child process runs one operation on a mod of 2,000 files and is killed at a random moment
    // (at once, half-way, or not at all); the next start's recovery must leave the state before
    // or the state after, with the record to match and nothing of the operation in ".zentrova"
    // but the manifests of recorded installations and their backups.
    void killedOperationEndsBeforeOrAfter() {
        const QString program = childProgram();
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QList<Archive> withBig = kinds;
        withBig.append(big);
        const int bigIndex = int(withBig.size() - 1);
        Game game(freshFolder(), withBig);
        game.install(0);
        game.install(1);
        {
            const QString found = differences(game, QStringLiteral("set-up"));
            QVERIFY2(found.isEmpty(), qPrintable(found));
        }

        QRandomGenerator rng(20240506);
        QMap<QString, qint64> durations; // of the last run that was not cut short, per command
        QStringList outcomes;
        for (int round = 0; round < 18; ++round) {
            qsizetype bigAt = -1;
            for (qsizetype i = 0; i < game.model.installs.size(); ++i) {
                if (game.model.installs[i].archive == bigIndex) {
                    bigAt = i;
                }
            }
            QString command;
            if (bigAt < 0) {
                command = QStringLiteral("install");
            } else if (rng.bounded(3) == 0) {
                command = QStringLiteral("uninstall");
            } else {
                command = game.model.installs[bigAt].record.isEnabled ? QStringLiteral("disable")
                                                                      : QStringLiteral("enable");
            }
            // Without a measured duration the run goes to its end and gives one.
            std::optional<int> delay;
            // An install cut short ends before; every other one runs to its end so that the kills
            // also land in disables, enables and uninstalls.
            const bool cut = command != QLatin1String("install") || rng.bounded(2) == 0;
            if (durations.contains(command) && cut) {
                delay = rng.bounded(5) == 0 ? 0 : int(rng.bounded(int(durations[command] * 6 / 5) + 1));
            }

            Model after = game.model;
            if (command == QLatin1String("install")) {
                after.install(++game.serials, bigIndex, InstalledMod{});
            } else if (command == QLatin1String("uninstall")) {
                after.installs.removeAt(bigAt);
            } else {
                after.setEnabled(bigAt, command == QLatin1String("enable"));
            }

            QStringList arguments = {organization, application, command};
            if (command == QLatin1String("install")) {
                arguments << big.path << game.mods << big.name;
            } else {
                arguments << big.name;
            }
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer clock;
            clock.start();
            child.start(program, arguments);
            bool finished = false;
            if (delay) {
                finished = child.waitForFinished(*delay);
                if (!finished) {
                    child.kill();
                    child.waitForFinished();
                }
            } else {
                finished = child.waitForFinished(60000);
                QVERIFY2(finished && child.exitCode() == 0, "the child did not finish its operation");
                durations[command] = clock.elapsed();
            }
            const QString what = QStringLiteral("round %1: %2 %3")
                                     .arg(round)
                                     .arg(command, delay ? QStringLiteral("killed at %1 ms").arg(*delay)
                                                         : QStringLiteral("run to its end"));
            game.log << what;

            // A kill leaves work for the recovery; a finished run must not.
            const QString problem = game.restart();
            if (finished) {
                QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                         qPrintable(what + QStringLiteral(": the child failed")));
                QVERIFY2(problem.isEmpty(), qPrintable(what + u' ' + problem));
            }
            const QList<InstalledMod> records = game.stored().mods;
            if (command == QLatin1String("install") && records.size() == after.installs.size()) {
                after.installs.last().record = records.last();
            }
            const Tree seen = look(game.root).files;
            auto matches = [&](const Model& m) {
                if (seen != m.visible() || records.size() != m.installs.size()) {
                    return false;
                }
                for (qsizetype i = 0; i < records.size(); ++i) {
                    if (!records[i].hasKey(m.installs[i].record.key()) ||
                        records[i].isEnabled != m.installs[i].record.isEnabled) {
                        return false;
                    }
                }
                return true;
            };
            QStringList recorded;
            for (const InstalledMod& mod : records) {
                recorded << QStringLiteral("%1 %2").arg(mod.name, mod.isEnabled ? "on" : "off");
            }
            const bool isBefore = matches(game.model);
            const bool isAfter = matches(after);
            QVERIFY2(
                isBefore || isAfter,
                qPrintable(isBefore || isAfter
                               ? QString()
                               : QStringLiteral("%1 ended neither before nor after.\nrecords: %5\nfiles "
                                                "against before:\n%2\nfiles against after:\n%3\nrounds: %4")
                                     .arg(what, describeDifference(game.model.visible(), seen),
                                          describeDifference(after.visible(), seen), game.replay())
                                     .arg(recorded.join(QStringLiteral(", ")))));
            if (finished) {
                QVERIFY2(isAfter, qPrintable(what + QStringLiteral(": a finished run must show its result")));
            }
            if (isAfter && !isBefore) {
                game.model = after;
            }
            outcomes << QStringLiteral("%1 -> %2").arg(what, isBefore ? "before" : "after");

            // Nothing of the operation stays hidden: live manifests and their backups only.
            for (const QString& folder : {game.root, game.mods}) {
                const QString state = folder + QStringLiteral("/.zentrova");
                QSet<QString> ids;
                const QDir manifests(state + QStringLiteral("/manifests"));
                for (const QString& name :
                     manifests.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                    const std::optional<manifest::Manifest> m = manifest::read(manifests.filePath(name));
                    QVERIFY2(name.endsWith(QLatin1String(".json")) &&
                                 !name.endsWith(QLatin1String(".pending.json")) && m,
                             qPrintable(what + QStringLiteral(": stays in manifests: ") + name));
                    ids.insert(m->id);
                }
                const QStringList parts =
                    QDir(state).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                for (const QString& part : parts) {
                    QVERIFY2(part == QLatin1String("manifests") || part == QLatin1String("backups"),
                             qPrintable(what + QStringLiteral(": stays in .zentrova: ") + part));
                }
                const QStringList backups =
                    QDir(state + QStringLiteral("/backups"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                for (const QString& id : backups) {
                    QVERIFY2(ids.contains(id),
                             qPrintable(what + QStringLiteral(": backups of no manifest: ") + id));
                }
            }
            {
                const QString found = differences(game, what);
                QVERIFY2(found.isEmpty(), qPrintable(found));
            }
        }
        qInfo("%s", qPrintable(outcomes.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestInstallationModel)
#include "tst_installation_model.moc"
