#include "catalogues/thunderstore_api.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QtTest>
#include <algorithm>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace zentrova::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString communitiesPath = QStringLiteral("/api/cyberstorm/community/");
const QString lethal = QStringLiteral("lethal-company");
const QString lethalPath = QStringLiteral("/c/lethal-company/api/v1/package/");

Json package(const std::string& owner, const std::string& name, Json dependencies = Json::array(),
             int rating = 0) {
    Json version = {
        {"name", name},
        {"full_name", owner + "-" + name + "-1.0.0"},
        {"description", "About " + name},
        {"icon", "https://gcdn.thunderstore.io/live/repository/icons/" + owner + "-" + name + "-1.0.0.png"},
        {"version_number", "1.0.0"},
        {"dependencies", std::move(dependencies)},
        {"download_url", "https://thunderstore.io/package/download/" + owner + "/" + name + "/1.0.0/"},
        {"downloads", 10}};
    return {{"name", name},           {"full_name", owner + "-" + name},
            {"owner", owner},         {"rating_score", rating},
            {"is_deprecated", false}, {"versions", Json::array({version})}};
}

FakeResponse packagesAnswer(const Json& packages) {
    return FakeResponse::json(QByteArray::fromStdString(packages.dump()));
}

QStringList names(const QList<ThunderstoreMod>& mods) {
    QStringList out;
    for (const auto& m : mods) {
        out << m.owner + u'-' + m.name;
    }
    return out;
}

} // namespace

class TestThunderstoreApi : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    std::optional<CatalogueEnvironment> env;

