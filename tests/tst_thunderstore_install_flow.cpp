/*
 * Drives HomePageState::installFromThunderstore against a fake catalogue server and checks what
 * lands on disk, what the stored profiles record, which snack messages appear and how the status
 * signals move. initTestCase builds the ZIP archives once and keeps their bytes in `archives`.
 * Before each test, init registers the package list and one download route per archive, then
 * builds fresh prompts and state objects, which cleanup deletes. Each test picks profiles through
 * useProfiles, queues answers on the scripted prompts, installs by package name and then reads the
 * profile store back.
 */
#include "catalogues/thunderstore_api.h"
#include "store/profile_store.h"
#include "support/download_server.h"
#include "support/fake_catalogue_server.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/status_recorder.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Thunderstore installs from the main window: the dependency dialog at every level of a chain,
// BepInEx packs beside the game's executable, the package's own files left out, failures and
// the target profile kept while the selection changes. Packages and archives come from a local
// server; the archives are real ZIP files made for the run.
using namespace zentrova;

// Lets QTest::addColumn and QFETCH carry std::optional<bool>, which dependencyAnswers needs to
// tell a dismissed dialog (empty) from a "Solo este mod" answer (false).
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Builds a profile with no mods; leaving `exe` empty is what makes the BepInEx pack fall back to
// the mods folder in bepInExPackTarget.
GameProfile profile(const QString& name, const QString& modsPath,
                    const std::optional<QString>& exe = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.exePath = exe;
    return p;
}

// Takes the list by value so the caller's list is untouched, and lets entry lists be compared
// without depending on their order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Expected success snack for a package installed into the first profile; tests compare `snacks`
// against these in install order.
QString installedMessage(const QString& name) {
    return QStringLiteral("Mod \"%1\" instalado desde Thunderstore en \"Lethal Company\".").arg(name);
}

} // namespace

class TestThunderstoreInstallFlow : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Parented to the test object, but cleanupTestCase deletes it explicitly so it goes before
    // program exit.
    test::FakeCatalogueServer* server = nullptr;
    // Built over `*server` in initTestCase, so it has to be destroyed before the server, as
    // cleanupTestCase does.
    std::unique_ptr<test::CatalogueEnvironment> env;
    ProfileStore store;
    // Created in init and deleted in cleanup; both pointers are reset to nullptr so deleting them
    // again is harmless.
    test::ScriptedPrompts* prompts = nullptr;
    // windowClosedWhileAskingInstallsNothing deletes this itself and sets it to nullptr, which
    // leaves cleanup's delete as a no-op.
    HomePageState* state = nullptr;
    // Every snackRequested message in emission order; init clears it and reconnects the new state
    // to it.
    QStringList snacks;
    // Package name to ZIP bytes; init serves each at "/dl/<name>.zip", so a package whose archive
    // is not in this map fails to download.
    QMap<QString, QByteArray> archives;

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Both folders sit under "lc", which init removes and recreates before each test.
    QString mods() const { return path("lc/mods"); }
    QString game() const { return path("lc/game"); }

    // Fetches the package list and returns the first package whose name matches exactly; qFatal
    // ends the whole run on an unknown name, and the final return only satisfies the compiler.
    ThunderstoreMod package(const QString& name) {
        const ThunderstorePackages all =
            test::await(ThunderstoreApi::listPackages(QStringLiteral("lethal-company")));
        for (const ThunderstoreMod& p : *all) {
            if (p.name == name) {
                return p;
            }
        }
        qFatal("no package %s", qPrintable(name));
        return {};
    }

    // Discards the install task's result, so a test sees failures only through snacks, status and
    // the stored mods.
    void install(const QString& name) {
        const ThunderstoreMod p = package(name);
        test::await(state->installFromThunderstore(p.name, p.icon, p));
    }

    // Saves two profiles: the first uses mods() and, when `withExe` is true, an executable inside
    // game(); "Otro" gets its own folder. The tests rely on the first one being selected after
    // loading, so that is checked here.
    void useProfiles(bool withExe) {
        test::await(store.saveProfiles(
            {profile("Lethal Company", mods(),
                     withExe ? std::optional<QString>(game() + "/Lethal Company.exe") : std::nullopt),
             profile("Otro", path("otro"))}));
        test::await(state->loadProfiles());
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Lethal Company"));
    }

