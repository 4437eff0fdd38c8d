/*
 * Drives the update check and the update end to end against a local fake catalogue server, using
 * real profile, installation and install-flow objects that init wires together. Each test builds
 * its state with the private helpers. A profile is saved to the store, package lists or Nexus file
 * lists are served as JSON, and zips are built on disk and served. Mods are then installed through
 * the Thunderstore flow or straight through InstallationService. UpdatesFlow then checks and
 * updates, and each test reads the outcome back from the stored profiles, the manifest located for
 * each record, the files under the mods folder and the messages the fake session collects. init
 * rebuilds the flows before every test, and cleanup frees them in reverse order; only the server
 * and its environment live for the whole case.
 */
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "catalogues/thunderstore_list_cache.h"
#include "flows/nexus_install_flow.h"
#include "flows/thunderstore_install_flow.h"
#include "flows/update_check.h"
#include "flows/updates_flow.h"
#include "install/install_manifest.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/fake_session.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <nlohmann/json.hpp>

// The update check and the update itself, against a local catalogue: what is out of date, what
// an update does to the files and records, and what it leaves alone when it fails.
using namespace zentrova;
using Json = nlohmann::ordered_json;

namespace {

// Profile names are also the keys that stored(), checkNow and updatesOf use to pick a profile.
const QString lethal = QStringLiteral("Lethal Company");
const QString skyrim = QStringLiteral("Skyrim");
// The Nexus game domain put into profiles, install sources and every Nexus route path served
// below.
const QString domain = QStringLiteral("skyrimspecialedition");

// Builds one entry of a Thunderstore package list with a single version. Each dependency string
// goes into that version's dependency array unchanged, e.g. "Alpha-NewDep-1.0.0". The download URL
// keeps a %BASE% placeholder, which servePackages swaps for the server's real base URL, so lists
// can be built without knowing the server address.
Json package(const QString& owner, const QString& name, const QString& version, const QStringList& dependencies = {}) {
    Json deps = Json::array();
    for (const QString& d : dependencies) {
        deps.push_back(d.toStdString());
    }
    // For Alpha, TopMod, 2.0.0 this gives "%BASE%/package/download/Alpha/TopMod/2.0.0/", the same
    // path that serveZip registers for that version.
    const QString url = QStringLiteral("%BASE%/package/download/%1/%2/%3/").arg(owner, name, version);
    return Json{{"name", name.toStdString()},
                {"owner", owner.toStdString()},
                {"full_name", (owner + u'-' + name).toStdString()},
                {"rating_score", 1},
                {"versions", Json::array({Json{{"name", name.toStdString()},
                                               {"version_number", version.toStdString()},
                                               {"description", ""},
                                               {"icon", ""},
                                               {"download_url", url.toStdString()},
                                               {"dependencies", deps}}})}};
}

// Builds one entry of a Nexus files.json list. Only the MAIN category is marked primary. The
// display name and file name derive from the version, so nexusFile(3, "1.2", ...) names its
// archive core-1.2.zip, which is the name the website test drops into Downloads.
Json nexusFile(qint64 id, const QString& version, const QString& category, qint64 uploaded) {
    return Json{{"file_id", id},
                {"name", QStringLiteral("Core %1").arg(version).toStdString()},
                {"version", version.toStdString()},
                {"category_name", category.toStdString()},
                {"is_primary", category == u"MAIN"},
                {"file_name", QStringLiteral("core-%1.zip").arg(version).toStdString()},
                {"uploaded_timestamp", uploaded},
                {"description", ""}};
}

// Compact JSON text as bytes. servePackages also hashes this text for its ETag, so equal lists
// give equal validators.
QByteArray dump(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

} // namespace

// The fixture's members are rebuilt for each test in init. The flows are held by unique_ptr
// because each is built from references to the ones before it, and cleanup frees them in the
// reverse of that order.
class TestUpdates : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Stands in for the user's home from initTestCase on, so the Downloads folder the website
    // update watches is home/Downloads.
    QTemporaryDir home;
    // Parented to this object, yet deleted by hand in cleanupTestCase after env, which holds a
    // reference to it.
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;
    ProfileStore store;
    ModInstaller installer;
    // Built from installer and store, which are plain members and so outlive every rebuilt
    // service.
    std::unique_ptr<InstallationService> installs;
    std::unique_ptr<test::ScriptedPrompts> prompts;
    std::unique_ptr<test::FakeSession> session;
    std::unique_ptr<ThunderstoreInstallFlow> thunderstore;
    std::unique_ptr<NexusInstallFlow> nexus;
    // Built last in init over the session, the service and both install flows. The offline test
    // replaces it with a fresh one to stand for a new start while everything else stays.
    std::unique_ptr<UpdatesFlow> updates;

    // Everything a test writes sits under the temporary dir: game/mods for the profile, zips for
    // built archives, and cache for the Thunderstore list cache.
    QString path(const QString& relative) const { return dir.filePath(relative); }
    QString mods() const { return path("game/mods"); }

    // The community's list as the server gives it from now on (the client forgets its copy).
    void servePackages(const Json& list) {
        // With a validator, so that the client keeps a copy on disk.
        server->on("GET", "/c/lethal-company/api/v1/package/",
                   test::FakeResponse::json(dump(list).replace("%BASE%", server->baseUrl().toUtf8()))
                       .withHeader("ETag", QByteArray::number(qHash(dump(list)))));
        // Dropping the in-memory lists makes the next listPackages ask the server, which now
        // answers with this list. The offline test shows that the copy kept on disk under cache
        // survives this call.
        ThunderstoreApi::clearCaches();
    }

