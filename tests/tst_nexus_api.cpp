/*
 * Exercises NexusApi against FakeCatalogueServer: game and mod lists, mod details, file lists,
 * download links, manual download URLs and game covers. The tests check the requests sent, how
 * each JSON shape is read or refused, the exact Spanish error texts and what gets cached. The
 * server is a member, and its CatalogueEnvironment lives from initTestCase to cleanupTestCase.
 * Before each test, init resets the server's routes and recorded requests and clears NexusApi's
 * static caches, so request counts start at zero. The json_read surrogate mending is also checked
 * directly, both whole and fed in pieces.
 */
#include "catalogues/json_read.h"
#include "catalogues/nexus_api.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QtTest>

using namespace zentrova;
using namespace zentrova::test;

namespace {

// These paths match what the fake serves for the fixture mod and file; statusMessages and the link
// tests override them.
const QString domain = QStringLiteral("skyrimspecialedition");
const QString trendingPath = QStringLiteral("/v1/games/skyrimspecialedition/mods/trending.json");
const QString filesPath = QStringLiteral("/v1/games/skyrimspecialedition/mods/12604/files.json");
const QString linkPath =
    QStringLiteral("/v1/games/skyrimspecialedition/mods/12604/files/35407/download_link.json");

} // namespace

class TestNexusApi : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    std::optional<CatalogueEnvironment> env;

    // Builds a fresh NexusApi with the server's key on every call; results still carry over
    // between calls because the caches are static.
    NexusApi api() const { return NexusApi(QString::fromUtf8(server.nexusApiKey())); }

