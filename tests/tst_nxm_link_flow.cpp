#include "base/debug_log.h"
#include "desktop/single_instance.h"
#include "net/http.h"
#include "catalogues/nexus_api.h"
#include "store/credentials.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/download_server.h"
#include "support/fake_catalogue_server.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The nxm:// link flow end to end: the Nexus API, the download and the installation answered by
// a local server, the real credential store, real archives and folders.
using namespace zentrova;

namespace {

// Carries key, expires and user_id. The key's value must show up in the log only as "***".
const QString linkWithKey = QStringLiteral(
    "nxm://skyrimspecialedition/mods/12604/files/35407?key=SECRETKEY123&expires=1767225600&user_id=1234567");


// A small ZIP made by Python's zipfile: one DLL and one folder.
QByteArray makeZip(const QString& folder) {
    // The archive is written at the root of the temporary folder.
    const QString path = folder + QStringLiteral("/mod.zip");
    QProcess python;
    // Needs python3 on the PATH. If it fails, readAll returns nothing and the "PK" check in
    // initTestCase fails.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.writestr('SkyUI.dll', b'x' * 200000)\n"
                                 "    z.writestr('Interface/skyui.swf', b'swf')\n"),
                  path});
    // Waits at most 30 seconds for the archive to be written.
    python.waitForFinished(30000);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A profile with no installed mods. A nullopt domain models a profile that has no Nexus domain,
// which the log shows as null.
GameProfile profile(const QString& name, const QString& modsPath, const std::optional<QString>& domain) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.nexusGameDomain = domain;
    return p;
}

} // namespace

