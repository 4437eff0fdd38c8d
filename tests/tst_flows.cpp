/*
 * Drives each flow of the application on its own, against the real ProfileStore, ModInstaller and
 * InstallationService, a FakeSession that records busy flags, statuses, progress values,
 * selections and snack messages, ScriptedPrompts that answer dialogs from queues and record what
 * was shown, and the local catalogue server. initTestCase creates the server and redirects the
 * app's URLs to it once for the whole run; init clears settings and API caches, resets the server,
 * reinstalls the package listing and the BaseLib download, recreates an empty mods folder and
 * builds fresh service, prompts and session objects; cleanup lets pending session work settle
 * before tearing those down. Tests assert on the exact user-facing texts, on what the store
 * persisted and on the files left on disk.
 */
#include "base/debug_log.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "flows/description_flow.h"
#include "flows/game_extras_flow.h"
#include "flows/installed_mods_flow.h"
#include "flows/modpack_codes.h"
#include "flows/modpack_flow.h"
#include "flows/nexus_install_flow.h"
#include "flows/nxm_link_flow.h"
#include "flows/profile_creation_flow.h"
#include "flows/profile_list_flow.h"
#include "flows/thunderstore_install_flow.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/fake_session.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// Each flow of the main window on its own, without a window: a session that records what the
// flow tells the user, scripted dialogs, the real store and installation service, and a local
// server for the catalogues.
using namespace zentrova;

// Registers std::optional<QString> with Qt's meta-type system so it can serve as a QTest data
// column in launchTellsWhyNothingStarts_data.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a profile with only name, mods folder, optional Nexus domain and optional executable set;
// every other field keeps its default.
GameProfile profile(const QString& name, const QString& modsPath,
                    const std::optional<QString>& domain = std::nullopt,
                    const std::optional<QString>& exe = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.nexusGameDomain = domain;
    p.exePath = exe;
    return p;
}

// Builds an enabled installed-mod record stamped with the current time; entries name the files it
// claims, such as Keep.dll, and an empty sourceUrl means it has no download address.
InstalledMod record(const QString& name, const QStringList& entries, const QString& sourceUrl = {}) {
    InstalledMod mod;
    mod.name = name;
    mod.entries = entries;
    mod.sourceUrl = sourceUrl;
    mod.installedAt = LocalTimestamp::now();
    mod.isEnabled = true;
    return mod;
}

// Expected success snack of a Thunderstore install, so tests compare against the exact wording
// with both names filled in.
QString thunderstoreDone(const QString& name, const QString& profileName) {
    return QStringLiteral("Mod \"%1\" instalado desde Thunderstore en \"%2\".").arg(name, profileName);
}

} // namespace

// Fixtures shared by the test functions: the server and env live for the whole run, the store and
// installer are plain members kept across tests, and installs, prompts and session are rebuilt in
// init and released in cleanup.
class TestFlows : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Given this object as Qt parent, but deleted explicitly in cleanupTestCase once env, which
    // was built from a reference to it, has been reset.
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;
    ProfileStore store;
    ModInstaller installer;
    std::unique_ptr<InstallationService> installs;
    std::unique_ptr<test::ScriptedPrompts> prompts;
    std::unique_ptr<test::FakeSession> session;
    // Bytes of BaseLib.zip, built once in initTestCase and served again at /dl/BaseLib.zip after
    // every server reset.
    QByteArray baseLibZip;

    // Every path a test writes lies inside the temporary directory, which is removed with the test
    // object.
    QString path(const QString& relative) const { return dir.filePath(relative); }
    QString mods() const { return path("game/mods"); }

    // Saves the server's Nexus key into the settings, or an empty string to clear it, and waits
    // for the write; saving is itself enough to make a GameExtrasFlow reload, as
    // aSavedKeyReloadsTheSelectedGameAtOnce shows.
    void setKey(bool present) {
        test::await(
            SettingsStore().setNexusApiKey(present ? QString::fromLatin1(server->nexusApiKey()) : QString()));
    }

    // Finds a package by name in the lethal-company listing fetched through ThunderstoreApi, which
    // reads the packages_chain.json route installed in init; an unknown name aborts the whole run
    // through qFatal, so the return after it is never reached.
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