    void serveZip(const QString& urlPath, const QByteArray& entries) {
        // Each URL path gets its own zip, named by the hash of the path, so serving several
        // versions never overwrites an archive. The slow-download test rebuilds this same name to
        // read the bytes back.
        const QString file = path(QStringLiteral("zips/%1.zip").arg(QString::number(qHash(urlPath))));
        QDir().mkpath(path("zips"));
        // A failing QVERIFY only returns from this helper, leaving the route unregistered; the
        // calling test is already marked failed.
        QVERIFY(test::makeZip(file, entries));
        server->on("GET", urlPath, test::FakeResponse{200, {}, test::readFile(file)});
    }

    // Fetches the community's list through the real API, as an install would, and returns the
    // package with that name. A missing package ends the whole run with qFatal, not just one test.
    ThunderstoreMod listed(const QString& name) {
        const ThunderstorePackages all = test::await(ThunderstoreApi::listPackages(QStringLiteral("lethal-company")));
        for (const ThunderstoreMod& p : *all) {
            if (p.name == name) {
                return p;
            }
        }
        qFatal("no package %s", qPrintable(name));
        // Not reached after qFatal; it only satisfies the return type.
        return {};
    }

    // Loads the profiles from the store on every call, so each read sees what the flows last
    // saved, never a copy held by the test.
    GameProfile stored(const QString& name) {
        for (const GameProfile& p : test::await(store.loadProfiles())) {
            if (p.name == name) {
                return p;
            }
        }
        qFatal("no profile %s", qPrintable(name));
        return {};
    }

    // Record names in stored order. Tests compare against this to check which records exist and
    // their order, e.g. NewDep before TopMod after an update that brought in the dependency.
    QStringList recordNames(const QString& profileName) {
        QStringList names;
        for (const InstalledMod& mod : stored(profileName).mods) {
            names << mod.name;
        }
        return names;
    }

    // Reads a record's origin from its manifest. A record that cannot be located gives an empty
    // source, and an unreadable manifest gives a default Manifest's source, so a comparison fails
    // instead of crashing.
    InstallSource sourceOf(const QString& profileName, const InstalledMod& mod) {
        const GameProfile profile = stored(profileName);
        const auto located = InstallationService::locate(profile, mod);
        if (!located) {
            return {};
        }
        return manifest::read(located->manifestPath).value_or(manifest::Manifest{}).source;
    }

    // TopMod 1.0.0 installed from the catalogue over two files of the user's own.
    void installOldTopMod() {
        // The user owns both files before the install, so the installer has originals to keep when
        // TopMod 1.0.0 writes over them.
        test::writeFile(mods() + "/user.cfg", "mine");
        test::writeFile(mods() + "/shared.cfg", "mine too");
        test::await(store.saveProfiles({GameProfile{lethal, mods()}}));
        servePackages(Json::array({package("Alpha", "TopMod", "1.0.0")}));
        // Version 1.0.0 writes over both user files and adds old.dll, which only it writes. The
        // update tests later check that old.dll is gone and that user.cfg is the user's again.
        serveZip("/package/download/Alpha/TopMod/1.0.0/",
                 R"([{"name": "user.cfg", "text": "old user"}, {"name": "shared.cfg", "text": "old shared"},
                     {"name": "old.dll", "text": "old only"}])");
        session->useStored(lethal);
        test::await(thunderstore->installFromThunderstore(QStringLiteral("TopMod"), std::nullopt, listed("TopMod")));
        // The starting state is confirmed before any test builds on it: one record, and the user's
        // file now holds the package's text.
        QCOMPARE(recordNames(lethal), QStringList{QStringLiteral("TopMod")});
        QCOMPARE(test::readFile(mods() + "/user.cfg"), QByteArray("old user"));
        // Pointed at the stored profile again, since the install's record changed what is stored.
        session->useStored(lethal);
    }

    // TopMod 2.0.0 now needs NewDep, writes shared.cfg and new.dll only.
    void publishTopMod2(const std::optional<test::FakeResponse>& download = std::nullopt) {
        // The whole list is served again, so 1.0.0 leaves the catalogue and only 2.0.0 and its
        // dependency remain.
        servePackages(Json::array({package("Alpha", "TopMod", "2.0.0", {QStringLiteral("Alpha-NewDep-1.0.0")}),
                                   package("Alpha", "NewDep", "1.0.0")}));
        serveZip("/package/download/Alpha/NewDep/1.0.0/", R"([{"name": "newdep.dll", "text": "dep"}])");
        if (download) {
            server->on("GET", "/package/download/Alpha/TopMod/2.0.0/", *download);
        } else {
            // 2.0.0 writes shared.cfg again but neither user.cfg nor old.dll. The update must
            // therefore restore one original and keep the other one's backup.
            serveZip("/package/download/Alpha/TopMod/2.0.0/",
                     R"([{"name": "shared.cfg", "text": "new shared"}, {"name": "new.dll", "text": "new"}])");
        }
    }

    // Stores the key the fake server accepts. init sets an empty key, so Nexus tests call this
    // first.
    void setKey() {
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
    }

    // A key, the Skyrim profile, and "Core" (mod 100) installed from its file 1, uploaded 40 days
    // before now.
    InstalledMod skyrimWithCore(qint64 now) {
        setKey();
        GameProfile profile{skyrim, mods()};
        profile.nexusGameDomain = domain;
        test::await(store.saveProfiles({profile}));
        // For now = N the file's upload time is N - 3456000. The files the tests later serve as
        // new are stamped later than that.
        return installNexus(QStringLiteral("Core"), 100, 1, now - 86400 * 40, R"([{"name": "core.esp", "text": "1.0"}])");
    }

    // A Nexus mod installed through the service with the file it came from, as the Downloads flow
    // records it.
    InstalledMod installNexus(const QString& name, qint64 modId, qint64 fileId, std::optional<qint64> uploaded,
                              const QByteArray& entries) {
        // The zip is named after the mod, so two installed mods get two archives. A failed zip
        // ends the run.
        const QString zip = path(QStringLiteral("zips/%1.zip").arg(name));
        QDir().mkpath(path("zips"));
        if (!test::makeZip(zip, entries)) {
            qFatal("zip");
        }
        InstallSource source;
        source.nexusModId = modId;
        source.nexusFileId = fileId;
        source.nexusGameDomain = domain;
        source.uploadedAt = uploaded;
        const GameProfile profile = stored(skyrim);
        // Installs straight into the profile's mods path with no download. The result is then
        // recorded with a new record built from the name, mod id and domain, while the file id and
        // upload time reach only the manifest's source.
        const InstallResult result = test::await(installs->installFromFile(profile, zip, profile.modsPath, source));
        const InstallationService::Origin origin{name, QString(), std::nullopt, modId, domain};
        return test::await(installs->record(profile, result, InstallationService::newRecord(result, origin)));
    }

    // Serves a mod's files.json with its files and its file_updates chain. The chain is empty
    // unless given, so a mod served without one has no old-to-new links to follow.
    void serveNexusFiles(qint64 modId, const Json& files, const Json& chain = Json::array()) {
        server->on("GET", QStringLiteral("/v1/games/%1/mods/%2/files.json").arg(domain).arg(modId),
                   test::FakeResponse::json(dump(Json{{"files", files}, {"file_updates", chain}})));
    }

    // The same path serveNexusFiles registers; tests use it to count how often the check fetched a
    // mod's file list.
    QString filesPath(qint64 modId) const {
        return QStringLiteral("/v1/games/%1/mods/%2/files.json").arg(domain).arg(modId);
    }