class TestNxmLinkFlow : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    // Built in initTestCase once the server exists, because it takes the server by reference.
    std::unique_ptr<test::CatalogueEnvironment> env;
    // Holds the XDG folders, the archive and every mods folder, and is removed together with the
    // test object.
    QTemporaryDir dir;
    QByteArray zip;
    test::ScriptedPrompts* prompts = nullptr;
    // Made in init and deleted in cleanup for every slot. The state is deleted before the prompts
    // it was given.
    HomePageState* state = nullptr;
    QStringList snacks;
    ProfileStore store;

    // Only Skyrim and Skyrim2 are created, so a path such as mods("Otro") points to a folder that
    // does not exist.
    QString mods(const QString& name) const { return dir.filePath(QStringLiteral("mods/") + name); }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaLinkTest"));
        // Set before the server, the environment or any store is touched, so that they all see the
        // temporary folders.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg-data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg-config")).toUtf8());
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
        zip = makeZip(dir.path());
        // A ZIP file begins with the bytes "PK".
        QVERIFY(zip.startsWith("PK"));
    }

    void init() {
        // Clears every setting, including the saved profile document, which ProfileStore keeps
        // under its preferenceKey.
        QSettings().clear();
        QFile::remove(DebugLog::logFilePath());
        // Clears the NexusApi caches so that details cached in one slot are not reused in the
        // next.
        NexusApi::clearCaches();
        server->reset();
        // Serves the ZIP's bytes at the path that the default download-link answer leads to, as
        // the sourceUrl check below confirms.
        server->on("GET", "/files/1704/266/SkyUI_5_2_SE-12604-5-2SE.7z", test::FakeResponse{200, {}, zip});
        // Stored again after the reset. The "no api key" row of refusals removes it.
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
        QDir(dir.filePath("mods")).removeRecursively();
        QDir().mkpath(mods("Skyrim"));
        QDir().mkpath(mods("Skyrim2"));
        snacks.clear();
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        // Empty launch arguments, so links arrive only from what each slot emits or passes in.
        state->setLaunchArgs({});
        state->setPrompts(prompts);
        state->setSnackDuration(std::chrono::milliseconds(10));
        // Every snack text is recorded in order.
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    void cleanup() {
        delete state;
        delete prompts;
    }

    // The window listens for links as soon as it is made and reads the profiles after its first
    // frame: a link handed over in between is installed, and opening afterwards neither loses nor
    // doubles the subscription.
    void linkBeforeProfilesAreReadIsInstalled() {
        // Profiles are written directly to the store while the state has not read them yet. The
        // link then arrives before open().
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        state->listenForLinks();
        Q_EMIT SingleInstance::instance()->incomingLinks(linkWithKey);
        // 15 seconds covers resolving, downloading and installing the archive.
        QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(QStringLiteral("Mod de Nexus instalado en \"Skyrim\".")), 15000);
        QTRY_VERIFY(!state->busy());
        QVERIFY(QFile::exists(mods("Skyrim") + "/SkyUI.dll"));

        // Opening and listening again after the install must not subscribe twice. The bad link
        // must give exactly one snack, and the 200 ms wait leaves time for a duplicate to show.
        state->open();
        QTRY_COMPARE(state->profileListModel()->rowCount(), 1);
        state->listenForLinks();
        snacks.clear();
        Q_EMIT SingleInstance::instance()->incomingLinks(QStringLiteral("nxm://no-es-un-enlace"));
        QTRY_VERIFY(snacks.contains(QStringLiteral("Enlace nxm:// no reconocido.")));
        QTest::qWait(200);
        QCOMPARE(snacks.count(QStringLiteral("Enlace nxm:// no reconocido.")), 1);
    }

    void linkRelayedWhileProfilesLoadIsInstalled() {
        // Three profiles, two of them sharing the link's domain. The mod goes only into the first
        // match in saved order, so Skyrim2 stays empty.
        test::await(store.saveProfiles({profile("Otro", mods("Otro"), QStringLiteral("fallout4")),
                                        profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition")),
                                        profile("Skyrim bis", mods("Skyrim2"), QStringLiteral("skyrimspecialedition"))}));
        QList<double> progress;
        // Records every non-null progress value. The last one must be 1.0, and progress must
        // return to nullopt at the end.
        connect(state, &HomePageState::progressChanged, this, [&] {
            if (state->progress()) {
                progress << *state->progress();
            }
        });
        state->open();
        Q_EMIT SingleInstance::instance()->incomingLinks(linkWithKey);
        QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(QStringLiteral("Mod de Nexus instalado en \"Skyrim\".")), 15000);
        QTRY_VERIFY(!state->busy());

        QVERIFY(QFile::exists(mods("Skyrim") + "/SkyUI.dll"));
        QVERIFY(QFile::exists(mods("Skyrim") + "/Interface/skyui.swf"));
        QVERIFY(QDir(mods("Skyrim2")).isEmpty());
        const auto stored = test::await(store.loadProfiles());
        // Index 1 is the "Skyrim" profile, following the order in which the profiles were saved.
        QCOMPARE(stored[1].mods.size(), 1);
        const InstalledMod& mod = stored[1].mods[0];
        // The mod's name is the archive's file name without its extension.
        QCOMPARE(mod.name, QStringLiteral("SkyUI_5_2_SE-12604-5-2SE"));
        QStringList entries = mod.entries;
        entries.sort();
        // Entries are top-level names only, the folder and the DLL, not the file nested in
        // Interface.
        QCOMPARE(entries, (QStringList{"Interface", "SkyUI.dll"}));
        // startsWith is used so that anything after the path does not matter.
        QVERIFY(mod.sourceUrl.startsWith(server->baseUrl() + "/files/1704/266/SkyUI_5_2_SE-12604-5-2SE.7z"));
        QCOMPARE(mod.pictureUrl,
                 QStringLiteral("https://staticdelivery.nexusmods.com/mods/1704/images/12604/12604-1699999999-12345678.png"));
        QCOMPARE(mod.nexusModId, 12604);
        QCOMPARE(mod.nexusGameDomain, QStringLiteral("skyrimspecialedition"));
        QVERIFY(mod.isEnabled);
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Skyrim"));
        // The "Mods" section follows the selection to the link's game: Fallout's cards would
        // install into Skyrim's folder.
        QTRY_VERIFY(!state->loadingMods() && !state->availableMods().isEmpty());
        for (const NexusMod& offered : state->availableMods()) {
            QCOMPARE(offered.gameDomain, QStringLiteral("skyrimspecialedition"));
        }
        QCOMPARE(state->progress(), std::nullopt);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);

        // The link's key and expires are passed on as query values, and the endpoint is called
        // exactly once.
        const auto link = server->requestsTo("/v1/games/skyrimspecialedition/mods/12604/files/35407/download_link.json");
        QCOMPARE(link.size(), 1);
        QCOMPARE(link[0].queryValue("key"), QStringLiteral("SECRETKEY123"));
        QCOMPARE(link[0].queryValue("expires"), QStringLiteral("1767225600"));

        const QStringList log = test::logLines();
        // Takes the log from the first line about the received link onward. The lines that follow
        // must appear in this order, with the key masked.
        const QStringList flow = log.mid(log.indexOf(QRegularExpression("^_handleNxmLink recibido: .*")));
        QCOMPARE(flow.value(0), QStringLiteral("_handleNxmLink recibido: nxm://skyrimspecialedition/mods/12604/files/35407?key=***&expires=1767225600&user_id=1234567"));
        QCOMPARE(flow.value(1), QStringLiteral("Parseado -> dominio=skyrimspecialedition mod=12604 file=35407 key=true expires=true"));
        QCOMPARE(flow.value(2), "Perfil encontrado: Skyrim -> " + mods("Skyrim"));
        QCOMPARE(flow.value(3), QStringLiteral("Resolviendo URL de descarga..."));
        QVERIFY(flow.value(4).startsWith("URL de descarga resuelta: " + server->baseUrl()));
        QVERIFY(flow.value(5).startsWith(QStringLiteral("INSTALACIÓN OK: ")));
        // 16 is the length of "INSTALACIÓN OK: ", so the status text is the rest of that log line.
        QCOMPARE(state->statusText(), flow.value(5).mid(16));
        // The key's value must not appear anywhere in the log.
        QVERIFY(!log.join('\n').contains(QStringLiteral("SECRETKEY123")));
    }

    // The first link's end reloads the profiles, whose first load runs the start's recovery while
    // the second link's placement waits to be recorded: it must not be taken for a crash's.
    void twoLinksTogetherAreBothRecorded() {
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        // A second mod whose download-link answer points at /files/Otro.zip on the same server.
        const QString second = QStringLiteral("nxm://skyrimspecialedition/mods/3863/files/1000?key=K2&expires=1");
        server->on("GET", "/v1/games/skyrimspecialedition/mods/3863/files/1000/download_link.json",
                   test::FakeResponse::json("[{\"name\":\"CDN\",\"short_name\":\"CDN\",\"URI\":\"" + server->baseUrl().toUtf8() + "/files/Otro.zip\"}]"));
        server->on("GET", "/files/Otro.zip", test::FakeResponse{200, {}, zip});
        // Both flows start before either is awaited, so they overlap. Both mods must be recorded,
        // and no snack may contain "Error".
        auto a = state->handleNxmLink(linkWithKey);
        auto b = state->handleNxmLink(second);
        test::await(std::move(a));
        test::await(std::move(b));
        const auto stored = test::await(store.loadProfiles());
        QVERIFY2(!snacks.join(u'\n').contains(QStringLiteral("Error")), qPrintable(snacks.join(u'\n')));
        QCOMPARE(stored[0].mods.size(), 2);
        QStringList names{stored[0].mods[0].name, stored[0].mods[1].name};
        names.sort();
        QCOMPARE(names, (QStringList{"Otro", "SkyUI_5_2_SE-12604-5-2SE"}));
        QVERIFY(!state->busy());
    }

    // Every row is refused before any request is sent. In the first row the mod id is not a
    // number. The third row's log lists the existing domains, including null for the profile that
    // has none.
    void refusals_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("snack");
        QTest::newRow("not a link") << "nxm://skyrim/mods/abc/files/1" << true << "ERROR: enlace nxm:// no se pudo parsear."
                                    << "Enlace nxm:// no reconocido.";
        QTest::newRow("no api key") << linkWithKey << false << "ERROR: no hay API key configurada."
                                    << "Configura tu API key de Nexus en Ajustes antes de instalar.";
        QTest::newRow("no profile for the domain")
            << "nxm://morrowind/mods/1/files/2" << true
            << "ERROR: ningún perfil con dominio \"morrowind\". Dominios existentes: [skyrimspecialedition, null]"
            << "No hay ningún perfil asociado al juego \"morrowind\". Edita un perfil y asígnale ese dominio de Nexus.";
    }

    void refusals() {
        QFETCH(QString, link);
        QFETCH(bool, withKey);
        QFETCH(QString, logLine);
        QFETCH(QString, snack);
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition")),
                                        profile("Sin dominio", mods("Otro"), std::nullopt)}));
        // Loading the profiles first means the refusal is not caused by an unloaded list. The load
        // fetches the selected game's cover and mods, which clearRequests then forgets, so the
        // zero-request check covers only the link.
        test::await(state->loadProfiles());
        server->clearRequests(); // the selected game's cover and mods
        if (!withKey) {
            // Removes the stored key under this credential name, which leaves no API key for the
            // link.
            test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        }
        test::await(state->handleNxmLink(link));
        QCOMPARE(test::logLines().last(), logLine);
        QCOMPARE(snacks, QStringList{snack});
        QVERIFY(!state->busy());
        // A refusal leaves the status text untouched.
        QCOMPARE(state->statusText(), QString());
        QCOMPARE(server->requests().size(), 0);
    }

    // A profile document that cannot be read ends the link with the store's own message and a
    // log line; the flow itself never raises, and the document is not touched.
    void linkOverAnUnreadableStore_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid json")
            << QStringLiteral("[{\"name\":")
            << "No se pudieron leer los perfiles guardados: el texto guardado no es JSON válido.";
        QTest::newRow("not a list") << QStringLiteral("{}")
                                    << "No se pudieron leer los perfiles guardados: se esperaba una lista.";
    }

    void linkOverAnUnreadableStore() {
        QFETCH(QString, document);
        QFETCH(QString, message);
        // Writes the raw document under ProfileStore's key. The flow must not throw, must show a
        // single snack made of the prefix and the store's message, and must not overwrite the
        // document.
        QSettings().setValue(QString::fromLatin1(ProfileStore::preferenceKey), document);
        const QString thrown = test::errorOf(state->handleNxmLink(linkWithKey));
        QCOMPARE(thrown, QString());
        QCOMPARE(snacks, QStringList{"Error al instalar desde Nexus: " + message});
        QCOMPARE(test::logLines().last(), "ERROR: no se pudieron leer los perfiles: " + message);
        QVERIFY(!state->busy());
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(QSettings().value(QString::fromLatin1(ProfileStore::preferenceKey)).toString(), document);
    }

    void linkWithoutKeyGetsTheForbiddenMessage() {
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        // A link with no key or expires: the request goes out with no query at all, and the fake
        // answers 403.
        test::await(state->handleNxmLink(QStringLiteral("nxm://skyrimspecialedition/mods/12604/files/35407")));
        const auto request = server->requestsTo("/v1/games/skyrimspecialedition/mods/12604/files/35407/download_link.json");
        QCOMPARE(request.size(), 1);
        QCOMPARE(request[0].query, QString());
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error al instalar desde Nexus: Nexus rechazó la petición (403).")),
                 qPrintable(snacks[0]));
        // The status text is "Error: " followed by the snack text without its prefix.
        QCOMPARE(state->statusText(), "Error: " + snacks[0].mid(QStringLiteral("Error al instalar desde Nexus: ").size()));
        QVERIFY(test::logLines().last().startsWith(QStringLiteral("ERROR durante resolve/instalación: Nexus rechazó")));
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
        QVERIFY(!state->busy());
        QCOMPARE(state->progress(), std::nullopt);
    }

    // An API server that accepts and never answers: the flow ends with the time-out's message
    // instead of staying busy on "Resolviendo enlace de descarga de Nexus..." for ever.
    void silentApiEndsTheFlow() {
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        // The download-link request never gets an answer. The 300 ms silence time-out ends the
        // flow, and the scope guard restores 30 seconds even when a QCOMPARE returns early.
        server->on("GET", "/v1/games/skyrimspecialedition/mods/12604/files/35407/download_link.json",
                   test::FakeResponse::hanging());
        Http::setSilenceTimeout(std::chrono::milliseconds(300));
        const auto restore = qScopeGuard([] { Http::setSilenceTimeout(std::chrono::seconds(30)); });
        test::await(state->handleNxmLink(linkWithKey));
        // The seconds are written with a decimal comma.
        const QString silence = QStringLiteral("El servidor dejó de responder: 0,3 segundos sin recibir datos.");
        QCOMPARE(snacks, QStringList{"Error al instalar desde Nexus: " + silence});
        QCOMPARE(state->statusText(), "Error: " + silence);
        QVERIFY(!state->busy());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    void modWithoutReadableDetailsIsRecordedWithoutPicture() {
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        // The mod-details request fails with 500. The install still succeeds, but with no picture
        // URL recorded.
        server->on("GET", "/v1/games/skyrimspecialedition/mods/12604.json", test::FakeResponse::httpStatus(500, "boom"));
        test::await(state->handleNxmLink(linkWithKey));
        const auto stored = test::await(store.loadProfiles());
        QCOMPARE(stored[0].mods.size(), 1);
        QCOMPARE(stored[0].mods[0].pictureUrl, std::nullopt);
        QCOMPARE(snacks, QStringList{"Mod de Nexus instalado en \"Skyrim\"."});
    }

    void downloadWithoutLengthKeepsProgressIndeterminate() {
        test::await(store.saveProfiles({profile("Skyrim", mods("Skyrim"), QStringLiteral("skyrimspecialedition"))}));
        // A mirror that sends the archive in chunks, without announcing its length.
        test::DownloadServer mirror;
        QVERIFY(mirror.listen());
        test::DownloadServer::Reply reply = test::DownloadServer::ok(zip);
        reply.framing = test::DownloadServer::Framing::Chunked;
        reply.pieceSize = 8192;
        mirror.on(QStringLiteral("/SkyUI.zip"), reply);
        server->on("GET", "/v1/games/skyrimspecialedition/mods/12604/files/35407/download_link.json",
                   test::FakeResponse::json("[{\"name\":\"CDN\",\"short_name\":\"CDN\",\"URI\":\"" +
                                            mirror.url(QStringLiteral("/SkyUI.zip")).toString().toUtf8() + "\"}]"));
        int progressSet = 0;
        // Counts the changes that set a progress value. There must be none, so progress stays
        // indeterminate for the whole download.
        connect(state, &HomePageState::progressChanged, this, [&] { progressSet += state->progress() ? 1 : 0; });
        test::await(state->handleNxmLink(linkWithKey));
        QCOMPARE(snacks, QStringList{"Mod de Nexus instalado en \"Skyrim\"."});
        QCOMPARE(progressSet, 0);
    }
};

// Runs the slots without a GUI application, and the moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestNxmLinkFlow)
#include "tst_nxm_link_flow.moc"
