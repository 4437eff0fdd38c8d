/*
 * Tests HomePageState, the state object behind the home page: loading and selecting profiles,
 * renaming, deleting and flagging them, launching the game, queuing snack messages, reading
 * BepInEx logs, and enabling, disabling, verifying and uninstalling mods. init builds a fresh
 * ScriptedPrompts and state for every test. Dialog answers are queued on the prompts before the
 * call that asks, and every snack the state requests is collected into snacks. Profiles are saved
 * through the ProfileStore member and brought into the state with loadProfiles. Task-returning
 * calls run through test::await, and calls that return nothing are waited on with QTRY_ macros.
 */
#include "base/debug_log.h"
#include "store/profile_store.h"
#include "support/download_server.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"
#include "game/bepinex_log.h"
#include "ui/home_page_state.h"
#include "ui/view_rules.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;

namespace {

// Only the name, the mods folder and the optional Nexus domain are set; every other field keeps
// its default.
GameProfile makeProfile(const QString& name, const QString& modsPath, const std::optional<QString>& domain = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.nexusGameDomain = domain;
    return p;
}

// As in the version tests, QVERIFY returns only from this helper, so a failed open skips the
// write.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}


} // namespace

// home outlives every test and holds the XDG folders. store reads and writes the same stored
// profiles the state loads, which lets tests seed data and check what the state saved.
class TestHomePageState : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    ProfileStore store;
    // Created in init and deleted in cleanup, after the state that points at it.
    test::ScriptedPrompts* prompts = nullptr;
    // Reset to null after every deletion, because one test deletes it in the middle of a flow and
    // cleanup deletes it again.
    HomePageState* state = nullptr;
    QStringList snacks;

    // Any earlier state is deleted first, so tests that pass launch arguments replace the one init
    // made. Arguments and prompts are set before any call can use them. A 20 ms snack duration
    // keeps queued snacks from slowing the tests.
    void makeState(const QStringList& args = {}) {
        delete state;
        state = new HomePageState;
        state->setLaunchArgs(args);
        state->setPrompts(prompts);
        state->setSnackDuration(std::chrono::milliseconds(20));
        // this is the receiver context, so the connection ends when the state is deleted.
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    // A profile "Juego" whose mods folder receives, through the Thunderstore flow, two installations
    // of one mod name from the local server: a main file (with the Nexus identity of a mod taken
    // from Thunderstore) and an optional one. Both fill the folder "Shared".
    struct TwoOfOneName {
        // Left default-constructed if the installs did not end with exactly two records; tests
        // check first.name to detect that.
        QString mods;
        InstalledMod first;
        InstalledMod second;
    };
    // Returns early, with empty records, if the zips cannot be made. The profile is saved and
    // loaded first, so Juego is selected when the installs run. The second install passes fewer
    // arguments than the first, and the packages differ only in download URL.
    TwoOfOneName installTwoOfOneName(const QTemporaryDir& dir, test::DownloadServer& server) {
        TwoOfOneName two;
        two.mods = dir.filePath("mods");
        QDir().mkpath(two.mods);
        // Each archive is a JSON list of entries with a name and text. Both put a dll at the top
        // and a file under Shared/, so the folder Shared is filled by both and only its inner
        // files tell them apart.
        const QMap<QString, QByteArray> archives{
            {dir.filePath("main.zip"),
             R"([{"name":"Shared.dll","text":"main"},{"name":"Shared/main.cfg","text":"m"}])"},
            {dir.filePath("optional.zip"),
             R"([{"name":"SharedExtra.dll","text":"optional"},{"name":"Shared/extra.cfg","text":"o"}])"}};
        if (!test::makeZips(archives)) {
            return two;
        }
        server.on("/main.zip", test::DownloadServer::ok(test::readFile(dir.filePath("main.zip"))));
        server.on("/optional.zip", test::DownloadServer::ok(test::readFile(dir.filePath("optional.zip"))));
        test::await(store.saveProfiles({makeProfile("Juego", two.mods)}));
        test::await(state->loadProfiles());
        auto package = [&](const QString& path) {
            ThunderstoreMod p;
            p.name = QStringLiteral("Shared");
            p.owner = QStringLiteral("Owner");
            p.versionNumber = QStringLiteral("1.0.0");
            p.downloadUrl = server.url(path).toString();
            return p;
        };
        test::await(state->installFromThunderstore(QStringLiteral("Shared"), std::nullopt,
                                                   package("/main.zip"), 42,
                                                   QStringLiteral("lethalcompany")));
        test::await(
            state->installFromThunderstore(QStringLiteral("Shared"), std::nullopt, package("/optional.zip")));
        const QList<InstalledMod> mods = state->selectedProfile()->mods;
        // Records are read in stored order, the main install first. Anything other than two leaves
        // both records empty.
        if (mods.size() == 2) {
            two.first = mods[0];
            two.second = mods[1];
        }
        return two;
    }

    // The installation key that the row for that record hands to the window's operations.
    QString rowKey(const InstalledMod& mod) const {
        InstalledModsModel* rows = state->installedModsModel();
        const int keyRole = rows->roleNames().key("installationKey");
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QString key = rows->index(row).data(keyRole).toString();
            if (key == mod.key().toString()) {
                return key;
            }
        }
        return {};
    }

    // Reads the busy role of the row that shows this record; a record with no row counts as not
    // busy.
    bool rowBusy(const InstalledMod& mod) const {
        InstalledModsModel* rows = state->installedModsModel();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row).data(rows->roleNames().key("installationKey")).toString() ==
                mod.key().toString()) {
                return rows->index(row).data(rows->roleNames().key("busy")).toBool();
            }
        }
        return false;
    }

    // Builds a record by hand, as if just installed from an example URL, with the given top-level
    // entries. No files are written, so each test creates the matching files itself.
    InstalledMod installedMod(const QString& name, const QStringList& entries, bool enabled = true) {
        InstalledMod m;
        m.name = name;
        m.sourceUrl = QStringLiteral("https://example.org/") + name + QStringLiteral(".zip");
        m.entries = entries;
        m.installedAt = LocalTimestamp::now();
        m.isEnabled = enabled;
        return m;
    }