private Q_SLOTS:
    // Test mode keeps QStandardPaths away from the user's real folders, and the organization and
    // application names decide where QSettings are stored.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaThunderstoreTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
        // Each of these archives holds the site's files at its top, one nested docs/readme.md and
        // a DLL named after the package; for "MidLib" the placeholder gives MidLib.dll.
        for (const char* name : {"TopMod", "MidLib", "BaseLib", "Needy", "Chained"}) {
            const QString zip = path(QStringLiteral("%1.zip").arg(QLatin1String(name)));
            // "Manifest.JSON" is cased differently from the pack's "manifest.json", and
            // eachLevelOfAChainAsksAgain still finds only the DLLs and "docs" in the mods folder,
            // so the skipping ignores case.
            const QByteArray entries =
                QByteArrayLiteral(
                    "[{\"name\":\"README.md\",\"text\":\"r\"},{\"name\":\"Manifest.JSON\",\"text\":\"{}\"}, "
                    "{\"name\":\"icon.png\",\"text\":\"i\"},{\"name\":\"CHANGELOG.md\",\"text\":\"c\"},{"
                    "\"name\":\"docs/readme.md\",\"text\":\"kept\"}, "
                    "{\"name\":\"NAME.dll\",\"text\":\"dll\"}]")
                    .replace("NAME", name);
            QVERIFY(test::makeZip(zip, entries));
            // The bytes are kept in memory because init serves the downloads from this map rather
            // than from the files.
            archives.insert(QLatin1String(name), test::readFile(zip));
        }
        // Shaped like the published pack: the site's files at the top, beside the one folder that
        // holds what goes into the game's folder.
        QVERIFY(test::makeZip(path("BepInExPack.zip"), R"([
            {"name": "manifest.json", "text": "{}"},
            {"name": "README.md", "text": "r"},
            {"name": "icon.png", "text": "i"},
            {"name": "CHANGELOG.md", "text": "c"},
            {"name": "LICENSE", "text": "l"},
            {"name": "BepInExPack/BepInEx/core/BepInEx.dll", "text": "b"},
            {"name": "BepInExPack/BepInEx/config/", "kind": "dir"},
            {"name": "BepInExPack/winhttp.dll", "text": "w"},
            {"name": "BepInExPack/doorstop_config.ini", "text": "d"},
            {"name": "BepInExPack/changelog.txt", "text": "c"}
        ])"));
        archives.insert(QStringLiteral("BepInExPack"), test::readFile(path("BepInExPack.zip")));
    }

    void cleanupTestCase() {
        // Let the network thread see the server's connections close while the program's network
        // manager still exists; closing both at exit at once crashed now and then.
        env.reset();
        delete server;
        server = nullptr;
        QTest::qWait(200);
    }

    // Settings and API caches are cleared so no profile or package list carries over. The server
    // reset lets each test count requestsTo from zero; installingAgainAsksFirst expects exactly
    // one BaseLib download after earlier tests already fetched it.
    void init() {
        QSettings().clear();
        ThunderstoreApi::clearCaches();
        server->reset();
        QFile list(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/flows/packages_chain.json"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        server->on("GET", "/c/lethal-company/api/v1/package/",
                   test::FakeResponse::json(list.readAll().replace("%BASE%", server->baseUrl().toUtf8())));
        for (auto it = archives.cbegin(); it != archives.cend(); ++it) {
            server->on("GET", "/dl/" + it.key() + ".zip", test::FakeResponse{200, {}, it.value()});
        }
        QDir(path("lc")).removeRecursively();
        QDir().mkpath(mods());
        // The executable has to exist inside game(), because the BepInEx pack is extracted beside
        // it.
        test::writeFile(game() + "/Lethal Company.exe", "MZ");
        snacks.clear();
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        state->setLaunchArgs({});
        state->setPrompts(prompts);
        // Keeps snacks short so one message does not hold up the next during a test.
        state->setSnackDuration(std::chrono::milliseconds(5));
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    void cleanup() {
        delete state;
        state = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    void eachLevelOfAChainAsksAgain() {
        useProfiles(true);
        prompts->dependencyAnswers.enqueue(true);  // "Instalar todo" for TopMod
        prompts->dependencyAnswers.enqueue(false); // "Solo este mod" for MidLib
        // The user selects another profile while the first question is open.
        prompts->onCall = [this](const QString& kind) {
            // The dialog list is still empty only during the first question, so the profile
            // switches once, while TopMod's dialog is open.
            if (kind == u"askInstallDependencies" && prompts->dependencyDialogs.isEmpty()) {
                state->selectProfileByName(QStringLiteral("Otro"));
            }
        };
        // The status belongs to the profile the mods go to, not to the one shown meanwhile.
        test::StatusRecorder status(state, QStringLiteral("Lethal Company"));
        install(QStringLiteral("TopMod"));

        QCOMPARE(prompts->dependencyDialogs.size(), 2);
        const DependencyDialog& first = prompts->dependencyDialogs[0];
        QCOMPARE(first.title, QStringLiteral("Este mod necesita otros mods"));
        QCOMPARE(
            first.text,
            QStringLiteral("\"TopMod\" necesita estas dependencias para funcionar:\n\n• MidLib (v1.0.0)\n"
                           "• BepInExPack (v5.4.2100)\n\n¿Quieres instalarlas también?"));
        QCOMPARE(first.onlyThisLabel, QStringLiteral("Solo este mod"));
        QCOMPARE(first.installAllLabel, QStringLiteral("Instalar todo"));
        QCOMPARE(
            prompts->dependencyDialogs[1].text,
            QStringLiteral("\"MidLib\" necesita estas dependencias para funcionar:\n\n• BaseLib (v2.0.0)\n\n"
                           "¿Quieres instalarlas también?"));

        QCOMPARE(snacks, (QStringList{installedMessage("MidLib"), installedMessage("BepInExPack"),
                                      installedMessage("TopMod")}));
        QStringList downloading;
        for (const QString& text : status.texts) {
            if (text.startsWith(QStringLiteral("Descargando"))) {
                downloading << text;
            }
        }
        QCOMPARE(downloading, (QStringList{"Descargando \"MidLib\" desde Thunderstore...",
                                           "Descargando \"BepInExPack\" desde Thunderstore...",
                                           "Descargando \"TopMod\" desde Thunderstore..."}));
        // One true/false pair per download: MidLib, BepInExPack, TopMod.
        QCOMPARE(status.busy, (QList<bool>{true, false, true, false, true, false}));
        QVERIFY(status.progress.contains(std::optional<double>(1.0)));
        // Progress for the target profile is cleared once the chain ends.
        QCOMPARE(state->progressOf(QStringLiteral("Lethal Company")), std::nullopt);
        // The profile shown meanwhile says nothing of it.
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Otro"));
        QVERIFY(state->statusText().isEmpty() && !state->busy());
        QVERIFY(server->requestsTo("/dl/BaseLib.zip").isEmpty());

        const QList<GameProfile> stored = test::await(store.loadProfiles());
        // Index 1 is "Otro", selected during the install, yet nothing was recorded there.
        QVERIFY(stored[1].mods.isEmpty());
        const QList<InstalledMod>& recorded = stored[0].mods;
        QCOMPARE(recorded.size(), 3);
        QCOMPARE(recorded[0].name, QStringLiteral("MidLib"));
        // Entries are the top-level names that were written: the top-level site files are dropped,
        // while the nested docs/readme.md survives as "docs".
        QCOMPARE(sorted(recorded[0].entries), (QStringList{"MidLib.dll", "docs"}));
        QCOMPARE(recorded[0].pictureUrl, QStringLiteral("https://cdn.example/MidLib.png"));
        QCOMPARE(recorded[1].name, QStringLiteral("BepInExPack"));
        // The pack's entries are what sat inside its BepInExPack folder, minus changelog.txt.
        QCOMPARE(sorted(recorded[1].entries), (QStringList{"BepInEx", "doorstop_config.ini", "winhttp.dll"}));
        QCOMPARE(recorded[2].name, QStringLiteral("TopMod"));
        QCOMPARE(recorded[2].sourceUrl, server->baseUrl() + "/dl/TopMod.zip");
        QCOMPARE(recorded[2].pictureUrl, QStringLiteral("https://cdn.example/TopMod.png"));
        for (const InstalledMod& m : recorded) {
            QVERIFY(m.isEnabled);
            QCOMPARE(m.nexusModId, std::nullopt);
            QCOMPARE(m.nexusGameDomain, std::nullopt);
        }
        // The pack sits beside the executable; the mods skip the site's own files at their top.
        QVERIFY(QFile::exists(game() + "/winhttp.dll"));
        QVERIFY(QFile::exists(game() + "/BepInEx/core/BepInEx.dll"));
        QVERIFY(!QFile::exists(game() + "/README.md"));
        QVERIFY(!QFile::exists(mods() + "/winhttp.dll"));
        QCOMPARE(sorted(QDir(mods()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
                 (QStringList{"MidLib.dll", "TopMod.dll", "docs"}));
        QCOMPARE(test::readFile(mods() + "/docs/readme.md"), QByteArray("kept"));

        // A package whose only dependency is installed under its package name asks nothing.
        state->selectProfileByName(QStringLiteral("Lethal Company"));
        install(QStringLiteral("Needy"));
        QCOMPARE(prompts->dependencyDialogs.size(), 2);
        QCOMPARE(snacks.last(), installedMessage("Needy"));
    }

    // A dependency that an earlier dependency's own chain installed meanwhile is neither
    // downloaded nor recorded a second time.
    void dependencyMetByANestedChainIsInstalledOnce() {
        // Chained asks first and MidLib asks second; MidLib's own chain installs BaseLib, so when
        // Chained's list reaches BaseLib it is already present. The recorded order is therefore
        // BaseLib, MidLib, Chained, with one BaseLib download.
        useProfiles(true);
        prompts->dependencyAnswers.enqueue(true); // Chained needs MidLib and BaseLib
        prompts->dependencyAnswers.enqueue(true); // MidLib needs BaseLib
        install(QStringLiteral("Chained"));
        QCOMPARE(prompts->dependencyDialogs.size(), 2);
        const QList<InstalledMod> recorded = test::await(store.loadProfiles())[0].mods;
        QStringList names;
        for (const InstalledMod& m : recorded) {
            names << m.name;
        }
        QCOMPARE(names, (QStringList{"BaseLib", "MidLib", "Chained"}));
        QCOMPARE(server->requestsTo("/dl/BaseLib.zip").size(), 1);
        QCOMPARE(snacks, (QStringList{installedMessage("BaseLib"), installedMessage("MidLib"),
                                      installedMessage("Chained")}));
    }

    // The profile is renamed while its package downloads: nothing is recorded in any profile,
    // and the message says so instead of "instalado".
    void profileRenamedWhileInstallingRecordsNothing() {
        useProfiles(true);
        std::optional<QCoro::Task<>> renaming;
        // Starts the rename on the first "Descargando" status, so the profile changes name while
        // its package is downloading; the `renaming` check keeps it to a single rename.
        connect(state, &HomePageState::statusTextChanged, this, [&] {
            if (!renaming && state->statusText().startsWith(QStringLiteral("Descargando"))) {
                renaming.emplace(store.renameProfile(QStringLiteral("Lethal Company"), QStringLiteral("LC")));
            }
        });
        install(QStringLiteral("BaseLib"));
        QVERIFY(renaming);
        // Waits for the rename to finish before reading the store, so the check sees its final
        // state.
        test::await(std::move(*renaming));
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith(
                     QStringLiteral("Error al instalar desde Thunderstore: No se registró \"BaseLib\": "
                                    "el perfil \"Lethal Company\" se renombró o se eliminó")),
                 qPrintable(snacks[0]));
        // The error also names BaseLib.dll alongside the package.
        QVERIFY2(snacks[0].contains(QStringLiteral("BaseLib.dll")), qPrintable(snacks[0]));
        for (const GameProfile& p : test::await(store.loadProfiles())) {
            QVERIFY(p.mods.isEmpty());
        }
        QVERIFY(!state->busy());
    }

    // Both rows end without any dependency: false records only TopMod, while a dismissed dialog
    // records nothing at all.
    void dependencyAnswers_data() {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QStringList>("recorded");
        QTest::newRow("Solo este mod") << std::optional<bool>(false) << QStringList{"TopMod"};
        QTest::newRow("dismissed") << std::optional<bool>() << QStringList{};
    }

    void dependencyAnswers() {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QStringList, recorded);
        useProfiles(true);
        prompts->dependencyAnswers.enqueue(answer);
        QSignalSpy busy(state, &HomePageState::busyChanged);
        install(QStringLiteral("TopMod"));
        QCOMPARE(prompts->dependencyDialogs.size(), 1);
        QStringList names;
        const QList<GameProfile> stored = test::await(store.loadProfiles());
        for (const InstalledMod& m : stored[0].mods) {
            names << m.name;
        }
        QCOMPARE(names, recorded);
        QCOMPARE(snacks.size(), recorded.size());
        // No busyChanged signal means nothing was downloaded; in the dismissed row the flow stops
        // at the dialog.
        QCOMPARE(busy.isEmpty(), recorded.isEmpty());
        QVERIFY(server->requestsTo("/dl/MidLib.zip").isEmpty());
        QVERIFY(server->requestsTo("/dl/BepInExPack.zip").isEmpty());
    }

    // The pack is recognised by "bepinexpack" anywhere in the name, in any case, e.g.
    // "MyBEPINEXPACKfork". Without an executable it goes to the mods folder instead.
    void bepInExPackTarget_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withExe");
        QTest::addColumn<bool>("besideExe");
        QTest::newRow("the pack") << "BepInExPack" << true << true;
        QTest::newRow("with a suffix") << "bepinexpack_IL2CPP" << true << true;
        QTest::newRow("inside another name, in capitals") << "MyBEPINEXPACKfork" << true << true;
        QTest::newRow("profile without executable") << "BepInExPack" << false << false;
    }

    void bepInExPackTarget() {
        QFETCH(QString, name);
        QFETCH(bool, withExe);
        QFETCH(bool, besideExe);
        useProfiles(withExe);
        install(name);
        // `other` is the folder that must stay free of the pack's files.
        const QString folder = besideExe ? game() : mods();
        const QString other = besideExe ? mods() : game();
        QVERIFY(QFile::exists(folder + "/winhttp.dll"));
        QVERIFY(QFile::exists(folder + "/doorstop_config.ini"));
        QVERIFY(QFile::exists(folder + "/BepInEx/core/BepInEx.dll"));
        QVERIFY(QFileInfo(folder + "/BepInEx/config").isDir());
        // Where the loader would never find it.
        QVERIFY(!QFile::exists(folder + "/BepInExPack"));
        // Covers both the site files at the archive's top and changelog.txt from inside the pack
        // folder.
        for (const char* siteFile :
             {"README.md", "manifest.json", "icon.png", "CHANGELOG.md", "LICENSE", "changelog.txt"}) {
            QVERIFY2(!QFile::exists(folder + u'/' + QLatin1String(siteFile)), siteFile);
        }
        QVERIFY(!QFile::exists(other + "/winhttp.dll"));
        const InstalledMod recorded = test::await(store.loadProfiles())[0].mods.value(0);
        QCOMPARE(recorded.name, name);
        QCOMPARE(sorted(recorded.entries), (QStringList{"BepInEx", "doorstop_config.ini", "winhttp.dll"}));
    }

    // MoreCompany needs BepInExPack, which installs; its own download then fails. The dependency
    // stays installed and recorded, and the failure clears busy and progress.
    void failedDownloadKeepsTheDependenciesInstalledBefore() {
        useProfiles(true);
        prompts->dependencyAnswers.enqueue(true);
        install(QStringLiteral("MoreCompany")); // its own archive is not on the server
        QCOMPARE(snacks.size(), 2);
        QCOMPARE(snacks[0], installedMessage("BepInExPack"));
        QVERIFY2(snacks[1].startsWith(QStringLiteral("Error al instalar desde Thunderstore: ")),
                 qPrintable(snacks[1]));
        // Removes the snack prefix so the same error text can be compared with the status line,
        // which reads "Error: " followed by it.
        const QString error = snacks[1].mid(QStringLiteral("Error al instalar desde Thunderstore: ").size());
        QVERIFY(!error.isEmpty());
        QCOMPARE(state->statusText(), QStringLiteral("Error: ") + error);
        QVERIFY(!state->busy());
        QCOMPARE(state->progress(), std::nullopt);
        const QList<InstalledMod> recorded = test::await(store.loadProfiles())[0].mods;
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].name, QStringLiteral("BepInExPack"));
    }

    // The failure comes before any prompt, snack, status, busy flag or record, so nothing is left
    // to undo.
    void unreadableDependencyListEndsBeforeAnythingIsShown() {
        useProfiles(true);
        const ThunderstoreMod broken = package(QStringLiteral("Broken"));
        const QString error = test::errorOf(state->installFromThunderstore(broken.name, broken.icon, broken));
        QVERIFY(!error.isEmpty());
        QVERIFY(prompts->calls.isEmpty());
        QVERIFY(snacks.isEmpty());
        QVERIFY(!state->busy());
        QCOMPARE(state->statusText(), QString());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    // A chunked reply sent in 64-byte pieces carries no total length, so progressChanged must
    // never come with a value. The download URL is pointed at this mirror instead of the catalogue
    // server.
    void downloadWithoutLengthKeepsProgressIndeterminate() {
        useProfiles(true);
        test::DownloadServer mirror;
        QVERIFY(mirror.listen());
        test::DownloadServer::Reply reply = test::DownloadServer::ok(archives.value("BaseLib"));
        reply.framing = test::DownloadServer::Framing::Chunked;
        reply.pieceSize = 64;
        mirror.on(QStringLiteral("/BaseLib.zip"), reply);
        ThunderstoreMod base = package(QStringLiteral("BaseLib"));
        base.downloadUrl = mirror.url(QStringLiteral("/BaseLib.zip")).toString();
        // Counts only the progressChanged signals after which progress holds a value; signals that
        // leave it empty add nothing.
        int progressSet = 0;
        connect(state, &HomePageState::progressChanged, this,
                [&] { progressSet += state->progress() ? 1 : 0; });
        test::await(state->installFromThunderstore(base.name, base.icon, base));
        QCOMPARE(snacks, QStringList{installedMessage("BaseLib")});
        QCOMPARE(progressSet, 0);
    }

    // A package the profile has is installed again only when the user says so.
    void installingAgainAsksFirst_data() {
        QTest::addColumn<bool>("again");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Instalar otra vez") << true;
    }

    // The first install asks nothing. The second asks; "Cancelar" keeps one download, one record
    // and one snack, while "Instalar otra vez" adds a second download and a second record rather
    // than replacing the first.
    void installingAgainAsksFirst() {
        QFETCH(bool, again);
        useProfiles(true);
        install(QStringLiteral("BaseLib"));
        QVERIFY(prompts->confirms.isEmpty());
        QCOMPARE(server->requestsTo("/dl/BaseLib.zip").size(), 1);

        prompts->confirmAnswers.enqueue(again);
        install(QStringLiteral("BaseLib"));
        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Ya instalado"));
        QCOMPARE(
            prompts->confirms[0].text,
            QStringLiteral("\"BaseLib\" ya está instalado en \"Lethal Company\". ¿Instalarlo otra vez?"));
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Instalar otra vez"));
        QCOMPARE(server->requestsTo("/dl/BaseLib.zip").size(), again ? 2 : 1);
        QCOMPARE(test::await(store.loadProfiles())[0].mods.size(), again ? 2 : 1);
        QCOMPARE(snacks.size(), again ? 2 : 1);
    }

    void windowClosedWhileAskingInstallsNothing() {
        useProfiles(true);
        prompts->dependencyAnswers.enqueue(true);
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"askInstallDependencies") {
                delete state;
                state = nullptr;
            }
        };
        const ThunderstoreMod top = package(QStringLiteral("TopMod"));
        test::await(state->installFromThunderstore(top.name, top.icon, top));
        QVERIFY(snacks.isEmpty());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
        QVERIFY(server->requestsTo("/dl/MidLib.zip").isEmpty());
        QVERIFY(server->requestsTo("/dl/TopMod.zip").isEmpty());
    }

    // useProfiles is not called, so no profile is selected; the install stops with a snack before
    // any prompt.
    void noProfileSelected() {
        const ThunderstoreMod top = package(QStringLiteral("TopMod"));
        test::await(state->installFromThunderstore(top.name, top.icon, top));
        QCOMPARE(snacks, QStringList{"Selecciona un perfil primero."});
        QVERIFY(prompts->calls.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestThunderstoreInstallFlow)
#include "tst_thunderstore_install_flow.moc"