private Q_SLOTS:
    // Test mode sends QStandardPaths to test locations, and the organisation and application names
    // select the QSettings storage that init clears. The BaseLib archive holds a single file,
    // BaseLib.dll.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaFlowsTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
        QVERIFY(test::makeZip(path("BaseLib.zip"), R"([{"name": "BaseLib.dll", "text": "dll"}])"));
        baseLibZip = test::readFile(path("BaseLib.zip"));
    }

    // env is reset before the server is deleted because it holds a reference to it; the final
    // qWait processes events for 200 ms so work queued by the teardown runs before the application
    // exits.
    void cleanupTestCase() {
        env.reset();
        delete server;
        server = nullptr;
        QTest::qWait(200);
    }

    // Runs before every test: settings cleared, so no Nexus key is stored; API caches emptied, so
    // no earlier answer is reused; the server reset and then given back the two routes that reset
    // drops.
    void init() {
        QSettings().clear();
        ThunderstoreApi::clearCaches();
        NexusApi::clearCaches();
        server->reset();
        // ZENTROVA_TEST_DATA_DIR is a string-literal macro joined at compile time with the
        // relative path of the listing.
        QFile list(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/flows/packages_chain.json"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The listing holds %BASE% placeholders; replacing them with the server's address makes
        // the packages' download links point at this server, such as /dl/BaseLib.zip.
        server->on("GET", "/c/lethal-company/api/v1/package/",
                   test::FakeResponse::json(list.readAll().replace("%BASE%", server->baseUrl().toUtf8())));
        // Answers the BaseLib download with status 200 and the archive bytes built in
        // initTestCase.
        server->on("GET", "/dl/BaseLib.zip", test::FakeResponse{200, {}, baseLibZip});
        // Removing and recreating the folder gives every test an empty game/mods, so disk checks
        // see only what that test installed.
        QDir(path("game")).removeRecursively();
        QVERIFY(QDir().mkpath(mods()));
        setKey(false);
        installs = std::make_unique<InstallationService>(installer, store);
        prompts = std::make_unique<test::ScriptedPrompts>();
        session = std::make_unique<test::FakeSession>(*prompts);
    }

    // settle lets the session finish any work the flows started; the session goes before prompts
    // because it was built from a reference to them.
    void cleanup() {
        session->settle();
        session.reset();
        prompts.reset();
        installs.reset();
    }

    // --- the profile list --------------------------------------------------------------------

    // The selection stays on the profile of the same name across reloads, else falls back to the
    // first; the game's cover and mods are asked for again only when the selected game changes.
    void profileListKeepsTheSelectionAndReloadsExtrasOnlyForAnotherGame() {
        // A and C share game-x, B is game-y. Loading selects the first, A, and asks for extras
        // once. Selecting C and reloading keeps C: same game, no new ask. Removing C falls back to
        // A, still game-x, so the count stays one. Across selecting B and falling back to A there
        // is exactly one ask more, ending at two.
        test::await(store.saveProfiles({profile("A", path("a"), QStringLiteral("game-x")),
                                        profile("B", path("b"), QStringLiteral("game-y")),
                                        profile("C", path("c"), QStringLiteral("game-x"))}));
        GameExtrasFlow extras(*session);
        ProfileListFlow flow(*session, store, *installs, extras);
        QSignalSpy asked(&extras, &GameExtrasFlow::extrasRequested);
        test::await(flow.loadProfiles());
        QCOMPARE(flow.selected()->name, QStringLiteral("A"));
        QCOMPARE(asked.size(), 1);

        flow.setSelected(flow.profiles()[2]);
        test::await(flow.loadProfiles());
        QCOMPARE(flow.selected()->name, QStringLiteral("C"));
        QCOMPARE(asked.size(), 1);

        test::await(store.removeProfile(QStringLiteral("C")));
        test::await(flow.loadProfiles());
        QCOMPARE(flow.selected()->name, QStringLiteral("A")); // same game: nothing asked again
        QCOMPARE(asked.size(), 1);

        flow.setSelected(flow.profiles()[1]);
        test::await(store.removeProfile(QStringLiteral("B")));
        test::await(flow.loadProfiles());
        QCOMPARE(flow.selected()->name, QStringLiteral("A"));
        QCOMPARE(asked.size(), 2);
    }

    // A profile made without its Nexus game is linked later (and a wrong link corrected): the
    // domain is stored, the game's cover and mods are asked for again, and a dialog closed without
    // a pick, or the same game picked, changes nothing.
    void linkingToNexusStoresTheDomainAndReloadsTheGame() {
        test::await(store.saveProfiles({profile("Raro", path("raro")), profile("Otro", path("otro"), QStringLiteral("game-y"))}));
        GameExtrasFlow extras(*session);
        ProfileListFlow flow(*session, store, *installs, extras);
        QSignalSpy asked(&extras, &GameExtrasFlow::extrasRequested);
        test::await(flow.loadProfiles());
        QCOMPARE(flow.selected()->name, QStringLiteral("Raro"));
        const int before = asked.size();

        // No link answer is queued, so the scripted dialog closes without a pick; it is still
        // recorded with the profile name as its search query, and the stored domain stays empty.
        test::await(flow.linkToNexus(*flow.selected())); // closed
        QCOMPARE(prompts->linkDialogs.size(), 1);
        QCOMPARE(prompts->linkDialogs[0].title, QStringLiteral("Vincular \"Raro\" a Nexus"));
        QCOMPARE(prompts->linkDialogs[0].query, QStringLiteral("Raro"));
        QCOMPARE(prompts->linkDialogs[0].acceptLabel, QStringLiteral("Vincular"));
        QCOMPARE(test::await(store.loadProfiles())[0].nexusGameDomain, std::nullopt);

        // With a pick, the domain rarogame is written to both the store and the selected profile,
        // extras are asked for once more, and a snack names the picked game's display name.
        prompts->linkAnswers.enqueue(NewProfileResult{QStringLiteral("Raro Game"), QStringLiteral("rarogame"), false});
        test::await(flow.linkToNexus(*flow.selected()));
        QCOMPARE(test::await(store.loadProfiles())[0].nexusGameDomain, std::optional<QString>(QStringLiteral("rarogame")));
        QCOMPARE(flow.selected()->nexusGameDomain, std::optional<QString>(QStringLiteral("rarogame")));
        QCOMPARE(asked.size(), before + 1);
        QCOMPARE(session->snacks.last(), QStringLiteral("\"Raro\" vinculado a Raro Game en Nexus."));
        // The other profile is untouched.
        QCOMPARE(test::await(store.loadProfiles())[1].nexusGameDomain, std::optional<QString>(QStringLiteral("game-y")));

        // Corrected: the dialog says what it is linked to now.
        prompts->linkAnswers.enqueue(NewProfileResult{QStringLiteral("Raro 2"), QStringLiteral("raro2"), false});
        test::await(flow.linkToNexus(*flow.selected()));
        QCOMPARE(prompts->linkDialogs.last().title, QStringLiteral("Cambiar el juego de Nexus de \"Raro\""));
        QVERIFY(prompts->linkDialogs.last().text.contains(QStringLiteral("\"rarogame\"")));
        QCOMPARE(test::await(store.loadProfiles())[0].nexusGameDomain, std::optional<QString>(QStringLiteral("raro2")));
        QCOMPARE(asked.size(), before + 2);

        // Deleted while the dialog was open: nothing is written.
        const GameProfile gone = *flow.selected();
        test::await(store.removeProfile(QStringLiteral("Raro")));
        prompts->linkAnswers.enqueue(NewProfileResult{QStringLiteral("Raro 3"), QStringLiteral("raro3"), false});
        // gone is a copy taken before the removal, so the flow receives a profile the store no
        // longer has; after the dialog it must notice the missing name, write nothing and leave
        // the one remaining profile.
        test::await(flow.linkToNexus(gone));
        QCOMPARE(test::await(store.loadProfiles()).size(), 1);
        QCOMPARE(session->snacks.last(), QStringLiteral("El perfil \"Raro\" ya no existe con ese nombre: no se vinculó."));
    }

    // B is taken, so the first rename is refused with a single snack and the store still holds A.
    // The second answer is padded with spaces and must be stored trimmed as Nuevo, with the
    // selection following the new name; texts[1] is the dialog of that second rename.
    void renameRefusesATakenNameAndTheSelectionFollowsTheRenamedProfile() {
        test::await(store.saveProfiles({profile("A", path("a")), profile("B", path("b"))}));
        GameExtrasFlow extras(*session);
        ProfileListFlow flow(*session, store, *installs, extras);
        test::await(flow.loadProfiles());

        prompts->textAnswers.enqueue(QStringLiteral("B"));
        test::await(flow.renameProfile(flow.profiles()[0]));
        QCOMPARE(session->snacks, QStringList{"Ya existe un perfil llamado \"B\". Elige otro nombre."});
        QCOMPARE(test::await(store.loadProfiles())[0].name, QStringLiteral("A"));

        prompts->textAnswers.enqueue(QStringLiteral("  Nuevo  "));
        test::await(flow.renameProfile(flow.profiles()[0]));
        QCOMPARE(flow.selected()->name, QStringLiteral("Nuevo"));
        QCOMPARE(test::await(store.loadProfiles())[0].name, QStringLiteral("Nuevo"));
        QCOMPARE(prompts->texts[1].title, QStringLiteral("Renombrar perfil"));
    }

    // The second row's path lies under the temp directory in a folder that nothing here creates.
    void launchTellsWhyNothingStarts_data() {
        QTest::addColumn<std::optional<QString>>("exe");
        QTest::addColumn<QString>("message");
        QTest::newRow("no executable")
            << std::optional<QString>()
            << "Este perfil no tiene un ejecutable asignado. Detéctalo desde \"Versión\".";
        const QString gone = QDir::temp().filePath(QStringLiteral("zentrova-no-such-game/Game.exe"));
        QTest::newRow("executable gone")
            << std::optional<QString>(gone) << "No se encuentra el ejecutable: " + gone;
    }

    // The profile is built inline and never stored; launching must end in exactly one snack, the
    // reason of that row.
    void launchTellsWhyNothingStarts() {
        QFETCH(std::optional<QString>, exe);
        QFETCH(QString, message);
        GameExtrasFlow extras(*session);
        ProfileListFlow flow(*session, store, *installs, extras);
        test::await(flow.launchGame(profile("A", path("a"), std::nullopt, exe)));
        QCOMPARE(session->snacks, QStringList{message});
    }

    // --- profile creation and game details ------------------------------------------------------

    void versionTypedByHandIsStoredTrimmed() {
        // useStored makes the session's selection the stored profile, which the flow edits. The
        // padded answer is saved as 1.2.3, mirrored into the selection, and confirmed by one
        // snack.
        test::await(store.saveProfiles({profile("A", path("a"))}));
        session->useStored();
        ProfileCreationFlow flow(*session, store);
        prompts->textAnswers.enqueue(QStringLiteral(" 1.2.3 "));
        test::await(flow.editGameVersionManually(*session->selection));
        QCOMPARE(test::await(store.loadProfiles())[0].gameVersion, QStringLiteral("1.2.3"));
        QCOMPARE(session->selection->gameVersion, QStringLiteral("1.2.3"));
        QCOMPARE(session->snacks, QStringList{"Versión guardada: 1.2.3"});

        // Dismissed, or left empty: nothing changes and nothing is said.
        prompts->textAnswers.enqueue(QStringLiteral("   "));
        // The blank answer queued above is consumed here; the second call finds no answer queued,
        // so its prompt is dismissed. Neither changes the version nor adds a snack.
        test::await(flow.editGameVersionManually(*session->selection));
        test::await(flow.editGameVersionManually(*session->selection));
        QCOMPARE(test::await(store.loadProfiles())[0].gameVersion, QStringLiteral("1.2.3"));
        QCOMPARE(session->snacks.size(), 1);
    }

    // --- installed mods ----------------------------------------------------------------------------

    // A record made with a manifest that is gone: the confirmation says nothing will be deleted,
    // and indeed nothing is; only the record goes.
    void uninstallWithoutItsManifestOnlyDropsTheRecord() {
        // The file on disk holds the user's own content, and the installationId points at no
        // installation this test made, so there is no manifest to say which files belong to the
        // mod.
        test::writeFile(mods() + "/Keep.dll", "user's");
        InstalledMod mod = record(QStringLiteral("Keep"), {QStringLiteral("Keep.dll")});
        mod.installationId = QStringLiteral("0123456789abcdef");
        GameProfile p = profile("A", mods());
        p.mods = {mod};
        test::await(store.saveProfiles({p}));
        session->useStored();
        InstalledModsFlow flow(*session, *installs);
        // Confirms the removal: the dialog is marked destructive yet promises no deletion,
        // Keep.dll keeps its content, only the record leaves the store, and the row is no longer
        // busy afterwards.
        prompts->confirmAnswers.enqueue(true);
        test::await(flow.uninstallMod(session->selection->mods[0]));

        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Quitar de la lista"));
        QVERIFY(prompts->confirms[0].destructive);
        QVERIFY(prompts->confirms[0].text.contains(QStringLiteral("No se borrará ningún archivo.")));
        QCOMPARE(test::readFile(mods() + "/Keep.dll"), QByteArray("user's"));
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
        QCOMPARE(session->snacks,
                 QStringList{"No se encontró el registro de instalación de \"Keep\": sus archivos ya "
                             "no estaban. Se quitó de la lista sin borrar nada."});
        QVERIFY(!flow.isInstallationBusy(QStringLiteral("A"), mod.key()));
    }

    // While the uninstall confirmation of a row is open, a switch on the same row is refused in
    // words, and the row is free again once the question is answered.
    void aBusyInstallationRefusesASecondOperation() {
        // The onCall hook runs when a prompt is shown; on the confirm dialog it records whether
        // the row is busy and starts a toggle on the same row while the uninstall still waits,
        // keeping that task in second to await later.
        test::writeFile(mods() + "/Mod.dll", "x");
        GameProfile p = profile("A", mods());
        p.mods = {record(QStringLiteral("Mod"), {QStringLiteral("Mod.dll")})};
        test::await(store.saveProfiles({p}));
        session->useStored();
        InstalledModsFlow flow(*session, *installs);
        QSignalSpy busy(&flow, &InstalledModsFlow::busyChanged);
        const InstalledMod mod = session->selection->mods[0];
        std::optional<QCoro::Task<>> second;
        bool busyMeanwhile = false;
        prompts->onCall = [&](const QString& kind) {
            if (kind == u"confirm") {
                busyMeanwhile = flow.isInstallationBusy(QStringLiteral("A"), mod.key());
                second.emplace(flow.toggleModEnabled(mod, false));
            }
        };
        // Answering no to the uninstall leaves Mod.dll and the enabled flag untouched; the only
        // snack is the refusal of the concurrent toggle, and busyChanged fires twice.
        prompts->confirmAnswers.enqueue(false);
        test::await(flow.uninstallMod(mod));
        QVERIFY(second);
        test::await(std::move(*second));

        QVERIFY(busyMeanwhile);
        QCOMPARE(session->snacks,
                 QStringList{"\"Mod\" ya tiene una operación en curso. Espera a que termine."});
        QVERIFY(!flow.isInstallationBusy(QStringLiteral("A"), mod.key()));
        QCOMPARE(busy.size(), 2); // marked, then freed
        QVERIFY(QFile::exists(mods() + "/Mod.dll"));
        QVERIFY(test::await(store.loadProfiles())[0].mods[0].isEnabled);
    }

    // The conflicts of one installation, from what the manifests say: the files it covers first,
    // then those that cover it, per other mod in install order; the counts the rows show; and a
    // mod that shares nothing is told so instead of an empty dialog.
    void conflictsDialogListsBothSidesInInstallOrder() {
        // A installs Data/x.esp and Data/y.esp, B overwrites y and adds b.txt, C overwrites x, D
        // adds only solo.txt. Counts: A shares x and y (2), B shares y (1), C shares x (1), and D,
        // sharing nothing, has no entry, hence three keys.
        test::await(store.saveProfiles({profile("Juego", mods())}));
        QVERIFY(test::makeZip(path("a.zip"), R"([{"name": "Data/x.esp", "text": "a"}, {"name": "Data/y.esp", "text": "a"}])"));
        QVERIFY(test::makeZip(path("b.zip"), R"([{"name": "Data/y.esp", "text": "b"}, {"name": "b.txt", "text": "b"}])"));
        QVERIFY(test::makeZip(path("c.zip"), R"([{"name": "Data/x.esp", "text": "c"}])"));
        QVERIFY(test::makeZip(path("d.zip"), R"([{"name": "solo.txt", "text": "d"}])"));
        for (const char* name : {"a", "b", "c", "d"}) {
            // Re-reads the stored profile before each install so each one and its record start
            // from the profile as the previous record left it.
            session->useStored();
            const InstallResult result =
                test::await(installs->installFromFile(*session->selection, path(QString::fromLatin1(name) + ".zip"), mods()));
            InstalledMod mod = record(QString::fromLatin1(name).toUpper(), result.entries);
            test::await(installs->record(*session->selection, result, mod));
        }
        session->useStored();
        const GameProfile juego = *session->selection;
        InstalledModsFlow flow(*session, *installs);

        const QHash<QString, int> counts = test::await(InstalledModsFlow::conflictCounts(juego));
        QCOMPARE(counts.size(), 3);
        QCOMPARE(counts.value(juego.mods[0].key().toString()), 2); // A: x and y
        QCOMPARE(counts.value(juego.mods[1].key().toString()), 1);
        QCOMPARE(counts.value(juego.mods[2].key().toString()), 1);

        // B covered A's y, so its only group is Sobrescribe a A with the flag true; from A's side
        // there are two groups, by B then by C in install order, each with the flag false.
        test::await(flow.showConflicts(juego, juego.mods[1].key()));
        QCOMPARE(prompts->conflictDialogs.size(), 1);
        const ConflictsDialog& b = prompts->conflictDialogs[0];
        QCOMPARE(b.title, QStringLiteral("Conflictos de \"B\""));
        QVERIFY(b.text.contains(QStringLiteral("si desinstalas el que sobrescribe, vuelve el archivo del otro mod")));
        QCOMPARE(b.groups, (QList<ConflictGroup>{{QStringLiteral("Sobrescribe a A"), {"Data/y.esp"}, true}}));
        QCOMPARE(b.closeLabel, QStringLiteral("Cerrar"));

        test::await(flow.showConflicts(juego, juego.mods[0].key()));
        QCOMPARE(prompts->conflictDialogs[1].groups,
                 (QList<ConflictGroup>{{QStringLiteral("Sobrescrito por B"), {"Data/y.esp"}, false},
                                       {QStringLiteral("Sobrescrito por C"), {"Data/x.esp"}, false}}));

        // D shares nothing: no third dialog is recorded, only a snack.
        test::await(flow.showConflicts(juego, juego.mods[3].key()));
        QCOMPARE(prompts->conflictDialogs.size(), 2);
        QCOMPARE(session->snacks.last(), QStringLiteral("\"D\" ya no comparte archivos con otros mods de este perfil."));
    }

    void verificationReportsAMissingFolderAndAnEmptyProfile() {
        InstalledModsFlow flow(*session, *installs);
        // The folder nowhere is never created and the profile has no mods, so the report carries
        // the missing-folder chip, the empty text and no rows.
        test::await(flow.verifyMods(profile("A", path("nowhere"))));
        QCOMPARE(prompts->verificationReports.size(), 1);
        const VerificationReport& report = prompts->verificationReports[0];
        QCOMPARE(report.title, QStringLiteral("Verificación de mods"));
        QCOMPARE(report.folderLine, QStringLiteral("Carpeta de mods: ") + path("nowhere"));
        QCOMPARE(report.missingFolderChip, QStringLiteral("⚠ La carpeta de mods no existe en disco"));
        QCOMPARE(report.emptyText, QStringLiteral("Este perfil no tiene mods instalados todavía."));
        QVERIFY(report.rows.isEmpty());
    }

    // --- Thunderstore ------------------------------------------------------------------------------

    // The session sees the whole operation: busy, the download's status and progress, the result
    // line, then free again; the record carries the package's address and picture.
    void thunderstoreInstallReportsThroughTheSession() {
        // busy goes true then false; there are two statuses, the download line and a result that
        // is not an error; progress reaches 1.0 and ends cleared as nullopt. The record keeps the
        // server download address taken from the substituted listing, the package's picture
        // address, an installation id and the one extracted file.
        test::await(store.saveProfiles({profile("LC", mods())}));
        session->useStored();
        ThunderstoreInstallFlow flow(*session, *installs);
        const ThunderstoreMod base = package(QStringLiteral("BaseLib"));
        test::await(flow.installFromThunderstore(base.name, base.icon, base));

        QCOMPARE(session->busyValues, (QList<bool>{true, false}));
        QCOMPARE(session->statuses.size(), 2);
        QCOMPARE(session->statuses[0], QStringLiteral("Descargando \"BaseLib\" desde Thunderstore..."));
        QVERIFY(!session->statuses[1].startsWith(QStringLiteral("Error")));
        QCOMPARE(session->progressValues.last(), std::nullopt);
        QVERIFY(session->progressValues.contains(std::optional<double>(1.0)));
        QCOMPARE(session->snacks, QStringList{thunderstoreDone("BaseLib", "LC")});
        const QList<InstalledMod> stored = test::await(store.loadProfiles())[0].mods;
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].sourceUrl, server->baseUrl() + "/dl/BaseLib.zip");
        QCOMPARE(stored[0].pictureUrl, QStringLiteral("https://cdn.example/BaseLib.png"));
        QVERIFY(stored[0].isEnabled && stored[0].installationId);
        QCOMPARE(stored[0].entries, QStringList{"BaseLib.dll"});
        QVERIFY(QFile::exists(mods() + "/BaseLib.dll"));
    }

    // The default /dl route is overridden with a 404; the flow must end free again, with an Error:
    // status and one snack, and leave neither a record nor any file in the mods folder.
    void thunderstoreFailureEndsInAMessageAndLeavesNothing() {
        server->on("GET", "/dl/BaseLib.zip", test::FakeResponse::httpStatus(404, "no"));
        test::await(store.saveProfiles({profile("LC", mods())}));
        session->useStored();
        ThunderstoreInstallFlow flow(*session, *installs);
        const ThunderstoreMod base = package(QStringLiteral("BaseLib"));
        test::await(flow.installFromThunderstore(base.name, base.icon, base));

        QCOMPARE(session->busyValues, (QList<bool>{true, false}));
        QVERIFY(session->statuses.last().startsWith(QStringLiteral("Error: ")));
        QCOMPARE(session->snacks.size(), 1);
        QVERIFY(session->snacks[0].startsWith(QStringLiteral("Error al instalar desde Thunderstore: ")));
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
        QCOMPARE(QDir(mods()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }

    // useStored is not called, so the session has no selection and the flow stops before ever
    // going busy.
    void thunderstoreWithoutASelectionAsksForOne() {
        ThunderstoreInstallFlow flow(*session, *installs);
        test::await(flow.installFromThunderstore(QStringLiteral("X"), std::nullopt, ThunderstoreMod{}));
        QCOMPARE(session->snacks, QStringList{"Selecciona un perfil primero."});
        QVERIFY(session->busyValues.isEmpty());
    }

    // --- Nexus ---------------------------------------------------------------------------------------

    void nexusInstallNeedsAKeyAndTheSelectedGame() {
        // The mod's domain fallout4 differs from the selected profile's skyrimspecialedition.
        // Without a key the flow stops at the key check; with one it stops at the game check,
        // before offering a file chooser or asking the server for the mod's file list.
        test::await(store.saveProfiles({profile("Skyrim", mods(), QStringLiteral("skyrimspecialedition"))}));
        session->useStored();
        ThunderstoreInstallFlow thunderstore(*session, *installs);
        NexusInstallFlow flow(*session, *installs, thunderstore);
        NexusMod mod;
        mod.modId = 7;
        mod.name = QStringLiteral("Otro mod");
        mod.gameDomain = QStringLiteral("fallout4");

        test::await(flow.installMod(mod));
        QCOMPARE(session->snacks, QStringList{"Configura tu API key de Nexus en Ajustes primero."});

        setKey(true);
        test::await(flow.installMod(mod));
        QCOMPARE(
            session->snacks.last(),
            QStringLiteral("\"Otro mod\" es un mod de otro juego: selecciona su perfil para instalarlo."));
        QVERIFY(prompts->fileChoosers.isEmpty());
        QVERIFY(server->requestsTo("/v1/games/fallout4/mods/7/files.json").isEmpty());
    }

    // --- nxm:// links --------------------------------------------------------------------------------

    void linkThatCannotBeUsedSaysWhy() {
        // The malformed link is rejected first. The valid link names skyrimspecialedition while
        // the only profile is fallout4: without a key it asks for one, with a key it reports no
        // matching profile. The flow never goes busy and never changes the selection.
        test::await(store.saveProfiles({profile("Otro", mods(), QStringLiteral("fallout4"))}));
        session->useStored();
        NxmLinkFlow flow(*session, store, *installs);
        test::await(flow.handleNxmLink(QStringLiteral("nxm://roto")));
        QCOMPARE(session->snacks, QStringList{"Enlace nxm:// no reconocido."});

        const QString link =
            QStringLiteral("nxm://skyrimspecialedition/mods/12604/files/35407?key=K&expires=1");
        test::await(flow.handleNxmLink(link));
        QCOMPARE(session->snacks.last(),
                 QStringLiteral("Configura tu API key de Nexus en Ajustes antes de instalar."));

        setKey(true);
        test::await(flow.handleNxmLink(link));
        QCOMPARE(
            session->snacks.last(),
            QStringLiteral("No hay ningún perfil asociado al juego \"skyrimspecialedition\". Edita un perfil "
                           "y asígnale ese dominio de Nexus."));
        QVERIFY(session->busyValues.isEmpty());
        QCOMPARE(session->selections, 0);
    }

    // --- modpacks ------------------------------------------------------------------------------------

    void modpackImportInstallsIntoTheSelectedProfile() {
        // The code is encoded from a friend's profile with two mods, one with a download address
        // on the server and one with none, while the selected profile is LC. The confirmation
        // names LC and both mods; only BaseLib installs, keeping its picture, and the 1-of-2
        // summary goes to the status line, the error statuses and a snack, while Otro stays
        // untouched.
        test::await(store.saveProfiles({profile("LC", mods()), profile("Otro", path("otro"))}));
        session->useStored(QStringLiteral("LC"));
        GameProfile friendProfile = profile("Lethal Company", path("friend"));
        InstalledMod shared = record(QStringLiteral("BaseLib"), {}, server->baseUrl() + "/dl/BaseLib.zip");
        shared.pictureUrl = QStringLiteral("https://cdn.example/BaseLib.png");
        friendProfile.mods = {shared, record(QStringLiteral("Sin enlace"), {})};
        prompts->modpackCodeAnswers.enqueue(encodeModpackCode(friendProfile));
        prompts->confirmAnswers.enqueue(true);
        ModpackFlow flow(*session, *installs);
        test::await(flow.importModpack());

        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Modpack de Lethal Company"));
        QVERIFY(!prompts->confirms[0].destructive);
        QCOMPARE(prompts->confirms[0].text,
                 QStringLiteral("Se instalarán 2 mod(s) en el perfil \"LC\":\n\n• BaseLib\n• Sin enlace"));
        // A mod without an address in the code is not installed, and the end says so.
        const QString summary =
            QStringLiteral("Modpack instalado: 1 de 2 mods. No se pudo instalar: Sin enlace.");
        QCOMPARE(session->statuses, (QStringList{"Instalando \"BaseLib\"...", summary}));
        QCOMPARE(session->errorStatuses, QStringList{summary});
        QCOMPARE(session->snacks, QStringList{summary});
        const QList<GameProfile> stored = test::await(store.loadProfiles());
        QCOMPARE(stored[0].mods.size(), 1);
        QCOMPARE(stored[0].mods[0].pictureUrl, QStringLiteral("https://cdn.example/BaseLib.png"));
        QVERIFY(stored[1].mods.isEmpty());
        QVERIFY(QFile::exists(mods() + "/BaseLib.dll"));
    }

    // A code with a mod that works, one whose address answers with a web page, and one of an
    // earlier version that still carries a Nexus page: the one that works is installed and
    // recorded, and the end counts honestly, in the error tone, with each reason in the log.
    void modpackImportCountsWhatFailed() {
        // Removes the debug log file before the import whose reasons are read back from the log
        // below.
        QFile::remove(DebugLog::logFilePath());
        test::await(store.saveProfiles({profile("LC", mods())}));
        session->useStored(QStringLiteral("LC"));
        // The Trampas address answers with an HTML page instead of an archive.
        server->on("GET", "/pagina/Trampas", test::FakeResponse::html("<html><body>Inicia sesión</body></html>"));
        Modpack pack;
        pack.game = QStringLiteral("Lethal Company");
        pack.mods = {{QStringLiteral("BaseLib"), server->baseUrl() + "/dl/BaseLib.zip", std::nullopt},
                     {QStringLiteral("Trampas"), server->baseUrl() + "/pagina/Trampas", std::nullopt},
                     {QStringLiteral("Manual"),
                      QStringLiteral("https://www.nexusmods.com/lethalcompany/mods/77?tab=files&file_id=5"),
                      std::nullopt}};
        // The code is built by hand as compact JSON with v, game and a mods array of name, url and
        // pic objects, encoded as URL-safe Base64; pack itself is only used for its names.
        QJsonArray entries;
        for (const ModpackEntry& entry : pack.mods) {
            entries.append(QJsonObject{{"name", entry.name}, {"url", entry.url}, {"pic", ""}});
        }
        const QByteArray json = QJsonDocument(QJsonObject{{"v", 1}, {"game", pack.game}, {"mods", entries}})
                                    .toJson(QJsonDocument::Compact);
        prompts->modpackCodeAnswers.enqueue(QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding)));
        prompts->confirmAnswers.enqueue(true);
        ModpackFlow flow(*session, *installs);
        test::await(flow.importModpack());

        // Three mods, one installed: failures are listed in code order. There are two snacks, the
        // Trampas download error and then the summary; Manual gets no snack of its own, only a log
        // line, and its Nexus address is never requested.
        const QString summary =
            QStringLiteral("Modpack instalado: 1 de 3 mods. No se pudo instalar: Trampas, Manual.");
        QCOMPARE(session->statuses.last(), summary);
        QCOMPARE(session->errorStatuses, QStringList{summary});
        QCOMPARE(session->snacks.size(), 2);
        QVERIFY2(session->snacks[0].startsWith(QStringLiteral("Error instalando \"Trampas\": La descarga devolvió "
                                                              "una página web")),
                 qPrintable(session->snacks[0]));
        QCOMPARE(session->snacks[1], summary);
        QCOMPARE(session->busyValues.last(), false);
        // The Nexus page was never fetched.
        for (const test::RecordedRequest& request : server->requests()) {
            QVERIFY(!request.path.contains(QStringLiteral("/mods/77")));
        }
        const QList<GameProfile> stored = test::await(store.loadProfiles());
        QCOMPARE(stored[0].mods.size(), 1);
        QCOMPARE(stored[0].mods[0].name, QStringLiteral("BaseLib"));
        QVERIFY(QFile::exists(mods() + "/BaseLib.dll"));
        const QStringList log = test::logLines();
        const auto logged = [&log](const QString& start) {
            return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(start); });
        };
        QVERIFY2(logged(QStringLiteral("Modpack: no se pudo instalar \"Trampas\": La descarga devolvió una página "
                                       "web")),
                 qPrintable(log.join(u'\n')));
        QVERIFY(logged(QStringLiteral("Modpack: no se pudo instalar \"Manual\": su dirección es una página de "
                                      "Nexus, no un archivo (descarga manual): instálalo a mano.")));

        // Nothing installed at all: an error that names them.
        session->statuses.clear();
        session->errorStatuses.clear();
        session->snacks.clear();
        // The second import keeps only the two failing entries, after clearing what the session
        // recorded, so the checks see just this run: with nothing installed the no-mod message is
        // used, and the BaseLib record from the first import stays the only one.
        pack.mods = {pack.mods[1], pack.mods[2]};
        entries = QJsonArray{entries[1], entries[2]};
        const QByteArray none = QJsonDocument(QJsonObject{{"v", 1}, {"game", pack.game}, {"mods", entries}})
                                    .toJson(QJsonDocument::Compact);
        prompts->modpackCodeAnswers.enqueue(QString::fromLatin1(none.toBase64(QByteArray::Base64UrlEncoding)));
        prompts->confirmAnswers.enqueue(true);
        test::await(flow.importModpack());
        const QString nothing = QStringLiteral("No se pudo instalar ningún mod del modpack: Trampas, Manual.");
        QCOMPARE(session->errorStatuses, QStringList{nothing});
        QCOMPARE(session->snacks.last(), nothing);
        QCOMPARE(test::await(store.loadProfiles())[0].mods.size(), 1);
    }

    // Sharing leaves out the mods a friend could not download, and the dialog names them.
    void modpackShareListsWhatCannotTravel() {
        // BaseLib has a direct address on the server; LethalThings has a Nexus files-page address;
        // Armas has a path of the same form but on the server's own address and is left out as
        // well. Only BaseLib travels, so modCount is 1 and decoding the code yields just BaseLib.
        GameProfile shared = profile("LC", mods());
        shared.mods = {record(QStringLiteral("BaseLib"), {}, server->baseUrl() + "/dl/BaseLib.zip"),
                       record(QStringLiteral("LethalThings"), {},
                              QStringLiteral("https://www.nexusmods.com/lethalcompany/mods/4242?tab=files&file_id=9001")),
                       record(QStringLiteral("Armas"), {},
                              server->baseUrl() + "/lethalcompany/mods/12?tab=files&file_id=3")};
        ModpackFlow flow(*session, *installs);
        test::await(flow.shareProfile(shared));
        QCOMPARE(prompts->shareCodes.size(), 1);
        const ShareCodeDialog& dialog = prompts->shareCodes[0];
        QCOMPARE(dialog.modCount, 1);
        QCOMPARE(dialog.text, QStringLiteral("Comparte este código con tus amigos. Contiene 1 mod(s). Para importarlo, "
                                             "pulsa el botón ↓ del sidebar y pega el código."));
        QCOMPARE(dialog.untravelableHeading, QStringLiteral("No viajan en el código (2):"));
        QCOMPARE(dialog.untravelable, (QStringList{"LethalThings", "Armas"}));
        QCOMPARE(dialog.untravelableReason,
                 QStringLiteral("Se instalaron desde la web de Nexus (descarga manual); quien use el código tendrá "
                                "que instalarlos a mano."));
        const ModpackDecoding decoded = decodeModpackCode(dialog.code);
        QCOMPARE(decoded.status, ModpackDecoding::Status::Ok);
        QCOMPARE(decoded.modpack.mods.size(), 1);
        QCOMPARE(decoded.modpack.mods[0].name, QStringLiteral("BaseLib"));

        // A mod without any address gives the general reason; a profile whose mods all travel shows none.
        shared.mods.append(record(QStringLiteral("Local"), {}));
        test::await(flow.shareProfile(shared));
        // Left-out mods are listed in profile order, the addressless one last.
        QCOMPARE(prompts->shareCodes[1].untravelable, (QStringList{"LethalThings", "Armas", "Local"}));
        QCOMPARE(prompts->shareCodes[1].untravelableReason,
                 QStringLiteral("No tienen una dirección de descarga directa; quien use el código tendrá que "
                                "instalarlos a mano."));
        // Keeping only BaseLib leaves nothing to list, and heading and reason are empty as well.
        shared.mods = {shared.mods[0]};
        test::await(flow.shareProfile(shared));
        QVERIFY(prompts->shareCodes[2].untravelable.isEmpty());
        QVERIFY(prompts->shareCodes[2].untravelableHeading.isEmpty());
        QVERIFY(prompts->shareCodes[2].untravelableReason.isEmpty());
    }

    void modpackRefusalsAreExplained() {
        ModpackFlow flow(*session, *installs);
        // No selection is set. Sharing a profile with no mods, pasting an undecodable code and
        // pasting a valid code with no profile selected each end in one snack, in that order; none
        // reaches the share dialog or the confirmation.
        test::await(flow.shareProfile(profile("Vacío", mods())));
        prompts->modpackCodeAnswers.enqueue(QStringLiteral("no es un código"));
        test::await(flow.importModpack());
        prompts->modpackCodeAnswers.enqueue(encodeModpackCode(profile("X", mods())));
        test::await(flow.importModpack()); // nothing selected
        QCOMPARE(session->snacks, (QStringList{"Este perfil no tiene mods instalados todavía.",
                                               "Código inválido — asegúrate de copiarlo completo.",
                                               "Selecciona primero un perfil donde instalar los mods."}));
        QVERIFY(prompts->shareCodes.isEmpty());
        QVERIFY(prompts->confirms.isEmpty());
    }

    // --- descriptions --------------------------------------------------------------------------------

    // A mod without a Nexus identity opens its card; one with it asks Nexus, and without a key
    // nothing opens at all.
    void installedModOpensItsCardOrItsNexusPage() {
        // The Thunderstore record has a download address and no Nexus id, so its card opens. The
        // Nexus record has an id and a domain, but the settings hold no key, so neither another
        // card nor a Nexus description is shown.
        ThunderstoreInstallFlow thunderstore(*session, *installs);
        NexusInstallFlow nexus(*session, *installs, thunderstore);
        DescriptionFlow flow(*session, nexus, thunderstore);
        InstalledMod fromThunderstore =
            record(QStringLiteral("BaseLib"), {QStringLiteral("BaseLib.dll")},
                   QStringLiteral("https://thunderstore.io/package/download/Alpha/BaseLib/2.0.0/"));
        test::await(flow.showInstalledModDescription(fromThunderstore));
        QCOMPARE(prompts->installedModCards.size(), 1);
        QCOMPARE(prompts->installedModCards[0].title, QStringLiteral("BaseLib"));

        InstalledMod fromNexus = record(QStringLiteral("SkyUI"), {});
        fromNexus.nexusModId = 12604;
        fromNexus.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        test::await(flow.showInstalledModDescription(fromNexus));
        QCOMPARE(prompts->installedModCards.size(), 1);
        QVERIFY(prompts->nexusDescriptions.isEmpty());
    }

    // --- what is shown for the selected game ------------------------------------------------------

    void extrasFollowTheSelectedGame() {
        GameExtrasFlow extras(*session);
        NexusMod offered;
        offered.modId = 1;
        offered.name = QStringLiteral("Ofrecido");
        // C shares game-x with A, so the cover and mods set under A are kept; B's game-y clears
        // both.
        extras.followSelection(profile("A", mods(), QStringLiteral("game-x")));
        extras.setCoverUrl(QStringLiteral("https://cdn.example/cover.png"));
        extras.setAvailableMods({offered});

        extras.followSelection(profile("C", mods(), QStringLiteral("game-x"))); // same game: kept
        QCOMPARE(extras.coverUrl(), QStringLiteral("https://cdn.example/cover.png"));
        QCOMPARE(extras.availableMods().size(), 1);

        extras.followSelection(profile("B", mods(), QStringLiteral("game-y")));
        QCOMPARE(extras.coverUrl(), std::nullopt);
        QVERIFY(extras.availableMods().isEmpty());
    }

    // Without a key the load ends with the key message and loading off. With a key the list comes
    // from the server's default Nexus answers; each id appears once and no entry has a blank name
    // or the placeholder Mod sin nombre.
    void modsOfTheGameNeedAKeyAndDropPlaceholders() {
        test::await(store.saveProfiles({profile("Skyrim", mods(), QStringLiteral("skyrimspecialedition"))}));
        session->useStored();
        GameExtrasFlow extras(*session);
        test::await(extras.loadAvailableMods());
        QCOMPARE(extras.modsError(),
                 QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));
        QVERIFY(!extras.loadingMods());

        setKey(true);
        test::await(extras.loadAvailableMods());
        QCOMPARE(extras.modsError(), QString());
        QVERIFY(!extras.loadingMods());
        QVERIFY(!extras.availableMods().isEmpty());
        QSet<qint64> ids;
        for (const NexusMod& mod : extras.availableMods()) {
            QVERIFY(!ids.contains(mod.modId));
            ids.insert(mod.modId);
            QVERIFY(!mod.name.trimmed().isEmpty());
            QVERIFY(mod.name != QStringLiteral("Mod sin nombre"));
        }
    }

    // --- a Nexus key saved in the settings ---------------------------------------------------------

    // Saving a key is enough: the selected game's cover and mods are asked for again with it, and a
    // key Nexus refuses leaves its reason where the list was, not the list the old key fetched.
    void aSavedKeyReloadsTheSelectedGameAtOnce() {
        const QString trendingPath = QStringLiteral("/v1/games/skyrimspecialedition/mods/trending.json");
        test::await(store.saveProfiles({profile("Skyrim", mods(), QStringLiteral("skyrimspecialedition"))}));
        session->useStored();
        GameExtrasFlow extras(*session);
        QSignalSpy asked(&extras, &GameExtrasFlow::extrasRequested);
        test::await(extras.loadAvailableMods());
        QCOMPARE(extras.modsError(),
                 QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));

        // The flow reacts to the saved key without being called: one extras request and, after
        // settle, a list, a cover and exactly one trending request.
        setKey(true);
        QCOMPARE(asked.size(), 1);
        session->settle();
        QCOMPARE(extras.modsError(), QString());
        QVERIFY(!extras.availableMods().isEmpty());
        QVERIFY(!extras.loadingMods());
        QVERIFY(extras.coverUrl().has_value());
        QCOMPARE(server->requestsTo(trendingPath).size(), 1);

        QSignalSpy lists(&extras, &GameExtrasFlow::availableModsChanged);
        // The server refuses this key. The list is emptied at once with one availableModsChanged;
        // after settle the invalid-key message appears, trending has been requested a second time
        // carrying the new key, and the refusal lands in modsError rather than in session errors.
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("clave-caducada")));
        QCOMPARE(asked.size(), 2);
        // The old key's list goes at once, before Nexus has answered the new one.
        QVERIFY(extras.availableMods().isEmpty());
        QCOMPARE(lists.size(), 1);
        session->settle();
        QCOMPARE(extras.modsError(), QStringLiteral("API key de Nexus inválida o caducada."));
        QVERIFY(extras.availableMods().isEmpty());
        QVERIFY(!extras.loadingMods());
        // Asked again with the new key, not answered from what the old key fetched.
        QCOMPARE(server->requestsTo(trendingPath).size(), 2);
        QCOMPARE(server->requestsTo(trendingPath).last().header("apikey"),
                 std::optional<QByteArray>("clave-caducada"));
        QVERIFY(session->errors.isEmpty());

        // A key removed: the list stays gone and the grid asks for one.
        setKey(true);
        session->settle();
        QVERIFY(!extras.availableMods().isEmpty());
        setKey(false);
        session->settle();
        QVERIFY(extras.availableMods().isEmpty());
        QCOMPARE(extras.modsError(),
                 QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));
    }

    // With no game of Nexus selected, a new key has nothing to load.
    void aSavedKeyWithoutANexusGameLoadsNothing() {
        // The profile has no Nexus domain, so saving a key neither requests extras nor starts any
        // session task.
        test::await(store.saveProfiles({profile("Sin Nexus", mods())}));
        session->useStored();
        GameExtrasFlow extras(*session);
        QSignalSpy asked(&extras, &GameExtrasFlow::extrasRequested);
        setKey(true);
        QCOMPARE(asked.size(), 0);
        QVERIFY(session->started.empty());
    }

    // A list the old key was still fetching when the new key came is neither shown nor kept for the
    // new key to be served from.
    void aListFetchedWithTheOldKeyIsNotKept() {
        const QString trendingPath = QStringLiteral("/v1/games/skyrimspecialedition/mods/trending.json");
        test::await(store.saveProfiles({profile("Skyrim", mods(), QStringLiteral("skyrimspecialedition"))}));
        session->useStored();
        setKey(true);
        GameExtrasFlow extras(*session);
        // Only the next trending answer is delayed by 400 ms. The load starts, the test waits
        // until the server has recorded it, then saves a refused key; the reload under that key
        // fails and sets the error. When the slow answer finally arrives it must neither fill the
        // list nor replace the error.
        server->once("GET", trendingPath,
                     test::FakeResponse::fixture(QStringLiteral("nexus/mods_trending.json"))
                         .after(std::chrono::milliseconds(400)));
        auto slow = extras.loadAvailableMods();
        QVERIFY(server->waitForRequest(trendingPath));

        test::await(SettingsStore().setNexusApiKey(QStringLiteral("clave-caducada")));
        session->settle();
        QCOMPARE(extras.modsError(), QStringLiteral("API key de Nexus inválida o caducada."));
        test::await(std::move(slow));
        QVERIFY(extras.availableMods().isEmpty());
        QCOMPARE(extras.modsError(), QStringLiteral("API key de Nexus inválida o caducada."));

        // Asked again under the refused key: Nexus is asked, and refuses again.
        test::await(extras.loadAvailableMods());
        QVERIFY(extras.availableMods().isEmpty());
        QCOMPARE(extras.modsError(), QStringLiteral("API key de Nexus inválida o caducada."));
        QCOMPARE(server->requestsTo(trendingPath).size(), 3);
    }

    // Whatever makes the load fail, the reason replaces the list shown before.
    void aFailedLoadReplacesTheListWithTheReason_data() {
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: any reason will do
        QTest::newRow("server error")
            << 503 << QByteArray("en mantenimiento") << "Error de Nexus (HTTP 503): en mantenimiento";
        QTest::newRow("connection dropped") << 0 << QByteArray() << QString();
        QTest::newRow("odd answer") << 200 << QByteArray(R"({"mods":[]})") << QString();
    }

    // The first load succeeds with the default answers. Clearing the caches sends the next load to
    // the server, where latest_added.json is scripted to fail; whatever the cause, the old list is
    // emptied, an error is set and loading ends. Only the server-error row pins the exact text.
    void aFailedLoadReplacesTheListWithTheReason() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Status 0 becomes a dropped connection, 200 a JSON answer with the row's body, and any
        // other status an HTTP error carrying that body.
        const test::FakeResponse answer = status == 0     ? test::FakeResponse::dropped()
                                          : status == 200 ? test::FakeResponse::json(body)
                                                          : test::FakeResponse::httpStatus(status, body);
        const QString addedPath = QStringLiteral("/v1/games/skyrimspecialedition/mods/latest_added.json");
        test::await(store.saveProfiles({profile("Skyrim", mods(), QStringLiteral("skyrimspecialedition"))}));
        session->useStored();
        setKey(true);
        GameExtrasFlow extras(*session);
        test::await(extras.loadAvailableMods());
        QVERIFY(!extras.availableMods().isEmpty());

        NexusApi::clearCaches();
        server->on("GET", addedPath, answer);
        test::await(extras.loadAvailableMods());
        QVERIFY(extras.availableMods().isEmpty());
        QVERIFY(!extras.modsError().isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(extras.modsError(), error);
        }
        QVERIFY(!extras.loadingMods());
    }
};

// Builds the test executable around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFlows)
#include "tst_flows.moc"