private Q_SLOTS:
    void initTestCase() {
        // Test mode sends QStandardPaths to test-only locations, so settings and data never touch
        // the real user's.
        QStandardPaths::setTestModeEnabled(true);
        // A private Downloads folder for the web site's manual downloads.
        qputenv("HOME", QFile::encodeName(home.path()));
        // Config and data folders move into the temporary home too, for platforms that read the
        // XDG variables.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("xdg-config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("xdg-data")));
        // These names choose the QSettings storage that init clears before each test.
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaUpdatesTest"));
        // One server for every test; init resets it between tests.
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    void cleanupTestCase() {
        // env goes before the server it refers to.
        env.reset();
        delete server;
        server = nullptr;
        // qWait runs the event loop for 200 ms after teardown, so queued deletions and late
        // replies are processed before the case ends.
        QTest::qWait(200);
    }

    void init() {
        // Each test starts with cleared settings, empty in-memory catalogue caches, a reset
        // server, an empty game folder holding only mods, and no list cache on disk.
        QSettings().clear();
        ThunderstoreApi::clearCaches();
        NexusApi::clearCaches();
        server->reset();
        QDir(path("game")).removeRecursively();
        QVERIFY(QDir().mkpath(mods()));
        QDir(path("cache")).removeRecursively();
        // Puts the on-disk list cache inside the temporary dir; the offline test removes this
        // folder so that nothing is kept.
        ThunderstoreListCache::folderOverride() = path("cache");
        // No key by default, so Nexus requests happen only where a test sets one.
        test::await(SettingsStore().setNexusApiKey(QString()));
        // Built in dependency order: the service, then the prompts and the session over them, then
        // the Thunderstore flow, the Nexus flow that takes it, and finally UpdatesFlow over all of
        // them.
        installs = std::make_unique<InstallationService>(installer, store);
        prompts = std::make_unique<test::ScriptedPrompts>();
        session = std::make_unique<test::FakeSession>(*prompts);
        thunderstore = std::make_unique<ThunderstoreInstallFlow>(*session, *installs);
        nexus = std::make_unique<NexusInstallFlow>(*session, *installs, *thunderstore);
        // Short watcher timing keeps the website test quick: a 50 ms poll, a 150 ms settle time
        // and a 5 s overall timeout. The test drops its archive after 400 ms, well within the
        // timeout.
        DownloadWatcherTiming quick;
        quick.overallTimeout = std::chrono::seconds(5);
        quick.pollInterval = std::chrono::milliseconds(50);
        quick.settleTime = std::chrono::milliseconds(150);
        nexus->setDownloadWatcherTiming(quick);
        updates = std::make_unique<UpdatesFlow>(*session, *installs, *thunderstore, *nexus);
    }

    void cleanup() {
        // settle() is called while every flow still exists. The rest are then freed in the reverse
        // of init's order, each before the objects it refers to.
        session->settle();
        updates.reset();
        nexus.reset();
        thunderstore.reset();
        session.reset();
        prompts.reset();
        installs.reset();
    }

    // Each row gives a, b and the expected sign of compareVersions(a, b).
    void versionsCompare_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // The second parts are compared as numbers, 10 against 9, so 1.10.0 is newer even though
        // it sorts first as text.
        QTest::newRow("numbers, not text") << "1.10.0" << "1.9.2" << 1;
        QTest::newRow("major first") << "2.0" << "1.99.99" << 1;
        QTest::newRow("missing part is zero") << "1.0" << "1.0.0" << 0;
        QTest::newRow("v prefix") << "v1.2" << "1.2" << 0;
        // At the third part, a number against a label: 1 beats beta, so 1.0.1 is newer.
        QTest::newRow("release beats label") << "1.0.1" << "1.0.beta" << 1;
        QTest::newRow("older") << "5.4.2100" << "5.4.2101" << -1;
        // Both start with 1.0 and differ only in their labels, which compare as text; beta sorts
        // after alpha, so 1.0-beta is newer.
        QTest::newRow("labels as text") << "1.0-beta" << "1.0-alpha" << 1;
    }
    void versionsCompare() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        // Swapping the arguments must negate the result, so every row also checks the reverse
        // order.
        QCOMPARE(compareVersions(b, a), -order);
    }

    // Older records keep no source in a manifest: their own address still says where they came
    // from. A manifest's source wins over the address.
    void aRecordsSourceFromItsManifestOrItsAddress() {
        InstalledMod fromThunderstore;
        // The full name is owner-name from the path, Alpha-TopMod, and the version is the last
        // segment, 1.2.3.
        fromThunderstore.sourceUrl = QStringLiteral("https://thunderstore.io/package/download/Alpha/TopMod/1.2.3/");
        InstallSource ts = effectiveSource(fromThunderstore, {});
        QCOMPARE(ts.thunderstoreFullName, QStringLiteral("Alpha-TopMod"));
        QCOMPARE(ts.version, QStringLiteral("1.2.3"));

        InstalledMod fromNexusPage;
        // The file id 35407 comes from the file_id query item. The mod id and domain expected back
        // agree with both the address and the record.
        fromNexusPage.sourceUrl = QStringLiteral("https://www.nexusmods.com/skyrimspecialedition/mods/12604?tab=files&file_id=35407");
        fromNexusPage.nexusModId = 12604;
        fromNexusPage.nexusGameDomain = domain;
        InstallSource page = effectiveSource(fromNexusPage, {});
        QCOMPARE(page.nexusModId, std::optional<qint64>(12604));
        QCOMPARE(page.nexusFileId, std::optional<qint64>(35407));
        QCOMPARE(page.nexusGameDomain, domain);

        InstalledMod linked; // a CDN address says nothing; the record's mod id still does
        linked.sourceUrl = QStringLiteral("https://cf-files.nexusmods.com/cdn/1704/12604/x.7z?md5=abc");
        linked.nexusModId = 12604;
        linked.nexusGameDomain = domain;
        InstallSource fromId = effectiveSource(linked, {});
        QCOMPARE(fromId.nexusModId, std::optional<qint64>(12604));
        QCOMPARE(fromId.nexusFileId, std::nullopt);

        // A non-empty manifest source is returned unchanged, even though the record's address
        // names another package.
        InstallSource kept;
        kept.thunderstoreFullName = QStringLiteral("Beta-Other");
        kept.version = QStringLiteral("9.0.0");
        QCOMPARE(effectiveSource(fromThunderstore, kept), kept);

        // A record with neither an address nor a manifest source gives an empty source.
        QVERIFY(effectiveSource(InstalledMod{}, {}).isEmpty());
        // A manifest's source reads back as written, and an odd one does not spoil the manifest.
        QCOMPARE(InstallSource::fromJson(kept.toJson()), kept);
        // Fields of the wrong JSON type, a string mod id and a numeric version, are dropped
        // without an exception, so the result is empty.
        QVERIFY(InstallSource::fromJson(Json{{"nexusModId", "twelve"}, {"version", 3}}).isEmpty());
    }

    // A newer version that needs a new dependency: the check finds it, the update installs the
    // dependency and the new version, and the old installation goes. The user's file that only the
    // old version replaced comes back; the one both write keeps its original for later.
    void thunderstoreUpdateWithANewDependency() {
        installOldTopMod();
        // The starting record's manifest source says 1.0.0.
        QCOMPARE(sourceOf(lethal, stored(lethal).mods[0]).version, QStringLiteral("1.0.0"));
        publishTopMod2();

        // checkNow compares the recorded version with the served list. It leaves one
        // AvailableUpdate for TopMod and a status with the count.
        test::await(updates->checkNow(lethal));
        const QList<AvailableUpdate> found = updates->updatesOf(lethal);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].label(), QStringLiteral("Nueva versión: 2.0.0"));
        QVERIFY(session->statuses.contains(QStringLiteral("Hay 1 actualización disponible.")));

        // The update is asked for by the old record's installation key; afterwards no record may
        // still carry that key.
        const InstallationKey oldKey = stored(lethal).mods[0].key();
        test::await(updates->update(lethal, oldKey));
        QVERIFY2(session->errors.isEmpty(), qPrintable(session->errors.join(u'\n')));

        // The dependency is recorded as a mod of its own and sorts before TopMod.
        QCOMPARE(recordNames(lethal), (QStringList{QStringLiteral("NewDep"), QStringLiteral("TopMod")}));
        const InstalledMod fresh = stored(lethal).mods[1];
        QVERIFY(!fresh.hasKey(oldKey));
        QCOMPARE(sourceOf(lethal, fresh).version, QStringLiteral("2.0.0"));
        QCOMPARE(sourceOf(lethal, fresh).thunderstoreFullName, QStringLiteral("Alpha-TopMod"));
        // user.cfg was written only by 1.0.0, so the user's original comes back. shared.cfg is
        // also written by 2.0.0 and holds the new text.
        QCOMPARE(test::readFile(mods() + "/user.cfg"), QByteArray("mine"));
        QCOMPARE(test::readFile(mods() + "/shared.cfg"), QByteArray("new shared"));
        QCOMPARE(test::readFile(mods() + "/new.dll"), QByteArray("new"));
        QCOMPARE(test::readFile(mods() + "/newdep.dll"), QByteArray("dep"));
        QVERIFY(!QFile::exists(mods() + "/old.dll"));
        // A successful update removes its own entry from the updates on offer.
        QVERIFY(updates->updatesOf(lethal).isEmpty());
        QVERIFY(session->snacks.contains(QStringLiteral("\"TopMod\" actualizado a la versión 2.0.0.")));

        // The original under both versions survived the update: it returns with the last of them.
        test::await(installs->uninstall(stored(lethal), fresh));
        // Uninstalling 2.0.0 brings back the backup of shared.cfg taken under 1.0.0, which the
        // update carried over.
        QCOMPARE(test::readFile(mods() + "/shared.cfg"), QByteArray("mine too"));
        QCOMPARE(test::readFile(mods() + "/user.cfg"), QByteArray("mine"));
    }

    // A second "Actualizar" on the same row while the first runs (a double click) is refused, and
    // the mod is updated once.
    void aSecondUpdateOfTheSameRowIsRefused() {
        installOldTopMod();
        publishTopMod2();
        test::await(updates->checkNow(lethal));
        const InstallationKey oldKey = stored(lethal).mods[0].key();
        // The first update is started but not awaited, so it is still running when a second call
        // with the same key arrives. That second call is turned away with a snack.
        QCoro::Task<> first = updates->update(lethal, oldKey);
        test::await(updates->update(lethal, oldKey));
        QVERIFY(session->snacks.contains(QStringLiteral("Ya se está actualizando \"TopMod\".")));
        // Only the first task does the work, and the result matches a single update: two records,
        // and TopMod at 2.0.0.
        test::await(std::move(first));
        QVERIFY2(session->errors.isEmpty(), qPrintable(session->errors.join(u'\n')));
        QCOMPARE(recordNames(lethal), (QStringList{QStringLiteral("NewDep"), QStringLiteral("TopMod")}));
        QCOMPARE(sourceOf(lethal, stored(lethal).mods[1]).version, QStringLiteral("2.0.0"));
        QCOMPARE(test::readFile(mods() + "/new.dll"), QByteArray("new"));
        QVERIFY(!QFile::exists(mods() + "/old.dll"));
    }

    // A failed download leaves the old version byte for byte, with its record, and the update
    // still on offer.
    void aFailedUpdateLeavesTheOldVersionAsItWas_data() {
        QTest::addColumn<int>("fault");
        // fault 0 serves the 4096-byte body cut off, and fault 1 answers 500. Either way only the
        // TopMod 2.0.0 download fails.
        QTest::newRow("download cut off") << 0;
        QTest::newRow("server error") << 1;
    }
    void aFailedUpdateLeavesTheOldVersionAsItWas() {
        QFETCH(int, fault);
        installOldTopMod();
        const test::FakeResponse whole{200, {}, QByteArray(4096, 'x')};
        publishTopMod2(fault == 0 ? test::FakeResponse::cutOff(whole) : test::FakeResponse::httpStatus(500, "busy"));
        test::await(updates->checkNow(lethal));
        QCOMPARE(updates->updatesOf(lethal).size(), 1);
        // Snapshot of every file under game by relative path, taken after the check and before the
        // update.
        const QMap<QString, QByteArray> before = test::tree(path("game"));
        const QList<InstalledMod> recordsBefore = stored(lethal).mods;

        test::await(updates->update(lethal, recordsBefore[0].key()));
        session->settle();
        // Everything of the old version (its files, manifest and backups) is there byte for byte.
        // The dependency went in first and is a mod of its own: its file and its own state are new.
        const QMap<QString, QByteArray> after = test::tree(path("game"));
        // Every file that existed before must still exist with the same bytes.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY2(after.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(after.value(it.key()), it.value());
        }
        // The only new files allowed belong to the dependency: its dll and anything under
        // mods/.zentrova/.
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key())) {
                QVERIFY2(it.key() == u"mods/newdep.dll" || it.key().startsWith(u"mods/.zentrova/"), qPrintable(it.key()));
            }
        }
        const QList<InstalledMod> recordsAfter = stored(lethal).mods;
        QCOMPARE(recordsAfter.size(), 2);
        // The old record is equal field by field. NewDep follows it because the old TopMod record
        // was never replaced.
        QCOMPARE(recordsAfter[0], recordsBefore[0]);
        QCOMPARE(recordsAfter[1].name, QStringLiteral("NewDep"));
        QVERIFY(session->errorStatuses.contains(
            QStringLiteral("No se actualizó \"TopMod\": la versión anterior sigue instalada.")));
        // The failed update stays on offer for another try.
        QCOMPARE(updates->updatesOf(lethal).size(), 1);
    }

    // Never beside an install: asked for, the check says why not; the start's own check waits.
    void theCheckWaitsForAnInstallUnderWay() {
        installOldTopMod();
        publishTopMod2();
        // A 50 ms poll lets checkOnce notice soon after the install ends.
        updates->setInstallPollInterval(std::chrono::milliseconds(50));
        serveZip("/slow.zip", R"([{"name": "slow.txt", "text": "s"}])");
        // The route serveZip just set is replaced with the same bytes sent after 800 ms, so the
        // install stays busy while both checks run.
        server->on("GET", "/slow.zip", test::FakeResponse{200, {}, test::readFile(path(QStringLiteral("zips/%1.zip").arg(QString::number(qHash(QStringLiteral("/slow.zip"))))))}
                                           .after(std::chrono::milliseconds(800)));
        // Started and not awaited; isInstalling is already true when it first suspends.
        QCoro::Task<InstallResult> installing =
            installs->installFromUrl(stored(lethal), server->url("/slow.zip"), mods(), {});
        QVERIFY(installs->isInstalling());

        // checkNow during an install refuses at once, with a snack, and finds nothing.
        test::await(updates->checkNow(lethal));
        QVERIFY(session->snacks.contains(
            QStringLiteral("Espera a que termine la instalación en curso para buscar actualizaciones.")));
        QVERIFY(updates->updatesOf(lethal).isEmpty());

        // checkOnce waits instead: 200 ms into the 800 ms install it is not checking yet and has
        // found nothing.
        QCoro::Task<> once = updates->checkOnce(lethal);
        QTest::qWait(200);
        QVERIFY(!updates->isChecking(lethal));
        QVERIFY(updates->updatesOf(lethal).isEmpty());
        test::await(std::move(installing)); // dropped unrecorded: undone
        test::await(std::move(once));
        QVERIFY(!installs->isInstalling());
        QCOMPARE(updates->updatesOf(lethal).size(), 1);
        // Once per start: a second call asks nothing.
        const qsizetype asked = server->requests().size();
        test::await(updates->checkOnce(lethal));
        QCOMPARE(server->requests().size(), asked);
    }

    // Offline, the check answers from what an earlier run kept: the community and its list.
    void offlineTheCheckUsesWhatWasKept() {
        installOldTopMod();
        publishTopMod2();
        test::await(updates->checkNow(lethal));
        QCOMPARE(updates->updatesOf(lethal).size(), 1);

        // A new start without network.
        ThunderstoreApi::clearCaches();
        updates = std::make_unique<UpdatesFlow>(*session, *installs, *thunderstore, *nexus);
        server->on("GET", "/api/cyberstorm/community/", test::FakeResponse::dropped());
        server->on("GET", "/c/lethal-company/api/v1/package/", test::FakeResponse::dropped());
        test::await(updates->checkNow(lethal));
        QCOMPARE(updates->updatesOf(lethal).size(), 1);
        QCOMPARE(updates->updatesOf(lethal)[0].label(), QStringLiteral("Nueva versión: 2.0.0"));

        // With nothing kept either, nothing found proves nothing: the line says so.
        ThunderstoreApi::clearCaches();
        // Removing the cache folder as well leaves nothing to answer from. No update is found, and
        // the last status says the check was incomplete because Thunderstore could not be reached.
        QDir(path("cache")).removeRecursively();
        updates = std::make_unique<UpdatesFlow>(*session, *installs, *thunderstore, *nexus);
        test::await(updates->checkNow(lethal));
        QVERIFY(updates->updatesOf(lethal).isEmpty());
        QCOMPARE(session->statuses.constLast(),
                 QStringLiteral("No se encontraron versiones nuevas, pero no se pudo comprobar todo. No se pudo "
                                "consultar Thunderstore."));
    }

    // Nexus: a file replaced through the author's chain is "new"; an older record without a file id
    // only "may" have a new version; a mod that did not change this month is not asked for.
    void nexusCheckFollowsTheChainAndAsksOnlyForChangedMods() {
        setKey();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        GameProfile profile{skyrim, mods()};
        profile.nexusGameDomain = domain;
        // Viejo has a mod id but no file id, so the check can only offer its newest main file as a
        // possible new version.
        InstalledMod older;
        older.name = QStringLiteral("Viejo");
        older.nexusModId = 200;
        older.nexusGameDomain = domain;
        older.installedAt = LocalTimestamp(QDateTime::fromSecsSinceEpoch(1672531200)); // 2023-01-01
        profile.mods = {older};
        test::await(store.saveProfiles({profile}));
        // Core's source is file 1, forty days old; Quieto's source is file 30, one day old.
        installNexus(QStringLiteral("Core"), 100, 1, now - 86400 * 40, R"([{"name": "core.esp", "text": "1.0"}])");
        installNexus(QStringLiteral("Quieto"), 300, 30, now - 86400, R"([{"name": "quieto.esp", "text": "q"}])");
        session->useStored(skyrim);

        // Only mod 100 is listed as changed. Quieto, which is absent, is never fetched, while
        // Viejo, having no file id, is fetched anyway.
        server->on("GET", QStringLiteral("/v1/games/%1/mods/updated.json").arg(domain),
                   test::FakeResponse::json(dump(Json::array(
                       {Json{{"mod_id", 100}, {"latest_file_update", now - 3600}, {"latest_mod_activity", now - 3600}}}))));
        // The chain runs from 1 to 2 to 3, so following it from Core's file 1 ends at file 3,
        // version 1.2. File 4 is newer still, but it is not on the chain and is not the answer.
        serveNexusFiles(100,
                        Json::array({nexusFile(1, "1.0", "OLD_VERSION", now - 86400 * 40),
                                     nexusFile(2, "1.1", "OLD_VERSION", now - 86400 * 20),
                                     nexusFile(3, "1.2", "MAIN", now - 3600),
                                     nexusFile(4, "0.9-legacy", "MISCELLANEOUS", now - 60)}),
                        Json::array({Json{{"old_file_id", 1}, {"new_file_id", 2}}, Json{{"old_file_id", 2}, {"new_file_id", 3}}}));
        serveNexusFiles(200, Json::array({nexusFile(20, "2.0", "MAIN", 1704067200)}));
        // Mod 300 serves a newer file, but the check never asks for it, so Quieto stays off the
        // list.
        serveNexusFiles(300, Json::array({nexusFile(31, "9.9", "MAIN", now)}));

        test::await(updates->checkNow(skyrim));
        const QList<AvailableUpdate> found = updates->updatesOf(skyrim);
        // Two updates, Viejo first. Viejo's label only says a version may exist, while Core's
        // names 1.2.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].name, QStringLiteral("Viejo"));
        QCOMPARE(found[0].label(), QStringLiteral("Puede haber una versión nueva"));
        QCOMPARE(found[0].nexusFile->fileId, 20);
        QCOMPARE(found[1].name, QStringLiteral("Core"));
        QCOMPARE(found[1].label(), QStringLiteral("Nueva versión: 1.2"));
        QCOMPARE(found[1].nexusFile->fileId, 3);
        QCOMPARE(server->requestsTo(filesPath(300)).size(), 0);
        QCOMPARE(server->requestsTo(filesPath(100)).size(), 1);
        QVERIFY(session->statuses.contains(QStringLiteral("Hay 2 actualizaciones disponibles.")));
        // Without premium, both need the web site.
        QCOMPARE(updates->websiteCount(skyrim), 2);
    }

    // Without direct downloads the new file comes through the web site: its page opens, and the
    // archive that lands in Downloads replaces the old version.
    void nexusUpdateThroughTheWebsite() {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const InstalledMod core = skyrimWithCore(now);
        session->useStored(skyrim);
        // Core changed just now, and its chain links file 1 straight to file 3.
        server->on("GET", QStringLiteral("/v1/games/%1/mods/updated.json").arg(domain),
                   test::FakeResponse::json(dump(Json::array({Json{{"mod_id", 100}, {"latest_file_update", now}}}))));
        serveNexusFiles(100, Json::array({nexusFile(1, "1.0", "OLD_VERSION", now - 86400 * 40), nexusFile(3, "1.2", "MAIN", now)}),
                        Json::array({Json{{"old_file_id", 1}, {"new_file_id", 3}}}));
        test::await(updates->checkNow(skyrim));
        QCOMPARE(updates->websiteCount(skyrim), 1);

        // The update waits for the manual download in Downloads under the replaced HOME.
        const QString downloads = home.filePath("Downloads");
        QDir().mkpath(downloads);
        QVERIFY(test::makeZip(path("zips/core-1.2.zip"), R"([{"name": "core.esp", "text": "1.2"}])"));
        // 400 ms after the update begins, a timer copies the archive into Downloads, and the flow
        // installs it in place of file 1.
        QTimer::singleShot(400, this, [&] {
            QFile::copy(path("zips/core-1.2.zip"), downloads + QStringLiteral("/core-1.2.zip"));
        });
        test::await(updates->update(skyrim, core.key()));
        QVERIFY2(session->errors.isEmpty(), qPrintable(session->errors.join(u'\n')));
        // The only page opened is the manual-download page for mod 100, file 3.
        QCOMPARE(prompts->openedUrls, QStringList{NexusApi::buildManualDownloadUrl(domain, 100, 3)});
        const QList<InstalledMod> after = stored(skyrim).mods;
        QCOMPARE(after.size(), 1);
        // One record remains, under a new key: the update replaced Core rather than adding a
        // second copy.
        QVERIFY(!after[0].hasKey(core.key()));
        QCOMPARE(after[0].name, QStringLiteral("Core"));
        QCOMPARE(test::readFile(mods() + "/core.esp"), QByteArray("1.2"));
        const InstallSource source = sourceOf(skyrim, after[0]);
        QCOMPARE(source.nexusFileId, std::optional<qint64>(3));
        // The new source records file 3 and the upload time served for it.
        QCOMPARE(source.uploadedAt, std::optional<qint64>(now));
        // Its archive was the update's own: it goes from Downloads once recorded.
        QVERIFY(!QFile::exists(downloads + QStringLiteral("/core-1.2.zip")));
    }

    // Never the last tenth of the hourly allowance: at the floor nothing more is asked, and the
    // status says how many mods were left out.
    void rateLimitFloorStopsTheCheck_data() {
        // remaining is the hourly count left out of a limit of 100. At 10 the floor is reached and
        // files.json is never fetched; at 11 it is fetched once.
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("fileRequests");
        QTest::newRow("at the floor") << 10 << 0;
        QTest::newRow("above it") << 11 << 1;
    }
    void rateLimitFloorStopsTheCheck() {
        QFETCH(int, remaining);
        QFETCH(int, fileRequests);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        skyrimWithCore(now);
        session->useStored(skyrim);
        // The allowance headers come on the updated.json reply, so the check knows the allowance
        // before it asks for any file list.
        server->on("GET", QStringLiteral("/v1/games/%1/mods/updated.json").arg(domain),
                   test::FakeResponse::json(dump(Json::array({Json{{"mod_id", 100}, {"latest_file_update", now}}})))
                       .withHeader("x-rl-hourly-limit", "100")
                       .withHeader("x-rl-hourly-remaining", QByteArray::number(remaining))
                       .withHeader("x-rl-daily-limit", "20000")
                       .withHeader("x-rl-daily-remaining", "19000"));
        // Both files are MAIN and there is no chain; above the floor the newer file 3 is still
        // found.
        serveNexusFiles(100, Json::array({nexusFile(1, "1.0", "MAIN", now - 86400 * 40), nexusFile(3, "1.2", "MAIN", now)}));

        test::await(updates->checkNow(skyrim));
        QCOMPARE(server->requestsTo(filesPath(100)).size(), fileRequests);
        const QString skipped =
            QStringLiteral("No se consultó 1 mod de Nexus para no agotar el límite de peticiones de la API.");
        // The sentence about skipped mods appears in the last status only when the floor stopped
        // the check; otherwise one update is found.
        QCOMPARE(session->statuses.constLast().contains(skipped), fileRequests == 0);
        QCOMPARE(updates->updatesOf(skyrim).size(), fileRequests);
    }

    // A key with direct downloads updates without the web site; a disabled mod stays disabled.
    // Without one, "Actualizar todo" first says how many need the web site.
    void nexusUpdateKeepsTheDisabledState() {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const InstalledMod core = skyrimWithCore(now);
        // Core is disabled before the update, which takes its file out of the mods folder.
        test::await(installs->disableMod(stored(skyrim), core));
        QVERIFY(!QFile::exists(mods() + "/core.esp"));
        session->useStored(skyrim);
        server->on("GET", QStringLiteral("/v1/games/%1/mods/updated.json").arg(domain),
                   test::FakeResponse::json(dump(Json::array({Json{{"mod_id", 100}, {"latest_file_update", now}}}))));
        serveNexusFiles(100, Json::array({nexusFile(1, "1.0", "OLD_VERSION", now - 86400 * 40), nexusFile(3, "1.2", "MAIN", now)}),
                        Json::array({Json{{"old_file_id", 1}, {"new_file_id", 3}}}));

        // Without direct downloads: the user is told first, and may say no.
        test::await(updates->checkNow(skyrim));
        QCOMPARE(updates->websiteCount(skyrim), 1);
        // With no direct downloads, updateAll shows one confirm before anything runs, counting the
        // mod that needs the web site.
        test::await(updates->updateAll(skyrim));
        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].text,
                 QStringLiteral("Se actualizará 1 mod. 1 viene de Nexus Mods y necesita su web: se abrirá la página "
                                "de cada uno, de uno en uno; pulsa \"Slow download\" y Zentrova instalará la descarga "
                                "antes de pasar al siguiente."));
        QCOMPARE(recordNames(skyrim), QStringList{QStringLiteral("Core")});

        // A premium validate answer and a download link for mod 100, file 3 make direct downloads
        // possible. A fresh check then counts no website mods.
        server->on("GET", "/v1/users/validate.json",
                   test::FakeResponse::json(R"({"user_id": 1, "name": "P", "is_premium": true})"));
        server->on("GET", QStringLiteral("/v1/games/%1/mods/100/files/3/download_link.json").arg(domain),
                   test::FakeResponse::json(dump(Json::array(
                       {Json{{"name", "CDN"}, {"short_name", "CDN"}, {"URI", (server->baseUrl() + "/dl/core-1.2.zip").toStdString()}}}))));
        serveZip("/dl/core-1.2.zip", R"([{"name": "core.esp", "text": "1.2"}])");
        test::await(updates->checkNow(skyrim));
        QCOMPARE(updates->websiteCount(skyrim), 0);
        test::await(updates->updateAll(skyrim));
        QVERIFY2(session->errors.isEmpty(), qPrintable(session->errors.join(u'\n')));

        // After the direct update the new record is still disabled and core.esp is still absent.
        // Even so, no entry is missing, and enabling the record then puts the 1.2 file in place.
        const QList<InstalledMod> after = stored(skyrim).mods;
        QCOMPARE(after.size(), 1);
        QVERIFY(!after[0].hasKey(core.key()));
        QVERIFY(!after[0].isEnabled);
        QVERIFY(!QFile::exists(mods() + "/core.esp"));
        const InstallSource source = sourceOf(skyrim, after[0]);
        QCOMPARE(source.nexusFileId, std::optional<qint64>(3));
        QCOMPARE(source.version, QStringLiteral("1.2"));
        QCOMPARE(test::await(installs->findMissingEntries(stored(skyrim), after[0])), QStringList());
        test::await(installs->enableMod(stored(skyrim), after[0]));
        QCOMPARE(test::readFile(mods() + "/core.esp"), QByteArray("1.2"));
        // The closing snack counts updated mods out of those attempted: 1 of 1.
        QVERIFY(session->snacks.contains(QStringLiteral("Actualización terminada: 1 de 1 mods actualizados.")));
    }
};

// QTEST_GUILESS_MAIN supplies a main with a QCoreApplication, which the settings, timers and
// event-loop waits above need.
QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
