/*
 * Tests three parts of the mods-folder finder: the Unreal Engine layout check on real temporary
 * folders, the snippet cut from a search result, and the AI proposer, which sends a web search and
 * then a generate request to a fake local service. The FakeCatalogueServer records every request
 * and answers each path with what a test sets through on(); init resets it before each test
 * function, and a CatalogueEnvironment built on it lives from initTestCase to cleanupTestCase.
 * Most proposer tests go through ask, which passes two short time-outs, and then check the answer,
 * the request bodies or the prompt's opening text.
 */
#include "game/engine_detector.h"
#include "game/mod_path_finder.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace std::chrono_literals;
using test::FakeCatalogueServer;
using test::FakeResponse;

// Needed so FakeResponse can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(zentrova::test::FakeResponse)

namespace {

// Reads a file from the test data's game/ai folder; one that cannot be opened gives an empty
// array, so the comparison fails instead of the test crashing.
QByteArray gameFixture(const QString& name) {
    QFile file(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/ai/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the model answers: its text travels as a JSON string inside the "response" member.
FakeResponse generated(const std::string& text) {
    // ordered_json keeps insertion order, so the dumped body lists model, response and done in
    // that order, with the model's text escaped as a JSON string.
    nlohmann::ordered_json body;
    body["model"] = "gpt-oss:20b-cloud";
    body["response"] = text;
    body["done"] = true;
    return FakeResponse::json(QByteArray::fromStdString(body.dump()));
}

QString promptOf(const test::RecordedRequest& request) {
    // The third argument false makes parse return a discarded value instead of throwing on bad
    // input; that value is no object, so an empty string comes back.
    const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("prompt")) {
        return {};
    }
    return QString::fromStdString(body["prompt"].get<std::string>());
}

// These characters match no keyword, so in the snippet rows each position is a plain count of the
// text before it.
QString filler(qsizetype n) {
    return QString(n, u'x');
}

// Opening of the prompt built without search text; the next constant opens the prompt that
// includes search results.
const QString noSearchPromptStart = QStringLiteral("Para el videojuego \"");
const QString searchPromptStart = QStringLiteral("Aquí tienes resultados reales");

} // namespace

class TestModPathFinder : public QObject {
    Q_OBJECT

    FakeCatalogueServer* server = nullptr;
    // Not a QObject child, so cleanupTestCase deletes it; the server goes with the test object,
    // its parent.
    test::CatalogueEnvironment* environment = nullptr;

    // Calls detail::askModsFolder with a fixed model and the two short time-outs, defaulting to
    // Valheim, not pirated, and the test key.
    std::optional<QString> ask(const QString& game = QStringLiteral("Valheim"), bool pirated = false,
                               const QString& key = QStringLiteral("test-ollama-key")) {
        return test::await(
            detail::askModsFolder(game, pirated, key, QStringLiteral("gpt-oss:20b-cloud"), {1500ms, 2000ms}));
    }

private Q_SLOTS:
    void initTestCase() {
        // Makes QStandardPaths return test locations, so the run does not use the user's real
        // folders.
        QStandardPaths::setTestModeEnabled(true);
        server = new FakeCatalogueServer(this);
        environment = new test::CatalogueEnvironment(*server);
    }
    void cleanupTestCase() { delete environment; }
    void init() { server->reset(); }

    // ---- Unreal Engine layout ----

