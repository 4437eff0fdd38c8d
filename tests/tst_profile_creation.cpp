/*
 * Drives HomePageState::createProfile and the game-version actions with scripted answers instead
 * of dialogs, then reads back what ProfileStore saved. Each test enqueues answers on
 * test::ScriptedPrompts in the order the flow asks for them, and afterwards checks the recorded
 * prompts (titles, labels, order in prompts->calls) and the stored profiles. init() gives every
 * test a fresh HomePageState and prompts object, clears QSettings, DotEnv and the server, and
 * collects snack messages; cleanup() deletes both objects. Whether the AI is asked depends on
 * useOllamaKey, and ProfileCreationFlow::modsFolderInside is also checked directly on strings.
 */
#include "base/dotenv.h"
#include "store/credentials.h"
#include "store/profile_store.h"
#include "support/fake_catalogue_server.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Profile creation through each way of finding the mods folder, and the game-details flows.
// Runs with the real credential store (the Ollama key lives there) and a local stand-in for the
// AI service.
using namespace zentrova;

namespace {

// Makes the parent folders first, then an empty file; opening for writing creates it.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Builds an /api/generate reply whose "response" field is itself compact JSON text; for ruta
// "BepInEx\\plugins" the response string is {"ruta":"BepInEx\\\\plugins"}, with "done" true so the
// reply is complete in one body.
test::FakeResponse aiAnswer(const QString& ruta) {
    const QByteArray inner = QJsonDocument(QJsonObject{{"ruta", ruta}}).toJson(QJsonDocument::Compact);
    return test::FakeResponse::json(
        QJsonDocument(QJsonObject{{"model", "m"}, {"response", QString::fromUtf8(inner)}, {"done", true}})
            .toJson(QJsonDocument::Compact));
}

} // namespace

// server is parented to the test object; env is built from it once per run. prompts and state are
// made in init() and deleted in cleanup(), snacks gathers the snackRequested messages, games is
// one folder shared by all tests, and store reads back what state saved.
class TestProfileCreation : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;
    test::ScriptedPrompts* prompts = nullptr;
    HomePageState* state = nullptr;
    QStringList snacks;
    QTemporaryDir games;
    ProfileStore store;

    // Writes or removes the key in the real credential store; the value comes from
    // server->ollamaApiKey(), which init() sets, so the key the flow sends is the one the server
    // was given.
    void useOllamaKey(bool on) {
        if (on) {
            test::await(Credentials::write(QStringLiteral("zentrova_ollama_api_key"), QString::fromLatin1(server->ollamaApiKey())));
        } else {
            test::await(Credentials::remove(QStringLiteral("zentrova_ollama_api_key")));
        }
    }

    // An Unreal game: Game/Binaries/Win64/Game.exe beside Game/Content/Paks.
    QString unrealExe() {
        // Creates the executable and Content/Paks; the tests then expect the mods folder at
        // Content/Paks/~mods.
        const QString exe = games.filePath("Unreal/Game/Binaries/Win64/Game-Win64-Shipping.exe");
        touch(exe);
        QDir().mkpath(games.filePath("Unreal/Game/Content/Paks"));
        return exe;
    }