private Q_SLOTS:
    void initTestCase() {
        // Runs once before all tests. Test mode redirects QStandardPaths, and the organisation and
        // application names decide where QSettings keeps its data, which init then clears.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaHomeTest"));
        // Scheme registration runs at opening: keep it inside this test's own folders.
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("xdg-data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("xdg-config")).toUtf8());
    }

    void init() {
        // Clears stored profiles and preferences and removes the debug log file, so each test
        // starts with no log lines and no snacks. The prompts are built before the state that is
        // given them.
        QSettings().clear();
        QFile::remove(DebugLog::logFilePath());
        snacks.clear();
        prompts = new test::ScriptedPrompts;
        makeState();
    }

    void cleanup() {
        // The state goes before the prompts it points at.
        delete state;
        state = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    void openingWithAnEmptyStore() {
        QSignalSpy extras(state, &HomePageState::profileExtrasRequested);
        // open loads in the background, so the empty list is awaited with QTRY. A further 50 ms
        // lets any late selection or extras request arrive before the checks.
        state->open();
        QTRY_VERIFY(state->profiles().isEmpty());
        QTest::qWait(50);
        QVERIFY(!state->selectedProfile());
        QCOMPARE(extras.size(), 0);
    }

    // The window shows no empty state until the list is known: profilesRead turns true once, after
    // the list and its selection are in (so the content goes straight to the selected profile), and
    // also when the stored list cannot be read.
    void profilesReadOnceTheListIsKnown_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected");
        QTest::newRow("none") << QString() << 0 << QString();
        QTest::newRow("two") << QStringLiteral("two") << 2 << QStringLiteral("Skyrim");
        // A JSON array cut off after its first element is written straight into the preference
        // key, so reading it fails.
        QTest::newRow("unreadable") << QStringLiteral("[{\"name\":\"A\",") << 0 << QString();
    }
    void profilesReadOnceTheListIsKnown() {
        QFETCH(QString, stored);
        QFETCH(int, count);
        QFETCH(QString, selected);
        // The two-profile case goes through the store; any other non-empty value is written raw
        // into the preference key.
        if (stored == QStringLiteral("two")) {
            test::await(store.saveProfiles({makeProfile("Skyrim", "/m/s"), makeProfile("Otro", "/m/o")}));
        } else if (!stored.isEmpty()) {
            QSettings().setValue(QString::fromLatin1(ProfileStore::preferenceKey), stored);
        }
        QVERIFY(!state->profilesRead());
        QStringList seen; // the selection when the list became known
        // Records the selection at the moment profilesReadChanged fires, or "-" when there is
        // none. A single entry in seen shows the signal fired once, and only after the selection
        // was made.
        connect(state, &HomePageState::profilesReadChanged, this,
                [&] { seen << (state->hasSelection() ? state->selectedProfileName() : QStringLiteral("-")); });
        state->open();
        QTRY_VERIFY(state->profilesRead());
        QTest::qWait(50);
        QCOMPARE(seen, QStringList{selected.isEmpty() ? QStringLiteral("-") : selected});
        QCOMPARE(state->profiles().size(), count);
    }

    // The first profile is selected on load, and its extras are requested once because it has a
    // Nexus domain. A second load with the same selection and domain asks nothing more.
    void openingSelectsTheFirstProfileAndLoadsItsExtrasOnce() {
        test::await(store.saveProfiles({makeProfile("Skyrim", "/m/s", QStringLiteral("skyrim")), makeProfile("Otro", "/m/o")}));
        QSignalSpy extras(state, &HomePageState::profileExtrasRequested);
        test::await(state->loadProfiles());
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Skyrim"));
        QCOMPARE(extras.size(), 1);
        // Same domain after a reload: nothing is asked again.
        test::await(state->loadProfiles());
        QCOMPARE(extras.size(), 1);
    }

    // Loading with no domain on A requests no extras, but selectProfile asks every time. After B
    // is removed from the store, the reload moves the selection back to A.
    void selectionFollowsReloads() {
        test::await(store.saveProfiles({makeProfile("A", "/a"), makeProfile("B", "/b")}));
        QSignalSpy extras(state, &HomePageState::profileExtrasRequested);
        test::await(state->loadProfiles());
        QCOMPARE(extras.size(), 0); // no domain before, none after
        state->selectProfile(state->profiles()[1]);
        QCOMPARE(state->selectedProfileName(), QStringLiteral("B"));
        QCOMPARE(extras.size(), 1); // selecting always asks
        test::await(store.removeProfile("B"));
        test::await(state->loadProfiles());
        QCOMPARE(state->selectedProfileName(), QStringLiteral("A"));
    }

    void launchLinkIsHandledAfterTheDelay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("handled");
        QTest::newRow("second argument") << QStringList{"--flag", "nxm://roto"} << true;
        QTest::newRow("capital scheme ignored") << QStringList{"NXM://roto"} << false;
        QTest::newRow("no arguments") << QStringList{} << false;
    }

    void launchLinkIsHandledAfterTheDelay() {
        QFETCH(QStringList, args);
        QFETCH(bool, handled);
        makeState(args);
        // 300 ms less 5 % is 285 ms, so the 280 ms check leaves some margin.
        state->setLaunchLinkDelay(std::chrono::milliseconds(300));
        QElapsedTimer timer;
        timer.start();
        test::await(state->handleLaunchArgsIfAny());
        if (!handled) {
            QVERIFY(test::logLines().isEmpty());
            return;
        }
        // Qt timers may fire up to 5 % early.
        QVERIFY(timer.elapsed() >= 280);
        // "roto" is not a link the parser accepts, so one receipt line, one parse error and one
        // snack are expected.
        QCOMPARE(test::logLines(), (QStringList{"_handleNxmLink recibido: nxm://roto", "ERROR: enlace nxm:// no se pudo parsear."}));
        QCOMPARE(snacks, QStringList{"Enlace nxm:// no reconocido."});
    }

    void renameKeepsTheProfileSelected() {
        QTemporaryDir dir;
        test::await(store.saveProfiles({makeProfile("A", dir.filePath("a")), makeProfile("B", dir.filePath("b"))}));
        test::await(state->loadProfiles());
        const GameProfile a = state->profiles()[0];

        // A rename to the same name, to an empty string or to spaces only, and a dismissal, each
        // leave the stored list unchanged. ProfileStore::encode compares the whole stored list,
        // and the final empty snacks check shows none of them warned.
        for (const QString& answer : {QStringLiteral("A"), QString(), QStringLiteral("   ")}) {
            prompts->textAnswers.enqueue(answer);
            test::await(state->renameProfile(a));
        }
        prompts->textAnswers.enqueue(std::nullopt); // dismissed
        test::await(state->renameProfile(a));
        QCOMPARE(ProfileStore::encode(test::await(store.loadProfiles())),
                 ProfileStore::encode({makeProfile("A", dir.filePath("a")), makeProfile("B", dir.filePath("b"))}));

        QCOMPARE(prompts->texts[0].title, QStringLiteral("Renombrar perfil"));
        QCOMPARE(prompts->texts[0].fieldLabel, QStringLiteral("Nombre del perfil"));
        QCOMPARE(prompts->texts[0].initialText, QStringLiteral("A"));
        QCOMPARE(prompts->texts[0].acceptLabel, QStringLiteral("Guardar"));
        QCOMPARE(prompts->texts[0].cancelLabel, QStringLiteral("Cancelar"));

        // A padded answer is trimmed before saving, and the renamed profile stays selected.
        prompts->textAnswers.enqueue(QStringLiteral("  Nuevo nombre "));
        test::await(state->renameProfile(a));
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Nuevo nombre"));
        QCOMPARE(state->profiles()[0].name, QStringLiteral("Nuevo nombre"));
        QVERIFY(snacks.isEmpty());
    }

    // Renaming A to B, which already exists, gives one snack, and the store keeps both names in
    // their order.
    void renameToATakenNameIsRefused() {
        test::await(store.saveProfiles({makeProfile("A", "/a"), makeProfile("B", "/b")}));
        test::await(state->loadProfiles());
        prompts->textAnswers.enqueue(QStringLiteral("B"));
        test::await(state->renameProfile(state->profiles()[0]));
        QCOMPARE(snacks, QStringList{"Ya existe un perfil llamado \"B\". Elige otro nombre."});
        const auto stored = test::await(store.loadProfiles());
        QCOMPARE(stored[0].name, QStringLiteral("A"));
        QCOMPARE(stored[1].name, QStringLiteral("B"));
    }

    void deleteAsksAndKeepsTheFiles() {
        QTemporaryDir dir;
        writeFile(dir.filePath("mods/mod.dll"));
        test::await(store.saveProfiles({makeProfile("Único", dir.filePath("mods"))}));
        test::await(state->loadProfiles());

        // No answer is queued, which counts as a dismissal. The confirmed call below deletes the
        // profile and the selection, but not the files in its mods folder.
        test::await(state->deleteProfile()); // dismissed
        QCOMPARE(state->profiles().size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Eliminar perfil"));
        QCOMPARE(prompts->confirms[0].text,
                 QStringLiteral("¿Eliminar el perfil 'Único'? (los mods ya instalados no se borrarán del disco)"));
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Eliminar"));

        prompts->confirmAnswers.enqueue(true);
        test::await(state->deleteProfile());
        QVERIFY(state->profiles().isEmpty());
        QVERIFY(!state->selectedProfile());
        QVERIFY(QFile::exists(dir.filePath("mods/mod.dll")));
    }

    // A store that cannot be read ends the operation with a message and a line in the diagnostic
    // log, never with a console warning alone; and the document is left as it was.
    void storeErrorsReachTheUser_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("start-up") << "open";
        QTest::newRow("pirated chip") << "pirated";
        QTest::newRow("rename") << "rename";
        QTest::newRow("delete") << "delete";
        QTest::newRow("manual version") << "version";
    }

    // Every operation except open first loads a valid profile. The stored text is then broken, so
    // the failure comes from the store as read during the operation itself.
    void storeErrorsReachTheUser() {
        QFETCH(QString, operation);
        const QString broken = QStringLiteral("[{\"name\":\"A\",\"modsPath\":\"/a\"},");
        if (operation != QStringLiteral("open")) {
            test::await(store.saveProfiles({makeProfile("A", "/a")}));
            test::await(state->loadProfiles());
        }
        QSettings().setValue(QString::fromLatin1(ProfileStore::preferenceKey), broken);
        if (operation == QStringLiteral("open")) {
            state->open();
        } else if (operation == QStringLiteral("pirated")) {
            state->setSelectedPirated(true);
        } else if (operation == QStringLiteral("rename")) {
            prompts->textAnswers.enqueue(QStringLiteral("B"));
            // These entry points return nothing, so the outcome is awaited with QTRY_COMPARE on
            // snacks.
            state->renameSelectedProfile();
        } else if (operation == QStringLiteral("delete")) {
            prompts->confirmAnswers.enqueue(true);
            state->deleteSelectedProfile();
        } else {
            prompts->textAnswers.enqueue(QStringLiteral("1.0"));
            state->editSelectedGameVersion();
        }
        const QString message = QStringLiteral(
            "No se pudieron leer los perfiles guardados: el texto guardado no es JSON válido.");
        QTRY_COMPARE(snacks, QStringList{QStringLiteral("Error: ") + message});
        QVERIFY(test::logLines().contains(QStringLiteral("ERROR: ") + message));
        // The broken text is still stored afterwards: no operation overwrote what it could not
        // read.
        QCOMPARE(QSettings().value(QString::fromLatin1(ProfileStore::preferenceKey)).toString(), broken);
    }

    void pirateFlagIsStoredAndShown() {
        test::await(store.saveProfiles({makeProfile("A", "/a")}));
        test::await(state->loadProfiles());
        // togglePirated updates both the selected profile in memory and the stored copy.
        test::await(state->togglePirated(state->profiles()[0], true));
        QVERIFY(state->selectedProfile()->isPirated);
        QVERIFY(test::await(store.loadProfiles())[0].isPirated);
    }

    void launchGame() {
        QTemporaryDir dir;
        GameProfile p = makeProfile("Juego", dir.filePath("mods"));
        // Three calls in turn: no executable, a missing executable, then a script marked
        // executable for its owner. Each gives exactly one snack.
        test::await(state->launchGame(p));
        p.exePath = dir.filePath("falta/juego.exe");
        test::await(state->launchGame(p));
        // A real program that notes where it was started.
        const QString exe = dir.filePath("bin/juego.sh");
        // The script writes its working directory to a relative started.txt. The file appearing in
        // bin shows the game is started in its own folder.
        writeFile(exe, "#!/bin/sh\npwd > started.txt\n");
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        p.exePath = exe;
        test::await(state->launchGame(p));
        QCOMPARE(snacks, (QStringList{"Este perfil no tiene un ejecutable asignado. Detéctalo desde \"Versión\".",
                                      "No se encuentra el ejecutable: " + dir.filePath("falta/juego.exe"),
                                      "Lanzando Juego..."}));
        QTRY_VERIFY(QFile::exists(dir.filePath("bin/started.txt")));
    }

    void snacksAreShownOneAfterAnother() {
        QSignalSpy shown(state, &HomePageState::snackTextChanged);
        // Snacks are queued: at 100 ms each, the second appears only after the first's time ends,
        // and the text clears after the last.
        state->setSnackDuration(std::chrono::milliseconds(100));
        state->showSnack("uno");
        state->showSnack("dos");
        QCOMPARE(state->snackText(), QStringLiteral("uno"));
        QTRY_COMPARE(state->snackText(), QStringLiteral("dos"));
        QTRY_COMPARE(state->snackText(), QString());
    }

    void bepInExLevels_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("level"); // "" for a continuation line
        // A level comes from a bracketed marker with a capitalised word. Error and Fatal map to
        // error, Warning and Warn to warning, Message to info, and a line with no marker is a
        // continuation of the entry before it.
        QTest::newRow("error") << "[Error  : Unity Log] x" << "_LogLevel.error";
        QTest::newRow("fatal") << "[Fatal  :X] x" << "_LogLevel.error";
        QTest::newRow("warning before error in line") << "[Warning: a] then [Error b" << "_LogLevel.error";
        QTest::newRow("warn") << "[Warn :x]" << "_LogLevel.warning";
        QTest::newRow("message") << "[Message: BepInEx] hi" << "_LogLevel.info";
        QTest::newRow("lower case is no marker") << "[error : x] y" << "";
        QTest::newRow("stack line") << "  at Foo.Bar ()" << "";
    }

    void bepInExLevels() {
        QFETCH(QString, line);
        QFETCH(QString, level);
        const auto detected = LogEntry::detectLevel(line);
        // logLevelText gives the enum's text form, which is compared against forms such as
        // _LogLevel.error.
        QCOMPARE(detected ? logLevelText(*detected) : QString(), level);
    }

    void bepInExEntries() {
        QFile f(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/ui/LogOutput.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The fixture parses into eight entries. The fourth entry's continuation lines, its stack
        // trace, are joined into its message with newlines, and it carries no source.
        const QList<LogEntry> entries = parseBepInExLog(QString::fromUtf8(f.readAll()));
        QCOMPARE(entries.size(), 8);
        const LogEntry& npe = entries[3];
        QCOMPARE(npe.level, LogLevel::error);
        QCOMPARE(npe.message(), QStringLiteral("NullReferenceException: Object reference not set to an instance of an object\n"
                                               "Stack trace:\nGameNetcodeStuff.PlayerControllerB.Update () (at <a1b2c3>:0)\n"
                                               "UnityEngine.Debug:Log(Object)"));
        QCOMPARE(npe.source(), std::nullopt);
        QCOMPARE(entries[5].message(), QStringLiteral("Falló X"));
        QCOMPARE(entries[5].source(), QStringLiteral("MiPlugin"));
        QCOMPARE(entries[6].source(), QStringLiteral("HarmonyX"));
        // "[Error" anywhere in the line wins over an earlier "[Warning".
        QCOMPARE(entries[7].level, LogLevel::error);

        QFile crlf(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/ui/LogOutputCrLf.log"));
        QVERIFY(crlf.open(QIODevice::ReadOnly));
        const QList<LogEntry> mixed = parseBepInExLog(QString::fromUtf8(crlf.readAll()));
        QCOMPARE(mixed.size(), 1); // the banner is dropped
        // The CRLF file gives lines with no trailing carriage return and decodes accented UTF-8
        // text.
        QCOMPARE(mixed[0].lines, (QStringList{"[Error  : A] uno", QString::fromUtf8("continúa")}));
    }

    void bepInExDialog() {
        QTemporaryDir dir;
        GameProfile p = makeProfile("Lethal", dir.filePath("BepInEx/plugins"));
        // With no executable, and then with no log file, each call gives one snack and opens no
        // dialog. The log is looked for under BepInEx/LogOutput.log beside the executable, not
        // under the mods path.
        test::await(state->showBepInExLogs(p));
        p.exePath = dir.filePath("Lethal Company.exe");
        test::await(state->showBepInExLogs(p));
        QCOMPARE(snacks, (QStringList{"Este perfil no tiene un ejecutable asignado.",
                                      "No se encontró el log de BepInEx en: " + dir.filePath("BepInEx/LogOutput.log") +
                                          "\n(El juego tiene que haberse lanzado al menos una vez con BepInEx instalado)"}));
        QVERIFY(prompts->bepInExDialogs.isEmpty());

        QVERIFY(QDir().mkpath(dir.filePath("BepInEx")));
        QVERIFY(QFile::copy(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/ui/LogOutput.log"), dir.filePath("BepInEx/LogOutput.log")));
        test::await(state->showBepInExLogs(p));
        QCOMPARE(prompts->bepInExDialogs.size(), 1);
        const BepInExErrorsDialog& dialog = prompts->bepInExDialogs[0];
        QCOMPARE(dialog.title, QStringLiteral("Errores en Lethal"));
        QCOMPARE(dialog.emptyText, std::nullopt);
        // Only error entries reach the dialog, so the eight entries of the fixture give four rows.
        QCOMPARE(dialog.errors.size(), 4);
        QCOMPARE(dialog.errors[0].source, std::nullopt);
        QCOMPARE(dialog.errors[1].message, QStringLiteral("Falló X"));
        QCOMPARE(dialog.errors[1].source, QStringLiteral("MiPlugin"));

        // Only warnings: nothing to show but the all-clear text.
        writeFile(dir.filePath("BepInEx/LogOutput.log"), "[Warning: x] a\n[Info: y] b\n");
        test::await(state->showBepInExLogs(p));
        QCOMPARE(prompts->bepInExDialogs[1].errors.size(), 0);
        QCOMPARE(prompts->bepInExDialogs[1].emptyText, QStringLiteral("Sin errores — todo parece correcto."));
    }

    void disableEnableAndVerify() {
        QTemporaryDir dir;
        const QString mods = dir.filePath("mods");
        writeFile(mods + "/Plugin.dll");
        writeFile(mods + "/Carpeta/dentro.txt");
        GameProfile p = makeProfile("Juego", mods);
        p.mods = {installedMod("Mi Mod", {"Plugin.dll", "Carpeta"})};
        test::await(store.saveProfiles({p}));
        test::await(state->loadProfiles());

        // Disabling moves each recorded entry, file or folder, under .zentrova_disabled into a
        // folder named after the mod with its space made an underscore, so Mi Mod becomes Mi_Mod.
        test::await(state->toggleModEnabled(p.mods[0], false));
        QVERIFY(!QFile::exists(mods + "/Plugin.dll"));
        QVERIFY(QFile::exists(mods + "/.zentrova_disabled/Mi_Mod/Plugin.dll"));
        QVERIFY(QFile::exists(mods + "/.zentrova_disabled/Mi_Mod/Carpeta/dentro.txt"));
        QCOMPARE(state->selectedProfile()->mods[0].isEnabled, false);

        // The report reads the disabled folder for a disabled mod and finds it stored correctly.
        test::await(state->verifyMods(*state->selectedProfile()));
        QCOMPARE(prompts->verificationReports.size(), 1);
        const VerificationReport& report = prompts->verificationReports[0];
        QCOMPARE(report.title, QStringLiteral("Verificación de mods"));
        QCOMPARE(report.folderLine, "Carpeta de mods: " + mods);
        QCOMPARE(report.missingFolderChip, std::nullopt);
        QCOMPARE(report.rows.size(), 1);
        QCOMPARE(report.rows[0].statusLine, QStringLiteral("Desactivado — guardado correctamente"));
        QVERIFY(report.rows[0].ok);

        // Enabling moves the entries back and removes the mod's disabled folder.
        test::await(state->toggleModEnabled(state->selectedProfile()->mods[0], true));
        QVERIFY(QFile::exists(mods + "/Plugin.dll"));
        QVERIFY(!QFileInfo::exists(mods + "/.zentrova_disabled/Mi_Mod"));
        QCOMPARE(snacks, (QStringList{"Mod \"Mi Mod\" desactivado.", "Mod \"Mi Mod\" activado."}));
    }

    void verificationReport_data() {
        QTest::addColumn<bool>("deleteFolder");
        QTest::newRow("entries removed by hand") << false;
        QTest::newRow("mods folder deleted") << true;
    }

    // Tres records a.dll, b and c.dll, but only c.dll exists. Apagado is disabled, with z.dll kept
    // in the disabled folder. verifyMods works from the profile passed in, so nothing is saved or
    // loaded here.
    void verificationReport() {
        QFETCH(bool, deleteFolder);
        QTemporaryDir dir;
        const QString mods = dir.filePath("mods");
        writeFile(mods + "/c.dll");
        writeFile(mods + "/.zentrova_disabled/Apagado/z.dll");
        GameProfile p = makeProfile("Juego", mods);
        p.mods = {installedMod("Tres", {"a.dll", "b", "c.dll"}), installedMod("Apagado", {"z.dll"}, false)};
        if (deleteFolder) {
            QVERIFY(QDir(mods).removeRecursively());
        }
        test::await(state->verifyMods(p));
        const VerificationReport& report = prompts->verificationReports[0];
        QCOMPARE(report.rows.size(), 2);
        // With the folder deleted, all three of Tres's entries are missing, the warning chip
        // appears and Apagado's files are gone. With the folder present, only a.dll and b are
        // missing.
        if (deleteFolder) {
            QCOMPARE(report.missingFolderChip, QStringLiteral("⚠ La carpeta de mods no existe en disco"));
            QCOMPARE(report.rows[0].statusLine, QStringLiteral("Faltan 3 archivo(s)/carpeta(s): a.dll, b, c.dll"));
            QCOMPARE(report.rows[1].statusLine, QStringLiteral("Desactivado — faltan archivos"));
            QVERIFY(!report.rows[1].ok);
        } else {
            QCOMPARE(report.missingFolderChip, std::nullopt);
            QCOMPARE(report.rows[0].statusLine, QStringLiteral("Faltan 2 archivo(s)/carpeta(s): a.dll, b"));
            QCOMPARE(report.rows[1].statusLine, QStringLiteral("Desactivado — guardado correctamente"));
        }
        QVERIFY(!report.rows[0].ok);

        p.mods.clear();
        // An empty mod list gives the empty text and no rows.
        test::await(state->verifyMods(p));
        QCOMPARE(prompts->verificationReports[1].emptyText, QStringLiteral("Este perfil no tiene mods instalados todavía."));
        QVERIFY(prompts->verificationReports[1].rows.isEmpty());
    }

    void uninstall() {
        QTemporaryDir dir;
        const QString mods = dir.filePath("mods");
        writeFile(mods + "/keep.dll");
        writeFile(mods + "/gone.dll");
        writeFile(mods + "/shared/a.txt");
        GameProfile p = makeProfile("Juego", mods);
        // Recorded without manifest: what another mod also records stays, and the question says so.
        p.mods = {installedMod("Quitar", {"gone.dll", "shared"}), installedMod("Otro", {"shared"})};
        test::await(store.saveProfiles({p}));
        test::await(state->loadProfiles());

        // The first call is dismissed and leaves the files in place. Its question names shared as
        // kept, because Otro records it too.
        test::await(state->uninstallMod(p.mods[0])); // dismissed
        QVERIFY(QFile::exists(mods + "/gone.dll"));
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Desinstalar mod"));
        QCOMPARE(prompts->confirms[0].text,
                 "¿Eliminar \"Quitar\" de " + mods + "?\n\nSe conservarán, porque otro mod instalado también las usa: shared");
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Desinstalar"));

        prompts->confirmAnswers.enqueue(true);
        // Once confirmed, only gone.dll is deleted. keep.dll was never recorded, shared is kept
        // for Otro, and Quitar's record leaves the store.
        test::await(state->uninstallMod(p.mods[0]));
        QVERIFY(!QFile::exists(mods + "/gone.dll"));
        QVERIFY(QFile::exists(mods + "/keep.dll"));
        QVERIFY(QFile::exists(mods + "/shared/a.txt"));
        QCOMPARE(test::await(store.loadProfiles())[0].mods.size(), 1);
        QCOMPARE(snacks, QStringList{"Mod \"Quitar\" desinstalado."});
    }

    // Each row acts on its own installation, although both share a name: disabling the first moves
    // only its files, uninstalling the second deletes only its files (even inside the folder both
    // filled) and its record, and the first comes back whole.
    void twoInstallationsOfOneNameAreActedOnOneByOne() {
        QTemporaryDir dir;
        test::DownloadServer server;
        QVERIFY(server.listen());
        const TwoOfOneName two = installTwoOfOneName(dir, server);
        // An empty name means installTwoOfOneName did not end with two records; the snacks are
        // printed to show why.
        QVERIFY2(!two.first.name.isEmpty(), qPrintable(snacks.join(u'|')));
        QVERIFY(!(two.first.key() == two.second.key()));
        const QString mods = two.mods;
        snacks.clear();

        // setModEnabledByKey returns nothing, so its end is awaited through the snack it requests.
        state->setModEnabledByKey(rowKey(two.first), false);
        QTRY_COMPARE(snacks, QStringList{"Mod \"Shared\" desactivado."});
        QVERIFY(!QFileInfo::exists(mods + "/Shared.dll"));
        QVERIFY(!QFileInfo::exists(mods + "/Shared/main.cfg"));
        QCOMPARE(test::readFile(mods + "/SharedExtra.dll"), QByteArray("optional"));
        QCOMPARE(test::readFile(mods + "/Shared/extra.cfg"), QByteArray("o"));
        // Only the first record is stored as disabled, and the second stays enabled in its own
        // place.
        QList<InstalledMod> stored = test::await(store.loadProfiles())[0].mods;
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored[0].hasKey(two.first.key()) && !stored[0].isEnabled);
        QVERIFY(stored[1].hasKey(two.second.key()) && stored[1].isEnabled);

        // The report names each with where and when it came, as its row does.
        test::await(state->verifyMods(*state->selectedProfile()));
        QCOMPARE(prompts->verificationReports.size(), 1);
        const QList<VerificationRow> rows = prompts->verificationReports[0].rows;
        QCOMPARE(rows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const InstalledMod& mod = i == 0 ? two.first : two.second;
            QCOMPARE(rows[i].modName, QStringLiteral("Shared (%1, %2)")
                                          .arg(ViewRules::installationSource(mod), ViewRules::localTimeText(mod.installedAt)));
            QVERIFY(rows[i].ok);
        }
        QCOMPARE(rows[0].statusLine, QStringLiteral("Desactivado — guardado correctamente"));

        prompts->confirmAnswers.enqueue(true);
        state->uninstallModByKey(rowKey(two.second));
        QTRY_COMPARE(snacks.size(), 2);
        QCOMPARE(snacks[1], QStringLiteral("Mod \"Shared\" desinstalado."));
        // The question says which of the two is meant.
        QCOMPARE(prompts->confirms[0].text,
                 QStringLiteral("¿Eliminar \"Shared\" (127.0.0.1, instalado el %1) de %2?")
                     .arg(two.second.installedAt.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          mods));
        QVERIFY(!QFileInfo::exists(mods + "/SharedExtra.dll"));
        QVERIFY(!QFileInfo::exists(mods + "/Shared/extra.cfg"));
        stored = test::await(store.loadProfiles())[0].mods;
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].hasKey(two.first.key()));
        // The model drops the row together with the record.
        QCOMPARE(state->installedModsModel()->rowCount(), 1);

        // Re-enabling the first brings back Shared.dll and Shared/main.cfg with their original
        // content.
        state->setModEnabledByKey(rowKey(two.first), true);
        QTRY_COMPARE(snacks.size(), 3);
        QCOMPARE(snacks[2], QStringLiteral("Mod \"Shared\" activado."));
        QCOMPARE(test::readFile(mods + "/Shared.dll"), QByteArray("main"));
        QCOMPARE(test::readFile(mods + "/Shared/main.cfg"), QByteArray("m"));
        QVERIFY(test::await(store.loadProfiles())[0].mods[0].isEnabled);
    }

    // "Desinstalar" pressed again on a row whose uninstall is still asking: refused, the row busy
    // meanwhile and its namesake not. The record kept from before, handed in once its installation
    // is gone, ends as already gone: the confirmation says nothing will be deleted, and a file the
    // user has put where its files were stays.
    void aSecondUninstallOfTheSameInstallation() {
        QTemporaryDir dir;
        test::DownloadServer server;
        QVERIFY(server.listen());
        const TwoOfOneName two = installTwoOfOneName(dir, server);
        QVERIFY2(!two.first.name.isEmpty(), qPrintable(snacks.join(u'|')));
        snacks.clear();

        // Each flag starts at the opposite of its expected value, so the assertions also show that
        // the hook really ran.
        bool asked = false;
        bool busyWhileAsking = false;
        bool namesakeBusyWhileAsking = true;
        // onCall runs while a dialog is being asked. On the first confirm it samples both rows'
        // busy state and starts a second uninstall of the same row, which must be refused while
        // the first is still waiting.
        prompts->onCall = [&](const QString& kind) {
            if (kind == u"confirm" && !asked) {
                asked = true;
                busyWhileAsking = rowBusy(two.second);
                namesakeBusyWhileAsking = rowBusy(two.first);
                state->uninstallModByKey(rowKey(two.second));
            }
        };
        // Only one answer is queued: the refused call never reaches a confirm.
        prompts->confirmAnswers.enqueue(true);
        state->uninstallModByKey(rowKey(two.second));
        QTRY_COMPARE(snacks.size(), 2);
        QCOMPARE(snacks, (QStringList{"\"Shared\" ya tiene una operación en curso. Espera a que termine.",
                                      "Mod \"Shared\" desinstalado."}));
        QCOMPARE(prompts->confirms.size(), 1);
        QVERIFY(busyWhileAsking);
        QVERIFY(!namesakeBusyWhileAsking);
        QVERIFY(!rowBusy(two.first));
        // Once finished, the installation is no longer busy.
        QVERIFY(!state->isInstallationBusy(QStringLiteral("Juego"), two.second.key()));
        QVERIFY(!QFileInfo::exists(two.mods + "/SharedExtra.dll"));
        QCOMPARE(test::readFile(two.mods + "/Shared.dll"), QByteArray("main"));

        prompts->onCall = nullptr;
        // The user's own file now sits where SharedExtra.dll was, and the stale record two.second
        // is handed in again.
        test::writeFile(two.mods + "/SharedExtra.dll", "the user's own");
        prompts->confirmAnswers.enqueue(true);
        test::await(state->uninstallMod(two.second));
        QCOMPARE(prompts->confirms.size(), 2);
        QCOMPARE(prompts->confirms[1].text,
                 QStringLiteral(
                     "No se encontró el registro de instalación de \"Shared\". ¿Quitarlo de la lista? No "
                     "se borrará ningún archivo."));
        QCOMPARE(prompts->confirms[1].acceptLabel, QStringLiteral("Quitar de la lista"));
        QCOMPARE(snacks.size(), 3);
        QCOMPARE(snacks[2],
                 QStringLiteral("No se encontró el registro de instalación de \"Shared\": sus archivos "
                                "ya no estaban. Se quitó de la lista sin borrar nada."));
        QCOMPARE(test::readFile(two.mods + "/SharedExtra.dll"), QByteArray("the user's own"));
        QCOMPARE(test::readFile(two.mods + "/Shared.dll"), QByteArray("main"));
        const QList<InstalledMod> stored = test::await(store.loadProfiles())[0].mods;
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].hasKey(two.first.key()));
    }

    // A mod placed but never recorded (the program ended between the two) is undone at the first
    // load, before the window can act on the folder, and the user is told once; later loads do
    // not look again.
    void anInterruptedInstallationIsPutRightAtTheFirstLoad() {
        QTemporaryDir dir;
        const QString mods = dir.filePath("mods");
        writeFile(mods + "/keep.txt", "the user's");
        QVERIFY(test::makeZip(dir.filePath("half.zip"), R"([{"name":"Half.dll","text":"placed"}])"));
        test::await(store.saveProfiles({makeProfile("Juego", mods)}));
        {
            // The installer runs outside the state and keeps its manifest. It returns a pending
            // result, which is settled without any record being written.
            ModInstaller installer;
            InstallOptions options;
            options.keepManifest = true;
            const InstallResult placed =
                test::await(installer.installFromFile(dir.filePath("half.zip"), mods, options));
            QVERIFY(placed.pending);
            placed.pending->settle(); // left as it is, as when nothing came to record it
        }
        QVERIFY(QFileInfo::exists(mods + "/Half.dll"));

        test::await(state->loadProfiles());
        // The expected text is taken from a RecoveryReport summary rather than written out, so the
        // test follows its wording.
        const QString told = InstallationService::RecoveryReport{1, 0, {}}.summary();
        QVERIFY(!told.isEmpty());
        QTRY_COMPARE(snacks, QStringList{told});
        QVERIFY(!QFileInfo::exists(mods + "/Half.dll"));
        QCOMPARE(test::readFile(mods + "/keep.txt"), QByteArray("the user's"));
        QVERIFY(test::logLines().contains(told));

        // A second load finds nothing more to report: even after waiting, there is no new snack.
        test::await(state->loadProfiles());
        QTest::qWait(100);
        QCOMPARE(snacks, QStringList{told});
    }

    // A failure on disk leaves the record as it was and says which operation failed.
    void failedToggleKeepsTheRecord() {
        QTemporaryDir dir;
        const QString mods = dir.filePath("mods");
        writeFile(mods + "/a.dll");
        GameProfile p = makeProfile("Juego", mods);
        p.mods = {installedMod("M", {"a.dll"})};
        test::await(store.saveProfiles({p}));
        test::await(state->loadProfiles());
        // The disabled folder's place is taken by a file, so the move cannot happen.
        writeFile(mods + "/.zentrova_disabled", "no soy una carpeta");
        test::await(state->toggleModEnabled(p.mods[0], false));
        // Exactly one snack, naming the disable operation. The record stays enabled and a.dll
        // stays in place.
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error al desactivar el mod: ")), qPrintable(snacks[0]));
        QVERIFY(test::await(store.loadProfiles())[0].mods[0].isEnabled);
        QVERIFY(QFile::exists(mods + "/a.dll"));
    }

    // A flow whose window goes away while a dialog is open stops without touching anything.
    void windowClosedDuringADialog() {
        test::await(store.saveProfiles({makeProfile("A", "/a")}));
        test::await(state->loadProfiles());
        prompts->confirmAnswers.enqueue(true);
        // The hook deletes the state while its confirm is open. The confirmed answer must not be
        // acted on, so the store still holds one profile.
        prompts->onCall = [this](const QString&) {
            delete state;
            state = nullptr;
        };
        // The call starts before the hook runs, so the pointer is still valid when it is used
        // here.
        test::await(state->deleteProfile());
        QCOMPARE(test::await(store.loadProfiles()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHomePageState)
#include "tst_home_page_state.moc"
