/*
 * Drives NewProfileDialogModel through loading the catalogue, editing the query, picking a game,
 * setting the pirated flag and looking up covers. FakeCatalogueServer answers the HTTP calls and
 * SettingsStore holds the Nexus key. initTestCase builds the server and its CatalogueEnvironment
 * once for the whole run. Before each test, init resets the server, clears NexusApi's static
 * caches, reinstalls the games.json route and stores the server's key. Every test therefore starts
 * from the same catalogue and a valid key, and the tests that remove the key or replace a route
 * affect only themselves.
 */
#include "catalogues/nexus_api.h"
#include "store/credentials.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "ui/new_profile_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The new-profile dialog's logic against a local Nexus stand-in and the real credential store.
using namespace zentrova;

namespace {

// Builds a 26-entry games.json array with ids counting up from 1. It holds one all-lower-case
// name, one long name, 22 numbered names, one unrelated name and one name whose letters are split
// by spaces. The mix covers case-blind matching, the 20-suggestion cap and ordering by plain
// string comparison.
QByteArray catalogue() {
    QJsonArray games;
    int id = 1;
    auto add = [&](const QString& name, const QString& domain) {
        games.append(QJsonObject{{"id", id++},
                                 {"name", name},
                                 {"domain_name", domain},
                                 {"nexusmods_url", "x"},
                                 {"genre", "RPG"},
                                 {"file_count", 1},
                                 {"downloads", 1},
                                 {"mods", 1}});
    };
    add("skyrim", "skyrim-lower");
    add("The Elder Scrolls V: Skyrim Special Edition", "skyrimspecialedition");
    // Twenty-two zero-padded entries, 00 to 21, are more than the suggestion cap, so the cut falls
    // inside this run.
    for (int i = 0; i < 22; ++i) {
        add(QStringLiteral("Sky Game %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("sky%1").arg(i));
    }
    add("Valheim", "valheim");
    // Holds the query's letters only with spaces between them, so a substring match on "sky" must
    // skip it, although it sorts first.
    add("S k y", "spaced");
    return QJsonDocument(games).toJson(QJsonDocument::Compact);
}

} // namespace

class TestNewProfileDialog : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;

private Q_SLOTS:
    void initTestCase() {
        // Test mode points QStandardPaths at test locations, and the names are set before any
        // store is created.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaNewProfileTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    void init() {
        // NexusApi's caches outlive a model, so they are cleared here; otherwise a catalogue or
        // cover cached in one test would answer the next.
        server->reset();
        NexusApi::clearCaches();
        server->on("GET", "/v1/games.json", test::FakeResponse::json(catalogue()));
        // Awaited, so the key is stored before the test builds a model;
        // withoutAKeyThereIsNoCatalogue removes it again.
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
    }

    void suggestionsAreCaseBlindSortedAndCapped() {
        NewProfileDialogModel model;
        test::await(model.loadGames());
        // Ordering is by code unit, so the space in "S k y" puts it ahead of "Sky Game 00", and
        // the all-lower-case name comes last.
        QCOMPARE(model.games().size(), 26);
        QCOMPARE(model.games().first().name, QStringLiteral("S k y")); // capitals first
        QCOMPARE(model.games().last().name, QStringLiteral("skyrim"));

        // After trimming and case folding, 24 names contain "sky": the 22 numbered ones, the long
        // name and the lower-case one. Taken in sorted order and cut at 20, they run from "Sky
        // Game 00" to "Sky Game 19".
        model.editQuery(QStringLiteral("  SkY "));
        const QList<NexusGame> found = model.suggestions();
        QCOMPARE(found.size(), 20);
        QCOMPARE(found.first().name, QStringLiteral("Sky Game 00"));
        QCOMPARE(found.last().name, QStringLiteral("Sky Game 19"));
        for (const NexusGame& g : found) {
            QVERIFY(g.name.toLower().contains(QStringLiteral("sky")));
        }
        // Only the long name contains "special".
        model.editQuery(QStringLiteral("special"));
        QCOMPARE(model.suggestions().size(), 1);
        // A query that is blank after trimming gives no suggestions at all.
        model.editQuery(QStringLiteral("   "));
        QVERIFY(model.suggestions().isEmpty());
    }

    void pickingThenEditingForgetsTheDomain() {
        NewProfileDialogModel model;
        model.pickGame(QStringLiteral("Valheim"), QStringLiteral("valheim"));
        // A pick sets both the name and the domain, and the pirated flag starts false.
        QCOMPARE(model.result(), (NewProfileResult{"Valheim", QStringLiteral("valheim"), false}));
        model.editQuery(QStringLiteral("Valheim2"));
        // No catalogue is loaded here, so nothing can re-match the edited text, and the domain
        // from the pick is dropped.
        QCOMPARE(model.result(), (NewProfileResult{"Valheim2", std::nullopt, false}));
        model.setPirated(true);
        QCOMPARE(model.piratedChipLabel(), QStringLiteral("Pirata"));
        model.setPirated(false);
        QCOMPARE(model.piratedChipLabel(), QStringLiteral("Comprado"));
        // Toggling the flag back and forth leaves the result's flag at its last value.
        QCOMPARE(model.result()->isPirated, false);
        model.editQuery(QStringLiteral("  "));
        // A blank name gives no result at all, not a result with an empty name.
        QCOMPARE(model.result(), std::nullopt);
    }

    // The full name typed and "Continuar" pressed without clicking the suggestion: the game is
    // taken as picked, in the catalogue's spelling; a name that is only part of one is not.
    void anExactNameIsTakenAsPicked() {
        NewProfileDialogModel model;
        test::await(model.loadGames());
        // The trimmed, case-blind match replaces the typed text with the catalogue's spelling and
        // adds its domain.
        model.editQuery(QStringLiteral("  the elder scrolls v: SKYRIM special edition "));
        QCOMPARE(model.result(), (NewProfileResult{"The Elder Scrolls V: Skyrim Special Edition",
                                                   QStringLiteral("skyrimspecialedition"), false}));
        model.editQuery(QStringLiteral("Skyrim Special"));
        QCOMPARE(model.result(), (NewProfileResult{"Skyrim Special", std::nullopt, false}));
        // Case-blind, "SKYRIM" equals only the lower-case entry; the long name merely contains it.
        // The flag set after the edit still shows in the result.
        model.editQuery(QStringLiteral("SKYRIM"));
        model.setPirated(true);
        QCOMPARE(model.result(), (NewProfileResult{"skyrim", QStringLiteral("skyrim-lower"), true}));
    }

    void withoutAKeyThereIsNoCatalogue() {
        // With the key gone, the model sends nothing, neither for the catalogue nor for a cover,
        // which the zero request count checks.
        test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        NewProfileDialogModel model;
        test::await(model.loadGames());
        QVERIFY(model.games().isEmpty());
        QCOMPARE(test::await(model.imageFor(QStringLiteral("valheim"))), std::nullopt);
        QCOMPARE(server->requests().size(), 0);
    }

    void catalogueErrorsLeaveAPlainField() {
        // Replaces the route installed by init for this test only; the 500 leaves the games list
        // empty, so no suggestions appear.
        server->on("GET", "/v1/games.json", test::FakeResponse::httpStatus(500, "caído"));
        NewProfileDialogModel model;
        test::await(model.loadGames());
        QVERIFY(model.games().isEmpty());
        model.editQuery(QStringLiteral("sky"));
        QVERIFY(model.suggestions().isEmpty());
    }

    void coverImagesAreLookedUpOncePerDialog() {
        NewProfileDialogModel model;
        const auto first = test::await(model.imageFor(QStringLiteral("valheim")));
        QVERIFY(first && !first->isEmpty());
        // With NexusApi's cache cleared, only the model's own cache can give the second answer,
        // and a single recorded request proves it did.
        NexusApi::clearCaches(); // only the dialog's own cache may answer now
        QCOMPARE(test::await(model.imageFor(QStringLiteral("valheim"))), first);
        QCOMPARE(server->requestsTo(QStringLiteral("/web/valheim")).size(), 1);

        // A game without a cover is remembered as such too.
        server->on("GET", "/web/nada", test::FakeResponse::html("<html><head></head></html>"));
        // A page without an og:image tag yields nullopt, and the model remembers that absence just
        // as it remembers a found cover.
        QCOMPARE(test::await(model.imageFor(QStringLiteral("nada"))), std::nullopt);
        NexusApi::clearCaches();
        QCOMPARE(test::await(model.imageFor(QStringLiteral("nada"))), std::nullopt);
        QCOMPARE(server->requestsTo(QStringLiteral("/web/nada")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNewProfileDialog)
#include "tst_new_profile_dialog.moc"