private Q_SLOTS:
    void initTestCase() {
        // Test mode redirects QStandardPaths to test locations; with the organization and
        // application names it decides where QSettings and stored profiles are written.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaCreationTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    // Removes the key from the real credential store so the run leaves none behind.
    void cleanupTestCase() { useOllamaKey(false); }

    void init() {
        QSettings().clear();
        DotEnv::clear();
        server->reset();
        server->setOllamaApiKey("test-ollama-key");
        snacks.clear();
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        state->setPrompts(prompts);
        // Snack duration is shortened to 10 ms for tests; each requested snack is recorded in
        // snacks.
        state->setSnackDuration(std::chrono::milliseconds(10));
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    void cleanup() {
        // state is deleted before prompts because state was given the prompts pointer.
        delete state;
        delete prompts;
    }

    void unrealLayoutWithoutAnAiKey() {
        useOllamaKey(false);
        const QString exe = unrealExe();
        // The typed name has spaces around it and is stored trimmed as "Juego Unreal"; the third
        // field is stored as isPirated.
        prompts->newProfileAnswers.enqueue(NewProfileResult{"  Juego Unreal ", QStringLiteral("juegounreal"), true});
        prompts->fileAnswers.enqueue(exe);
        test::await(state->createProfile());

        const QString mods = games.filePath("Unreal/Game/Content/Paks/~mods");
        QVERIFY(QFileInfo(mods).isDir());
        QCOMPARE(snacks, QStringList{"Carpeta de mods detectada con archivos del juego (Unreal Engine): " + mods});
        // No thinking dialog was opened, since no key is stored.
        QVERIFY(!prompts->calls.contains("openAiThinking"));
        // No question to the AI (the new profile's cover and mods may be asked for meanwhile).
        QCOMPARE(server->requestsTo("/api/web_search").size() + server->requestsTo("/api/generate").size(), 0);
        QCOMPARE(prompts->locateDialogs[0].title, QStringLiteral("Localiza Juego Unreal"));
        QCOMPARE(prompts->locateDialogs[0].buttonLabel, QStringLiteral("Elegir .exe"));
        QCOMPARE(prompts->filePicks[0].title, QStringLiteral("Selecciona el ejecutable principal de Juego Unreal"));
        QCOMPARE(prompts->filePicks[0].extensions, QStringList{"exe"});

        const auto stored = test::await(store.loadProfiles());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, QStringLiteral("Juego Unreal"));
        QCOMPARE(stored[0].modsPath, mods);
        QCOMPARE(stored[0].nexusGameDomain, QStringLiteral("juegounreal"));
        QCOMPARE(stored[0].exePath, exe);
        QCOMPARE(stored[0].isPirated, true);
        // Nothing set gameVersion during creation, so it stays unset.
        QCOMPARE(stored[0].gameVersion, std::nullopt);
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Juego Unreal"));
    }

    void aiProposalInsideTheGameFolder() {
        useOllamaKey(true);
        // The AI answers with a Windows-style relative path; it is joined under the executable's
        // folder and the folder is created.
        server->on("POST", "/api/generate", aiAnswer(QStringLiteral("BepInEx\\plugins")));
        const QString exe = games.filePath("Valheim/valheim.exe");
        touch(exe);
        prompts->newProfileAnswers.enqueue(NewProfileResult{"Valheim", std::nullopt, false});
        prompts->fileAnswers.enqueue(exe);
        test::await(state->createProfile());

        const QString mods = games.filePath("Valheim/BepInEx/plugins");
        QVERIFY(QFileInfo(mods).isDir());
        QCOMPARE(prompts->thinkingOpened, QStringList{"Pensando dónde van los mods de Valheim"});
        QCOMPARE(prompts->thinkingClosed, 1);
        QCOMPARE(snacks, QStringList{"Carpeta de mods detectada con la IA (búsqueda real en internet), revísalo si algo "
                                     "no instala bien: " + mods});
        const QJsonObject body = QJsonDocument::fromJson(server->requestsTo("/api/generate")[0].body).object();
        // The request body names the model the flow uses.
        QCOMPARE(body.value("model").toString(), QStringLiteral("gpt-oss:20b-cloud"));
        QCOMPARE(test::await(store.loadProfiles())[0].modsPath, mods);
    }

    void aiProposalOutsideTheGameFolderIsIgnored_data() {
        QTest::addColumn<QString>("ruta");
        // Each answer points outside the game folder: by climbing up, or by an absolute Windows or
        // POSIX path.
        QTest::newRow("climbs out") << "..\\..\\Otros\\mods";
        QTest::newRow("absolute Windows path") << "C:\\mods";
        QTest::newRow("absolute POSIX path") << "/tmp/mods";
    }

    void aiProposalOutsideTheGameFolderIsIgnored() {
        QFETCH(QString, ruta);
        useOllamaKey(true);
        server->on("POST", "/api/generate", aiAnswer(ruta));
        const QString exe = unrealExe();
        prompts->newProfileAnswers.enqueue(NewProfileResult{"Otro", std::nullopt, false});
        prompts->fileAnswers.enqueue(exe);
        test::await(state->createProfile());
        // The thinking dialog still opens and closes once, and the stored path comes from the
        // Unreal layout, not from the refused answer.
        QCOMPARE(prompts->thinkingClosed, 1);
        QCOMPARE(test::await(store.loadProfiles())[0].modsPath, games.filePath("Unreal/Game/Content/Paks/~mods"));
    }

    void modsFolderInsideRules_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected"); // empty: refused
        // Backslashes and forward slashes both join under the executable's folder;
        // "D:\\Juegos\\Foo\\foo.exe" with "Data/mods" gives "D:\\Juegos\\Foo\\Data\\mods".
        QTest::newRow("windows join") << "D:\\Juegos\\Foo\\foo.exe" << "BepInEx\\plugins" << "D:\\Juegos\\Foo\\BepInEx\\plugins";
        QTest::newRow("forward slashes") << "D:\\Juegos\\Foo\\foo.exe" << "Data/mods" << "D:\\Juegos\\Foo\\Data\\mods";
        QTest::newRow("dot means the game folder") << "D:\\Juegos\\Foo\\foo.exe" << "." << "D:\\Juegos\\Foo";
        // "a/../b" is normalised to b before the inside check, giving /j/foo/b; "../b" leaves the
        // folder and is refused.
        QTest::newRow("climbs and returns") << "/j/foo/foo.exe" << "a/../b" << "/j/foo/b";
        QTest::newRow("climbs out") << "/j/foo/foo.exe" << "../b" << "";
        // A drive-relative path and a UNC path both name another location, so both are refused.
        QTest::newRow("drive-relative") << "D:\\Juegos\\Foo\\foo.exe" << "C:mods" << "";
        QTest::newRow("UNC") << "D:\\Juegos\\Foo\\foo.exe" << "\\\\server\\share\\mods" << "";
    }

    void modsFolderInsideRules() {
        QFETCH(QString, exe);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        // value_or maps a refusal to an empty string so it can match the empty expected column.
        QCOMPARE(ProfileCreationFlow::modsFolderInside(exe, answer).value_or(QString()), expected);
    }

    void manualFolderWhenNothingIsFound() {
        useOllamaKey(false);
        const QString exe = games.filePath("Raro/raro.exe");
        touch(exe);
        // First the picker is cancelled: no profile.
        prompts->newProfileAnswers.enqueue(NewProfileResult{"Raro", std::nullopt, false});
        prompts->fileAnswers.enqueue(exe);
        test::await(state->createProfile());
        QVERIFY(test::await(store.loadProfiles()).isEmpty());
        QCOMPARE(prompts->notices.size(), 1);
        QCOMPARE(prompts->notices[0].title, QStringLiteral("¿Dónde van los mods de este juego?"));
        QCOMPARE(prompts->notices[0].buttonLabel, QStringLiteral("Entendido"));
        QVERIFY(prompts->notices[0].text.startsWith(QStringLiteral("No se ha podido detectar la carpeta de mods automáticamente.")));
        QCOMPARE(prompts->folderPicks[0].title, QStringLiteral("Selecciona la carpeta de MODS de Raro (no la del juego)"));
        // It opens where the game is, not in the home folder.
        QCOMPARE(prompts->folderPicks[0].startFolder, games.filePath("Raro"));
        // The folder picker is the very next prompt after the notice.
        QCOMPARE(prompts->calls.indexOf("notify") + 1, prompts->calls.indexOf("pickFolder"));

        // Then a folder is chosen: it is taken as it is, not created, and nothing is said.
        const QString chosen = games.filePath("Raro/no-existe-aun");
        // Second round with the same name: this time a folder is chosen.
        prompts->newProfileAnswers.enqueue(NewProfileResult{"Raro", std::nullopt, false});
        prompts->fileAnswers.enqueue(exe);
        prompts->folderAnswers.enqueue(chosen);
        test::await(state->createProfile());
        QCOMPARE(test::await(store.loadProfiles())[0].modsPath, chosen);
        // The chosen folder is stored as given and is not created, and no snack is shown for a
        // manual choice.
        QVERIFY(!QFileInfo::exists(chosen));
        QVERIFY(snacks.isEmpty());
    }

    void cancelledStepsCreateNothing() {
        useOllamaKey(false);
        // With nothing queued the dialog counts as dismissed; a blank name trimmed to nothing also
        // ends the flow before the locate dialog, and a missing file answer cancels the picker.
        test::await(state->createProfile()); // dialog dismissed
        prompts->newProfileAnswers.enqueue(NewProfileResult{"   ", std::nullopt, false});
        test::await(state->createProfile()); // blank name
        prompts->newProfileAnswers.enqueue(NewProfileResult{"X", std::nullopt, false});
        test::await(state->createProfile()); // executable picker cancelled
        QVERIFY(test::await(store.loadProfiles()).isEmpty());
        QCOMPARE(prompts->calls, (QStringList{"showNewProfileDialog", "showNewProfileDialog", "showNewProfileDialog",
                                              "showLocateGameDialog", "pickFile"}));
    }

    // "Nuevo perfil" under a name already taken replaces that profile, and with it the list of
    // its installed mods: only once the user says so, and before any picker is shown.
    void existingNameIsReplacedOnlyWhenConfirmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("replace");
        // " Valheim " trimmed matches the existing name and is asked about; "valheim" differs in
        // case, so it is a new profile and no question is asked.
        QTest::newRow("declined") << " Valheim " << true << false;
        QTest::newRow("accepted") << "Valheim" << true << true;
        QTest::newRow("other letter case is another profile") << "valheim" << false << false;
    }

    void existingNameIsReplacedOnlyWhenConfirmed() {
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        QFETCH(bool, replace);
        useOllamaKey(false);
        // The existing profile carries one installed mod, so the test can see whether its mod list
        // survives.
        InstalledMod installed;
        installed.name = QStringLiteral("Valheim Plus");
        installed.sourceUrl = QStringLiteral("https://example.org/vp.zip");
        installed.entries = {QStringLiteral("ValheimPlus.dll")};
        installed.installedAt = LocalTimestamp::now();
        GameProfile old;
        old.name = QStringLiteral("Valheim");
        old.modsPath = games.filePath("Viejo/BepInEx/plugins");
        old.mods = {installed};
        test::await(store.saveProfiles({old}));

        const QString exe = unrealExe();
        // All answers are queued for every row; ones the flow does not use stay in the queue, and
        // init() replaces the prompts object before the next row.
        prompts->newProfileAnswers.enqueue(NewProfileResult{typed, std::nullopt, false});
        prompts->confirmAnswers.enqueue(replace);
        prompts->fileAnswers.enqueue(exe);
        test::await(state->createProfile());

        const QList<GameProfile> stored = test::await(store.loadProfiles());
        const QString newMods = games.filePath("Unreal/Game/Content/Paks/~mods");
        if (!asked) {
            QVERIFY(prompts->confirms.isEmpty());
            // The old profile keeps its mod and the new one is stored after it under the typed
            // name.
            QCOMPARE(stored.size(), 2);
            QCOMPARE(stored[0].mods.size(), 1);
            QCOMPARE(stored[1].name, typed);
            return;
        }
        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Reemplazar perfil"));
        QCOMPARE(prompts->confirms[0].text,
                 QStringLiteral("Ya existe un perfil llamado \"Valheim\". ¿Reemplazarlo? Sus mods instalados "
                                "dejarán de aparecer en Zentrova."));
        QCOMPARE(prompts->confirms[0].cancelLabel, QStringLiteral("Cancelar"));
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Reemplazar"));
        // Whether declined or accepted, one profile remains under that name.
        QCOMPARE(stored.size(), 1);
        if (!replace) {
            // Ended before the user was led to the game: nothing else asked, nothing changed.
            QCOMPARE(prompts->calls, (QStringList{"showNewProfileDialog", "confirm"}));
            QCOMPARE(stored[0].modsPath, old.modsPath);
            QCOMPARE(stored[0].mods.size(), 1);
            QCOMPARE(stored[0].mods[0].name, QStringLiteral("Valheim Plus"));
            QCOMPARE(stored[0].mods[0].entries, installed.entries);
            return;
        }
        // Only the first four calls are compared: confirm comes before the locate dialog and
        // picker, and later prompts may follow.
        QCOMPARE(prompts->calls.mid(0, 4),
                 (QStringList{"showNewProfileDialog", "confirm", "showLocateGameDialog", "pickFile"}));
        QCOMPARE(stored[0].name, QStringLiteral("Valheim"));
        QCOMPARE(stored[0].modsPath, newMods);
        QCOMPARE(stored[0].exePath, exe);
        // The replacement keeps the name but starts with the new mods path and an empty mod list.
        QVERIFY(stored[0].mods.isEmpty());
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Valheim"));
    }

    void versionDetection() {
        // The folder name carries the version; a file with no version resource is the executable.
        const QString exe = games.filePath("MiJuego_v1.2.3/juego.exe");
        touch(exe);
        const QString other = games.filePath("Sin version/otro.exe");
        touch(other);
        GameProfile p;
        p.name = QStringLiteral("Mi juego");
        p.modsPath = games.filePath("mods");
        p.exePath = exe;
        test::await(store.saveProfiles({p}));
        // Loading selects the stored profile; the calls below dereference selectedProfile().
        test::await(state->loadProfiles());

        // Option 0 reads the same executable again; the version comes from the folder name
        // "MiJuego_v1.2.3", giving "1.2.3".
        prompts->choiceAnswers.enqueue(0); // read again, same executable
        test::await(state->detectGameVersion(*state->selectedProfile()));
        QCOMPARE(prompts->choices[0].title, QStringLiteral("Versión del juego"));
        QCOMPARE(prompts->choices[0].options, (QStringList{"Volver a leer la versión (mismo ejecutable)", "Cambiar el ejecutable"}));
        QCOMPARE(state->selectedProfile()->gameVersion, QStringLiteral("1.2.3"));
        QCOMPARE(snacks.last(), QStringLiteral("Versión detectada: 1.2.3"));

        // Option 1 opens the file picker; the new executable is stored, and since no version is
        // found the old one is kept.
        prompts->choiceAnswers.enqueue(1); // another executable, without any version
        prompts->fileAnswers.enqueue(other);
        test::await(state->detectGameVersion(*state->selectedProfile()));
        QCOMPARE(state->selectedProfile()->exePath, other);
        QCOMPARE(state->selectedProfile()->gameVersion, QStringLiteral("1.2.3")); // kept
        QCOMPARE(snacks.last(), QStringLiteral("No se encontraron metadatos de versión ni en el ejecutable ni en el resto de "
                                               "la carpeta del juego (es común en copias crackeadas, suelen eliminarlos al "
                                               "parchear)."));
        // No choice is queued, so the dialog is dismissed and no second file picker opens.
        test::await(state->detectGameVersion(*state->selectedProfile())); // choice dismissed: nothing
        QCOMPARE(prompts->filePicks.size(), 1);
    }

    void manualVersion() {
        GameProfile p;
        p.name = QStringLiteral("Mi juego");
        p.modsPath = games.filePath("mods");
        p.gameVersion = QStringLiteral("0.1");
        test::await(store.saveProfiles({p}));
        test::await(state->loadProfiles());
        // A blank answer leaves the stored version as it was and shows no snack.
        prompts->textAnswers.enqueue(QStringLiteral("   "));
        test::await(state->editGameVersionManually(*state->selectedProfile()));
        QCOMPARE(state->selectedProfile()->gameVersion, QStringLiteral("0.1"));
        QCOMPARE(prompts->texts[0].title, QStringLiteral("Versión del juego"));
        QCOMPARE(prompts->texts[0].fieldLabel, QStringLiteral("Versión"));
        QCOMPARE(prompts->texts[0].hint, QStringLiteral("p. ej. 0.7.3.90464"));
        QCOMPARE(prompts->texts[0].initialText, QStringLiteral("0.1"));
        // The typed version is trimmed before saving, and one snack confirms it.
        prompts->textAnswers.enqueue(QStringLiteral(" 0.7.3.90464 "));
        test::await(state->editGameVersionManually(*state->selectedProfile()));
        QCOMPARE(state->selectedProfile()->gameVersion, QStringLiteral("0.7.3.90464"));
        QCOMPARE(snacks, QStringList{"Versión guardada: 0.7.3.90464"});
    }
};

// Runs the class under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestProfileCreation)
#include "tst_profile_creation.moc"
