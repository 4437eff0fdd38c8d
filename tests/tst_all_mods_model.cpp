/*
 * Exercises the all-mods browser model against a fake catalogue server. Before each test, init
 * clears settings, both API clients' caches and the server, stores the server's Nexus key, and
 * builds a fresh model for a Nexus domain and a Thunderstore game name. Tests either rely on the
 * server's default answers, which the first test pins (three shown Nexus mods, a total of 1873,
 * six packages), or install their own handlers. They then start the model, wait on its loading
 * flags and check rows, counts, the pager and the GraphQL variables each search sent. Later tests
 * cover card actions, the shared package cache, stale filter answers and pages that arrive for a
 * previous game.
 */
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/credentials.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "ui/all_mods_model.h"
#include "ui/home_page_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <nlohmann/json.hpp>

// The all-mods browser's state against a local catalogue server: one page of the Nexus search
// followed by the same page of the game's Thunderstore packages, the local filter, the counts,
// the pager and the card actions.
using namespace zentrova;

namespace {

// Reads TitleRole row by row, so the list shows the page's Nexus cards first, then its packages.
QStringList titles(const AllModsModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        out << model.data(model.index(row), AllModsModel::TitleRole).toString();
    }
    return out;
}

QStringList names(const QList<ThunderstoreMod>& packages) {
    QStringList out;
    for (const ThunderstoreMod& p : packages) {
        out << p.name;
    }
    return out;
}

// `count` packages named Pkg00, Pkg01, … best rated first.
QByteArray packageList(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        // Width 2 with '0' padding: i = 7 gives Pkg07, i = 64 gives Pkg64.
        const QString name = QStringLiteral("Pkg%1").arg(i, 2, 10, QLatin1Char('0'));
        list.append(QJsonObject{
            {"name", name},
            {"owner", "Owner"},
            {"full_name", "Owner-" + name},
            {"rating_score", 1000 - i},
            {"versions", QJsonArray{QJsonObject{{"version_number", "1.0.0"},
                                                {"description", "Paquete " + name},
                                                {"icon", "https://cdn.example/" + name + ".png"},
                                                {"download_url", "https://cdn.example/" + name + ".zip"},
                                                {"dependencies", QJsonArray{}}}}}});
    }
    return QJsonDocument(list).toJson();
}

// Each Nexus search is a GraphQL POST whose JSON body carries the offset, sort and filter under
// "variables".
nlohmann::json variablesOf(const test::RecordedRequest& request) {
    return nlohmann::json::parse(request.body.toStdString())["variables"];
}

} // namespace

class TestAllModsModel : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    // Built once from the server in initTestCase and kept for the whole test case.
    std::unique_ptr<test::CatalogueEnvironment> env;
    std::unique_ptr<AllModsModel> model;

    // A search that matches `total` mods: each page holds the mods of its offset, named N{n}.
    void serveSearch(qint64 total) {
        // Pages hold 30 mods. With total 31, offset 0 returns N0 to N29 and offset 30 returns only
        // N30. Ids are n + 1.
        server->on("POST", "/v2/graphql", [total](const test::RecordedRequest& request) {
            const int offset = variablesOf(request)["offset"].get<int>();
            QJsonArray nodes;
            for (qint64 n = offset; n < total && n < offset + 30; ++n) {
                nodes.append(
                    QJsonObject{{"modId", n + 1}, {"name", QStringLiteral("N%1").arg(n)}, {"summary", "s"}});
            }
            const QJsonObject mods{{"totalCount", total}, {"nodes", nodes}};
            return test::FakeResponse::json(
                QJsonDocument(QJsonObject{{"data", QJsonObject{{"mods", mods}}}}).toJson());
        });
    }

    // The Nexus and Thunderstore parts load separately, so both flags must drop before the page is
    // complete.
    void startAndWait() {
        model->start();
        QTRY_VERIFY(!model->loading() && !model->loadingThunderstore());
    }

    QList<test::RecordedRequest> searches() const { return server->requestsTo("/v2/graphql"); }