    void unrealModsFolder_data() {
        QTest::addColumn<QString>("exe");         // relative to a temporary folder
        QTest::addColumn<QStringList>("folders"); // created there
        QTest::addColumn<QString>("expected");    // relative; empty: none
        const QString shipping = QStringLiteral("Foo/Foo/Binaries/Win64/Foo-Win64-Shipping.exe");
        // The exe sits under Foo/Foo/Binaries, so Foo/Foo/Content/Paks is checked and ~mods
        // appended to it.
        QTest::newRow("shipping build") << shipping << QStringList{QStringLiteral("Foo/Foo/Content/Paks")}
                                        << QStringLiteral("Foo/Foo/Content/Paks/~mods");
        QTest::newRow("~mods already there")
            << shipping << QStringList{QStringLiteral("Foo/Foo/Content/Paks/~mods")}
            << QStringLiteral("Foo/Foo/Content/Paks/~mods");
        QTest::newRow("no Content/Paks")
            << shipping << QStringList{QStringLiteral("Foo/Foo/Content")} << QString();
        // Binaries is matched case-sensitively: lower case gives none.
        QTest::newRow("binaries in lower case")
            << QStringLiteral("Foo/binaries/Win64/foo.exe") << QStringList{QStringLiteral("Foo/Content/Paks")}
            << QString();
        // With two Binaries folders the one nearest the exe counts, so A/Binaries/B is where
        // Content/Paks is taken from.
        QTest::newRow("the inner of two Binaries folders")
            << QStringLiteral("A/Binaries/B/Binaries/Win64/b.exe")
            << QStringList{QStringLiteral("A/Content/Paks"), QStringLiteral("A/Binaries/B/Content/Paks")}
            << QStringLiteral("A/Binaries/B/Content/Paks/~mods");
        QTest::newRow("outside any Binaries folder")
            << QStringLiteral("Foo/Win64/foo.exe") << QStringList{QStringLiteral("Foo/Content/Paks")}
            << QString();
    }
    void unrealModsFolder() {
        QFETCH(QString, exe);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString& folder : folders) {
            QVERIFY(QDir(root.path()).mkpath(folder));
        }
        const auto proposal = detectUnrealEngineModsPath(root.path() + u'/' + exe);
        QCOMPARE(proposal.value_or(QString()),
                 expected.isEmpty() ? QString() : root.path() + u'/' + expected);
        // Detection only proposes ~mods: the folder exists afterwards only in the row that created
        // it.
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/Foo/Foo/Content/Paks/~mods")) ||
                folders.first().endsWith(QLatin1String("~mods")));
    }

    void unrealModsFolderOfAWindowsPath() {
        // On Linux a backslash is an ordinary character of a file name, so the folder
        // D:\Juegos\Foo\Foo\Content\Paks can exist as one entry of the working folder: the
        // Windows path of the example is then checked as written.
        QTemporaryDir root;
        const QString previous = QDir::currentPath();
        // Relative paths resolve against the working folder, so it is switched to the temporary
        // root and switched back before any QCOMPARE can return early and leave it changed.
        QVERIFY(QDir::setCurrent(root.path()));
        QVERIFY(QDir().mkdir(QStringLiteral("D:\\Juegos\\Foo\\Foo\\Content\\Paks")));
        const auto proposal = detectUnrealEngineModsPath(
            QStringLiteral("D:\\Juegos\\Foo\\Foo\\Binaries\\Win64\\Foo-Win64-Shipping.exe"));
        const auto outside =
            detectUnrealEngineModsPath(QStringLiteral("D:\\Juegos\\Foo\\Foo\\Win64\\Foo.exe"));
        // A Binaries folder at the very start of the path gives none.
        const auto rootBinaries = detectUnrealEngineModsPath(QStringLiteral("Binaries\\Win64\\Foo.exe"));
        QDir::setCurrent(previous);
        // The proposal keeps the input's backslashes as separators.
        QCOMPARE(proposal.value_or(QString()), QStringLiteral("D:\\Juegos\\Foo\\Foo\\Content\\Paks\\~mods"));
        QCOMPARE(outside, std::nullopt);
        QCOMPARE(rootBinaries, std::nullopt);
    }

    // ---- the piece of a search result ----

    void relevantSnippet_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("length");
        // The rows follow one rule: with no keyword the first 3500 characters are kept; with one
        // at position p the piece starts at p - 300, or 0 if negative, and runs 3500 characters or
        // to the end. Here the whole 12-character text is kept.
        QTest::newRow("short text without keywords")
            << QStringLiteral("Patch notes.") << qsizetype(0) << qsizetype(12);
        QTest::newRow("long text without keywords") << filler(5000) << qsizetype(0) << qsizetype(3500);
        QTest::newRow("bepinex within the first 300")
            << filler(120) + QStringLiteral("BepInEx") + filler(5000) << qsizetype(0) << qsizetype(3500);
        // bepinex at 1000 gives a start of 1000 - 300 = 700; case does not matter.
        QTest::newRow("bepinex further in")
            << filler(1000) + QStringLiteral("bepinex") + filler(5000) << qsizetype(700) << qsizetype(3500);
        // The text is 5000 long with Paks at 4800, so the piece runs from 4500 to the end: 500
        // characters.
        QTest::newRow("only paks, near the end")
            << filler(4800) + QStringLiteral("Paks") + filler(196) << qsizetype(4500) << qsizetype(500);
        // ~mods is at 10 and BEPINEX at 4000, yet the piece starts at 3700, so BEPINEX ranks
        // before ~mods whatever their positions; 6007 - 3700 = 2307.
        QTest::newRow("the list order decides, not the position")
            << filler(10) + QStringLiteral("~mods") + filler(3985) + QStringLiteral("BEPINEX") + filler(2000)
            << qsizetype(3700) << qsizetype(2307);
        // Mods Folder at 4000 wins over mod folder at 50, giving 3700 and 4021 - 3700 = 321.
        QTest::newRow("mods folder is asked before mod folder")
            << filler(50) + QStringLiteral("mod folder") + filler(3940) + QStringLiteral("Mods Folder") +
                   filler(10)
            << qsizetype(3700) << qsizetype(321);
        // With no first-rank keyword, each second-rank one's last occurrence is taken and the
        // latest wins: Install at 4000 beats unzip at 2000, giving 3700 and 7007 - 3700 = 3307.
        QTest::newRow("second choice: the latest of the last occurrences")
            << filler(100) + QStringLiteral("install") + filler(1893) + QStringLiteral("unzip") +
                   filler(1995) + QStringLiteral("Install") + filler(3000)
            << qsizetype(3700) << qsizetype(3307);
    }
    void relevantSnippet() {
        QFETCH(QString, content);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, length);
        const QString piece = detail::relevantSnippet(content);
        QCOMPARE(piece.size(), length);
        QCOMPARE(piece, content.mid(start, length));
    }

    // ---- the AI proposer against the local service ----

    void blankKeySendsNothing() {
        // A key that is blank after trimming counts as none, as does an empty one.
        QCOMPARE(ask(QStringLiteral("Valheim"), false, QStringLiteral("  \t ")), std::nullopt);
        QCOMPARE(ask(QStringLiteral("Valheim"), false, QString()), std::nullopt);
        // No request reaches the server in either case.
        QVERIFY(server->requests().isEmpty());
    }

    void searchesThenAsksTheModel() {
        // The public askModsFolder without explicit time-outs; with no on() rules set, the fake
        // service's own answers lead to BepInEx\plugins.
        QCOMPARE(
            test::await(askModsFolder(QStringLiteral("Valheim"), false, QStringLiteral("test-ollama-key"),
                                      QStringLiteral("gpt-oss:20b-cloud")))
                .value_or(QString()),
            QStringLiteral("BepInEx\\plugins"));

        const auto requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QStringLiteral("/api/web_search"));
        QCOMPARE(requests[1].path, QStringLiteral("/api/generate"));
        for (const auto& request : requests) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.header("Authorization").value_or(QByteArray()),
                     QByteArray("Bearer test-ollama-key"));
            QCOMPARE(request.header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        }
        // The query is the game name followed by fixed search words.
        QCOMPARE(requests[0].body,
                 QByteArray("{\"query\":\"Valheim mods install folder location nexus BepInEx\"}"));
        // Three of the four results, each cut and followed by a line with three dashes; the body's
        // members in their order.
        QCOMPARE(QString::fromUtf8(requests[1].body),
                 QString::fromUtf8(gameFixture(QStringLiteral("generate_request_valheim.json"))));
    }

    void piratedCopyWithoutSearchResults() {
        server->on("POST", QStringLiteral("/api/web_search"), FakeResponse::json("{\"results\": []}"));
        server->on("POST", QStringLiteral("/api/generate"), generated("{\"ruta\": \"Mods\"}"));
        const auto folder = test::await(detail::askModsFolder(QStringLiteral("Ñu \"Edición\" 2"), true,
                                                              QStringLiteral("test-ollama-key"),
                                                              QStringLiteral("modelo/raro:1b"), {}));
        QCOMPARE(folder.value_or(QString()), QStringLiteral("Mods"));
        const auto search = server->requestsTo(QStringLiteral("/api/web_search"));
        QCOMPARE(search.size(), 1);
        // For a pirated copy "cracked repack" follows the name, and the name's quotes are escaped
        // in the JSON body.
        QCOMPARE(QString::fromUtf8(search[0].body),
                 QStringLiteral("{\"query\":\"Ñu \\\"Edición\\\" 2 cracked repack mods install folder "
                                "location nexus BepInEx\"}"));
        const auto generate = server->requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(generate.size(), 1);
        QCOMPARE(QString::fromUtf8(generate[0].body),
                 QString::fromUtf8(gameFixture(QStringLiteral("generate_request_pirated_no_search.json"))));
    }

    // A search that gives nothing usable leaves the prompt without search text; the model is
    // asked all the same.
    void searchFailures_data() {
        QTest::addColumn<FakeResponse>("answer");
        // HTTP errors, bodies that are not an object with a list of result objects, content that
        // is no string, and transport failures all count as no search.
        QTest::newRow("server error") << FakeResponse::httpStatus(500, "boom");
        QTest::newRow("unauthorised") << FakeResponse::httpStatus(401, "{\"error\": \"unauthorized\"}");
        QTest::newRow("empty body") << FakeResponse::json("");
        QTest::newRow("not JSON") << FakeResponse::html("<html>rate limited</html>");
        QTest::newRow("JSON but no object") << FakeResponse::json("[1, 2]");
        QTest::newRow("no results member") << FakeResponse::json("{\"hits\": []}");
        QTest::newRow("empty results") << FakeResponse::json("{\"results\": []}");
        QTest::newRow("results not a list")
            << FakeResponse::json("{\"results\": {\"content\": \"BepInEx\"}}");
        QTest::newRow("a result that is no object") << FakeResponse::json("{\"results\": [\"BepInEx\"]}");
        QTest::newRow("content that is no text") << FakeResponse::json("{\"results\": [{\"content\": 12}]}");
        QTest::newRow("dropped connection") << FakeResponse::dropped();
        QTest::newRow("slower than its time-out") << FakeResponse::hanging();
    }
    void searchFailures() {
        QFETCH(FakeResponse, answer);
        server->on("POST", QStringLiteral("/api/web_search"), answer);
        QCOMPARE(ask().value_or(QString()), QStringLiteral("BepInEx\\plugins"));
        const auto generate = server->requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(generate.size(), 1);
        QVERIFY2(promptOf(generate[0]).startsWith(noSearchPromptStart), qPrintable(promptOf(generate[0])));
    }

    void searchTextOfUnusualResults() {
        // Missing and null contents count as empty; a long one is cut around its keyword; only
        // the first three results count.
        const QString longContent = filler(1000) + QStringLiteral("~mods") + filler(5000);
        nlohmann::json results = nlohmann::json::array();
        results.push_back({{"title", "a"}});
        results.push_back({{"content", nullptr}});
        results.push_back({{"content", longContent.toStdString()}});
        results.push_back({{"content", "never read"}});
        server->on(
            "POST", QStringLiteral("/api/web_search"),
            FakeResponse::json(QByteArray::fromStdString(nlohmann::json{{"results", results}}.dump())));
        QVERIFY(ask());
        const QString expectedText =
            QStringLiteral("\n---\n\n---\n") + longContent.mid(700, 3500) + QStringLiteral("\n---\n");
        const QString prompt = promptOf(server->requestsTo(QStringLiteral("/api/generate")).value(0));
        QVERIFY(prompt.startsWith(searchPromptStart));
        // The search text sits between the game's name and the instructions after it.
        QVERIFY(prompt.contains(QStringLiteral("\"Valheim\":\n\n") + expectedText +
                                QStringLiteral("\n\nBasándote SOLO")));
        QVERIFY(!prompt.contains(QStringLiteral("never read")));
    }

    void modelAnswers_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("expected"); // empty: none
        // The JSON escape yields one backslash; the blanks and tab around the folder are trimmed.
        QTest::newRow("blanks around the folder")
            << generated("{\"ruta\": \"  BepInEx\\\\plugins \\t\"}") << QStringLiteral("BepInEx\\plugins");
        QTest::newRow("slow but in time")
            << generated("{\"ruta\": \"Data\"}").after(600ms) << QStringLiteral("Data");
        // The model's text must parse as a JSON object whose ruta member is a non-blank string;
        // each row down to the blank answer breaks that.
        QTest::newRow("empty folder") << generated("{\"ruta\": \"\"}") << QString();
        QTest::newRow("blank folder") << generated("{\"ruta\": \"   \"}") << QString();
        QTest::newRow("null folder") << generated("{\"ruta\": null}") << QString();
        QTest::newRow("no folder member") << generated("{\"path\": \"Data\"}") << QString();
        QTest::newRow("folder that is no text") << generated("{\"ruta\": [\"Data\"]}") << QString();
        QTest::newRow("answer that is not JSON") << generated("BepInEx\\plugins") << QString();
        QTest::newRow("answer that is a JSON text") << generated("\"Data\"") << QString();
        QTest::newRow("blank answer") << generated("  \n ") << QString();
        // The service body must hold response as a string and come with a success status: a 503 is
        // rejected even with a good body.
        QTest::newRow("no response member") << FakeResponse::json("{\"done\": true}") << QString();
        QTest::newRow("null response") << FakeResponse::json("{\"response\": null}") << QString();
        QTest::newRow("response that is an object")
            << FakeResponse::json("{\"response\": {\"ruta\": \"Data\"}}") << QString();
        QTest::newRow("empty body") << FakeResponse::json("") << QString();
        QTest::newRow("body that is not JSON") << FakeResponse::text("Internal error") << QString();
        QTest::newRow("error status with a good body")
            << FakeResponse::json("{\"response\": \"{\\\"ruta\\\": \\\"Data\\\"}\"}", 503) << QString();
        // Transport failures and answers later than the time-out give none.
        QTest::newRow("dropped connection") << FakeResponse::dropped() << QString();
        QTest::newRow("cut off half way")
            << FakeResponse::cutOff(generated("{\"ruta\": \"Data\"}")) << QString();
        QTest::newRow("slower than its time-out")
            << generated("{\"ruta\": \"Data\"}").after(4000ms) << QString();
        QTest::newRow("never answers") << FakeResponse::hanging() << QString();
    }
    void modelAnswers() {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, expected);
        server->on("POST", QStringLiteral("/api/generate"), answer);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ask().value_or(QString()), expected);
        // The time-out covers the whole request, so a silent service costs no more than that.
        QVERIFY(clock.elapsed() < 3500);
    }

    void rejectedKeyGivesNone() {
        // The server now wants another key, so both requests are refused.
        server->setOllamaApiKey("another-key");
        QCOMPARE(ask(), std::nullopt);
        // The refused search does not stop the generate request; its refusal gives none.
        QCOMPARE(server->requests().size(), 2);
    }
};

// Runs the tests under a QCoreApplication; the .moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestModPathFinder)
#include "tst_mod_path_finder.moc"
