/*
 * Drives HomePageState through its Nexus install paths, with a FakeCatalogueServer answering the
 * catalogue requests, ScriptedPrompts standing in for the dialogs and a temporary home whose
 * Downloads folder the watcher polls. initTestCase sets the environment and builds the server and
 * one zip archive for the whole run. Before each test, init resets settings, caches, the API key
 * and the folders, then makes a fresh state and prompts; cleanup deletes both afterwards. Each
 * test seeds profiles through its own ProfileStore, loads them into the state and calls installMod
 * or downloadAndWatch. It then checks the snacks caught from snackRequested, the recorded prompts,
 * the server's requests, the files on disk, the stored profiles and the debug log lines.
 */
#include "base/debug_log.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "flows/nexus_install_flow.h"
#include "flows/user_prompts.h"
#include "store/credentials.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/status_recorder.h"
#include "support/test_helpers.h"
#include "text/translator.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The Nexus flows of the main window against a local catalogue server and the real credential
// store: the "Mods" section and the cover, the file chooser, the choice of Thunderstore for a mod
// found in both catalogues, and the manual download picked up from a private Downloads folder.
using namespace zentrova;

// Registered so that QTest::addColumn and QFETCH can carry std::optional<bool>, the
// dismissed/Nexus/Thunderstore answer of downloadSourceChoice.
Q_DECLARE_METATYPE(std::optional<bool>)
using namespace std::chrono_literals;

namespace {

// Builds a GameProfile with only a name, a mods folder, an optional Nexus domain and an optional
// executable; every other field keeps its default, including an empty mod list that tests fill in
// when they need one.
GameProfile profile(const QString& name, const QString& modsPath, const std::optional<QString>& domain,
                    const std::optional<QString>& exe = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.nexusGameDomain = domain;
    p.exePath = exe;
    return p;
}

// A REST mod list: [id, name] pairs; a null name is sent as JSON null.
QByteArray modList(const QList<QPair<int, QVariant>>& mods) {
    QJsonArray list;
    for (const auto& [id, name] : mods) {
        // Each entry also gets a summary and picture URL derived from its id, so id 1 carries the
        // summary "Resumen 1" that the mods model is checked against.
        list.append(QJsonObject{{"mod_id", id},
                                {"name", name.isNull() ? QJsonValue() : QJsonValue(name.toString())},
                                {"summary", QStringLiteral("Resumen %1").arg(id)},
                                {"picture_url", QStringLiteral("https://pics.example/%1.png").arg(id)}});
    }
    // Returns the JSON text that FakeResponse::json serves as the body of a trending, latest_added
    // or latest_updated list.
    return QJsonDocument(list).toJson();
}

// One entry of a files.json answer, with the catalogue's field names; an empty description is what
// the chooser shows as a file without a description of its own.
QJsonObject file(int id, const QString& name, const QString& version, const QString& fileName,
                 const QString& category, bool primary, const QString& description = {}) {
    return QJsonObject{{"file_id", id},
                       {"name", name},
                       {"version", version},
                       {"file_name", fileName},
                       {"category_name", category},
                       {"is_primary", primary},
                       {"description", description}};
}

// The mod most tests install: id 500 in the same domain as their first profile, so its files route
// and manual download URLs are built from that domain and id, and its picture URL is checked on
// the recorded mod and in description dialogs.
const NexusMod skyui(500, QStringLiteral("SkyUI"), QStringLiteral("Interfaz"),
                     QStringLiteral("https://pics.example/500.png"), QStringLiteral("skyrim"));

// Flattens a mod list into "id:name" pairs joined by commas, so a whole list fits in one QCOMPARE;
// for example ids 1 and 2 named A and B give "1:A,2:B".
QString modNames(const QList<NexusMod>& mods) {
    QStringList names;
    for (const NexusMod& m : mods) {
        names << QStringLiteral("%1:%2").arg(m.modId).arg(m.name);
    }
    return names.join(u',');
}

} // namespace

// Holds the fixtures shared by all tests; the server, environment and zip live for the whole run,
// while state, prompts and snacks are rebuilt for each test.
class TestNexusInstallFlow : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    // The watched Downloads folder inside the temporary home, emptied and recreated by init so the
    // watcher only sees archives the current test drops.
    QString downloads;
    // Parented to the test object in initTestCase, so Qt deletes it with the test object; its
    // routes and recorded requests are reset in init.
    test::FakeCatalogueServer* server = nullptr;
    // Built over the server once in initTestCase and kept until the run ends.
    std::unique_ptr<test::CatalogueEnvironment> env;
    // A separate store through which tests seed profiles before loadProfiles and read back what
    // the flows recorded.
    ProfileStore store;
    // Created in init and deleted in cleanup, after state, which was handed this pointer through
    // setPrompts.
    test::ScriptedPrompts* prompts = nullptr;
    // Null between tests; windowClosedWhileTheBrowserOpens deletes it itself and sets it to null,
    // so cleanup's delete then does nothing.
    HomePageState* state = nullptr;
    // Every message the state sends through snackRequested, in order; cleared in init so each test
    // sees only its own.
    QStringList snacks;
    // Bytes of a two-entry zip built once; tests drop it into Downloads as a finished download or
    // serve it as a Thunderstore package.
    QByteArray zip;

    // Resolves a path inside the temporary home, which also serves as HOME and the XDG roots.
    QString path(const QString& relative) const { return home.filePath(relative); }

    // Serves four files for mod 500, deliberately out of order so the chooser's sorting shows: ids
    // 10 (old version), 20 (optional, another platform in its name), 15 (main) and 30 (main, empty
    // version).
    void serveFiles() {
        const QJsonArray files{
            file(10, "Main old", "1.0", "Main-1-0.zip", "OLD_VERSION", true, "Old."),
            file(20, "Game Pass edition", "2.0", "Main_GamePass-2-0.7z", "OPTIONAL", false, "Hello world."),
            file(15, "Main", "2.0", "Main-2-0.zip", "MAIN", true, ""),
            file(30, "Steam build", "", "Main_Steam.tar.gz", "MAIN", true, "Steam."),
        };
        // Only this mod and domain have a files route, so a request for any other mod's files gets
        // no answer registered here.
        server->on("GET", "/v1/games/skyrim/mods/500/files.json",
                   test::FakeResponse::json(QJsonDocument(QJsonObject{{"files", files}}).toJson()));
    }

    // Writes straight into the watched folder; tests call it from prompt hooks so the archive
    // appears only after the browser has been opened.
    void dropIntoDownloads(const QString& name, const QByteArray& bytes) {
        test::writeFile(downloads + u'/' + name, bytes);
    }