private Q_SLOTS:
    void initTestCase() { env.emplace(server); }
    void cleanupTestCase() { env.reset(); }

    void init() {
        server.reset();
        ThunderstoreApi::clearCaches();
        ThunderstoreApi::timeouts() = ThunderstoreApi::Timeouts{};
    }

    void timeoutsAreFifteenAndTwentySeconds() {
        QCOMPARE(ThunderstoreApi::timeouts().communities, 15000ms);
        QCOMPARE(ThunderstoreApi::timeouts().packages, 20000ms);
    }

    void findCommunity_data() {
        QTest::addColumn<QString>("gameName");
        QTest::addColumn<QString>("identifier"); // "" for none
        QTest::newRow("spaces and letter case") << "  lethal COMPANY\t"
                                                << "lethal-company";
        QTest::newRow("exact beats an earlier normalised match") << "Alpha Beta"
                                                                 << "alpha-beta";
        QTest::newRow("normalised: first in list order") << "ALPHA_BETA"
                                                         << "alpha-beta-dash";
        QTest::newRow("punctuation differs") << "Hollow Knight Silksong"
                                             << "hollow-knight-silksong";
        QTest::newRow("accents are dropped, not folded") << "Pokémon"
                                                         << "pokmon";
        QTest::newRow("blank name meets a nameless community") << "   "
                                                               << "nameless";
        QTest::newRow("unknown") << "Stardew Valley"
                                 << "";
    }

    void findCommunity() {
        QFETCH(QString, gameName);
        QFETCH(QString, identifier);
        const Json communities = {
            {"count", 6},
            {"next", "https://thunderstore.io/api/cyberstorm/community/?cursor=abc&page_size=500"},
            {"previous", nullptr},
            {"results",
             {{{"name", "Alpha-Beta"}, {"identifier", "alpha-beta-dash"}},
              {{"name", "Lethal Company"}, {"identifier", "lethal-company"}, {"total_package_count", 45210}},
              {{"name", "Alpha Beta"}, {"identifier", "alpha-beta"}},
              {{"name", "Hollow Knight: Silksong"}, {"identifier", "hollow-knight-silksong"}},
              {{"name", "Pokmon"}, {"identifier", "pokmon"}},
              {{"name", nullptr}, {"identifier", "nameless"}}}}};
        server.on("GET", communitiesPath, FakeResponse::json(QByteArray::fromStdString(communities.dump())));
        QCOMPARE(await(ThunderstoreApi::findCommunity(gameName)).value_or(QString()), identifier);
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.query, QStringLiteral("page_size=500"));
        QVERIFY(!request.header("apikey"));
        // The list is read once per run, whatever is asked next.
        await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim")));
        QCOMPARE(server.requests().size(), 1);
    }

    void defaultCommunityList() {
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Risk of Rain 2"))),
                 QStringLiteral("riskofrain2"));
    }

    void communityListFailures_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("rememberedAsEmpty");
        QTest::newRow("404") << FakeResponse::json(R"({"detail":"Not found."})", 404) << true;
        QTest::newRow("503 page") << FakeResponse::html("<html>down</html>", 503) << true;
        QTest::newRow("not JSON") << FakeResponse::html("<html>ok</html>") << false;
        QTest::newRow("an array") << FakeResponse::json(R"([{"name":"Valheim","identifier":"valheim"}])")
                                  << false;
        QTest::newRow("results not a list")
            << FakeResponse::json(R"({"results":{"name":"Valheim"}})") << false;
        QTest::newRow("a result not an object")
            << FakeResponse::json(R"({"results":[{"name":"Valheim","identifier":"valheim"},7]})") << false;
        QTest::newRow("dropped") << FakeResponse::dropped() << false;
        QTest::newRow("cut off") << FakeResponse::cutOff(
                                        FakeResponse::fixture("thunderstore/communities.json"))
                                 << false;
        QTest::newRow("too slow") << FakeResponse::hanging() << false;
    }

    void communityListFailures() {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, rememberedAsEmpty);
        ThunderstoreApi::timeouts().communities = 300ms;
        server.on("GET", communitiesPath, answer);
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
        server.reset();
        server.clearRequests();
        const auto next = await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim")));
        if (rememberedAsEmpty) {
            QCOMPARE(next, std::nullopt);
            QCOMPARE(server.requests().size(), 0);
        } else {
            QCOMPARE(next, QStringLiteral("valheim"));
            QCOMPARE(server.requestsTo(communitiesPath).size(), 1);
        }
    }

    void communityWithOddMembersGivesNone() {
        server.on(
            "GET", communitiesPath,
            FakeResponse::json(
                R"({"results":[{"name":5,"identifier":"x"},{"name":"Valheim","identifier":"valheim"}]})"));
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
        server.on("GET", communitiesPath,
                  FakeResponse::json(R"({"results":[{"name":"Valheim","identifier":null}]})"));
        ThunderstoreApi::clearCaches();
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
    }

    void packagesAreReadFromTheCurrentVersion() {
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(server.lastRequest().path, lethalPath);
        QCOMPARE(server.lastRequest().query, QString());
        QCOMPARE(packages->size(), 6);
        const ThunderstoreMod& pack = packages->at(0);
        QCOMPARE(pack.name, QStringLiteral("BepInExPack"));
        QCOMPARE(pack.owner, QStringLiteral("BepInEx"));
        QCOMPARE(pack.description,
                 QStringLiteral("BepInEx pack for Mono Unity games. Preconfigured and ready to use."));
        QCOMPARE(pack.icon,
                 QStringLiteral(
                     "https://gcdn.thunderstore.io/live/repository/icons/BepInEx-BepInExPack-5.4.2100.png"));
        QCOMPARE(pack.versionNumber, QStringLiteral("5.4.2100"));
        QCOMPARE(pack.downloadUrl, server.baseUrl() + "/package/download/BepInEx/BepInExPack/5.4.2100/");
        QCOMPARE(pack.ratingScore, 1712);
        QCOMPARE(pack.dependencies, QStringList());
        QCOMPARE(pack.community, lethal);
        QCOMPARE(packages->at(2).dependencies,
                 QStringList({"BepInEx-BepInExPack-5.4.2100", "Evaisa-HookGenPatcher-0.0.5"}));
        QCOMPARE(packages->at(5).icon, QString()); // null icon
    }

    void cachedListIsSharedAndItsOrderCounts() {
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        const ThunderstorePackages second = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(first.get(), second.get());
        QCOMPARE(server.requestsTo(lethalPath).size(), 1);
        // The browser sorts the list in place; lookups walk that order afterwards.
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "Company"))->name,
                 QStringLiteral("MoreCompany"));
        std::stable_sort(
            first->begin(), first->end(),
            [](const ThunderstoreMod& a, const ThunderstoreMod& b) { return a.ratingScore < b.ratingScore; });
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "Company"))->name,
                 QStringLiteral("LateCompany"));
        QCOMPARE(server.requestsTo(lethalPath).size(), 1);
    }

    void packageLists_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kept"); // owner-name of the packages; none when the list fails
        QTest::addColumn<bool>("fails");
        const QStringList ab{"o-a", "o-b"};
        const QByteArray a = QByteArray::fromStdString(package("o", "a").dump());
        const QByteArray b = QByteArray::fromStdString(package("o", "b").dump());
        auto list = [&](const QByteArray& middle) { return "[" + a + "," + middle + "," + b + "]"; };

        QTest::newRow("empty list") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("no versions") << list(R"({"name":"x","owner":"o","full_name":"o-x"})") << ab << false;
        QTest::newRow("versions null")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":null})") << ab << false;
        QTest::newRow("versions empty")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[]})") << ab << false;
        QTest::newRow("versions not a list")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":"1.0.0"})") << ab << false;
        QTest::newRow("dropped before it is checked")
            << list(R"({"name":null,"owner":7,"versions":[]})") << ab << false;
        QTest::newRow("bare version") << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{}]})")
                                      << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("members in another order, nulls")
            << list(
                   R"({"versions":[{"dependencies":null,"icon":null,"description":null}],"rating_score":null,"full_name":"o-x","owner":"o","name":"x"})")
            << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("dependency not a string is still listed")
            << list(
                   R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"dependencies":["o-a-1.0.0",5]}]})")
            << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("later versions are not read")
            << list(
                   R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"version_number":"2.0.0"},{"version_number":2},7]})")
            << QStringList{"o-a", "o-x", "o-b"} << false;

        QTest::newRow("owner null") << list(R"({"name":"x","owner":null,"full_name":"o-x","versions":[{}]})")
                                    << QStringList() << true;
        QTest::newRow("name missing")
            << list(R"({"owner":"o","full_name":"o-x","versions":[{}]})") << QStringList() << true;
        QTest::newRow("full_name missing")
            << list(R"({"name":"x","owner":"o","versions":[{}]})") << QStringList() << true;
        QTest::newRow("full_name a number")
            << list(R"({"name":"x","owner":"o","full_name":1,"versions":[{}]})") << QStringList() << true;
        QTest::newRow("rating as text")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","rating_score":"5","versions":[{}]})")
            << QStringList() << true;
        QTest::newRow("rating fractional")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","rating_score":5.5,"versions":[{}]})")
            << QStringList() << true;
        QTest::newRow("description a number")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"description":3}]})")
            << QStringList() << true;
        QTest::newRow("dependencies not a list")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"dependencies":"o-a-1.0.0"}]})")
            << QStringList() << true;
        QTest::newRow("first version not an object")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":["1.0.0"]})") << QStringList()
            << true;
        QTest::newRow("package not an object") << list("42") << QStringList() << true;
        QTest::newRow("an object") << QByteArray(R"({"results":[]})") << QStringList() << true;
        QTest::newRow("not JSON") << QByteArray("<!DOCTYPE html><title>Thunderstore</title>") << QStringList()
                                  << true;
        QTest::newRow("truncated") << list(a).left(list(a).size() - 20) << QStringList() << true;
        QTest::newRow("trailing text") << list(a) + " ]" << QStringList() << true;
        QTest::newRow("empty body") << QByteArray() << QStringList() << true;
    }

    void packageLists() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kept);
        QFETCH(bool, fails);
        server.on("GET", lethalPath, FakeResponse::json(body));
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(names(*packages), kept);

        // The fast reader and the general one agree on every body.
        const auto fast = ThunderstoreApi::parsePackages(body, lethal);
        const auto portable = ThunderstoreApi::parsePackagesPortable(body, lethal);
        QCOMPARE(fast.has_value(), !fails);
        QCOMPARE(fast, portable);

        // Only a successful read is cached.
        server.reset();
        await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(server.requestsTo(lethalPath).size(), fails ? 1 : 0);
    }

    void largeListsAreReadWhole() {
        // Several megabytes, so the reader works through it in many runs; strings full of
        // brackets, commas, quotes and backslashes must not confuse where one package ends.
        Json packages = Json::array();
        for (int i = 0; i < 4000; ++i) {
            Json p = package("owner" + std::to_string(i % 37), "Pkg" + std::to_string(i),
                             Json::array({"BepInEx-BepInExPack-5.4.2100", "o-x\\\"],[{-1.0.0"}), i);
            p["versions"][0]["description"] =
                std::string(300, 'x') + "\"}],[{,\\\\\n\u00e9" + std::to_string(i);
            for (int v = 0; v < 3; ++v) {
                p["versions"].push_back(p["versions"][0]);
            }
            packages.push_back(p);
        }
        QByteArray body = QByteArray::fromStdString(packages.dump());
        QVERIFY(body.size() > 5 * 1024 * 1024);
        const auto fast = ThunderstoreApi::parsePackages(body, lethal);
        QVERIFY(fast);
        QCOMPARE(fast->size(), 4000);
        QCOMPARE(fast, ThunderstoreApi::parsePackagesPortable(body, lethal));
        QCOMPARE(fast->at(3999).description,
                 QString::fromStdString(packages[3999]["versions"][0]["description"].get<std::string>()));
        QCOMPARE(fast->at(3999).dependencies.at(1), QStringLiteral("o-x\\\"],[{-1.0.0"));

        // A bad package far into the list still fails the whole list.
        packages[3500]["owner"] = nullptr;
        body = QByteArray::fromStdString(packages.dump());
        QCOMPARE(ThunderstoreApi::parsePackages(body, lethal), std::nullopt);
        // So does a list cut short, whichever run the cut falls in.
        packages[3500]["owner"] = "o";
        body = QByteArray::fromStdString(packages.dump());
        QCOMPARE(ThunderstoreApi::parsePackages(body.left(body.size() - 1), lethal), std::nullopt);
        QCOMPARE(ThunderstoreApi::parsePackages(body.left(body.size() / 2), lethal), std::nullopt);
    }

    void failedDownloadsGiveAnEmptyListAndAreRetried_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("404") << FakeResponse::json(R"({"detail":"Not found."})", 404);
        QTest::newRow("500 page") << FakeResponse::html("<html><body>Server Error (500)</body></html>", 500);
        QTest::newRow("dropped") << FakeResponse::dropped();
        QTest::newRow("cut off") << FakeResponse::cutOff(
            FakeResponse::fixture("thunderstore/packages_lethal-company.json"));
        QTest::newRow("too slow") << FakeResponse::hanging();
    }

    void failedDownloadsGiveAnEmptyListAndAreRetried() {
        QFETCH(FakeResponse, answer);
        ThunderstoreApi::timeouts().packages = 300ms;
        server.on("GET", lethalPath, answer);
        const ThunderstorePackages failed = await(ThunderstoreApi::listPackages(lethal));
        QVERIFY(failed->isEmpty());
        failed->append(ThunderstoreMod{}); // a new list each time, nobody else's
        QVERIFY(await(ThunderstoreApi::listPackages(lethal))->isEmpty());
        server.reset();
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 6);
    }

    void findMatchingPackage_data() {
        QTest::addColumn<QString>("modName");
        QTest::addColumn<QString>("found"); // "" for none
        QTest::newRow("exact found later beats the candidate") << "More Company Plus"
                                                               << "MoreCompanyPlus";
        QTest::newRow("query contains the package") << "More Company Extended"
                                                    << "MoreCompany";
        QTest::newRow("package contains the query") << "Plus"
                                                    << "MoreCompanyPlus";
        QTest::newRow("two letters only by equality") << "U.I."
                                                      << "UI";
        QTest::newRow("two letters never by containment") << "UI Tweaks"
                                                          << "";
        QTest::newRow("nothing to compare matches the first long name") << "¡¿…!"
                                                                        << "MoreCompany";
        QTest::newRow("owner plays no part") << "notnot"
                                             << "";
    }

    void findMatchingPackage() {
        QFETCH(QString, modName);
        QFETCH(QString, found);
        const Json packages = Json::array(
            {package("notnot", "UI"), package("x", "MoreCompany"), package("y", "MoreCompanyPlus")});
        server.on("GET", "/c/test/api/v1/package/", packagesAnswer(packages));
        const auto match = await(ThunderstoreApi::findMatchingPackage("test", modName));
        QCOMPARE(match ? match->name : QString(), found);
    }

    void communityStaysOnePathSegment() {
        QVERIFY(await(ThunderstoreApi::listPackages("a b/../c")).get()->isEmpty());
        QCOMPARE(server.lastRequest().encodedPath, QStringLiteral("/c/a%20b%2F..%2Fc/api/v1/package/"));
    }

    void noPackagesNoMatch() {
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage("nope", "MoreCompany")), std::nullopt);
        server.on("GET", "/c/empty/api/v1/package/", FakeResponse::json("[]"));
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage("empty", "")), std::nullopt);
    }

    void resolveDependencies_data() {
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QStringList>("resolved");
        QTest::newRow("versioned") << QStringList{"BepInEx-BepInExPack-5.4.2100"}
                                   << QStringList{"BepInEx-BepInExPack"};
        QTest::newRow("declared order, missing left out")
            << QStringList{"Evaisa-HookGenPatcher-0.0.5", "Nobody-Nothing-1.0.0",
                           "BepInEx-BepInExPack-5.4.2000"}
            << QStringList{"Evaisa-HookGenPatcher", "BepInEx-BepInExPack"};
        QTest::newRow("no three-part version: the whole text")
            << QStringList{"Evaisa-LethalLib", "Evaisa-LethalLib-0.16", "Evaisa-LethalLib-1.2.3.4"}
            << QStringList{"Evaisa-LethalLib"};
        QTest::newRow("greedy owner-and-name") << QStringList{"a-b-c-1.2.3"} << QStringList{"a-b-c"};
        QTest::newRow("version at the very end only")
            << QStringList{"Evaisa-LethalLib-0.16.1\n"} << QStringList();
        QTest::newRow("repeats stay") << QStringList{"x753-More_Suits-1.0.0", "x753-More_Suits-1.4.5"}
                                      << QStringList{"x753-More_Suits", "x753-More_Suits"};
    }

    void resolveDependencies() {
        QFETCH(QStringList, declared);
        QFETCH(QStringList, resolved);
        Json packages =
            Json::parse(readCatalogueFixture("thunderstore/packages_lethal-company.json").toStdString());
        packages.push_back(package("a-b", "c"));
        packages.push_back(package("a", "b-c")); // same joined name, later in the list
        server.on("GET", lethalPath, packagesAnswer(packages));
        ThunderstoreMod mod;
        mod.name = QStringLiteral("Mine");
        mod.owner = QStringLiteral("me");
        mod.dependencies = declared;
        mod.community = lethal;
        const QList<ThunderstoreMod> found = await(ThunderstoreApi::resolveDependencies(mod));
        QCOMPARE(names(found), resolved);
        for (const auto& dependency : found) {
            QCOMPARE(dependency.community, lethal);
        }
        if (resolved == QStringList{"a-b-c"}) {
            QCOMPARE(found[0].owner, QStringLiteral("a-b"));
        }
    }

    void resolveWithoutDependenciesOrCommunitySendsNothing() {
        ThunderstoreMod mod;
        mod.community = lethal;
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
        mod.community.clear();
        mod.dependencies = QStringList{"BepInEx-BepInExPack-5.4.2100"};
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    void resolveWithAnUnreadableListFindsNothing() {
        server.on("GET", lethalPath, FakeResponse::httpStatus(502));
        ThunderstoreMod mod;
        mod.dependencies = QStringList{"BepInEx-BepInExPack-5.4.2100"};
        mod.community = lethal;
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
    }

    void nonStringDependencyRaises() {
        Json packages =
            Json::parse(readCatalogueFixture("thunderstore/packages_lethal-company.json").toStdString());
        packages[1]["versions"][0]["dependencies"] = Json::array({"BepInEx-BepInExPack-5.4.2100", nullptr});
        server.on("GET", lethalPath, packagesAnswer(packages));
        const ThunderstorePackages listed = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(listed->size(), 6);
        const ThunderstoreMod moreCompany = listed->at(1);
        QVERIFY(!moreCompany.dependenciesAreStrings);
        QVERIFY(!errorOf(ThunderstoreApi::resolveDependencies(moreCompany)).isEmpty());
        // Other lookups in the community are unaffected.
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "More Company"))->name,
                 QStringLiteral("MoreCompany"));
    }
};

QTEST_GUILESS_MAIN(TestThunderstoreApi)
#include "tst_thunderstore_api.moc"
