/*
 * Tests the Nexus mod search and the media-schema probe against a local FakeCatalogueServer, which
 * has a CatalogueEnvironment bound to it for the whole run. Each slot builds a fresh NexusApi from
 * the server's key, awaits one call, and then checks the requests the server recorded or the page
 * or error it got back. init clears the server and deletes the probe file, so every slot starts
 * from the server's default answers with no probe written. The search slots pin the exact request
 * body, how nodes become NexusMod values, and which answers turn into errors. The probe slots pin
 * the four lookups, the report layout and the write-once file.
 */
#include "catalogues/nexus_api.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace zentrova::test;

namespace {

// The domain used for every search, and also the game domain expected for a node that brings no
// game of its own.
const QString domain = QStringLiteral("skyrimspecialedition");
// Every GraphQL call is a POST to this path, so both routes and requestsTo filter on it.
const QString graphql = QStringLiteral("/v2/graphql");

// Parsing into ordered_json keeps the keys in the order the client sent them, so dump() reproduces
// that order. filterAndSort compares the dumped text byte for byte. A body that is not JSON makes
// the parse throw.
nlohmann::ordered_json sentBody(const RecordedRequest& request) {
    return nlohmann::ordered_json::parse(request.body.toStdString());
}

// Gives an empty string when the file is missing or cannot be opened, so a missing probe file
// fails the startsWith check instead of throwing.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestNexusSearch : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    // Held in an optional so it is built only after test mode and the application names are set,
    // and so it is torn down in cleanupTestCase.
    std::optional<CatalogueEnvironment> env;

    // A new client is made for each call, with the key taken from the server so that the apikey
    // header check matches.
    NexusApi api() const { return NexusApi(QString::fromUtf8(server.nexusApiKey())); }

private Q_SLOTS:
    void initTestCase() {
        // Test mode makes standard locations resolve to test-only directories, and the
        // organization and application names below shape those paths.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaNexusSearchTest"));
        env.emplace(server);
    }
    void cleanupTestCase() { env.reset(); }

    void init() {
        // Drops the routes and recorded requests left by earlier slots, so request counts start at
        // zero and the default answers apply again.
        server.reset();
        // Deleting the probe file keeps one slot's probe from affecting the write-once and
        // failed-probe checks of another.
        QFile::remove(NexusApi::mediaProbeFilePath());
    }