private Q_SLOTS:
    // Runs once, before any test, so every later path and setting resolves inside the temporary
    // home.
    void initTestCase() {
        // Test mode keeps QStandardPaths away from the user's real locations.
        QStandardPaths::setTestModeEnabled(true);
        // Organization and application names decide where the default-constructed QSettings used
        // by init and SettingsStore keep their data.
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaNexusFlowTest"));
        // A private Downloads folder: the path service's and the HOME fallback's alike.
        qputenv("HOME", QFile::encodeName(home.path()));
        // Config and data go under the temporary home too, so anything written to XDG locations
        // stays inside it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("xdg-config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("xdg-data")));
        downloads = path("Downloads");
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
        // The JSON spec lists two entries, a top-level library and a file in a subfolder; QVERIFY
        // returns from initTestCase if the zip can't be built, which stops the run.
        QVERIFY(test::makeZip(path("mod.zip"), "[{\"name\":\"SkyUI.dll\",\"text\":\"dll\"},{\"name\":"
                                               "\"Interface/skyui.swf\",\"text\":\"swf\"}]"));
        // Read back once and reused by every test that needs archive bytes.
        zip = test::readFile(path("mod.zip"));
    }

    void init() {
        // Clears every setting, so nothing saved by the previous test leaks into this one.
        QSettings().clear();
        // Removing the log file lets test::logLines see only this test's lines; several tests
        // compare the full list.
        QFile::remove(DebugLog::logFilePath());
        // Without clearing these caches, answers cached by an earlier test would hide the routes
        // this test registers.
        NexusApi::clearCaches();
        ThunderstoreApi::clearCaches();
        clearTranslationCache();
        server->reset();
        // Stores the key the fake server expects, so the flows pass their key check;
        // modsSectionMergesTheThreeLists and refusals remove it to reach the missing-key paths.
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
        QDir(downloads).removeRecursively();
        QDir().mkpath(downloads);
        // The games tree is rebuilt holding only the first profile's mods folder; tests that use
        // another folder create it themselves.
        QDir(path("games")).removeRecursively();
        QDir().mkpath(path("games/skyrim/mods"));
        snacks.clear();
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        // Empty launch arguments, so nothing in the process's own command line changes the state's
        // behaviour.
        state->setLaunchArgs({});
        state->setPrompts(prompts);
        state->setSnackDuration(5ms);
        // With a 1500 ms overall timeout a wait with no archive ends in about 1.5 s, and the first
        // countdown text shows 0:02, since 1.5 s rounds up to 2 s.
        DownloadWatcherTiming quick;
        quick.overallTimeout = 1500ms;
        quick.pollInterval = 50ms;
        quick.settleTime = 150ms;
        state->setDownloadWatcherTiming(quick);
        // The lambda is tied to the state, so the connection goes away when cleanup deletes it.
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    // The state goes first so it never holds a freed prompts pointer while it is being destroyed.
    void cleanup() {
        delete state;
        state = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    // --- the "Mods" section and the cover ------------------------------------------------------------

    void modsSectionMergesTheThreeLists() {
        // Trending gives ids 1, 2, 3 and 7, latest_added gives 2, 4 and 5, latest_updated gives 3,
        // 1 and 6; ids 2 and 1 keep their first names, 3 is a placeholder, 7 has a null name and 4
        // a blank one, so only 1, 2, 5 and 6 remain.
        server->on(
            "GET", "/v1/games/skyrim/mods/trending.json",
            test::FakeResponse::json(modList({{1, "A"}, {2, "B"}, {3, "Mod sin nombre"}, {7, QVariant()}})));
        server->on("GET", "/v1/games/skyrim/mods/latest_added.json",
                   test::FakeResponse::json(modList({{2, "B otra vez"}, {4, "   "}, {5, "C"}})));
        server->on("GET", "/v1/games/skyrim/mods/latest_updated.json",
                   test::FakeResponse::json(modList({{3, "Nombre real"}, {1, "A"}, {6, "D"}})));
        // The second profile has no Nexus domain; it is selected at the end of this test.
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim")),
                                profile("Sin dominio", path("games/x"), std::nullopt)}));
        // Collects loadingMods at each change; one load must give exactly true, then false.
        QList<bool> loading;
        connect(state, &HomePageState::loadingModsChanged, this, [&] { loading << state->loadingMods(); });
        // Loading the profiles selects the first one and loads its three lists and its cover.
        test::await(state->loadProfiles());

        // A mod listed twice keeps its first place; placeholders and blank names are left out,
        // and their ids still count as met.
        QCOMPARE(modNames(state->availableMods()), QStringLiteral("1:A,2:B,5:C,6:D"));
        QCOMPARE(state->availableModsModel().value(0).toMap().value("summary"), QVariant("Resumen 1"));
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(state->modsError(), QString());
        // No /web route is registered here, and the cover still comes out as a URL built from the
        // profile's domain.
        QCOMPARE(state->coverUrl(),
                 QStringLiteral("https://staticdelivery.nexusmods.com/Images/games/4_3/tile_skyrim.jpg"));

        // One failing list fails the load; the grid shows why instead of the mods shown before.
        NexusApi::clearCaches();
        server->on("GET", "/v1/games/skyrim/mods/latest_updated.json",
                   test::FakeResponse::httpStatus(500, "boom"));
        test::await(state->loadAvailableMods());
        QVERIFY(!state->modsError().isEmpty());
        QVERIFY(state->availableMods().isEmpty());
        QVERIFY(!state->loadingMods());

        // Without a key: the configure message and no mods; the cover stays, nothing is asked.
        test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        // Cleared so the empty request list below proves the missing key stopped every request.
        server->clearRequests();
        test::await(state->loadProfileExtras());
        QCOMPARE(state->modsError(),
                 QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));
        QVERIFY(state->availableMods().isEmpty());
        QVERIFY(state->coverUrl().has_value());
        QVERIFY(server->requests().isEmpty());

        // A profile without domain: an empty list, no error, no cover.
        state->selectProfileByName(QStringLiteral("Sin dominio"));
        QTRY_VERIFY(state->availableMods().isEmpty());
        QCOMPARE(state->modsError(), QString());
        QCOMPARE(state->coverUrl(), std::nullopt);
    }

    // The previous game's answers arrive after another game was selected: they are dropped, so
    // the section never offers Skyrim's mods (or cover) while Fallout is selected, and a Skyrim mod
    // is never installed into Fallout's folder.
    void slowAnswerForThePreviousProfileIsDropped() {
        // The first profile's list and cover page answer 800 ms late, long enough to switch
        // profile before they arrive; its other two lists have no route.
        server->on("GET", "/v1/games/skyrim/mods/trending.json",
                   test::FakeResponse::json(modList({{1, "Viejo"}})).after(800ms));
        server->on("GET", "/web/skyrim",
                   test::FakeResponse::html(
                       "<meta property=\"og:image\" content=\"https://covers.example/skyrim.jpg\"")
                       .after(800ms));
        server->on("GET", "/v1/games/fallout4/mods/trending.json",
                   test::FakeResponse::json(modList({{9, "Nuevo"}})));
        server->on("GET", "/v1/games/fallout4/mods/latest_added.json", test::FakeResponse::json(modList({})));
        server->on("GET", "/v1/games/fallout4/mods/latest_updated.json",
                   test::FakeResponse::json(modList({})));
        server->on("GET", "/web/fallout4",
                   test::FakeResponse::html(
                       "<meta property=\"og:image\" content=\"https://covers.example/fallout.jpg\""));
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim")),
                                profile("Fallout", path("games/fallout/mods"), QStringLiteral("fallout4"))}));

        // The future is kept, not awaited, so the selection can change while its requests are in
        // flight.
        auto skyrimFirst = state->loadProfiles();
        // Waits until the delayed request has actually reached the server, so the answer is really
        // late rather than never asked for.
        QVERIFY(server->waitForRequest(QStringLiteral("/v1/games/skyrim/mods/trending.json")));
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Skyrim"));
        state->selectProfileByName(QStringLiteral("Fallout"));
        QTRY_COMPARE(modNames(state->availableMods()), QStringLiteral("9:Nuevo"));
        // Awaiting now lets the late answers arrive; the checks after it show they changed
        // nothing.
        test::await(std::move(skyrimFirst)); // Skyrim's answers land now

        QCOMPARE(modNames(state->availableMods()), QStringLiteral("9:Nuevo"));
        QCOMPARE(state->coverUrl(), QStringLiteral("https://covers.example/fallout.jpg"));
        QVERIFY(!state->loadingMods());
        QCOMPARE(state->modsError(), QString());

        // A Skyrim card left on screen from before, or its description dialog, installs nothing.
        test::await(state->installMod(skyui));
        QCOMPARE(snacks,
                 QStringList{"\"SkyUI\" es un mod de otro juego: selecciona su perfil para instalarlo."});
        // A direct download of file 15 is refused the same way: a second snack, no files request
        // and no browser opened.
        NexusModFile main;
        main.fileId = 15;
        main.name = QStringLiteral("Main");
        test::await(state->downloadAndWatch(skyui, main));
        QCOMPARE(snacks.size(), 2);
        QVERIFY(server->requestsTo(QStringLiteral("/v1/games/skyrim/mods/500/files.json")).isEmpty());
        QVERIFY(prompts->openedUrls.isEmpty());
    }

    // --- the file chooser ----------------------------------------------------------------------------

    void fileChooserOrderAndMarks() {
        // The exe and a library written beside it give this profile a known platform; the second
        // profile shares the mods folder but has no executable.
        serveFiles();
        const QString exe = path("games/skyrim/game/SkyrimSE.exe");
        test::writeFile(exe, "MZ");
        test::writeFile(path("games/skyrim/game/steam_api64.dll"), "dll");
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"), exe),
                                profile("Sin exe", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        test::await(state->installMod(skyui));

        // One chooser sheet is shown, and nothing was queued to answer it.
        QCOMPARE(prompts->fileChoosers.size(), 1);
        const FileChooserSheet& sheet = prompts->fileChoosers[0];
        QCOMPARE(sheet.modName, QStringLiteral("SkyUI"));
        QCOMPARE(sheet.note,
                 QStringLiteral("Se abrirá Nexus. Pulsa \"Manual download\" y luego el botón gris \"Slow "
                                "download\" (es gratis) y espera el "
                                "contador. Zentrova detectará el archivo en tu carpeta Descargas y lo "
                                "instalará solo aquí. Ese clic es "
                                "obligatorio: Nexus no deja descargar directo sin cuenta Premium."));
        QCOMPARE(sheet.chooseLabel, QStringLiteral("Elige el archivo a instalar:"));
        QCOMPARE(sheet.platformChip, std::optional<MiniChip>(MiniChip{"Tu juego: Steam", true, false}));
        QCOMPARE(sheet.files.size(), 4);
        // New primary files by id, then the new optional file, then the old one.
        QStringList order;
        for (const FileChoiceCard& card : sheet.files) {
            order << card.name;
            QCOMPARE(card.downloadLabel, QStringLiteral("Descargar"));
        }
        // Files 30 and 15 are primary and not old, so they lead, 30 before 15; optional file 20
        // comes next and the old file 10 last.
        QCOMPARE(order, (QStringList{"Steam build", "Main", "Game Pass edition", "Main old"}));
        // Only the last extension is cut, so "Main_Steam.tar.gz" gives the stem "Main_Steam.tar".
        QCOMPARE(sheet.files[0].fileNameStem, QStringLiteral("Main_Steam.tar"));
        // File 30 has an empty version, so it gets no version chip, only the chip for its
        // platform.
        QCOMPARE(sheet.files[0].chips, (QList<MiniChip>{{"Steam", true, false}}));
        QVERIFY(!sheet.files[0].platformMismatch);
        QCOMPARE(sheet.files[1].fileNameStem, QStringLiteral("Main-2-0"));
        // A version chip is the version with a "v" in front: "2.0" becomes "v2.0".
        QCOMPARE(sheet.files[1].chips, (QList<MiniChip>{{"v2.0", false, false}}));
        // File 20 names another platform, so it is marked a mismatch, yet it is not old.
        QVERIFY(sheet.files[2].platformMismatch);
        QVERIFY(!sheet.files[2].oldVersion);
        QCOMPARE(sheet.files[2].chips, (QList<MiniChip>{{"v2.0", false, false},
                                                        {"Game Pass", false, true},
                                                        {"No es tu plataforma", false, true}}));
        // The old file opens no description, though its description is not empty.
        QVERIFY(sheet.files[3].oldVersion);
        QVERIFY(!sheet.files[3].opensDescription);
        QCOMPARE(sheet.files[3].fileNameStem, QStringLiteral("Main-1-0"));
        QCOMPARE(sheet.files[3].chips,
                 (QList<MiniChip>{{"v1.0", false, false}, {"Versión antigua", false, true}}));
        QVERIFY(snacks.isEmpty());

        // Without an executable the platform is unknown: no "Tu juego" chip and no mismatch.
        state->selectProfileByName(QStringLiteral("Sin exe"));
        test::await(state->installMod(skyui));
        // The second installMod adds a second sheet at index 1.
        const FileChooserSheet& plain = prompts->fileChoosers[1];
        QCOMPARE(plain.platformChip, std::nullopt);
        for (const FileChoiceCard& card : plain.files) {
            QVERIFY(!card.platformMismatch);
        }
        // Without a known platform, file 20's platform chip changes its flags and the mismatch
        // chip is gone.
        QCOMPARE(plain.files[2].chips, (QList<MiniChip>{{"v2.0", false, false}, {"Game Pass", true, false}}));
    }

    void fileDescriptionFromTheChooser() {
        serveFiles();
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        // A tap on "Game Pass edition" and one on the old file, which does nothing.
        prompts->fileChooserAnswers.enqueue({{2, 3}, std::nullopt});
        prompts->fileDescriptionAnswers.enqueue(true); // "Descargar" in that description
        test::await(state->installMod(skyui));
        // The description dialog appears asynchronously, so the count is polled.
        QTRY_COMPARE(prompts->fileDescriptions.size(), 1);
        // Then a tap on "Main", which has no description of its own.
        prompts->fileChooserAnswers.enqueue({{1}, std::nullopt});
        test::await(state->installMod(skyui));
        QTRY_COMPARE(prompts->fileDescriptions.size(), 2);
        const FileDescriptionDialog& first = prompts->fileDescriptions[0];
        QCOMPARE(first.title, QStringLiteral("Game Pass edition"));
        QCOMPARE(first.pictureUrl, skyui.pictureUrl);
        QCOMPARE(first.chips, (QList<MiniChip>{{"v2.0", false, false}, {"Game Pass", true, false}}));
        // The served description "Hello world." reaches the dialog translated into Spanish.
        QCOMPARE(first.text, QStringLiteral("Hola mundo."));
        QCOMPARE(first.closeLabel, QStringLiteral("Cerrar"));
        QCOMPARE(first.downloadLabel, QStringLiteral("Descargar"));
        QCOMPARE(prompts->fileDescriptions[1].title, QStringLiteral("Main"));
        QCOMPARE(prompts->fileDescriptions[1].text,
                 QStringLiteral("[es] Este archivo no tiene una descripción específica del autor."));
        // "Descargar" started the manual download of that file; nothing arrives, so it times out.
        QTRY_VERIFY_WITH_TIMEOUT(
            snacks.contains(QStringLiteral("No detecté la descarga. ¿Pulsaste \"Slow download\"?")), 5000);
        // Only file 20's page opens: the second description had no queued answer, so it started no
        // download.
        QCOMPARE(prompts->openedUrls, QStringList{NexusApi::buildManualDownloadUrl("skyrim", 500, 20)});
    }

    void filesThatCannotBeReadEndInAMessage() {
        // The files request fails with HTTP 500, so no sheet is built.
        server->on("GET", "/v1/games/skyrim/mods/500/files.json",
                   test::FakeResponse::httpStatus(500, "boom"));
        test::await(state->installMod(skyui));
        QCOMPARE(snacks.size(), 1);
        // The message must carry some detail after the "Error: " prefix, and its text is printed
        // if the check fails.
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error: ")) && snacks[0].size() > 7,
                 qPrintable(snacks[0]));
        QVERIFY(prompts->fileChoosers.isEmpty());
    }

    // --- Thunderstore instead of Nexus ---------------------------------------------------------------

    void downloadSourceChoice_data() {
        // Each row queues one answer for the source dialog: dismissed (nullopt), Nexus (false) or
        // Thunderstore (true).
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("dismissed") << std::optional<bool>();
        QTest::newRow("Nexus Mods") << std::optional<bool>(false);
        QTest::newRow("Thunderstore") << std::optional<bool>(true);
    }

    void downloadSourceChoice() {
        QFETCH(std::optional<bool>, answer);
        // Both package downloads serve the same zip, one for the mod and one for its dependency.
        server->on("GET", "/package/download/notnotnotswipez/MoreCompany/1.11.0/",
                   test::FakeResponse{200, {}, zip});
        server->on("GET", "/package/download/BepInEx/BepInExPack/5.4.2100/",
                   test::FakeResponse{200, {}, zip});
        QDir().mkpath(path("games/lc/mods"));
        test::await(store.saveProfiles(
            {profile("Lethal Company", path("games/lc/mods"), QStringLiteral("lethalcompany"))}));
        test::await(state->loadProfiles());
        // The same id and domain are used for the Nexus mod and the Thunderstore match, whose
        // version appears in the dialog text.
        const NexusMod nexus(777, QStringLiteral("More Company Nexus edition"), QString(),
                             QStringLiteral("https://pics.example/777.png"), QStringLiteral("lethalcompany"));
        prompts->downloadSourceAnswers.enqueue(answer);
        // Accepts the dependency prompt, so the Thunderstore row installs the dependency too.
        prompts->dependencyAnswers.enqueue(true);
        // Cleared so the files request check below counts only this install.
        server->clearRequests();
        test::await(state->installMod(nexus));

        QCOMPARE(prompts->downloadSources.size(), 1);
        const DownloadSourceDialog& dialog = prompts->downloadSources[0];
        QCOMPARE(dialog.title, QStringLiteral("¿De dónde quieres descargarlo?"));
        QCOMPARE(dialog.text,
                 QStringLiteral("\"More Company Nexus edition\" está disponible tanto en Nexus Mods como en "
                                "Thunderstore (v1.11.0). Thunderstore descarga directa, sin pasos manuales; "
                                "Nexus requiere pulsar \"Slow download\" en su web."));
        QCOMPARE(dialog.nexusLabel, QStringLiteral("Nexus Mods"));
        QCOMPARE(dialog.thunderstoreLabel, QStringLiteral("Thunderstore"));

        // Reads back what the install recorded in the only profile.
        const QList<InstalledMod> recorded = test::await(store.loadProfiles())[0].mods;
        const bool filesAsked = !server->requestsTo("/v1/games/lethalcompany/mods/777/files.json").isEmpty();
        // Dismissed: nothing recorded, no files request and no snack.
        if (!answer) {
            QVERIFY(recorded.isEmpty());
            QVERIFY(!filesAsked);
            QVERIFY(snacks.isEmpty());
        } else if (!*answer) {
            QVERIFY(recorded.isEmpty());
            QVERIFY(filesAsked);
            QCOMPARE(prompts->fileChoosers.size(), 1);
        } else {
            QVERIFY(!filesAsked);
            // Thunderstore: two records, the dependency first and then the mod.
            QCOMPARE(recorded.size(), 2);
            // The dependency has its package name and no Nexus identity; the mod keeps the Nexus one.
            QCOMPARE(recorded[0].name, QStringLiteral("BepInExPack"));
            QCOMPARE(recorded[0].nexusModId, std::nullopt);
            QCOMPARE(recorded[0].nexusGameDomain, std::nullopt);
            QCOMPARE(recorded[1].name, QStringLiteral("More Company Nexus edition"));
            QCOMPARE(recorded[1].pictureUrl, QStringLiteral("https://pics.example/777.png"));
            QCOMPARE(recorded[1].sourceUrl,
                     server->baseUrl() + "/package/download/notnotnotswipez/MoreCompany/1.11.0/");
            QCOMPARE(recorded[1].nexusModId, 777);
            QCOMPARE(recorded[1].nexusGameDomain, QStringLiteral("lethalcompany"));
            QCOMPARE(snacks.last(),
                     QStringLiteral("Mod \"More Company Nexus edition\" instalado desde Thunderstore en "
                                    "\"Lethal Company\"."));
        }
    }

    // A mod the profile has already is installed again only when the user says so, and then the
    // Thunderstore route does not ask a second time, though that package is the one installed.
    void installingAgainAsksFirst_data() {
        QTest::addColumn<bool>("again");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Instalar otra vez") << true;
    }

    void installingAgainAsksFirst() {
        QFETCH(bool, again);
        server->on("GET", "/package/download/notnotnotswipez/MoreCompany/1.11.0/",
                   test::FakeResponse{200, {}, zip});
        QDir().mkpath(path("games/lc/mods"));
        InstalledMod earlier;
        earlier.name = QStringLiteral("More Company Nexus edition");
        // The earlier record points at an older package version but has the same id and domain as
        // the mod installed below, which is what triggers the confirm.
        earlier.sourceUrl = server->baseUrl() + "/package/download/notnotnotswipez/MoreCompany/1.10.0/";
        earlier.installedAt = LocalTimestamp::now();
        earlier.nexusModId = 777;
        earlier.nexusGameDomain = QStringLiteral("lethalcompany");
        GameProfile lc = profile("Lethal Company", path("games/lc/mods"), QStringLiteral("lethalcompany"));
        lc.mods = {earlier};
        test::await(store.saveProfiles({lc}));
        test::await(state->loadProfiles());
        const NexusMod nexus(777, QStringLiteral("More Company Nexus edition"), QString(),
                             QStringLiteral("https://pics.example/777.png"), QStringLiteral("lethalcompany"));
        // Cancel or accept, depending on the row.
        prompts->confirmAnswers.enqueue(again);
        prompts->downloadSourceAnswers.enqueue(std::optional<bool>(true));
        // The dependency prompt is declined, so accepting leaves two records: the earlier one and
        // the new mod.
        prompts->dependencyAnswers.enqueue(false);
        server->clearRequests();
        test::await(state->installMod(nexus));

        QCOMPARE(prompts->confirms.size(), 1);
        const ConfirmDialog& asked = prompts->confirms[0];
        QCOMPARE(asked.title, QStringLiteral("Ya instalado"));
        QCOMPARE(asked.text, QStringLiteral("\"More Company Nexus edition\" ya está instalado en "
                                            "\"Lethal Company\". ¿Instalarlo otra vez?"));
        QCOMPARE(asked.cancelLabel, QStringLiteral("Cancelar"));
        QCOMPARE(asked.acceptLabel, QStringLiteral("Instalar otra vez"));
        QVERIFY(!asked.destructive);
        const QList<InstalledMod> recorded = test::await(store.loadProfiles())[0].mods;
        if (!again) {
            // Cancel stops the flow after the confirm alone: no dialog, request, snack or new
            // record.
            QCOMPARE(prompts->calls, QStringList{"confirm"});
            QCOMPARE(recorded.size(), 1);
            QVERIFY(server->requests().isEmpty());
            QVERIFY(snacks.isEmpty());
        } else {
            // The confirm is shown once, though the Thunderstore route installs the same package
            // again.
            QCOMPARE(prompts->calls.count(QStringLiteral("confirm")), 1);
            QCOMPARE(prompts->downloadSources.size(), 1);
            QCOMPARE(recorded.size(), 2);
            QCOMPARE(recorded[1].sourceUrl,
                     server->baseUrl() + "/package/download/notnotnotswipez/MoreCompany/1.11.0/");
        }
    }

    // A mod of the same id in another game, or another mod of this game, asks nothing.
    void otherModsDoNotAsk() {
        QDir().mkpath(path("games/lc/mods"));
        InstalledMod other;
        other.name = QStringLiteral("Same id, other game");
        other.sourceUrl = QStringLiteral("https://example.org/x.zip");
        other.installedAt = LocalTimestamp::now();
        // Same id as skyui but another domain, so it does not count as already installed.
        other.nexusModId = 500;
        other.nexusGameDomain = QStringLiteral("lethalcompany");
        GameProfile skyrim = profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"));
        skyrim.mods = {other};
        test::await(store.saveProfiles({skyrim}));
        test::await(state->loadProfiles());
        serveFiles();
        test::await(state->installMod(skyui));
        QVERIFY(prompts->confirms.isEmpty());
        // No confirm, so the flow goes on to the chooser.
        QCOMPARE(prompts->fileChoosers.size(), 1);
    }

    // --- the manual download ---------------------------------------------------------------------------

    // "Descargar" in a description opened from the sheet answers the sheet with that file, which
    // closes it; the download starts once.
    void descriptionDownloadAnswersTheChooser() {
        serveFiles();
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        // Taps index 0, the first card in sorted order (file 30), and leaves the sheet for the
        // flow to answer.
        prompts->fileChooserAnswers.enqueue({{0}, std::nullopt, true});
        prompts->fileDescriptionAnswers.enqueue(true);
        test::await(state->installMod(skyui));
        // The sheet's result is index 0, given by the flow rather than by the script.
        QCOMPARE(prompts->fileChooserResults, (QList<std::optional<int>>{0}));
        QCOMPARE(prompts->fileChoosersAnsweredByFlow, QList<bool>{true});
        QCOMPARE(prompts->fileDescriptions.size(), 1);
        QCOMPARE(prompts->fileDescriptions[0].title, QStringLiteral("Steam build"));
        QTRY_VERIFY_WITH_TIMEOUT(
            snacks.contains(QStringLiteral("No detecté la descarga. ¿Pulsaste \"Slow download\"?")), 5000);
        // File 30's page opened once, and the wait then timed out with nothing dropped.
        QCOMPARE(prompts->openedUrls, QStringList{NexusApi::buildManualDownloadUrl("skyrim", 500, 30)});
    }

    void waitingTextCountsDown_data() {
        QTest::addColumn<int>("leftMs");
        QTest::addColumn<QString>("shown");
        // Seconds round up before formatting as m:ss: 299.4 s gives 300 s, shown as 5:00, and
        // 298.001 s gives 299 s, shown as 4:59.
        QTest::newRow("the whole wait") << 300000 << "5:00";
        QTest::newRow("a moment in") << 299400 << "5:00";
        QTest::newRow("rounded up") << 298001 << "4:59";
        QTest::newRow("under a minute") << 9000 << "0:09";
        QTest::newRow("last instant") << 1 << "0:01";
        // Zero and negative times both show 0:00.
        QTest::newRow("over") << 0 << "0:00";
        QTest::newRow("past") << -20 << "0:00";
    }

    void waitingTextCountsDown() {
        QFETCH(int, leftMs);
        QFETCH(QString, shown);
        QCOMPARE(NexusInstallFlow::waitingForDownloadText(std::chrono::milliseconds(leftMs)),
                 QStringLiteral("Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... "
                                "(quedan %1)")
                     .arg(shown));
    }

    // "Cancelar" during the wait: the archive that arrives right after is not installed, the
    // status says so at once, and the countdown went down until then.
    void cancelledWaitInstallsNothing() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        // A 3000 ms wait makes the first text show 0:03, leaving time for the timer below to see
        // 0:02 or 0:01.
        DownloadWatcherTiming timing;
        timing.overallTimeout = 3000ms;
        timing.pollInterval = 50ms;
        timing.settleTime = 150ms;
        state->setDownloadWatcherTiming(timing);
        // Records the status texts and busy changes of the named profile.
        test::StatusRecorder status(state, QStringLiteral("Skyrim"));
        const QString archive = downloads + QStringLiteral("/SkyUI_5_2.zip");
        bool cancelled = false;
        // Polls the status every 10 ms and cancels once, as soon as the countdown reads 0:02 or
        // 0:01.
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString now = state->statusTextOf(QStringLiteral("Skyrim"));
            if (cancelled || !(now.endsWith(QStringLiteral("(quedan 0:02)")) ||
                               now.endsWith(QStringLiteral("(quedan 0:01)")))) {
                return;
            }
            cancelled = true;
            QVERIFY(state->cancellableOf(QStringLiteral("Skyrim")));
            // A cancel for a profile with no operation leaves this profile busy.
            state->cancelOperation(QStringLiteral("Otro")); // another profile's: nothing to stop
            QVERIFY(state->busyOf(QStringLiteral("Skyrim")));
            state->cancelOperation(QStringLiteral("Skyrim"));
            // At once, before the watcher looks again.
            QVERIFY(!state->busyOf(QStringLiteral("Skyrim")));
            QVERIFY(!state->cancellableOf(QStringLiteral("Skyrim")));
            // The archive arrives just after the cancel and must not be installed.
            dropIntoDownloads(QStringLiteral("SkyUI_5_2.zip"), zip);
        });
        watch.start();
        NexusModFile f;
        f.fileId = 15;
        f.fileName = QStringLiteral("SkyUI_5_2.zip");
        test::await(state->downloadAndWatch(skyui, f));
        watch.stop();
        QVERIFY(cancelled);
        // Waits longer than the settle time plus a few polls, so a watcher still running would
        // have taken the archive.
        QTest::qWait(300);

        const QString waiting =
            QStringLiteral("Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... (quedan 0:0%1)");
        // 3, then 2 (and 1 on a machine slow enough to pass 2 unseen), then the cancellation.
        QVERIFY2(status.texts.size() >= 3, qPrintable(status.texts.join(u'|')));
        QCOMPARE(status.texts.first(), waiting.arg(3));
        QCOMPARE(status.texts.last(), QStringLiteral("Descarga cancelada. No se instaló nada."));
        // With four texts, i runs 1 and 2 and expects 0:02 and then 0:01; with three, only 0:02.
        for (qsizetype i = 1; i + 1 < status.texts.size(); ++i) {
            QCOMPARE(status.texts[i], waiting.arg(3 - i));
        }
        // Busy went on once and off once.
        QCOMPARE(status.busy, (QList<bool>{true, false}));
        QVERIFY(!state->cancellableOf(QStringLiteral("Skyrim")));
        QVERIFY(!state->statusIsError());
        QVERIFY(snacks.isEmpty());
        // The archive stays, the mods folder stays empty and nothing is recorded.
        QVERIFY(QFile::exists(archive));
        QVERIFY(QDir(path("games/skyrim/mods")).isEmpty());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
        const QStringList log = test::logLines();
        QCOMPARE(log, (QStringList{QStringLiteral("Vigilando Descargas para \"SkyUI\" (perfil Skyrim)"),
                                   QStringLiteral("Vigilancia de Descargas cancelada por el usuario.")}));
    }

    void downloadedArchiveIsInstalledAndRemoved() {
        InstalledMod earlier;
        earlier.name = QStringLiteral("Anterior");
        earlier.sourceUrl = QStringLiteral("https://example.org/a.zip");
        earlier.installedAt = LocalTimestamp::now();
        GameProfile skyrim = profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"));
        skyrim.mods = {earlier};
        // The second profile has no domain; it is selected while the archive arrives.
        test::await(store.saveProfiles({skyrim, profile("Otro", path("games/otro"), std::nullopt)}));
        test::await(state->loadProfiles());
        // While the browser is open the user selects another profile and the archive arrives.
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"openUrl") {
                state->selectProfileByName(QStringLiteral("Otro"));
                dropIntoDownloads(QStringLiteral("SkyUI_5_2.zip"), zip);
            }
        };
        // The status belongs to the profile the mod goes to, not to the one shown meanwhile.
        test::StatusRecorder status(state, QStringLiteral("Skyrim"));
        const NexusModFile main = [] {
            NexusModFile f;
            f.fileId = 15;
            f.name = QStringLiteral("Main");
            f.fileName = QStringLiteral("SkyUI_5_2.zip");
            return f;
        }();
        test::await(state->downloadAndWatch(skyui, main));

        // The recorded source is the manual download page of file 15.
        const QString page = NexusApi::buildManualDownloadUrl("skyrim", 500, 15);
        QCOMPARE(prompts->openedUrls, QStringList{page});
        QCOMPARE(snacks, QStringList{"Mod \"SkyUI\" instalado en \"Skyrim\"."});
        QCOMPARE(status.busy, (QList<bool>{true, false}));
        QVERIFY2(status.texts[0].startsWith(
                     "Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... (quedan 0:0"),
                 qPrintable(status.texts[0]));
        QCOMPARE(status.texts[1], QStringLiteral("Descarga detectada, instalando el mod..."));
        // Three texts: the countdown, detection, and the final message that the log's last line
        // repeats.
        QCOMPARE(status.texts.size(), 3);
        QVERIFY(!state->cancellableOf(QStringLiteral("Skyrim")));
        QCOMPARE(state->progressOf(QStringLiteral("Skyrim")), std::nullopt);
        const QString archive = downloads + "/SkyUI_5_2.zip";
        // Named as the chosen file, the archive is removed once the mod is recorded.
        QVERIFY(!QFile::exists(archive));
        QVERIFY(QFile::exists(path("games/skyrim/mods/SkyUI.dll")));
        QVERIFY(QFile::exists(path("games/skyrim/mods/Interface/skyui.swf")));

        const QList<GameProfile> stored = test::await(store.loadProfiles());
        // The profile selected meanwhile is left untouched.
        QVERIFY(stored[1].mods.isEmpty());
        QCOMPARE(stored[0].mods.size(), 2);
        const InstalledMod& added = stored[0].mods.last();
        QCOMPARE(added.name, QStringLiteral("SkyUI"));
        QCOMPARE(added.sourceUrl, page);
        // Sorted first, so the check doesn't rely on the order entries are recorded in: the
        // top-level folder and the library.
        QStringList entries = added.entries;
        entries.sort();
        QCOMPARE(entries, (QStringList{"Interface", "SkyUI.dll"}));
        QCOMPARE(added.pictureUrl, skyui.pictureUrl);
        QCOMPARE(added.nexusModId, 500);
        QCOMPARE(added.nexusGameDomain, QStringLiteral("skyrim"));
        QVERIFY(added.isEnabled);

        const QStringList log = test::logLines();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], QStringLiteral("Vigilando Descargas para \"SkyUI\" (perfil Skyrim)"));
        QCOMPARE(log[1], "Archivo detectado en Descargas: " + archive);
        QCOMPARE(log[2], "INSTALACIÓN OK (vía Descargas): " + status.texts[2]);
    }

    // The watcher takes the newest archive, whatever its name: one that is not the chosen file's
    // download is installed but stays the user's.
    void anotherArchiveIsInstalledButLeftInDownloads() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"openUrl") {
                // The dropped archive has an unrelated name and is still the newest, so it is
                // installed.
                dropIntoDownloads(QStringLiteral("Fotos de vacaciones.zip"), zip);
            }
        };
        NexusModFile f;
        f.fileId = 15;
        f.fileName = QStringLiteral("SkyUI_5_2.zip");
        test::await(state->downloadAndWatch(skyui, f));
        QCOMPARE(snacks, QStringList{"Mod \"SkyUI\" instalado en \"Skyrim\"."});
        QVERIFY(QFile::exists(path("games/skyrim/mods/SkyUI.dll")));
        QVERIFY(QFile::exists(downloads + "/Fotos de vacaciones.zip"));
        // One record, and the archive stays in Downloads.
        QCOMPARE(test::await(store.loadProfiles())[0].mods.size(), 1);
    }

    void watcherTimeOutLeavesItsStatus() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        NexusModFile f;
        f.fileId = 15;
        // No file name is set and nothing is dropped, so the wait runs to its 1500 ms timeout.
        test::await(state->downloadAndWatch(skyui, f));
        // The timeout leaves its message as the status after busy ends.
        QCOMPARE(state->statusText(),
                 QStringLiteral("No detecté ninguna descarga. Asegúrate de pulsar \"Slow download\" "
                                "(descarga manual) y de que el archivo se guarde en tu carpeta Descargas."));
        QVERIFY(!state->busy());
        QCOMPARE(snacks, QStringList{"No detecté la descarga. ¿Pulsaste \"Slow download\"?"});
        QCOMPARE(test::logLines().last(),
                 QStringLiteral("El vigilante de Descargas agotó el tiempo sin encontrar archivo."));
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    void windowClosedWhileTheBrowserOpens() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"openUrl") {
                // Deletes the state inside its own prompt call and nulls the pointer, so cleanup
                // doesn't delete it twice.
                delete state;
                state = nullptr;
                dropIntoDownloads(QStringLiteral("SkyUI.zip"), zip);
            }
        };
        NexusModFile f;
        f.fileId = 15;
        // The call itself starts on the live state; the await must still end after the state is
        // gone.
        test::await(state->downloadAndWatch(skyui, f));
        // Nothing is shown, logged or recorded, and the archive stays.
        QVERIFY(snacks.isEmpty());
        QVERIFY(test::logLines().isEmpty());
        QVERIFY(QFile::exists(downloads + "/SkyUI.zip"));
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    void archiveThatFailsToInstallStays() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"openUrl") {
                // 25 bytes of plain text with a zip name, so extraction fails.
                dropIntoDownloads(QStringLiteral("roto.zip"), QByteArray("this is not a zip archive", 25));
            }
        };
        NexusModFile f;
        f.fileId = 15;
        test::await(state->downloadAndWatch(skyui, f));
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error al instalar: ")), qPrintable(snacks[0]));
        // The detail after the prefix must appear unchanged in the status and the log.
        const QString error = snacks[0].mid(QStringLiteral("Error al instalar: ").size());
        QVERIFY(!error.isEmpty());
        QCOMPARE(state->statusText(), "Error: " + error);
        QCOMPARE(test::logLines().last(), "ERROR instalando desde Descargas: " + error);
        QVERIFY(QFile::exists(downloads + "/roto.zip"));
        QVERIFY(!state->busy());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    // The archive goes only once the mod is recorded: when the record fails, the download is what
    // the user installs from again.
    void archiveStaysWhenTheRecordFails() {
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        // The profile is renamed while the browser is open: the flow still installs into the one
        // it started with, which then no longer exists to record into. (The files stay where
        // they were placed, and the message says where.)
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"openUrl") {
                // Awaited inside the hook, so the rename is done before the archive arrives.
                test::await(store.renameProfile(QStringLiteral("Skyrim"), QStringLiteral("Skyrim SE")));
                dropIntoDownloads(QStringLiteral("SkyUI_5_2.zip"), zip);
            }
        };
        NexusModFile f;
        f.fileId = 15;
        f.fileName = QStringLiteral("SkyUI_5_2.zip");
        test::await(state->downloadAndWatch(skyui, f));

        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error al instalar: No se registró \"SkyUI\": el perfil "
                                                     "\"Skyrim\" se renombró o se eliminó")),
                 qPrintable(snacks[0]));
        QVERIFY(QFile::exists(downloads + "/SkyUI_5_2.zip"));
        QVERIFY(!state->busy());
        const QList<GameProfile> stored = test::await(store.loadProfiles());
        // Only the renamed profile is stored, and it has no mods.
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].mods.isEmpty());
    }

    void refusals() {
        NexusModFile f;
        f.fileId = 15;
        // No profiles are loaded yet, so this first call gets the select-a-profile message.
        test::await(state->downloadAndWatch(skyui, f)); // nothing selected
        test::await(
            store.saveProfiles({profile("Skyrim", path("games/skyrim/mods"), QStringLiteral("skyrim"))}));
        test::await(state->loadProfiles());
        // With the key gone, both later calls stop at the key check.
        test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        test::await(state->downloadAndWatch(skyui, f));
        test::await(state->installMod(skyui));
        QCOMPARE(snacks, (QStringList{"Selecciona un perfil primero.",
                                      "Configura tu API key de Nexus en Ajustes primero.",
                                      "Configura tu API key de Nexus en Ajustes primero."}));
        // No prompt of any kind was called.
        QVERIFY(prompts->calls.isEmpty());
        QVERIFY(!state->busy());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestNexusInstallFlow)
#include "tst_nexus_install_flow.moc"
