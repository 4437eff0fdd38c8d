#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/conflicts.h"
#include "install/installation_service.h"
#include "store/preferences.h"
#include "store/profile_store.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// Installations with manifests, into folders that hold the user's own files and other mods:
// after every install, disable, enable and uninstall, each folder must hold exactly what the
// installations still in place put there over what stood before, and nothing of the others.
using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

namespace {

const QString profileName = QStringLiteral("Juego");

// Only what the game sees: Zentrova's hidden folders are left out.
Tree visible(const QString& root) {
    Tree out;
    const Tree all = test::tree(root);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String(".zentrova/")) &&
            !it.key().startsWith(QLatin1String(".zentrova_disabled/"))) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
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

void build(const QString& root, const Tree& files) {
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        test::writeFile(root + u'/' + it.key(), it.value());
    }
}

QByteArray zipEntries(const Tree& files) {
    QByteArray json = "[";
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (json.size() > 1) {
            json += ',';
        }
        json += "{\"name\":\"" + it.key().toUtf8() + "\",\"text\":\"" + it.value() + "\"}";
    }
    return json + "]";
}

// Every archive the tests install, made in one go: the zip tool takes a while to start.
const Tree ownFilesMod{{"Data/new.esp", "new"}, {"Data/patched.esp", "mod's version"}};
const QMap<QString, Tree> overlapping{
    {"A",
     {{"textures/a.dds", "A"}, {"textures/shared.dds", "A"}, {"Data/own.esp", "A"}, {"A/only.txt", "A"}}},
    {"B", {{"textures/b.dds", "B"}, {"textures/shared.dds", "B"}, {"Data/own.esp", "B"}}},
    {"C", {{"textures/shared.dds", "C"}, {"c.txt", "C"}}}};
const Tree firstOfTwo{{"lang/strings.txt", "first"}, {"first.dll", "1"}};
const Tree secondOfTwo{{"lang/strings.txt", "second"}, {"second.dll", "2"}};
const Tree bepInExPack{{"winhttp.dll", "w"}, {"doorstop_config.ini", "d"}, {"BepInEx/core/BepInEx.dll", "b"}};
const Tree replacing{{"Data/own.esp", "replaced"}, {"Data/new.esp", "new"}};
const Tree blocked{{"Data/own.esp", "replaced"}, {"Data/new.esp", "new"}, {"blocker/inside.txt", "x"}};
const Tree plugin{{"plugins/New.dll", "n"}, {"notes.txt", "t"}};

QList<Tree> allArchives() {
    return {ownFilesMod, overlapping["A"], overlapping["B"], overlapping["C"], firstOfTwo,
            secondOfTwo, bepInExPack,      replacing,        blocked,          plugin};
}

} // namespace