    // The text mixes outer whitespace, quotes, a non-ASCII letter and a newline. The fixture
    // comparison therefore pins exactly how the text is escaped or trimmed, along with key order
    // and spacing in the body.
    void requestIsSentByteForByte() {
        await(api().searchMods(domain, 60, QStringLiteral("  Sky \"UI\" ñ \n"), ModSearchSort::downloads));
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, graphql);
        QCOMPARE(request.header("apikey"), server.nexusApiKey());
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        QCOMPARE(request.body, readCatalogueFixture("nexus/graphql/search_request.json"));
    }

    // Empty or whitespace-only text drops the name filter entirely. Any other text goes in
    // verbatim with op WILDCARD, so "*" and "?" are not escaped. Each sort becomes a key of the
    // same name with DESC. With 0 as the second argument, the variables carry offset 0 and count
    // 30.
    void filterAndSort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QByteArray>("variables");
        QTest::newRow("empty text")
            << "" << int(ModSearchSort::relevance)
            << QByteArray(R"({"filter":{"gameDomainName":[{"value":"skyrimspecialedition"}]},)"
                          R"("sort":[{"relevance":{"direction":"DESC"}}],"offset":0,"count":30})");
        QTest::newRow("blank text")
            << " \t " << int(ModSearchSort::endorsements)
            << QByteArray(R"({"filter":{"gameDomainName":[{"value":"skyrimspecialedition"}]},)"
                          R"("sort":[{"endorsements":{"direction":"DESC"}}],"offset":0,"count":30})");
        QTest::newRow("wildcard chars are the user's")
            << "*ui?" << int(ModSearchSort::updatedAt)
            << QByteArray(R"({"filter":{"gameDomainName":[{"value":"skyrimspecialedition"}],)"
                          R"("name":[{"value":"*ui?","op":"WILDCARD"}]},)"
                          R"("sort":[{"updatedAt":{"direction":"DESC"}}],"offset":0,"count":30})");
        QTest::newRow("created")
            << "x" << int(ModSearchSort::createdAt)
            << QByteArray(R"({"filter":{"gameDomainName":[{"value":"skyrimspecialedition"}],)"
                          R"("name":[{"value":"x","op":"WILDCARD"}]},)"
                          R"("sort":[{"createdAt":{"direction":"DESC"}}],"offset":0,"count":30})");
    }

    // The sort is carried through the data table as an int and cast back here.
    void filterAndSort() {
        QFETCH(QString, text);
        QFETCH(int, sort);
        QFETCH(QByteArray, variables);
        await(api().searchMods(domain, 0, text, static_cast<ModSearchSort>(sort)));
        // The comparison is of compact dumped text, so key order (filter, sort, offset, count) is
        // part of the expectation.
        QCOMPARE(QByteArray::fromStdString(sentBody(server.lastRequest())["variables"].dump()), variables);
    }

    void sortTextForm() {
        // The text form is qualified with the enum's name.
        QCOMPARE(toString(ModSearchSort::updatedAt), QStringLiteral("ModSearchSort.updatedAt"));
    }

    // No route is set, so the server's default search answer is used: a total of 1873 and four
    // nodes, each of which exercises one mapping rule.
    void nodesBecomeMods() {
        const ModSearchPage page = await(api().searchMods(domain, 0, {}, ModSearchSort::endorsements));
        QCOMPARE(page.totalCount, 1873);
        QCOMPARE(page.nodes.size(), 4);
        // The first node has a picture of its own, and it is used unchanged.
        QCOMPARE(
            page.nodes[0],
            NexusMod(
                12604, "SkyUI", "Elegant, PC-friendly interface mod with many advanced features.",
                "https://staticdelivery.nexusmods.com/mods/1704/images/12604/12604-1699999999-12345678.png",
                domain));
        // No picture: the thumbnail; null summary: "".
        QCOMPARE(page.nodes[1],
                 NexusMod(3863, "SKSE64", "",
                          "https://staticdelivery.nexusmods.com/mods/1704/images/thumbnails/3863/3863-1.png",
                          domain));
        // Null name, neither picture, another game's node.
        QCOMPARE(page.nodes[2],
                 NexusMod(607, "Mod sin nombre", "A mod of the original game that shows up in this search.",
                          "", "skyrim"));
        // A blank name stays as it is; no "game": the searched domain.
        QCOMPARE(page.nodes[3].name, QStringLiteral("   "));
        // A node with no "game" object takes the domain that was searched.
        QCOMPARE(page.nodes[3].gameDomain, domain);
    }

    // An "errors" array fails the search even when "data" is present. The message lists the errors
    // in a compact form with unquoted keys, and it keeps numbers, booleans and null.
    void graphqlErrorsAreReported() {
        server.on("POST", graphql, FakeResponse::fixture("nexus/graphql/errors_with_data.json"));
        QCOMPARE(errorOf(api().searchMods(domain, 0, {}, ModSearchSort::relevance)),
                 QStringLiteral(
                     "Error al buscar mods en Nexus: [{message: Field \"x\" is deprecated, locations: "
                     "[{line: 2, column: 7}], path: [mods], extensions: {code: BAD_USER_INPUT, ok: true, "
                     "ratio: 1.5, none: null}}]"));
        // errorOf only yields the text, so this block checks that the thrown type is
        // NexusApiException.
        try {
            await(api().searchMods(domain, 0, {}, ModSearchSort::relevance));
            QFAIL("no error");
        } catch (const NexusApiException&) {
        }
        // An "errors" value of null counts as no errors, so the page is read normally.
        server.on("POST", graphql,
                  FakeResponse::json(R"({"errors":null,"data":{"mods":{"totalCount":2,"nodes":[]}}})"));
        QCOMPARE(await(api().searchMods(domain, 0, {}, ModSearchSort::relevance)).totalCount, 2);
    }

    // Only the 401 and 502 rows pin an exact message, and the 502 message carries both the status
    // and the raw body. The other rows are shape failures: a root that is not an object, data or
    // mods missing or null, totalCount as a string, no nodes, a node without modId, a picture that
    // is a number, and a game that is not an object.
    void statusAndShapeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: any non-empty text
        QTest::newRow("401") << 401 << QByteArray("{}") << "API key de Nexus inválida o caducada.";
        QTest::newRow("502") << 502 << QByteArray("Bad gateway") << "Error de Nexus (HTTP 502): Bad gateway";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "";
        QTest::newRow("an array") << 200 << QByteArray("[]") << "";
        QTest::newRow("no data") << 200 << QByteArray("{}") << "";
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << "";
        QTest::newRow("no mods") << 200 << QByteArray(R"({"data":{}})") << "";
        QTest::newRow("total as text")
            << 200 << QByteArray(R"({"data":{"mods":{"totalCount":"3","nodes":[]}}})") << "";
        QTest::newRow("no nodes") << 200 << QByteArray(R"({"data":{"mods":{"totalCount":3}}})") << "";
        QTest::newRow("node without modId")
            << 200 << QByteArray(R"({"data":{"mods":{"totalCount":1,"nodes":[{"name":"a"}]}}})") << "";
        QTest::newRow("picture a number")
            << 200 << QByteArray(R"({"data":{"mods":{"totalCount":1,"nodes":[{"modId":1,"pictureUrl":3}]}}})")
            << "";
        QTest::newRow("game not an object")
            << 200 << QByteArray(R"({"data":{"mods":{"totalCount":1,"nodes":[{"modId":1,"game":"x"}]}}})")
            << "";
    }

    void statusAndShapeFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server.on("POST", graphql, FakeResponse::json(body, status));
        const QString error = errorOf(api().searchMods(domain, 0, {}, ModSearchSort::relevance));
        // Checking for non-empty text first ensures that the call actually failed before any
        // message is compared.
        QVERIFY(!error.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(error, message);
        }
    }

    // Two identical searches must produce two requests, so nothing may be served from a cache.
    void searchesAreNeverCached() {
        await(api().searchMods(domain, 0, {}, ModSearchSort::relevance));
        await(api().searchMods(domain, 0, {}, ModSearchSort::relevance));
        QCOMPARE(server.requestsTo(graphql).size(), 2);
    }

    // One probe sends four lookups in this order: MediaUnionPage, MediaUnion, Query and
    // MediaFilter.
    void probeReportsEachLookup() {
        const QString report = await(api().debugMediaProbe());
        const auto requests = server.requestsTo(graphql);
        QCOMPARE(requests.size(), 4);
        QCOMPARE(sentBody(requests[0])["query"].get<std::string>(),
                 std::string("{ __type(name: \"MediaUnionPage\") { fields { name type { name kind ofType { "
                             "name kind } } } } }"));
        // The item type comes from the "nodes" field's ofType.
        QCOMPARE(sentBody(requests[1])["query"].get<std::string>(),
                 std::string(
                     "{ __type(name: \"MediaUnion\") { kind possibleTypes { name } fields { name type { name "
                     "kind ofType { name kind } } } } }"));
        // The Query lookup is sent with its newlines and indentation intact, so the expected text
        // must match them exactly.
        QCOMPARE(
            sentBody(requests[2])["query"].get<std::string>(),
            std::string(
                "    {\n      __type(name: \"Query\") {\n        fields(includeDeprecated: true) {\n"
                "          name\n          args { name type { name kind ofType { name kind ofType { name "
                "kind } } } }\n        }\n      }\n    }\n    "));
        QCOMPARE(requests[2].header("apikey"), server.nexusApiKey());
        QCOMPARE(
            sentBody(requests[3])["query"].get<std::string>(),
            std::string(
                "{ __type(name: \"MediaFilter\") { inputFields { name type { name kind ofType { name kind "
                "} } } } }"));

        // The Query.media section is not the whole answer: it is the second entry of the fixture's
        // Query fields, dumped compactly.
        const QString mediaField = QString::fromStdString(
            nlohmann::ordered_json::parse(readCatalogueFixture("nexus/graphql/type_Query.json")
                                              .toStdString())["data"]["__type"]["fields"][1]
                .dump());
        // Every section is a "=== Name ===" heading line, then the body, then a blank line. The
        // other three sections hold the raw response bodies unchanged.
        const QString expected =
            "=== MediaUnionPage ===\n" +
            QString::fromUtf8(readCatalogueFixture("nexus/graphql/type_MediaUnionPage.json")) +
            "\n\n=== MediaUnion ===\n" +
            QString::fromUtf8(readCatalogueFixture("nexus/graphql/type_MediaUnion.json")) +
            "\n\n=== Query.media args ===\n" + mediaField + "\n\n=== MediaFilter ===\n" +
            QString::fromUtf8(readCatalogueFixture("nexus/graphql/type_MediaFilter.json")) + "\n\n";
        QCOMPARE(report, expected);
    }

    void probeCarriesOnPastUnreadableAnswers() {
        // No item type (nodes without ofType name and without own name), a Query answer without
        // fields, and no status check at all.
        server.onPattern("POST", graphql, [](const RecordedRequest& r) {
            // The fake answers according to which type name appears in the query text.
            const std::string query = nlohmann::json::parse(r.body.toStdString())["query"];
            if (query.find("MediaUnionPage") != std::string::npos) {
                return FakeResponse::json(
                    R"({"data":{"__type":{"fields":[{"name":"nodes","type":{"name":null,"kind":"LIST","ofType":{"kind":"UNION"}}}]}}})");
            }
            if (query.find("\"Query\"") != std::string::npos) {
                return FakeResponse::json(R"({"data":{"__type":null}})", 500);
            }
            return FakeResponse::text("not json", 404);
        });
        const QString report = await(api().debugMediaProbe());
        // Three requests: with no item type to be found, the MediaUnion lookup is skipped. The
        // Query answer with status 500 yields an "(error)" heading, and the 404 text is still
        // written raw under MediaFilter.
        QCOMPARE(server.requestsTo(graphql).size(), 3);
        QVERIFY(report.contains(QStringLiteral("\n\n=== Query.media args (error) ===\n")));
        QVERIFY(report.endsWith(QStringLiteral("=== MediaFilter ===\nnot json\n\n")));

        // A Query type without a media field gives an empty object.
        server.reset();
        // A Query type with no media field writes {} in that section.
        server.on("POST", graphql, FakeResponse::json(R"({"data":{"__type":{"fields":[{"name":"game"}]}}})"));
        QVERIFY(await(api().debugMediaProbe()).contains(QStringLiteral("=== Query.media args ===\n{}\n\n")));
    }

    void probeFileIsWrittenOnce() {
        const QString path = NexusApi::mediaProbeFilePath();
        // The probe file is named media_debug.json.
        QVERIFY(path.endsWith(QStringLiteral("/media_debug.json")));
        await(NexusApi::probeMediaSchemaOnce(QString::fromUtf8(server.nexusApiKey())));
        const QString written = readFile(path);
        QVERIFY(written.startsWith(QStringLiteral("=== MediaUnionPage ===\n")));
        // Four requests make exactly one full probe. The second call below must send nothing and
        // leave the file's text unchanged.
        QCOMPARE(server.requests().size(), 4);
        server.clearRequests();
        await(NexusApi::probeMediaSchemaOnce(QString::fromUtf8(server.nexusApiKey())));
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(readFile(path), written);
    }

    void failedProbeWritesNothing() {
        // Only the first lookup is answered. After that every connection is dropped, so no file
        // may appear, even though the probe goes past the first request.
        server.once("POST", graphql, FakeResponse::fixture("nexus/graphql/type_MediaUnionPage.json"));
        server.on("POST", graphql, FakeResponse::dropped());
        await(NexusApi::probeMediaSchemaOnce(QString::fromUtf8(server.nexusApiKey())));
        QVERIFY(!QFileInfo::exists(NexusApi::mediaProbeFilePath()));
        QVERIFY(server.requests().size() >= 2);
    }
};

// Runs the slots without a GUI application, and the moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestNexusSearch)
#include "tst_nexus_search.moc"