private Q_SLOTS:
    // The environment is built around the already-constructed server member and is dropped when
    // the run ends.
    void initTestCase() { env.emplace(server); }
    void cleanupTestCase() { env.reset(); }

    void init() {
        server.reset();
        NexusApi::clearCaches();
    }

    void gamesKeepTheApiOrderAndDefaults() {
        const auto games = await(api().listGames());
        // Four fixture games, kept in the API's order rather than sorted.
        QCOMPARE(games.size(), 4);
        QCOMPARE(games[0], (NexusGame{"Skyrim Special Edition", "skyrimspecialedition"}));
        QCOMPARE(games[2].domainName, QStringLiteral("lethalcompany"));
        // An entry with a null name and no domain becomes a game with empty strings instead of
        // failing the whole list.
        QCOMPARE(games[3], (NexusGame{"", ""})); // null name, no domain
        const auto request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/v1/games.json"));
        // List requests carry the key in the apikey header and ask for JSON.
        QCOMPARE(request.header("apikey"), server.nexusApiKey());
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
    }

    void modListsConvertEveryEntryWithTheRequestedDomain() {
        const auto mods = await(api().trending(domain));
        // Every fixture entry becomes a mod, and each mod's gameDomain is the domain that was
        // requested.
        QCOMPARE(mods.size(), 4);
        QCOMPARE(
            mods[0],
            NexusMod(
                12604, "SkyUI", "Elegant, PC-friendly interface mod with many advanced features.",
                "https://staticdelivery.nexusmods.com/mods/1704/images/12604/12604-1699999999-12345678.png",
                domain));
        // A hidden mod comes without name, summary and picture.
        QCOMPARE(mods[2], NexusMod(70001, "Mod sin nombre", "", "", domain));
        // A mod without a picture compares equal to an empty QString.
        QCOMPARE(mods[3].pictureUrl, QString());

        const auto added = await(api().latestAdded(QStringLiteral("valheim")));
        QCOMPARE(added[0].name, QStringLiteral("Ñandú Armor"));
        QCOMPARE(added[0].gameDomain, QStringLiteral("valheim"));
        // Only the request path is checked here, to confirm the third list's endpoint.
        await(api().latestUpdated(domain));
        QCOMPARE(server.lastRequest().path,
                 QStringLiteral("/v1/games/skyrimspecialedition/mods/latest_updated.json"));
    }

    void cachedListsAreSharedAcrossKeysAndLists() {
        await(api().trending(domain));
        // Another key, same domain: served from the cache.
        const auto again = await(NexusApi(QStringLiteral("another-key")).trending(domain));
        // The cache key is the domain and list, not the API key, so the second instance gets the
        // same four mods without a request.
        QCOMPARE(again.size(), 4);
        QCOMPARE(server.requestsTo(trendingPath).size(), 1);
        // The three lists and the domains are cached apart.
        await(api().latestAdded(domain));
        await(api().trending(QStringLiteral("valheim")));
        // The first domain's trending list was already cached, so only latestAdded and the second
        // domain's trending reach the server: 1 + 2 = 3 requests.
        QCOMPARE(server.requests().size(), 3);
    }

    void domainStaysOnePathSegment() {
        const QString odd = QStringLiteral("a/../b c?x#y");
        // The first two calls fail because the fake serves no such path; only the recorded
        // requests matter here.
        errorOf(api().trending(odd));
        errorOf(api().modFiles(odd, 1));
        await(api().gameCoverImage(odd));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 3);
        // Slashes, dots, spaces, '?' and '#' are percent-encoded, so the domain stays one path
        // segment and adds no query or fragment.
        QCOMPARE(requests[0].encodedPath,
                 QStringLiteral("/v1/games/a%2F..%2Fb%20c%3Fx%23y/mods/trending.json"));
        QCOMPARE(requests[0].query, QString());
        QCOMPARE(requests[1].encodedPath,
                 QStringLiteral("/v1/games/a%2F..%2Fb%20c%3Fx%23y/mods/1/files.json"));
        QCOMPARE(requests[2].encodedPath, QStringLiteral("/web/a%2F..%2Fb%20c%3Fx%23y"));
        // The manual download URL encodes the domain the same way and then appends its own query.
        QVERIFY(NexusApi::buildManualDownloadUrl(odd, 1, 2).endsWith(
            QStringLiteral("/web/a%2F..%2Fb%20c%3Fx%23y/mods/1?tab=files&file_id=2")));
    }

    void refusedRequestIsRepeatedNextTime() {
        // A 401 maps to a fixed message whatever the body says.
        QCOMPARE(errorOf(NexusApi(QStringLiteral("wrong")).trending(domain)),
                 QStringLiteral("API key de Nexus inválida o caducada."));
        QCOMPARE(await(api().trending(domain)).size(), 4);
        // The refused call was not cached, so the call with the good key goes out again, giving
        // two requests.
        QCOMPARE(server.requestsTo(trendingPath).size(), 2);
    }

    // Each row pairs a status and body with the exact message. 401 and 403 have fixed texts; other
    // statuses quote the body, turned into plain text.
    void statusMessages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QByteArray("{}") << "API key de Nexus inválida o caducada.";
        QTest::newRow("403")
            << 403 << QByteArray("{}")
            << "Nexus rechazó la petición (403). Para descargas sin Premium hace falta el enlace "
               "nxm:// generado al confirmar la descarga en su web.";
        // A JSON body is quoted verbatim after the status. In the next row, markup is stripped:
        // the title text stays, style, script and comments vanish, entities are decoded and
        // whitespace collapses.
        QTest::newRow("429 with body") << 429 << QByteArray(R"({"msg":"Rate limit exceeded"})")
                                       << R"(Error de Nexus (HTTP 429): {"msg":"Rate limit exceeded"})";
        // A server's body is carried as text, at most its first 300 characters.
        QTest::newRow("500 error page")
            << 500
            << QByteArray(
                   "<!DOCTYPE html><html><head><title>Oops</title><style>p{color:red}</style>"
                   "<script>var x = '<b>';</script></head>\n<body><p>Fallo &amp; ñ &#241; &lt;tag&gt;</p>"
                   "<!-- <p>hidden</p> --></body></html>")
            << "Error de Nexus (HTTP 500): Oops Fallo & ñ ñ <tag>";
        // After stripping, this body is 280 'a's, one space standing for the tags and the
        // whitespace run, then 500 'b's. The 300-character cut keeps 280 + 1 + 19.
        QTest::newRow("long body is cut")
            << 502 << (QByteArray("<p>") + QByteArray(280, 'a') + "</p>\n\n  " + QByteArray(500, 'b'))
            << "Error de Nexus (HTTP 502): " + QString(280, u'a') + u' ' + QString(19, u'b');
        // The four-byte character takes two UTF-16 units starting at position 300, so the cut
        // drops it whole and keeps only the 299 'a's.
        QTest::newRow("cut never halves a character") << 500 << QByteArray(299, 'a') + "\xf0\x9f\x98\x80 tail"
                                                      << "Error de Nexus (HTTP 500): " + QString(299, u'a');
        // A 204 is an error even with no body, so the message ends right after the colon and
        // space.
        QTest::newRow("204 empty") << 204 << QByteArray() << "Error de Nexus (HTTP 204): ";
        // Only 200 counts as success: a 201 carrying a valid empty array is still an error.
        QTest::newRow("201 is not 200") << 201 << QByteArray("[]") << "Error de Nexus (HTTP 201): []";
    }

    void statusMessages() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The same answer is put on three endpoints, so their error wording can be compared.
        server.on("GET", trendingPath, FakeResponse::json(body, status));
        server.on("GET", filesPath, FakeResponse::json(body, status));
        server.on("GET", linkPath, FakeResponse::json(body, status));
        QString error;
        try {
            // Caught directly to show that the failure surfaces as a thrown NexusApiException
            // carrying the message.
            await(api().trending(domain));
        } catch (const NexusApiException& e) {
            error = e.message();
        }
        QCOMPARE(error, message);
        QCOMPARE(errorOf(api().modFiles(domain, 12604)), message);
        QCOMPARE(errorOf(api().resolveDownloadUrl(domain, 12604, 35407)), message);
        // Nothing was cached: the next call asks again.
        errorOf(api().trending(domain));
        // Two requests, the original and the repeat, show that the error answer was not stored.
        QCOMPARE(server.requestsTo(trendingPath).size(), 2);
    }

    // Valid JSON that names half a character: the half becomes U+FFFD and the answer is read.
    void loneSurrogatesAreRead_data() {
        QTest::addColumn<QByteArray>("escaped"); // inside a JSON string
        QTest::addColumn<QString>("text");
        const QString replacement(QChar(0xFFFD));
        const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
        // A high half followed by a plain letter is unpaired and is replaced.
        QTest::newRow("lone high half") << QByteArray("a\\ud83db") << "a" + replacement + "b";
        QTest::newRow("lone low half") << QByteArray("\\ude00") << replacement;
        QTest::newRow("high half at the end") << QByteArray("x\\uD83D") << "x" + replacement;
        // The first high half has no low half after it and is replaced; the second pairs with the
        // following low half and stays.
        QTest::newRow("two high halves, then a pair")
            << QByteArray("\\ud83d\\ud83d\\ude00") << replacement + pair;
        QTest::newRow("a pair stays") << QByteArray("\\ud83d\\ude00") << pair;
        QTest::newRow("escaped backslash is no escape")
            << QByteArray("\\\\ud83d") << QStringLiteral("\\ud83d");
        // An escaped quote just before the half must not end the string as the mender reads it.
        QTest::newRow("quote before") << QByteArray("\\\"\\ud83d") << "\"" + replacement;
    }
    void loneSurrogatesAreRead() {
        QFETCH(QByteArray, escaped);
        QFETCH(QString, text);
        // The description takes the row's escape, and the author holds a lone high half on its
        // own.
        server.on("GET", QStringLiteral("/v1/games/skyrimspecialedition/mods/1.json"),
                  FakeResponse::json("{\"mod_id\":1,\"name\":\"n\",\"summary\":null,\"description\":\"" +
                                     escaped + "\",\"author\":\"\\ud800\"}"));
        const NexusModDetails details = await(api().modDetails(domain, 1));
        QCOMPARE(details.description, text);
        QCOMPARE(details.author, QString(QChar(0xFFFD)));

        // Fed in pieces of any size, as a streamed reader would, the mending comes out the same.
        const QByteArray document = "{\"k\\ud800\":[\"" + escaped + "\", \"\\\\\", \"\\u0041\"]}";
        QByteArray whole = document;
        // Mending the whole document in one go gives the reference every chunked run must match.
        json_read::mendLoneSurrogates(whole);
        for (qsizetype piece = 1; piece <= 13; ++piece) {
            QByteArray pending;
            QByteArray out;
            json_read::SurrogateMender mender;
            for (qsizetype at = 0; at < document.size(); at += piece) {
                pending += document.mid(at, piece);
                const bool last = at + piece >= document.size();
                // mend returns how many leading bytes it has settled. The unsettled tail, possibly
                // a split escape, stays pending and is offered again with more bytes; last marks
                // the final piece.
                const qsizetype judged = mender.mend(pending.data(), pending.size(), last);
                out += pending.left(judged);
                pending.remove(0, judged);
            }
            // Anything still pending after the final piece is appended before comparing with the
            // whole result.
            QCOMPARE(out + pending, whole);
        }
    }

    void badListAnswersFailWholeAndCacheNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<!DOCTYPE html><html>maintenance</html>");
        QTest::newRow("object, not array") << QByteArray(R"({"mods":[]})");
        // The first element is valid, but the second lacks mod_id, and the whole list must fail
        // rather than drop it.
        QTest::newRow("mod_id missing") << QByteArray(R"([{"mod_id":1,"name":"a"},{"name":"b"}])");
        QTest::newRow("mod_id null") << QByteArray(R"([{"mod_id":null}])");
        QTest::newRow("mod_id as text") << QByteArray(R"([{"mod_id":"5"}])");
        // Ids must be whole numbers, so 5.5 is refused rather than truncated.
        QTest::newRow("mod_id fractional") << QByteArray(R"([{"mod_id":5.5}])");
        QTest::newRow("name a number") << QByteArray(R"([{"mod_id":1,"name":7}])");
        QTest::newRow("summary a bool") << QByteArray(R"([{"mod_id":1,"summary":true}])");
        QTest::newRow("element not an object") << QByteArray(R"([{"mod_id":1},3])");
        QTest::newRow("truncated") << QByteArray(R"([{"mod_id":1,"name":"a"})");
    }

    void badListAnswersFailWholeAndCacheNothing() {
        QFETCH(QByteArray, body);
        server.on("GET", trendingPath, FakeResponse::json(body));
        const QString error = errorOf(api().trending(domain));
        QVERIFY(!error.isEmpty());
        // Content errors must not be worded as HTTP errors, since the status here is 200.
        QVERIFY2(!error.startsWith(u"Error de Nexus"), qPrintable(error));
        server.on("GET", trendingPath, FakeResponse::json("[]"));
        // The failed answer was not cached, so the empty answer needs a second request.
        QCOMPARE(await(api().trending(domain)).size(), 0);
        QCOMPARE(server.requestsTo(trendingPath).size(), 2);
        // An empty answer is a valid list and is cached like any other.
        await(api().trending(domain));
        // An empty list is stored, so repeating the call leaves the count at two.
        QCOMPARE(server.requestsTo(trendingPath).size(), 2);
    }

    void brokenConnectionsReachTheCaller() {
        server.on("GET", trendingPath, FakeResponse::dropped());
        QVERIFY(!errorOf(api().trending(domain)).isEmpty());
        // The fixture body is cut off mid-transfer, which must also fail the call.
        server.on("GET", trendingPath,
                  FakeResponse::cutOff(FakeResponse::fixture("nexus/mods_trending.json")));
        const QString cut = errorOf(api().trending(domain));
        QVERIFY(!cut.isEmpty());
        server.reset();
        // reset brings back the fixture route, and neither failure was cached, so the full list of
        // four arrives.
        QCOMPARE(await(api().trending(domain)).size(), 4);
    }

    void detailsAreReadAndCached() {
        const auto details = await(api().modDetails(domain, 12604));
        QVERIFY(details.description.startsWith(QStringLiteral("[center][size=5][b]SkyUI")));
        QCOMPARE(details.author, QStringLiteral("SkyUI Team"));
        QCOMPARE(details.version, QStringLiteral("5.2SE"));
        QVERIFY(details.pictureUrl.endsWith(QStringLiteral(".png")));
        QCOMPARE(server.lastRequest().path, QStringLiteral("/v1/games/skyrimspecialedition/mods/12604.json"));
        await(api().modDetails(domain, 12604));
        await(api().modDetails(domain, 266));
        // The repeat for 12604 is cached, while 266 is a separate request: two in all.
        QCOMPARE(server.requests().size(), 2);
    }

    void badDetails_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("no mod_id") << QByteArray(R"({"name":"x"})") << true;
        QTest::newRow("name a number") << QByteArray(R"({"mod_id":1,"name":5})") << true;
        QTest::newRow("summary an object") << QByteArray(R"({"mod_id":1,"summary":{}})") << true;
        QTest::newRow("author a number") << QByteArray(R"({"mod_id":1,"author":5})") << true;
        // Nulls and missing fields read as absent, so this body equals a default NexusModDetails.
        QTest::newRow("nulls and gaps")
            << QByteArray(R"({"mod_id":1,"name":null,"description":null})") << false;
    }

    void badDetails() {
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        server.on("GET", "/v1/games/skyrimspecialedition/mods/1.json", FakeResponse::json(body));
        if (fails) {
            // Fields of the wrong type, or an answer that is not an object with mod_id, fail the
            // call.
            QVERIFY(!errorOf(api().modDetails(domain, 1)).isEmpty());
        } else {
            QCOMPARE(await(api().modDetails(domain, 1)), NexusModDetails{});
        }
    }

    void filesKeepOrderAndDefaults() {
        const auto files = await(api().modFiles(domain, 12604));
        // Five fixture files, kept in the API's order.
        QCOMPARE(files.size(), 5);
        QCOMPARE(files[0].fileId, 35407);
        QCOMPARE(files[0].name, QStringLiteral("SkyUI"));
        QCOMPARE(files[0].fileName, QStringLiteral("SkyUI_5_2_SE-12604-5-2SE.7z"));
        QCOMPARE(files[0].categoryName, QStringLiteral("MAIN"));
        QVERIFY(files[0].isPrimary);
        QCOMPARE(files[0].description, QStringLiteral("Main file. [b]Requires SKSE64[/b]."));
        QVERIFY(files[3].isOldVersion());
        // The last fixture file has only an id, so it checks each default: the name "Archivo",
        // empty texts and not primary.
        const NexusModFile bare = files[4];
        QCOMPARE(bare.name, QStringLiteral("Archivo"));
        QCOMPARE(bare.version, QString());
        QCOMPARE(bare.fileName, QString());
        QCOMPARE(bare.categoryName, QString());
        QCOMPARE(bare.description, QString());
        QVERIFY(!bare.isPrimary);
        await(api().modFiles(domain, 12604));
        // A second call for the same mod is served from the cache.
        QCOMPARE(server.requestsTo(filesPath).size(), 1);
    }

    void badFileAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        // A bare array is refused; the answer must be an object whose files member is an array.
        QTest::newRow("a bare array") << QByteArray(R"([{"file_id":1}])");
        QTest::newRow("no files") << QByteArray(R"({"file_updates":[]})");
        QTest::newRow("files null") << QByteArray(R"({"files":null})");
        // One file without file_id fails the whole list, even though the first file is valid.
        QTest::newRow("file_id missing") << QByteArray(R"({"files":[{"file_id":1},{"name":"x"}]})");
        QTest::newRow("is_primary as text") << QByteArray(R"({"files":[{"file_id":1,"is_primary":"true"}]})");
        QTest::newRow("version a number") << QByteArray(R"({"files":[{"file_id":1,"version":1.2}]})");
    }

    void badFileAnswers() {
        QFETCH(QByteArray, body);
        server.on("GET", filesPath, FakeResponse::json(body));
        QVERIFY(!errorOf(api().modFiles(domain, 12604)).isEmpty());
        server.reset();
        // reset restores the fixture, and the refused answer was not cached, so the five files
        // arrive.
        QCOMPARE(await(api().modFiles(domain, 12604)).size(), 5);
    }

    void oldVersionIgnoresLetterCase() {
        NexusModFile file;
        file.categoryName = QStringLiteral("old_version");
        // The category is compared case-blind, so "old_version" matches while other categories
        // such as "ARCHIVED" do not.
        QVERIFY(file.isOldVersion());
        file.categoryName = QStringLiteral("ARCHIVED");
        QVERIFY(!file.isOldVersion());
    }

    void platformHint_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("hint");
        QTest::newRow("GamePass in the file name") << "Main file"
                                                   << "Mod-MS-GAMEPASS-1.zip"
                                                   << "Game Pass";
        QTest::newRow("game pass with a space") << "For Game Pass"
                                                << "a.zip"
                                                << "Game Pass";
        // A name that mentions both Steam and Xbox gets the "Game Pass" hint, so that check wins
        // over the Steam one.
        QTest::newRow("Steam and Xbox") << "Steam and Xbox"
                                        << "a.zip"
                                        << "Game Pass";
        QTest::newRow("steam") << "SkyUI Steam edition"
                               << "a.zip"
                               << "Steam";
        QTest::newRow("EpicGames as one word") << "Main"
                                               << "Mod_EpicGames.7z"
                                               << "Epic Games";
        // When both words appear, the Steam hint beats the Epic one.
        QTest::newRow("steam beats epic") << "epic steam"
                                          << ""
                                          << "Steam";
        QTest::newRow("none") << "Main file"
                              << "SkyUI.7z"
                              << "";
        // The name and the file name are joined by a space, so words can meet across them.
        QTest::newRow("across the join") << "Game"
                                         << "pass.zip"
                                         << "Game Pass";
    }

    void platformHint() {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QFETCH(QString, hint);
        NexusModFile file;
        file.name = name;
        file.fileName = fileName;
        // An absent hint is compared as an empty string, which is what the "none" row expects.
        QCOMPARE(file.platformHint().value_or(QString()), hint);
    }

    void downloadLinkQuery_data() {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<std::optional<QString>>("expires");
        QTest::addColumn<QString>("query");
        // key and expires are sent only as a pair; rows with one missing expect an empty query.
        QTest::newRow("plain") << std::optional<QString>("a-B_9.z") << std::optional<QString>("1767225600")
                               << "key=a-B_9.z&expires=1767225600";
        // Values are form-encoded: '+', '/', '=' and '&' become %2B, %2F, %3D and %26, a space
        // becomes '+', and ñ becomes its UTF-8 bytes %C3%B1.
        QTest::newRow("encoded") << std::optional<QString>("x+y/z= ñ&") << std::optional<QString>("1 2")
                                 << "key=x%2By%2Fz%3D+%C3%B1%26&expires=1+2";
        QTest::newRow("key only") << std::optional<QString>("abc") << std::optional<QString>() << "";
        QTest::newRow("expiry only") << std::optional<QString>() << std::optional<QString>("1") << "";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "";
    }

    void downloadLinkQuery() {
        QFETCH(std::optional<QString>, key);
        QFETCH(std::optional<QString>, expires);
        QFETCH(QString, query);
        // With Premium set on the fake, the link is granted even when no key is sent.
        server.setNexusPremium(true);
        const QString url = await(api().resolveDownloadUrl(domain, 12604, 35407, key, expires));
        // The result is the first mirror's URI from the fixture, the same whatever query was sent.
        QCOMPARE(url, server.baseUrl() +
                          "/files/1704/266/SkyUI_5_2_SE-12604-5-2SE.7z?md5=T2Xb1pY1qkVxG0m6Q3wZzA"
                          "&expires=1767225600&user_id=1234567");
        QCOMPARE(server.lastRequest().path, linkPath);
        QCOMPARE(server.lastRequest().query, query);
        // queryValue decodes, so when both parts are sent the key round-trips exactly.
        if (key && expires) {
            QCOMPARE(server.lastRequest().queryValue("key"), key);
        }
        // Never cached.
        await(api().resolveDownloadUrl(domain, 12604, 35407, key, expires));
        QCOMPARE(server.requestsTo(linkPath).size(), 2);
    }

    void downloadLinkWithoutPremiumOrKeyIsRefused() {
        // A key alone sends no query (see the "key only" row), so a non-Premium account gets the
        // same 403 text as statusMessages.
        QCOMPARE(
            errorOf(api().resolveDownloadUrl(domain, 12604, 35407, QStringLiteral("abc"))),
            QStringLiteral("Nexus rechazó la petición (403). Para descargas sin Premium hace falta el enlace "
                           "nxm:// generado al confirmar la descarga en su web."));
    }

    void badDownloadLinks_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Only the empty list has a fixed message; the other rows just need some error.
        QTest::newRow("empty") << QByteArray("[]") << "Nexus no devolvió ningún enlace de descarga.";
        QTest::newRow("URI not text") << QByteArray(R"([{"URI":5}])") << "";
        QTest::newRow("no URI") << QByteArray(R"([{"name":"CDN"}])") << "";
        QTest::newRow("object") << QByteArray(R"({"URI":"x"})") << "";
    }

    void badDownloadLinks() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server.on("GET", linkPath, FakeResponse::json(body));
        const QString error = errorOf(api().resolveDownloadUrl(domain, 12604, 35407, "k", "1"));
        QVERIFY(!error.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(error, message);
        }
    }

    void onlyTheFirstMirrorCounts() {
        // The first mirror is taken even though the second has a non-text URI, so later entries
        // are not checked.
        server.on("GET", linkPath, FakeResponse::json("[{\"URI\":\"https://a/1\"},{\"URI\":5}]"));
        QCOMPARE(await(api().resolveDownloadUrl(domain, 12604, 35407, "k", "1")),
                 QStringLiteral("https://a/1"));
    }

    void manualDownloadUrl() {
        // With the variable set by the environment, the URL is built on the fake server's web
        // base.
        QCOMPARE(NexusApi::buildManualDownloadUrl(domain, 12604, 35407),
                 server.baseUrl() + "/web/skyrimspecialedition/mods/12604?tab=files&file_id=35407");
        // A base with a trailing slash still gives exactly one slash before the domain.
        qputenv("ZENTROVA_NEXUS_WEB_URL", "https://www.nexusmods.com/");
        QCOMPARE(NexusApi::buildManualDownloadUrl("valheim", 1, 2),
                 QStringLiteral("https://www.nexusmods.com/valheim/mods/1?tab=files&file_id=2"));
        // Puts the variable back to the fake server's web URL for the tests that follow.
        qputenv("ZENTROVA_NEXUS_WEB_URL", server.nexusWebUrl().toUtf8());
    }

    void coverComesFromTheFirstOgImage() {
        const auto cover = await(api().gameCoverImage("valheim"));
        // The cover is the content of the page's first og:image meta tag.
        QCOMPARE(cover,
                 QStringLiteral("https://staticdelivery.nexusmods.com/Images/games/4_3/tile_valheim.jpg"));
        const auto request = server.lastRequest();
        QCOMPARE(request.path, QStringLiteral("/web/valheim"));
        // The game page is fetched without the apikey header.
        QVERIFY(!request.header("apikey"));
        await(api().gameCoverImage("valheim"));
        // The second lookup is cached, so only one request is recorded.
        QCOMPARE(server.requests().size(), 1);
    }

    void coverTagMustMatchExactly_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("cover");
        QTest::newRow("no tag") << QByteArray("<html><head><title>x</title></head></html>") << "";
        // Matching is exact: upper-case tag and attribute names are not recognised.
        QTest::newRow("other letter case")
            << QByteArray("<META PROPERTY=\"og:image\" CONTENT=\"https://a/b.jpg\">") << "";
        // Attribute order matters, so content before property is not recognised.
        QTest::newRow("name before property")
            << QByteArray("<meta content=\"https://a/b.jpg\" property=\"og:image\">") << "";
        // An empty content attribute counts as no cover.
        QTest::newRow("empty content") << QByteArray(R"(<meta property="og:image" content="">)") << "";
        // A self-closing meta tag is accepted.
        QTest::newRow("self-closing")
            << QByteArray("<meta property=\"og:image\" content=\"https://a/b.jpg\" />") << "https://a/b.jpg";
    }

    void coverTagMustMatchExactly() {
        QFETCH(QByteArray, page);
        QFETCH(QString, cover);
        server.on("GET", "/web/somegame", FakeResponse::html(page));
        const auto found = await(api().gameCoverImage("somegame"));
        QCOMPARE(found.value_or(QString()), cover);
    }

    void missingCoverIsRememberedFailuresAreNot() {
        server.on("GET", "/web/nocover", FakeResponse::html("<html></html>"));
        QCOMPARE(await(api().gameCoverImage("nocover")), std::nullopt);
        server.reset();
        // A page without a cover is cached as absent, so after reset there is still no request.
        QCOMPARE(await(api().gameCoverImage("nocover")), std::nullopt); // from the cache
        QCOMPARE(server.requests().size(), 0);

        for (const FakeResponse& failure :
             {FakeResponse::html("<meta property=\"og:image\" content=\"x\">", 503),
              FakeResponse::dropped()}) {
            // Every attempt fails: the network layer resends a dropped request on another
            // connection, and how often depends on which pooled connections it reuses.
            server.on("GET", "/web/flaky", failure);
            QCOMPARE(await(api().gameCoverImage("flaky")), std::nullopt);
            server.reset();
        }
        // The route from reset now serves a cover, which would be impossible if either failure had
        // been cached.
        QVERIFY(await(api().gameCoverImage("flaky")).has_value());
        // Counts start again at reset, so exactly one request shows the successful lookup was not
        // answered from a cache.
        QCOMPARE(server.requestsTo("/web/flaky").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNexusApi)
#include "tst_nexus_api.moc"