class TestInstallationService : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    ProfileStore store;
    ModInstaller installer;
    std::unique_ptr<InstallationService> service;
    int counter = 0;

    QString freshFolder() {
        const QString path = work.filePath(QStringLiteral("f%1").arg(++counter));
        QDir().mkpath(path);
        return path;
    }

    QMap<QByteArray, QString> zips; // made once per content: the tool takes a while to start

    QString makeZip(const Tree& files) {
        const QByteArray entries = zipEntries(files);
        if (!zips.contains(entries)) {
            const QString path = work.filePath(QStringLiteral("archive%1.zip").arg(++counter));
            if (!test::makeZip(path, entries)) {
                qFatal("could not make a zip");
            }
            zips.insert(entries, path);
        }
        return zips.value(entries);
    }

    GameProfile saveProfile(const QString& mods, const std::optional<QString>& exe = std::nullopt) {
        GameProfile p;
        p.name = profileName;
        p.modsPath = mods;
        p.exePath = exe;
        test::await(store.saveProfiles({p}));
        return p;
    }

    GameProfile stored() { return test::await(store.loadProfiles()).value(0); }

    InstalledMod storedMod(const QString& name) {
        const GameProfile profile = stored();
        for (const InstalledMod& mod : profile.mods) {
            if (mod.name == name) {
                return mod;
            }
        }
        qFatal("no mod %s", qPrintable(name));
        return {};
    }

    // Installs an archive of these files into folder and records it as name, like the flows do.
    InstalledMod install(const QString& name, const Tree& files, const QString& folder,
                         const LocalTimestamp& at = LocalTimestamp::now()) {
        const InstallResult result = test::await(service->installFromFile(stored(), makeZip(files), folder));
        InstalledMod mod;
        mod.name = name;
        mod.entries = result.entries;
        mod.installedAt = at;
        return test::await(service->record(stored(), result, mod));
    }

    QList<InstallationKey> storedKeys() {
        QList<InstallationKey> keys;
        for (const InstalledMod& mod : stored().mods) {
            keys.append(mod.key());
        }
        return keys;
    }

    void setEnabled(const QString& name, bool enable) {
        const InstalledMod mod = storedMod(name);
        if (enable) {
            test::await(service->enableMod(stored(), mod));
        } else {
            test::await(service->disableMod(stored(), mod));
        }
    }

    void uninstall(const QString& name) { test::await(service->uninstall(stored(), storedMod(name))); }

    QStringList missing(const QString& name) {
        return test::await(service->findMissingEntries(stored(), storedMod(name)));
    }

    // The one disabled folder of a mod, by the safe name it starts with.
    QString disabledFolderOf(const QString& folder, const QString& name) {
        const QDir parent(folder + QStringLiteral("/.zentrova_disabled"));
        const QStringList matches = parent.entryList({ModInstaller::safeName(name) + QStringLiteral("-*")},
                                                     QDir::Dirs | QDir::NoDotAndDotDot);
        return matches.size() == 1 ? parent.filePath(matches[0]) : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaInstallationServiceTest"));
        test::usePrivateTempFolder();
        QMap<QString, QByteArray> batch;
        for (const Tree& files : allArchives()) {
            const QString path = work.filePath(QStringLiteral("archive%1.zip").arg(++counter));
            batch.insert(path, zipEntries(files));
            zips.insert(zipEntries(files), path);
        }
        QVERIFY(test::makeZips(batch));
    }

    void init() {
        QSettings().clear();
        service = std::make_unique<InstallationService>(installer, store);
    }

    void cleanup() {
        QThreadPool::globalInstance()->waitForDone();
        fs::manifestPool().waitForDone();
    }

    // The game's own data file stays byte for byte through a mod's whole life; a file the mod
    // replaced is the user's again while the mod is disabled and after it is gone.
    void ownFilesSurviveEveryStep() {
        const QString game = freshFolder();
        build(game, {{"Data/own.esp", "own"}, {"Data/patched.esp", "user's version"}, {"game.exe", "MZ"}});
        const Tree before = test::tree(game);
        saveProfile(game);

        install(QStringLiteral("Mod"), ownFilesMod, game);
        const Tree installed{{"Data/", "<dir>"},
                             {"Data/new.esp", "new"},
                             {"Data/own.esp", "own"},
                             {"Data/patched.esp", "mod's version"},
                             {"game.exe", "MZ"}};
        QCOMPARE(visible(game), installed);
        QCOMPARE(storedMod("Mod").entries, QStringList({"Data"}));
        QCOMPARE(missing("Mod"), QStringList());

        setEnabled(QStringLiteral("Mod"), false);
        QCOMPARE(visible(game), before);
        const QString disabled = disabledFolderOf(game, QStringLiteral("Mod"));
        QCOMPARE(test::tree(disabled),
                 (Tree{{"Data/", "<dir>"}, {"Data/new.esp", "new"}, {"Data/patched.esp", "mod's version"}}));
        QCOMPARE(missing("Mod"), QStringList());

        setEnabled(QStringLiteral("Mod"), true);
        QCOMPARE(visible(game), installed);
        QVERIFY(!QFileInfo::exists(disabled));

        uninstall(QStringLiteral("Mod"));
        // The parent of disabled mods stays once made; nothing else of Zentrova's is left.
        Tree after = test::tree(game);
        QCOMPARE(after.take(".zentrova_disabled/"), QByteArray("<dir>"));
        QCOMPARE(after, before);
    }

    // Three mods over the same files, then a sequence of disables, enables and uninstalls. After
    // every step each file holds the content of the latest installed mod that is enabled, else
    // the user's; each disabled mod's folder holds its own content; and once all are gone the
    // folder is as it was.
    void overlappingModsKeepEachOthersFiles_data() {
        QTest::addColumn<QString>("steps");
        QTest::newRow("uninstall the last") << "uC";
        QTest::newRow("uninstall the first") << "uA";
        QTest::newRow("uninstall the middle") << "uB";
        QTest::newRow("all, first to last") << "uA uB uC";
        QTest::newRow("all, last to first") << "uC uB uA";
        QTest::newRow("disable under, uninstall over, enable") << "dA uB uC eA uA";
        QTest::newRow("disable all, enable in another order") << "dC dA dB eA eC eB uB uA uC";
        QTest::newRow("disabled one uninstalled") << "dB uB uC uA";
        QTest::newRow("disable the middle, uninstall the top") << "dB uC eB uA uB";
    }

    void overlappingModsKeepEachOthersFiles() {
        QFETCH(QString, steps);
        const QString mods = freshFolder();
        const Tree original{{"readme.txt", "user"}, {"textures/user.dds", "user"}, {"Data/own.esp", "user"}};
        build(mods, original);
        const Tree before = test::tree(mods);
        saveProfile(mods);
        const QMap<QString, Tree>& content = overlapping;
        QMap<QString, QString> state; // name -> "on", "off", "gone", in installation order below
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            install(name, content[name], mods);
            state.insert(name, "on");
        }
        const auto expected = [&] {
            Tree files = original;
            for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                if (state[name] == "on") {
                    for (auto it = content[name].cbegin(); it != content[name].cend(); ++it) {
                        files.insert(it.key(), it.value());
                    }
                }
            }
            return files;
        };
        QCOMPARE(filesOnly(visible(mods)), expected());

        for (const QString& step : steps.split(u' ')) {
            const QString name = step.mid(1);
            if (step.startsWith(u'u')) {
                uninstall(name);
                state[name] = "gone";
            } else {
                setEnabled(name, step.startsWith(u'e'));
                state[name] = step.startsWith(u'e') ? "on" : "off";
            }
            QCOMPARE(filesOnly(visible(mods)), expected());
            for (auto it = state.cbegin(); it != state.cend(); ++it) {
                const QString disabled = disabledFolderOf(mods, it.key());
                if (it.value() == "off") {
                    QCOMPARE(filesOnly(test::tree(disabled)), content[it.key()]);
                    QCOMPARE(missing(it.key()), QStringList());
                } else {
                    QVERIFY2(disabled.isEmpty(), qPrintable(step + ": " + disabled));
                }
                if (it.value() == "on") {
                    QCOMPARE(missing(it.key()), QStringList());
                }
            }
        }
        if (!state.values().contains("on") && !state.values().contains("off")) {
            Tree after = test::tree(mods);
            after.remove(".zentrova_disabled/");
            QCOMPARE(after, before);
        }
    }

    // Names that make the same safe folder name never share a disabled folder.
    void modsWithTheSameSafeNameKeepTheirOwnFiles_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("blank and underscore") << "Mod A"
                                              << "Mod_A";
        QTest::newRow("two scripts") << "中文汉化"
                                     << "日本語化";
    }

    void modsWithTheSameSafeNameKeepTheirOwnFiles() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QCOMPARE(ModInstaller::safeName(first), ModInstaller::safeName(second));
        const QString mods = freshFolder();
        saveProfile(mods);
        install(first, firstOfTwo, mods);
        install(second, secondOfTwo, mods);
        setEnabled(first, false);
        setEnabled(second, false);
        QCOMPARE(visible(mods), Tree());
        QVERIFY(disabledFolderOf(mods, first).isEmpty()); // two folders start with the safe name
        QCOMPARE(QDir(mods + "/.zentrova_disabled").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
        setEnabled(first, true);
        QCOMPARE(visible(mods),
                 (Tree{{"first.dll", "1"}, {"lang/", "<dir>"}, {"lang/strings.txt", "first"}}));
        setEnabled(second, true);
        QCOMPARE(filesOnly(visible(mods)),
                 (Tree{{"first.dll", "1"}, {"second.dll", "2"}, {"lang/strings.txt", "second"}}));
        uninstall(second);
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"first.dll", "1"}, {"lang/strings.txt", "first"}}));
    }

    // A BepInEx pack lives beside the executable: that is where it is verified, moved and deleted.
    void bepInExPackIsHandledBesideTheExecutable() {
        const QString game = freshFolder();
        const QString mods = game + QStringLiteral("/BepInEx/plugins");
        build(game,
              {{"Game.exe", "MZ"}, {"BepInEx/config/user.cfg", "user"}, {"BepInEx/plugins/Other.dll", "o"}});
        const Tree before = test::tree(game);
        const GameProfile profile = saveProfile(mods, game + QStringLiteral("/Game.exe"));
        const QString folder = InstallationService::targetFolder(profile, QStringLiteral("BepInExPack"));
        QCOMPARE(folder, game);
        install(QStringLiteral("BepInExPack"),
                {{"winhttp.dll", "w"}, {"doorstop_config.ini", "d"}, {"BepInEx/core/BepInEx.dll", "b"}},
                folder);
        QCOMPARE(missing("BepInExPack"), QStringList());
        QCOMPARE(test::readFile(game + "/BepInEx/core/BepInEx.dll"), QByteArray("b"));

        setEnabled(QStringLiteral("BepInExPack"), false);
        QCOMPARE(visible(game), before);
        QCOMPARE(missing("BepInExPack"), QStringList());
        setEnabled(QStringLiteral("BepInExPack"), true);
        QCOMPARE(test::readFile(game + "/winhttp.dll"), QByteArray("w"));

        // Taken away by hand: verification sees it in the right folder.
        QFile::remove(game + "/winhttp.dll");
        QCOMPARE(missing("BepInExPack"), QStringList({"winhttp.dll"}));

        uninstall(QStringLiteral("BepInExPack"));
        Tree after = test::tree(game);
        after.remove(".zentrova_disabled/");
        QCOMPARE(after, before);
    }

    // One archive installed twice, and the same mod name from two sources: each installation is
    // its own, and every action reaches exactly the one it was given.
    void installationsOfOneNameAreToldApart() {
        const QString mods = freshFolder();
        build(mods, {{"lang/strings.txt", "user's"}});
        saveProfile(mods);
        const LocalTimestamp at = LocalTimestamp::now();
        // The same time on purpose: the record of the second moves on by a microsecond.
        const InstalledMod first = install(QStringLiteral("X"), firstOfTwo, mods, at);
        const InstalledMod second = install(QStringLiteral("X"), secondOfTwo, mods, at);
        QVERIFY(!(first.key() == second.key()));
        QVERIFY(first.installationId && second.installationId &&
                *first.installationId != *second.installationId);
        QCOMPARE(storedKeys(), (QList<InstallationKey>{first.key(), second.key()}));

        test::await(service->disableMod(stored(), first));
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"lang/strings.txt", "second"}, {"second.dll", "2"}}));
        QCOMPARE(stored().mods[0].isEnabled, false);
        QCOMPARE(stored().mods[1].isEnabled, true);
        test::await(service->enableMod(stored(), first));

        QCOMPARE(test::await(service->uninstall(stored(), second)),
                 InstallationService::UninstallOutcome::Removed);
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"lang/strings.txt", "first"}, {"first.dll", "1"}}));
        QCOMPARE(storedKeys(), QList<InstallationKey>{first.key()});

        // The same row confirmed a second time: already gone, nothing touched.
        QCOMPARE(test::await(service->uninstall(stored(), second)),
                 InstallationService::UninstallOutcome::AlreadyGone);
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"lang/strings.txt", "first"}, {"first.dll", "1"}}));
        QCOMPARE(test::await(service->uninstall(stored(), first)),
                 InstallationService::UninstallOutcome::Removed);
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"lang/strings.txt", "user's"}}));
    }

    // A double click: the second operation on an installation still being changed is refused and
    // changes nothing.
    void aBusyInstallationRefusesASecondOperation() {
        const QString mods = freshFolder();
        saveProfile(mods);
        const InstalledMod mod = install(QStringLiteral("Mod"), plugin, mods);
        QCoro::Task<InstallationService::UninstallOutcome> first = service->uninstall(stored(), mod);
        QVERIFY(service->isBusy(stored(), mod.key()));
        const QString refused = test::errorOf(service->disableMod(stored(), mod));
        QVERIFY2(refused.contains(QStringLiteral("ya tiene una operación en curso")), qPrintable(refused));
        QCOMPARE(test::await(std::move(first)), InstallationService::UninstallOutcome::Removed);
        QVERIFY(!service->isBusy(stored(), mod.key()));
        QVERIFY(stored().mods.isEmpty());
        QCOMPARE(visible(mods), Tree());
    }

    // A record made with a manifest whose manifest is gone (the hidden folder deleted by hand, an
    // uninstall finished elsewhere): nothing is guessed and nothing is deleted.
    void aMissingManifestTouchesNothing() {
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}, {"mine.txt", "user"}});
        saveProfile(mods);
        const InstalledMod mod = install(QStringLiteral("Mod"), replacing, mods);
        QVERIFY(QDir(mods + "/.zentrova").removeRecursively());
        const Tree before = test::tree(mods);

        const QString refused = test::errorOf(service->disableMod(stored(), mod));
        QVERIFY2(refused.startsWith(QStringLiteral("No se encontró el registro de instalación de \"Mod\"")),
                 qPrintable(refused));
        QCOMPARE(test::tree(mods), before);
        QVERIFY(test::await(service->planUninstall(stored(), mod)).gone);
        QCOMPARE(test::await(service->uninstall(stored(), mod)),
                 InstallationService::UninstallOutcome::AlreadyGone);
        QCOMPARE(test::tree(mods), before);
        QVERIFY(stored().mods.isEmpty());
    }

    // A record from before manifests, named like a BepInEx pack: its guessed folder is beside the
    // executable, where "BepInEx" holds the mods folder with every other mod. That entry stays.
    void aLegacyPackNeverTakesTheModsFolderWithIt() {
        const QString game = freshFolder();
        const QString mods = game + QStringLiteral("/BepInEx/plugins");
        build(game, {{"Game.exe", "MZ"}, {"winhttp.dll", "w"}, {"BepInEx/core/BepInEx.dll", "b"}});
        const GameProfile profile = saveProfile(mods, game + QStringLiteral("/Game.exe"));
        install(QStringLiteral("Other"), plugin, mods);
        InstalledMod pack;
        pack.name = QStringLiteral("BepInExPack");
        pack.entries = {"BepInEx", "winhttp.dll"};
        pack.installedAt = LocalTimestamp::now();
        test::await(store.addModToProfile(profileName, pack));

        const InstallationService::UninstallPlan plan = test::await(service->planUninstall(stored(), pack));
        QCOMPARE(plan.folder, game);
        QCOMPARE(plan.kept, QStringList({"BepInEx"}));
        QCOMPARE(test::await(service->uninstall(stored(), pack)),
                 InstallationService::UninstallOutcome::Removed);
        QVERIFY(!QFileInfo::exists(game + "/winhttp.dll"));
        QCOMPARE(test::readFile(mods + "/plugins/New.dll"), QByteArray("n"));
        QCOMPARE(test::readFile(game + "/BepInEx/core/BepInEx.dll"), QByteArray("b"));
        QVERIFY(QFileInfo::exists(mods + "/.zentrova/manifests"));
        Q_UNUSED(profile);
    }

    // A pack beside the executable and a mod in the mods folder inside it write the same file:
    // one stack, so taking the pack away leaves the mod's file, and the user's comes back last.
    void nestedFoldersShareOneStack() {
        const QString game = freshFolder();
        const QString mods = game + QStringLiteral("/BepInEx/plugins");
        build(game, {{"Game.exe", "MZ"}, {"BepInEx/plugins/shared.dll", "user"}});
        saveProfile(mods, game + QStringLiteral("/Game.exe"));
        const InstalledMod mod = install(QStringLiteral("Mod"), {{"shared.dll", "mod"}}, mods);
        const InstalledMod pack =
            install(QStringLiteral("BepInExPack"),
                    {{"BepInEx/plugins/shared.dll", "pack"}, {"winhttp.dll", "w"}}, game);
        QCOMPARE(test::readFile(mods + "/shared.dll"), QByteArray("pack"));
        test::await(service->uninstall(stored(), pack));
        QCOMPARE(test::readFile(mods + "/shared.dll"), QByteArray("mod"));
        test::await(service->uninstall(stored(), mod));
        QCOMPARE(test::readFile(mods + "/shared.dll"), QByteArray("user"));
        // Nothing of Zentrova's is left beside the executable either.
        QCOMPARE(filesOnly(test::tree(game)),
                 (Tree{{"Game.exe", "MZ"}, {"BepInEx/plugins/shared.dll", "user"}}));
    }

    // Where the disk ignores letter case, "Config/x.cfg" and "config/x.cfg" are one file with one
    // stack of owners.
    void pathsAreComparedAsTheDiskComparesThem() {
        fs::setCaseInsensitivePaths(true);
        const auto restore = qScopeGuard([] { fs::setCaseInsensitivePaths(false); });
        const QString mods = freshFolder();
        build(mods, {{"Config/x.cfg", "user"}});
        saveProfile(mods);
        const InstalledMod a = install(QStringLiteral("A"), {{"Config/x.cfg", "A"}}, mods);
        const InstalledMod b = install(QStringLiteral("B"), {{"config/X.cfg", "B"}}, mods);
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"Config/x.cfg", "B"}}));
        test::await(service->uninstall(stored(), a));
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"Config/x.cfg", "B"}}));
        test::await(service->disableMod(stored(), b));
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"Config/x.cfg", "user"}}));
        test::await(service->enableMod(stored(), b));
        test::await(service->uninstall(stored(), b));
        QCOMPARE(filesOnly(visible(mods)), (Tree{{"Config/x.cfg", "user"}}));
    }

    // Install order comes from the stack, not the clock: a manifest written while the clock ran
    // ahead (or before it was set back) still lies below the next installation.
    void orderSurvivesAClockSetBack() {
        const QString mods = freshFolder();
        build(mods, {{"textures/shared.dds", "user"}});
        saveProfile(mods);
        const InstalledMod a = install(QStringLiteral("A"), overlapping["A"], mods);
        const QString path = manifest::recordedPath(mods, a.name, a.installedAt.toIsoString());
        manifest::Manifest m = *manifest::read(path);
        m.sequence = 4'102'444'800'000'000; // microseconds at 2100-01-01
        manifest::write(path, m);
        const InstalledMod c = install(QStringLiteral("C"), overlapping["C"], mods);
        QCOMPARE(test::readFile(mods + "/textures/shared.dds"), QByteArray("C"));
        test::await(service->uninstall(stored(), a));
        QCOMPARE(test::readFile(mods + "/textures/shared.dds"), QByteArray("C"));
        test::await(service->uninstall(stored(), c));
        QCOMPARE(test::readFile(mods + "/textures/shared.dds"), QByteArray("user"));
    }

    // A crash between the steps of an installation, found at the next start: a placement never
    // named is undone, one named and stored is completed, one named but never stored is undone.
    void recoveryAtStartSettlesWhatACrashLeft_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("kept");
        QTest::newRow("placed, not named") << "placed" << false;
        QTest::newRow("named, not stored") << "named" << false;
        QTest::newRow("stored, manifest not renamed") << "stored" << true;
    }

    void recoveryAtStartSettlesWhatACrashLeft() {
        QFETCH(QString, stage);
        QFETCH(bool, kept);
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}});
        const Tree before = test::tree(mods);
        saveProfile(mods);
        InstallResult result = test::await(service->installFromFile(stored(), makeZip(replacing), mods));
        result.pending->settle(); // the process "dies": nothing undoes it now
        InstalledMod mod;
        mod.name = QStringLiteral("Mod");
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        mod.installationId = result.pending->id;
        if (stage != QLatin1String("placed")) {
            manifest::nameInstallation(mods, result.pending->id, mod.name, mod.installedAt.toIsoString());
        }
        if (stage == QLatin1String("stored")) {
            test::await(store.addModToProfile(profileName, mod));
        }
        result.pending.reset(); // and its objects with it
        const Tree crashed = visible(mods);
        QCOMPARE(test::readFile(mods + "/Data/own.esp"), QByteArray("replaced"));

        service = std::make_unique<InstallationService>(installer, store);
        const InstallationService::RecoveryReport report = test::await(service->recover({stored()}));
        // The user is told in one line.
        QCOMPARE(report.summary(),
                 QStringLiteral("Se recuperó una operación con mods que se había interrumpido (%1).")
                     .arg(kept ? QStringLiteral("completada") : QStringLiteral("deshecha")));
        QCOMPARE(report.completed, kept ? 1 : 0);
        QCOMPARE(report.undone, kept ? 0 : 1);
        if (kept) {
            QCOMPARE(visible(mods), crashed);
            QCOMPARE(test::await(service->uninstall(stored(), stored().mods[0])),
                     InstallationService::UninstallOutcome::Removed);
        }
        QCOMPARE(test::tree(mods), before);
        // Nothing left to do a second time.
        QVERIFY(test::await(service->recover({stored()})).isEmpty());
    }

    // Killed after its journal was removed but before the hidden folder was tidied: the empty
    // folders go at the next start, and nothing is reported.
    void recoveryTidiesWhatAKilledOperationLeftEmpty() {
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}});
        const Tree before = test::tree(mods);
        saveProfile(mods);
        QVERIFY(QDir().mkpath(mods + "/.zentrova/journal"));
        QVERIFY(QDir().mkpath(mods + "/.zentrova/trash"));
        QVERIFY(test::await(service->recover({stored()})).isEmpty());
        QVERIFY(!QFileInfo::exists(mods + "/.zentrova"));
        QCOMPARE(test::tree(mods), before);
    }

    // A link handed over by the browser can start an install before the start's recovery runs:
    // the recovery must leave this run's placement alone, at every stage before it is recorded.
    void recoveryLeavesAnInstallationUnderWayAlone() {
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}});
        saveProfile(mods);
        const InstallResult result = test::await(service->installFromFile(stored(), makeZip(replacing), mods));
        QVERIFY(test::await(service->recover({stored()})).isEmpty());
        InstalledMod mod;
        mod.name = QStringLiteral("Mod");
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        manifest::nameInstallation(mods, result.pending->id, mod.name, mod.installedAt.toIsoString());
        QVERIFY(test::await(service->recover({stored()})).isEmpty());
        mod = test::await(service->record(stored(), result, mod));
        QCOMPARE(test::readFile(mods + "/Data/own.esp"), QByteArray("replaced"));
        QCOMPARE(stored().mods.size(), 1);
        QCOMPARE(missing(QStringLiteral("Mod")), QStringList());
        QCOMPARE(test::await(service->uninstall(stored(), storedMod(QStringLiteral("Mod")))),
                 InstallationService::UninstallOutcome::Removed);
        QCOMPARE(test::readFile(mods + "/Data/own.esp"), QByteArray("own"));
    }

    // Three mods over shared files: each lists, per other mod and in install order, the files it
    // covers and the files that cover its own; a mod that shares nothing is not listed, and
    // neither is a record without a manifest.
    void conflictsFollowInstallOrder() {
        const QString mods = freshFolder();
        saveProfile(mods);
        install(QStringLiteral("A"), {{"Data/x.esp", "a"}, {"Data/y.esp", "a"}, {"a-only.txt", "a"}}, mods);
        install(QStringLiteral("B"), {{"Data/y.esp", "b"}, {"Data/z.esp", "b"}}, mods);
        install(QStringLiteral("C"), {{"Data/z.esp", "c"}, {"Data/x.esp", "c"}}, mods);
        install(QStringLiteral("Solo"), {{"solo.txt", "s"}}, mods);
        setEnabled(QStringLiteral("B"), false); // disabled mods still take part, by install order
        InstalledMod legacy;
        legacy.name = QStringLiteral("Viejo");
        legacy.entries = {QStringLiteral("Data")};
        legacy.installedAt = LocalTimestamp::now();
        test::await(store.addModToProfile(profileName, legacy));

        const QList<InstallationConflicts> found = test::await(profileConflicts(stored()));
        auto describe = [](const QList<ConflictSide>& sides) {
            QStringList out;
            for (const ConflictSide& side : sides) {
                out << side.otherName + u':' + side.files.join(u',');
            }
            return out;
        };
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].key.name, QStringLiteral("A"));
        QCOMPARE(found[0].sharedFiles, 2);
        QCOMPARE(describe(found[0].overwrites), QStringList());
        QCOMPARE(describe(found[0].overwrittenBy), (QStringList{"B:Data/y.esp", "C:Data/x.esp"}));
        QCOMPARE(found[1].key.name, QStringLiteral("B"));
        QCOMPARE(describe(found[1].overwrites), QStringList{"A:Data/y.esp"});
        QCOMPARE(describe(found[1].overwrittenBy), QStringList{"C:Data/z.esp"});
        QCOMPARE(found[2].key.name, QStringLiteral("C"));
        QCOMPARE(found[2].sharedFiles, 2);
        QCOMPARE(describe(found[2].overwrites), (QStringList{"A:Data/x.esp", "B:Data/z.esp"}));
        QCOMPARE(describe(found[2].overwrittenBy), QStringList());
        QCOMPARE(found[2].key, storedMod(QStringLiteral("C")).key());

        // Gone with its uninstall.
        uninstall(QStringLiteral("C"));
        const QList<InstallationConflicts> after = test::await(profileConflicts(stored()));
        QCOMPARE(after.size(), 2);
        QCOMPARE(describe(after[0].overwrittenBy), QStringList{"B:Data/y.esp"});
    }

    // Paths meet as the disk compares them: on a case-insensitive disk "data/X.esp" is "Data/x.esp".
    void conflictsCompareAsTheDisk() {
        const QList<WrittenFiles> written{
            {{QStringLiteral("A"), LocalTimestamp::now()}, QStringLiteral("A"), 1, QStringLiteral("/g"), {"Data/x.esp"}},
            {{QStringLiteral("B"), LocalTimestamp::now()}, QStringLiteral("B"), 2, QStringLiteral("/g/"), {"data/X.esp"}},
        };
        fs::setCaseInsensitivePaths(true);
        const QList<InstallationConflicts> insensitive = findConflicts(written);
        fs::setCaseInsensitivePaths(false);
        const QList<InstallationConflicts> sensitive = findConflicts(written);
        QCOMPARE(insensitive.size(), 2);
        QCOMPARE(insensitive[1].overwrites.value(0).files, QStringList{"data/X.esp"});
        QCOMPARE(sensitive.size(), 0);
    }

    // Mods recorded before manifests existed: moved and deleted by their top-level entries, but
    // never an entry that another mod records, and never Zentrova's own folders.
    void modsWithoutManifestNeverTouchWhatOthersRecord() {
        const QString mods = freshFolder();
        build(mods, {{"BetterUI/ui.dll", "ui"},
                     {"Common/from-ui.txt", "ui"},
                     {"Common/from-other.txt", "other"},
                     {"other.pak", "pak"},
                     {".zentrova_disabled/Someone/x.dll", "disabled mod"}});
        saveProfile(mods);
        InstalledMod ui;
        ui.name = QStringLiteral("Better UI");
        ui.entries = {"BetterUI", "Common", ".zentrova_disabled"};
        ui.installedAt = LocalTimestamp::now();
        InstalledMod other = ui;
        other.name = QStringLiteral("Other");
        other.entries = {"Common", "other.pak"};
        test::await(store.addModToProfile(profileName, ui));
        test::await(store.addModToProfile(profileName, other));

        const InstallationService::UninstallPlan plan = test::await(service->planUninstall(stored(), ui));
        QCOMPARE(plan.folder, mods);
        QCOMPARE(plan.kept, QStringList({"Common"}));
        QCOMPARE(plan.hidden, QStringList({".zentrova_disabled"}));

        setEnabled(ui.name, false);
        QVERIFY(QFileInfo::exists(mods + "/.zentrova_disabled/Better_UI/BetterUI/ui.dll"));
        QCOMPARE(test::readFile(mods + "/Common/from-ui.txt"), QByteArray("ui"));
        QCOMPARE(test::readFile(mods + "/.zentrova_disabled/Someone/x.dll"), QByteArray("disabled mod"));
        setEnabled(ui.name, true);
        QCOMPARE(test::readFile(mods + "/BetterUI/ui.dll"), QByteArray("ui"));

        uninstall(ui.name);
        QCOMPARE(test::tree(mods), (Tree{{".zentrova_disabled/", "<dir>"},
                                         {".zentrova_disabled/Someone/", "<dir>"},
                                         {".zentrova_disabled/Someone/x.dll", "disabled mod"},
                                         {"Common/", "<dir>"},
                                         {"Common/from-other.txt", "other"},
                                         {"Common/from-ui.txt", "ui"},
                                         {"other.pak", "pak"}}));
    }

    // Manifests are files beside the mods: a new program run with a new service finds them.
    void manifestsSurviveARestart() {
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}});
        const Tree before = test::tree(mods);
        saveProfile(mods);
        install(QStringLiteral("Mod"), replacing, mods);

        service.reset();
        ProfileStore again;
        ModInstaller installerAgain;
        service = std::make_unique<InstallationService>(installerAgain, again);
        uninstall(QStringLiteral("Mod"));
        QCOMPARE(test::tree(mods), before);
        service = std::make_unique<InstallationService>(installer, store);
    }

    // Whatever ends an installation before it is recorded, the folder is as it was: no file, no
    // manifest, no backup.
    void failedInstallationsLeaveNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("placement fails half-way") << "placement";
        QTest::newRow("the profile document cannot be read") << "store";
        QTest::newRow("never recorded (window gone)") << "dropped";
    }

    void failedInstallationsLeaveNothing() {
        QFETCH(QString, how);
        const QString mods = freshFolder();
        build(mods, {{"Data/own.esp", "own"}, {"blocker", "a file where the archive has a folder"}});
        const Tree before = test::tree(mods);
        saveProfile(mods);
        const QString zip = makeZip(how == QLatin1String("placement") ? blocked : replacing);
        if (how == QLatin1String("placement")) {
            QVERIFY(!test::errorOf(service->installFromFile(stored(), zip, mods)).isEmpty());
        } else {
            InstallResult result = test::await(service->installFromFile(stored(), zip, mods));
            QCOMPARE(test::readFile(mods + "/Data/own.esp"), QByteArray("replaced"));
            if (how == QLatin1String("store")) {
                Preferences::write(QString::fromLatin1(ProfileStore::preferenceKey),
                                   QStringLiteral("{no json"));
                InstalledMod mod;
                mod.name = QStringLiteral("Mod");
                mod.entries = result.entries;
                mod.installedAt = LocalTimestamp::now();
                GameProfile p;
                p.name = profileName;
                p.modsPath = mods;
                QVERIFY(!test::errorOf(service->record(p, result, mod)).isEmpty());
            } else {
                result = InstallResult();
                fs::manifestPool().waitForDone();
            }
        }
        QCOMPARE(test::tree(mods), before);
    }

    // The profile went away or changed while the archive was installed: nothing is recorded in
    // any profile, the error says so and names what was placed, and the files stay.
    void profileChangedDuringTheInstallation_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("renamed") << "rename";
        QTest::newRow("deleted") << "delete";
        QTest::newRow("deleted and made again for another folder") << "recreate";
    }

    void profileChangedDuringTheInstallation() {
        QFETCH(QString, change);
        const QString mods = freshFolder();
        const GameProfile profile = saveProfile(mods);
        const InstallResult result = test::await(service->installFromFile(profile, makeZip(plugin), mods));
        if (change == QLatin1String("rename")) {
            test::await(store.renameProfile(profileName, QStringLiteral("Otro nombre")));
        } else {
            test::await(store.removeProfile(profileName));
            if (change == QLatin1String("recreate")) {
                GameProfile other = profile;
                other.modsPath = freshFolder();
                test::await(store.addProfile(other));
            }
        }
        InstalledMod mod;
        mod.name = QStringLiteral("Nuevo");
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        const QString error = test::errorOf(service->record(profile, result, mod));
        QVERIFY2(
            error.startsWith(QStringLiteral("No se registró \"Nuevo\": el perfil \"Juego\" se renombró o se "
                                            "eliminó durante la instalación. Archivos colocados en ")),
            qPrintable(error));
        QVERIFY2(error.contains(QDir::toNativeSeparators("plugins/New.dll")) && error.contains("notes.txt"),
                 qPrintable(error));
        for (const GameProfile& p : test::await(store.loadProfiles())) {
            QVERIFY(p.mods.isEmpty());
        }
        QCOMPARE(test::readFile(mods + "/plugins/New.dll"), QByteArray("n"));
    }
};

QTEST_GUILESS_MAIN(TestInstallationService)
#include "tst_installation_service.moc"