private Q_SLOTS:
    // Test mode moves standard paths to test locations, and the names select the QSettings store
    // that init clears.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBrowserTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    // Caches are cleared so no package list or search survives from an earlier test. The key is
    // stored before the model exists.
    void init() {
        QSettings().clear();
        NexusApi::clearCaches();
        ThunderstoreApi::clearCaches();
        server->reset();
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
        model = std::make_unique<AllModsModel>();
        model->setGameDomain(QStringLiteral("skyrimspecialedition"));
        model->setGameName(QStringLiteral("Lethal Company"));
    }

    void cleanup() { model.reset(); }

    // The default server answers: three Nexus mods on the first page with a total of 1873, and six
    // Lethal Company packages.
    void firstPageShowsNexusThenThunderstore() {
        startAndWait();
        QCOMPARE(model->title(), QStringLiteral("Mods de Lethal Company"));
        // The blank name is left out; the null one arrives as the client's placeholder.
        QCOMPARE(model->nexusMods().size(), 3);
        QCOMPARE(model->totalCount(), 1873);
        const QStringList packages{"BepInExPack", "MoreCompany", "LethalLib",
                                   "LateCompany", "More_Suits",  "HookGenPatcher"};
        QCOMPARE(names(model->thunderstoreMods()), packages);
        QCOMPARE(titles(*model), QStringList({"SkyUI", "SKSE64", "Mod sin nombre"}) + packages);
        QCOMPARE(model->data(model->index(0), AllModsModel::SourceLabelRole).toString(),
                 QStringLiteral("Nexus"));
        QCOMPARE(model->data(model->index(0), AllModsModel::SubtitleRole).toString(),
                 QStringLiteral("Elegant, PC-friendly interface mod with many advanced features."));
        QCOMPARE(model->data(model->index(3), AllModsModel::SourceLabelRole).toString(),
                 QStringLiteral("Thunderstore"));
        QCOMPARE(model->data(model->index(3), AllModsModel::ImageUrlRole).toString(),
                 model->thunderstoreMods()[0].icon);
        QVERIFY(model->showCounts());
        // The totals add: 1873 + 6 = 1879. Pages follow the Nexus total, and 1873 / 30 rounds up
        // to 63.
        QCOMPARE(model->countsLine(), QStringLiteral("1879 mods en total · página 1 de 63"));
        QVERIFY(model->showPager());
        // Page numbers are zero-based: the first two pages, then -1, then the last page 62.
        QCOMPARE(model->pageButtonsToShow(), (QList<int>{0, 1, -1, 62}));
        QVERIFY(!model->showEmptyNotice());

        QCOMPARE(searches().size(), 1);
        const nlohmann::json variables = variablesOf(searches()[0]);
        QCOMPARE(variables["offset"].get<int>(), 0);
        // Sort index 0 is the default and searches by endorsements, descending.
        QCOMPARE(QString::fromStdString(variables["sort"].dump()),
                 QStringLiteral("[{\"endorsements\":{\"direction\":\"DESC\"}}]"));
        // With no search text the filter has no name entry.
        QVERIFY(!variables["filter"].contains("name"));

        // Typing filters the packages (off the window thread) and the counts follow them; the Nexus
        // part waits for the typing to pause. The cards stay where they are (no reset): only what
        // they show changes and the tail goes.
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy edited(model.get(), &QAbstractItemModel::dataChanged);
        // Trimmed and matched without case, "  COMPANY " keeps MoreCompany and LateCompany.
        model->setSearchText(QStringLiteral("  COMPANY "));
        QTRY_COMPARE(titles(*model),
                     (QStringList{"SkyUI", "SKSE64", "Mod sin nombre", "MoreCompany", "LateCompany"}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        // Nine rows (3 + 6) shrink to five, so rows 5 to 8 go, and rows 3 and 4 are edited in
        // place to show the two matches.
        QCOMPARE(removed[0][1].toInt(), 5);
        QCOMPARE(removed[0][2].toInt(), 8);
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited[0][0].toModelIndex().row(), 3);
        QCOMPARE(edited[0][1].toModelIndex().row(), 4);
        model->setSearchText(QStringLiteral("zzz"));
        QTRY_COMPARE(titles(*model), (QStringList{"SkyUI", "SKSE64", "Mod sin nombre"}));
        // No package matches "zzz", so the count falls back to the Nexus total alone.
        QCOMPARE(model->countsLine(), QStringLiteral("1873 mods en total · página 1 de 63"));
        // The pause ends in a search for the text as it is then.
        QTRY_VERIFY(searches().size() > 1 && !model->loading());
        QCOMPARE(variablesOf(searches().last())["filter"]["name"][0]["value"].get<std::string>(),
                 std::string("zzz"));
    }

    // Nexus has 31 mods (2 pages) and Thunderstore 65 packages (3 pages). The pager follows the
    // larger count, 3, and page 0 shows 30 + 30 rows.
    void pagesBeyondTheNexusResults() {
        serveSearch(31);
        server->on("GET", "/c/lethal-company/api/v1/package/", test::FakeResponse::json(packageList(65)));
        startAndWait();
        QCOMPARE(model->nexusPageCount(), 2);
        QCOMPARE(model->thunderstorePageCount(), 3);
        QCOMPARE(model->pageCount(), 3);
        QCOMPARE(model->rowCount(), 60);
        QCOMPARE(model->pageButtonsToShow(), (QList<int>{0, 1, 2}));
        QVERIFY(!model->canGoBack());
        QVERIFY(model->canGoForward());

        model->goToPage(2);
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->page(), 2);
        // Page 2 asks Nexus for offset 60, beyond its 31 mods, so only packages 60 to 64 show. The
        // counts line reads 31 + 65 = 96.
        QCOMPARE(variablesOf(searches().last())["offset"].get<int>(), 60);
        QVERIFY(model->nexusMods().isEmpty());
        QVERIFY(model->showEmptyNotice());
        QCOMPARE(model->emptyNotice(), QStringLiteral("No se encontraron mods con esa búsqueda."));
        QCOMPARE(titles(*model), (QStringList{"Pkg60", "Pkg61", "Pkg62", "Pkg63", "Pkg64"}));
        QCOMPARE(model->countsLine(), QStringLiteral("96 mods en total · página 3 de 3"));
        QVERIFY(model->canGoBack());
        QVERIFY(!model->canGoForward());

        // Pages that do not exist, and the current one, start no search.
        const qsizetype before = searches().size();
        // 3 is past the last page (0 to 2), 2 is the current page and -1 is negative, so none of
        // them searches.
        model->goToPage(3);
        model->goToPage(2);
        model->goToPage(-1);
        QTest::qWait(50);
        QCOMPARE(searches().size(), before);
    }

    // 30 mods fill one Nexus page, while 31 need a second page and bring the pager. Forty packages
    // cap at 30 cards per page.
    void pagerAppearsAboveThirtyNexusResults_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("pager");
        QTest::addColumn<int>("thunderstoreCards");
        QTest::newRow("30") << 30 << false << 30;
        QTest::newRow("31") << 31 << true << 30;
    }

    void pagerAppearsAboveThirtyNexusResults() {
        QFETCH(int, total);
        QFETCH(bool, pager);
        QFETCH(int, thunderstoreCards);
        serveSearch(total);
        server->on("GET", "/c/lethal-company/api/v1/package/", test::FakeResponse::json(packageList(40)));
        startAndWait();
        QCOMPARE(model->showPager(), pager);
        QCOMPARE(model->rowCount(), 30 + thunderstoreCards);
        // In both rows the 40 packages still make two Thunderstore pages, so two buttons are
        // listed even when the pager is hidden.
        QCOMPARE(model->pageButtonsToShow(), (QList<int>{0, 1}));
    }

    // Without a key, no Nexus search is sent and only the six packages fill the page, with no
    // counts or pager.
    void withoutKeyOnlyThunderstoreShows() {
        test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        startAndWait();
        QCOMPARE(model->error(), QStringLiteral("Configura tu API key de Nexus en Ajustes primero."));
        QCOMPARE(model->totalCount(), 0);
        QVERIFY(!model->showCounts());
        QVERIFY(!model->showPager());
        QVERIFY(!model->showEmptyNotice());
        QCOMPARE(model->rowCount(), 6);
        QVERIFY(searches().isEmpty());
    }

    // The page index moves to 1 even though the search failed, while the earlier mods and total
    // stay.
    void failedSearchKeepsWhatWasShown() {
        startAndWait();
        server->on("POST", "/v2/graphql", test::FakeResponse::httpStatus(500, "boom"));
        model->goToPage(1);
        QTRY_VERIFY(!model->loading());
        QVERIFY(!model->error().isEmpty());
        QCOMPARE(model->page(), 1);
        QCOMPARE(model->nexusMods().size(), 3);
        QCOMPARE(model->totalCount(), 1873);
    }

    // A game name with no Thunderstore community gets no packages, leaving the three Nexus cards.
    void noCommunityMeansNoPackages() {
        model->setGameName(QStringLiteral("Skyrim"));
        startAndWait();
        QVERIFY(model->thunderstoreMods().isEmpty());
        QCOMPARE(model->rowCount(), 3);
    }

    void sortAndSearchGoBackToTheFirstPage() {
        QCOMPARE(model->sortLabels(),
                 (QStringList{"Mejor valorados", "Más descargados", "Recientes", "Actualizados"}));
        serveSearch(100);
        startAndWait();
        model->goToPage(2);
        QTRY_VERIFY(!model->loading());
        // Only the start and page-2 searches exist, so the count must stay at 2.
        model->chooseSort(0); // already chosen: nothing
        QTest::qWait(50);
        QCOMPARE(searches().size(), 2);
        const QStringList fields{"downloads", "createdAt", "updatedAt"};
        // Sort index i maps to fields[i - 1]. Every change of sort sends a new search from offset
        // 0.
        for (int i = 1; i <= 3; ++i) {
            model->chooseSort(i);
            QTRY_VERIFY(!model->loading());
            QCOMPARE(model->sortIndex(), i);
            QCOMPARE(model->page(), 0);
            const nlohmann::json variables = variablesOf(searches().last());
            QVERIFY(variables["sort"][0].contains(fields[i - 1].toStdString()));
            QCOMPARE(variables["offset"].get<int>(), 0);
        }
        model->goToPage(1);
        QTRY_VERIFY(!model->loading());
        model->setSearchText(QStringLiteral("  sky "));
        // Submitting skips the typing pause, returns to page 0 and sends the trimmed text.
        model->submitSearch();
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->page(), 0);
        QCOMPARE(variablesOf(searches().last())["filter"]["name"][0]["value"].get<std::string>(),
                 std::string("sky"));
        QTRY_COMPARE(model->rowCount(), 30); // no package is named with "sky"
        model->clearSearch();
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->searchText(), QString());
        QVERIFY(!variablesOf(searches().last())["filter"].contains("name"));
        // Every package is back with the cleared text.
        QTRY_COMPARE(model->rowCount(), 30 + 6);
    }

    // Rows 0 and 1 are Nexus cards, row 3 is the first package and row 8 the last. Row 99 is out
    // of range: its flow still finishes successfully but calls nothing.
    void cardsRunTheMainWindowsActions() {
        startAndWait();
        QStringList calls;
        AllModsModel::Actions actions;
        actions.installNexus = [&](NexusMod mod) -> QCoro::Task<> {
            calls << "installNexus " + mod.name;
            co_return;
        };
        actions.showNexusDescription = [&](NexusMod mod) -> QCoro::Task<> {
            calls << "showNexus " + mod.name;
            co_return;
        };
        actions.installThunderstore = [&](ThunderstoreMod package) -> QCoro::Task<> {
            calls << "installThunderstore " + package.name;
            co_return;
        };
        actions.showThunderstoreDescription = [&](ThunderstoreMod package) -> QCoro::Task<> {
            calls << "showThunderstore " + package.name;
            co_return;
        };
        model->setActions(actions);
        // The handles belong to QML's engine in the program; here the test owns them.
        std::vector<std::unique_ptr<PendingFlow>> flows;
        flows.emplace_back(model->install(0));
        flows.emplace_back(model->openDescription(1));
        flows.emplace_back(model->install(3));
        flows.emplace_back(model->openDescription(8));
        flows.emplace_back(model->install(99));
        for (const auto& flow : flows) {
            QTRY_VERIFY(flow->isFinished());
            QVERIFY(flow->hasSucceeded());
        }
        QCOMPARE(calls, (QStringList{"installNexus SkyUI", "showNexus SKSE64",
                                     "installThunderstore BepInExPack", "showThunderstore HookGenPatcher"}));

        // Wired to the main window, a package's card installs into its selected profile.
        HomePageState home;
        home.setLaunchArgs({});
        QStringList snacks;
        connect(&home, &HomePageState::snackRequested, this, [&](const QString& m) { snacks << m; });
        model->setHome(&home);
        flows.emplace_back(model->install(3));
        // With no profile selected, the package install stops at a snack message.
        QTRY_COMPARE(snacks, QStringList{"Selecciona un perfil primero."});

        // With another game selected in the main window, the browser's packages are not its.
        GameProfile other;
        other.name = QStringLiteral("Skyrim");
        other.modsPath = QStringLiteral("/juegos/skyrim/mods");
        // A Skyrim profile is not the browser's Lethal Company game, so the package is refused by
        // name.
        home.selectProfile(other);
        snacks.clear();
        flows.emplace_back(model->install(3));
        QTRY_COMPARE(
            snacks,
            QStringList{"\"BepInExPack\" es un mod de otro juego: selecciona su perfil para instalarlo."});
    }

    // The browser sorts and filters its own copy: the Thunderstore client's cached list keeps the
    // community's order, so the install flow's lookup still picks the community's first candidate.
    void sharedPackageListKeepsItsOrder() {
        const QString community = QStringLiteral("lethal-company");
        const QStringList communityOrder{"BepInExPack",    "MoreCompany", "LethalLib",
                                         "HookGenPatcher", "LateCompany", "More_Suits"};
        // Both names are in this one: the lookup takes the first of them in the list it walks.
        const QString bothNames = QStringLiteral("HookGenPatcher LateCompany");
        const ThunderstorePackages before = test::await(ThunderstoreApi::listPackages(community));
        QCOMPARE(names(*before), communityOrder);
        const std::optional<ThunderstoreMod> firstBefore =
            test::await(ThunderstoreApi::findMatchingPackage(community, bothNames));
        QVERIFY(firstBefore);
        QCOMPARE(firstBefore->name, QStringLiteral("HookGenPatcher"));

        startAndWait();
        QCOMPARE(names(model->thunderstoreMods()),
                 (QStringList{"BepInExPack", "MoreCompany", "LethalLib", "LateCompany", "More_Suits",
                              "HookGenPatcher"}));
        model->setSearchText(QStringLiteral("o"));
        QTRY_VERIFY(!model->filtering());
        QCOMPARE(titles(*model).mid(3),
                 (QStringList{"MoreCompany", "LateCompany", "More_Suits", "HookGenPatcher"}));
        model->setSearchText(QString());
        QTRY_VERIFY(!model->filtering());
        QCOMPARE(model->rowCount(), 3 + 6);

        const ThunderstorePackages after = test::await(ThunderstoreApi::listPackages(community));
        // Pointer equality shows that the cached list object itself was returned, and its order is
        // unchanged.
        QCOMPARE(after.get(), before.get()); // the cache's own list, not a new download
        QCOMPARE(names(*after), communityOrder);
        const std::optional<ThunderstoreMod> firstAfter =
            test::await(ThunderstoreApi::findMatchingPackage(community, bothNames));
        QVERIFY(firstAfter);
        QCOMPARE(firstAfter->name, QStringLiteral("HookGenPatcher"));
    }

    // Texts typed faster than the filter answers: the cards only ever show the answer for the latest
    // text, never one for a text typed before it, and nothing changes once it is in.
    void staleFilterAnswerNeverReplacesANewerOne() {
        startAndWait();
        QList<QStringList> shown;
        // Captures the package part of the cards at every state change, so any answer for an older
        // text would appear here.
        connect(model.get(), &AllModsModel::stateChanged, this, [&] { shown << titles(*model).mid(3); });
        model->setSearchText(QStringLiteral("company"));
        QTRY_COMPARE(titles(*model).mid(3), (QStringList{"MoreCompany", "LateCompany"}));
        shown.clear();
        model->setSearchText(QStringLiteral("lib"));
        model->setSearchText(QStringLiteral("li"));
        model->setSearchText(QStringLiteral("l"));
        model->setSearchText(QStringLiteral("lethal"));
        model->setSearchText(QStringLiteral("company"));
        QTRY_VERIFY(!model->filtering());
        const QStringList answer{"MoreCompany", "LateCompany"};
        QCOMPARE(titles(*model).mid(3), answer);
        QSignalSpy rowsChanged(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy rowsRemoved(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy rowsInserted(model.get(), &QAbstractItemModel::rowsInserted);
        // Leaves time for late answers to older texts. None of them may change a row.
        QTest::qWait(100);
        QCOMPARE(rowsChanged.size() + rowsRemoved.size() + rowsInserted.size(), 0);
        for (const QStringList& cards : shown) {
            QCOMPARE(cards, answer);
        }
        QCOMPARE(titles(*model).mid(3), answer);
    }

    // A page that arrives after the browser was given another game is that other game's page:
    // dropped, with its error too, and the spinner left to the newer search.
    void pageForThePreviousGameIsDropped_data() {
        QTest::addColumn<bool>("oldOneFails");
        QTest::newRow("results") << false;
        QTest::newRow("error") << true;
    }

    // The request for the old domain is answered after 600 ms and the new one at once. The old
    // fetch is awaited last, so its late page or error must be ignored.
    void pageForThePreviousGameIsDropped() {
        QFETCH(bool, oldOneFails);
        server->on("POST", "/v2/graphql", [oldOneFails](const test::RecordedRequest& request) {
            // The two games' searches are told apart by the domain in the request body.
            const bool old = request.body.contains("skyrimspecialedition");
            if (old && oldOneFails) {
                return test::FakeResponse::httpStatus(500, "boom").after(std::chrono::milliseconds(600));
            }
            const QJsonObject node{
                {"modId", old ? 1 : 2}, {"name", old ? "Viejo" : "Nuevo"}, {"summary", "s"}};
            const QJsonObject mods{{"totalCount", 1}, {"nodes", QJsonArray{node}}};
            test::FakeResponse answer = test::FakeResponse::json(
                QJsonDocument(QJsonObject{{"data", QJsonObject{{"mods", mods}}}}).toJson());
            return old ? answer.after(std::chrono::milliseconds(600)) : answer;
        });
        auto previous = model->fetch();
        QVERIFY(server->waitForRequest(QStringLiteral("/v2/graphql")));
        // Switching the game domain clears the Nexus cards at once, before any new search.
        model->setGameDomain(QStringLiteral("fallout4"));
        QVERIFY(model->nexusMods().isEmpty());
        test::await(model->fetch());
        test::await(std::move(previous));
        QCOMPARE(model->nexusMods().size(), 1);
        QCOMPARE(model->nexusMods()[0].name, QStringLiteral("Nuevo"));
        QCOMPARE(model->error(), QString());
        QVERIFY(!model->loading());
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestAllModsModel)
#include "tst_all_mods_model.moc"
