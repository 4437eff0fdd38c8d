#include "app/error.h"
#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/installation_service.h"
#include "store/preferences.h"
#include "store/profile_store.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFileInfo>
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
    void install(const QString& name, const Tree& files, const QString& folder) {
        const InstallResult result = test::await(service->installFromFile(stored(), makeZip(files), folder));
        InstalledMod mod;
        mod.name = name;
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        test::await(service->record(stored(), result, mod));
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
