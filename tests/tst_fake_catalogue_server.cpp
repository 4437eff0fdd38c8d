/*
 * Checks the local catalogue server that other suites send their catalogue traffic to, by issuing
 * real requests through Http::get and Http::post against server.url(...) and asserting on status,
 * body and what the server recorded. The single server member is reset before every test, so
 * routes scripted with on, once or onPattern, recorded requests and key or premium changes from
 * one test never reach the next. The cases cover URL redirection by CatalogueEnvironment, API-key
 * checks, the default answer of each route, scripted answers and their precedence, and transport
 * faults: dropped, cut-off, delayed and hanging replies.
 */
#include "base/app_config.h"
#include "net/http.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace zentrova::test;
using namespace std::chrono_literals;

// The fake server is shared by many suites; these checks make sure it speaks HTTP the way the
// real network layer expects, including its faults.
class TestFakeCatalogueServer : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;

    // Sends a GET to a path on the local server and blocks in await until the reply or a failure
    // arrives; headers default to none, so a call without them takes the unauthenticated path of
    // key-checked routes.
    HttpResponse get(const QString& path, HttpHeaders headers = {}) {
        return await(Http::get(QUrl(server.url(path)), std::move(headers)));
    }

private Q_SLOTS:
    // Runs before each test function; without it, scripted answers and the recorded request list
    // would carry over and change later counts such as requests().size().
    void init() { server.reset(); }

    // One variable is set and another is cleared beforehand so both restore cases are covered: a
    // value that existed must come back unchanged, and a variable that was unset must be unset
    // again once the CatalogueEnvironment goes out of scope.
    void environmentPointsEveryServiceHereAndIsRestored() {
        qputenv("ZENTROVA_THUNDERSTORE_URL", "https://before.example");
        qunsetenv("ZENTROVA_OLLAMA_URL");
        {
            // While env lives, every AppConfig URL resolves to the server's base address; the
            // Nexus web URL is the only one with a suffix, /web/, appended.
            CatalogueEnvironment env(server);
            QCOMPARE(AppConfig::nexusApiUrl(), server.baseUrl());
            QCOMPARE(AppConfig::nexusWebUrl(), server.baseUrl() + "/web/");
            QCOMPARE(AppConfig::thunderstoreUrl(), server.baseUrl());
            QCOMPARE(AppConfig::ollamaUrl(), server.baseUrl());
            QCOMPARE(AppConfig::translateUrl(), server.baseUrl());
            QCOMPARE(AppConfig::versionUrl(), server.baseUrl());
        }
        QCOMPARE(qgetenv("ZENTROVA_THUNDERSTORE_URL"), QByteArray("https://before.example"));
        QVERIFY(!qEnvironmentVariableIsSet("ZENTROVA_OLLAMA_URL"));
        // Removes the value this test set so later tests see the environment as it was.
        qunsetenv("ZENTROVA_THUNDERSTORE_URL");
    }

    // The first request has no apikey header and must get 401; only the keyed one gets a JSON
    // array, yet both are recorded. The lookup uses APIKEY while the request sent apikey, so
    // recorded header names must match without regard to case.
    void nexusRoutesCheckTheKey() {
        QCOMPARE(get("/v1/games.json").status, 401);
        const auto ok = get("/v1/games.json", {{"apikey", server.nexusApiKey()}});
        QCOMPARE(ok.status, 200);
        QVERIFY(nlohmann::json::parse(ok.body.toStdString()).is_array());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.lastRequest().header("APIKEY"), server.nexusApiKey());
    }

    // Each row gives a method, a path, the expected status and a byte fragment the body must
    // contain; all rows are requested with the Nexus key.
    void defaultsAnswerEveryService_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        QTest::newRow("trending") << QByteArray("GET") << "/v1/games/valheim/mods/trending.json" << 200
                                  << QByteArray("\"domain_name\": \"valheim\"");
        QTest::newRow("details") << QByteArray("GET") << "/v1/games/x/mods/12604.json" << 200
                                 << QByteArray("[center]");
        QTest::newRow("files") << QByteArray("GET") << "/v1/games/x/mods/1/files.json" << 200
                               << QByteArray("\"files\"");
        // Even with the API key, the download-link route answers 403 mentioning premium when the
        // query carries no key and expires pair and premium is off.
        QTest::newRow("link without key")
            << QByteArray("GET") << "/v1/games/x/mods/1/files/2/download_link.json" << 403
            << QByteArray("premium");
        QTest::newRow("web page")
            << QByteArray("GET") << "/web/valheim" << 200
            << QByteArray(
                   "content=\"https://staticdelivery.nexusmods.com/Images/games/4_3/tile_valheim.jpg\"");
        QTest::newRow("communities") << QByteArray("GET") << "/api/cyberstorm/community/" << 200
                                     << QByteArray("lethal-company");
        QTest::newRow("packages") << QByteArray("GET") << "/c/lethal-company/api/v1/package/" << 200
                                  << QByteArray("/package/download/BepInEx/BepInExPack/5.4.2100/");
        // A community slug the server does not know gets 404 instead of an empty package list.
        QTest::newRow("unknown community")
            << QByteArray("GET") << "/c/nope/api/v1/package/" << 404 << QByteArray("Not found");
        QTest::newRow("version") << QByteArray("GET") << "/zentrova/version.json" << 200
                                 << QByteArray("\"changelog\"");
        QTest::newRow("unknown path") << QByteArray("GET") << "/nothing/here" << 404 << QByteArray("404");
    }

    // On failure the first 300 bytes of the body are printed. The last check makes sure no default
    // body still holds the %BASE% placeholder, so every address in it was replaced by the server's
    // own.
    void defaultsAnswerEveryService() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        const auto r = get(path, {{"apikey", server.nexusApiKey()}});
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(contains), r.body.left(300).constData());
        QVERIFY(!r.body.contains("%BASE%"));
    }

    // Sequence: a query key without expires gives 403; key plus expires gives 200 with a link
    // under the server's /files/; only after setNexusPremium(true) does the bare path give 200.
    // Premium is switched on last so the first two checks run against the non-premium default.
    void downloadLinkNeedsKeyAndExpiryOrPremium() {
        const HttpHeaders key{{"apikey", server.nexusApiKey()}};
        const QString path = "/v1/games/x/mods/1/files/2/download_link.json";
        QCOMPARE(get(path + "?key=abc", key).status, 403);
        const auto withBoth = get(path + "?key=abc&expires=123", key);
        QCOMPARE(withBoth.status, 200);
        QVERIFY(withBoth.body.contains(server.baseUrl().toUtf8() + "/files/"));
        server.setNexusPremium(true);
        QCOMPARE(get(path, key).status, 200);
    }

    // The first payload is a raw JSON string with a variables object; the others go through
    // body(), which builds {"query": ...} with nlohmann so the quotes inside the query are
    // escaped. A known type name returns its fields, an unknown one exactly
    // {"data":{"__type":null}}, and the last recorded request keeps method POST and the raw body.
    void graphqlAnswersSearchAndTypeLookups() {
        const HttpHeaders key{{"apikey", server.nexusApiKey()}};
        auto post = [&](const QByteArray& payload) {
            return await(Http::post(QUrl(server.url("/v2/graphql")), payload, key));
        };
        auto body = [](const char* query) {
            return QByteArray::fromStdString(nlohmann::json{{"query", query}}.dump());
        };
        const auto search =
            post(R"({"query":"query SearchMods { mods(count: 30) { totalCount } }","variables":{}})");
        QCOMPARE(search.status, 200);
        QVERIFY(search.body.contains("\"totalCount\": 1873"));
        const auto known = post(body("{ __type(name: \"MediaUnionPage\") { fields { name } } }"));
        QVERIFY(known.body.contains("MediaUnion"));
        const auto unknown = post(body("{ __type(name: \"Nope\") { kind } }"));
        QCOMPARE(unknown.body, QByteArray(R"({"data":{"__type":null}})"));
        QCOMPARE(server.lastRequest().method, QByteArray("POST"));
        QVERIFY(server.lastRequest().body.contains("Nope"));
    }

    // Authorization is checked as a Bearer token: a wrong token gets 401, the server's key gets
    // results. The generate answer holds its result as a JSON string in the response field, so it
    // is parsed twice to reach the ruta value.
    void ollamaRoutesCheckTheBearerKey() {
        auto post = [&](const QString& path, const QByteArray& auth) {
            return await(Http::post(QUrl(server.url(path)), R"({"query":"x"})", {{"Authorization", auth}}));
        };
        QCOMPARE(post("/api/web_search", "Bearer wrong").status, 401);
        const auto search = post("/api/web_search", "Bearer " + server.ollamaApiKey());
        QCOMPARE(search.status, 200);
        QVERIFY(search.body.contains("\"results\""));
        const auto generated = post("/api/generate", "Bearer " + server.ollamaApiKey());
        const auto answer = nlohmann::json::parse(generated.body.toStdString());
        QCOMPARE(nlohmann::json::parse(answer["response"].get<std::string>())["ruta"].get<std::string>(),
                 std::string("BepInEx\\plugins"));
    }

    // The q parameter holds two sentences, so the first element of the answer has two segments:
    // the first translated, the second echoed with the [es] tag and its form-encoded characters
    // (+, %C3%A9, %26, %3F) decoded.
    void translationSplitsSentencesIntoSegments() {
        const auto r =
            get("/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=Hello+world.+Caf%C3%A9+%26+more%3F");
        QCOMPARE(r.status, 200);
        const auto answer = nlohmann::json::parse(r.body.toStdString());
        QCOMPARE(answer[0].size(), 2u);
        QCOMPARE(answer[0][0][0].get<std::string>(), std::string("Hola mundo. "));
        QCOMPARE(QString::fromStdString(answer[0][1][0].get<std::string>()),
                 QStringLiteral("[es] Café & more?"));
        // The query is recorded exactly as sent, and decodes as a form would.
        QCOMPARE(server.lastRequest().query,
                 QStringLiteral("client=gtx&sl=auto&tl=es&dt=t&q=Hello+world.+Caf%C3%A9+%26+more%3F"));
        // query keeps the text exactly as encoded, while queryValue decodes it as form data: +
        // becomes a space and %26 an ampersand.
        QCOMPARE(server.lastRequest().queryValue("q"), QStringLiteral("Hello world. Café & more?"));
    }

    // Clearing the Nexus key lets plain GETs reach the scripts without the 401 check. once-answers
    // are served before the persistent on-answer and in the order added: 503, then 201 with its
    // header, then [1] from the third request on. The second request shows the query string is
    // ignored when matching, and x-test shows response headers are looked up without regard to
    // case. After reset the scripts are gone and the key check is back, hence 401.
    void scriptedAnswersBeatDefaultsInOrder() {
        server.setNexusApiKey({});
        server.on("GET", "/v1/games.json", FakeResponse::json("[1]"));
        server.once("GET", "/v1/games.json", FakeResponse::httpStatus(503, "busy"));
        server.once("GET", "/v1/games.json", FakeResponse::json("[2]", 201).withHeader("X-Test", "yes"));
        QCOMPARE(get("/v1/games.json").status, 503);
        const auto second = get("/v1/games.json?ignored=1");
        QCOMPARE(second.status, 201);
        QCOMPARE(second.header("x-test"), QByteArray("yes"));
        QCOMPARE(get("/v1/games.json").body, QByteArray("[1]"));
        // onPattern matches the path against a regular expression and builds the answer from the
        // recorded request, here echoing its path back as text.
        server.onPattern("GET", "/v1/games/[^/]+/mods/\\d+\\.json",
                         [](const RecordedRequest& r) { return FakeResponse::text(r.path.toUtf8()); });
        QCOMPARE(get("/v1/games/a/mods/7.json").body, QByteArray("/v1/games/a/mods/7.json"));
        server.reset();
        QCOMPARE(get("/v1/games.json").status, 401);
    }

    // A 204 must arrive with an empty body and still count as answered, unlike a connection
    // failure.
    void noContentHasNoBody() {
        server.on("GET", "/empty", FakeResponse::httpStatus(204));
        const auto r = get("/empty");
        QCOMPARE(r.status, 204);
        QVERIFY(r.body.isEmpty());
        QVERIFY(r.answered());
    }

    // A dropped connection yields status 0 and RemoteHostClosedError; the cut-off reply announces
    // a 4000-byte JSON body but the client must see an error and fewer than 4000 bytes.
    void droppedAndCutOffConnectionsFailInTransit() {
        server.on("GET", "/drop", FakeResponse::dropped());
        const auto dropped = get("/drop");
        QCOMPARE(dropped.status, 0);
        QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);

        server.on("GET", "/cut", FakeResponse::cutOff(FakeResponse::json(QByteArray(4000, 'x'))));
        const auto cut = get("/cut");
        QVERIFY(cut.error != QNetworkReply::NoError);
        QVERIFY(cut.body.size() < 4000);
    }

    // The 300 ms delay is checked against 290 ms to allow for timer rounding. The hanging route
    // never replies, so only the client's 200 ms timeout ends the request, with timedOut set;
    // requestsTo still lists exactly that one request.
    void delayedAndHangingAnswers() {
        server.on("GET", "/slow", FakeResponse::json("[]").after(300ms));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(get("/slow").status, 200);
        QVERIFY(clock.elapsed() >= 290);

        server.on("GET", "/hang", FakeResponse::hanging());
        const auto r = await(Http::get(QUrl(server.url("/hang")), {}, 200ms));
        QVERIFY(r.timedOut);
        QVERIFY(server.waitForRequest("/hang", 1) == false); // already recorded, nothing new
        QCOMPARE(server.requestsTo("/hang").size(), 1);
    }
};

// Builds the test executable around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFakeCatalogueServer)
#include "tst_fake_catalogue_server.moc"
