/*
 * Checks two text helpers against fixed expectations. cleanBBCode is called directly, both on
 * table rows and on a fixture description. translateToSpanish has its asynchronous result awaited
 * while a FakeCatalogueServer records every request and serves the answers each test registers.
 * The server and the environment built from it live for the whole run, and init resets the server
 * and empties the translation cache before every test, so request counts and cached results never
 * carry over. Failure rows register a bad answer, check that the input comes back unchanged, then
 * reset the server to show that the failure left nothing cached.
 */
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "text/bbcode_cleaner.h"
#include "text/translator.h"

#include <QTcpServer>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace zentrova::test;

namespace {
// Path that handlers are registered under and that the recorded translation request is expected to
// hit.
const QString translatePath = QStringLiteral("/translate_a/single");
}

class TestBBCodeTranslator : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    // Optional so it is built only in initTestCase, from the server already constructed, and
    // dropped in cleanupTestCase while the server still exists.
    std::optional<CatalogueEnvironment> env;

private Q_SLOTS:
    void initTestCase() { env.emplace(server); }
    void cleanupTestCase() { env.reset(); }

    // Runs before each test function and each data row. Without the cache clear, "Hello world."
    // translated by one test would be answered from memory in the next, and counts such as the
    // single request in translationsAreKeptForTheExactText would be off.
    void init() {
        server.reset();
        clearTranslationCache();
    }

    void cleanBBCode_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("bold and italic in any case") << "Hello [B]big[/b] and [i]slanted[/I] world"
                                                     << "Hello big and slanted world";
        // Line-break tags match in any letter case, with or without the slash, and with spaces or
        // tabs before it.
        QTest::newRow("line-break tags") << "a<br>b<BR />c<br/>d<Br \t />e"
                                         << "a\nb\nc\nd\ne";
        // A no-break space inside the tag is accepted as the space before the slash.
        QTest::newRow("line-break tag with a no-break space") << QString("a<br\u00A0/>b") << "a\nb";
        QTest::newRow("link label") << "See [url=https://www.nexusmods.com/skyrim/mods/1]the patch[/url]."
                                    << "See the patch.";
        QTest::newRow("label over lines, closing tag in capitals")
            << "[URL=https://x.org]first\nsecond[/URL] after"
            << "first\nsecond after";
        QTest::newRow("two links on one line") << "[url=a]one[/url] and [url=b]two[/url]"
                                               << "one and two";
        QTest::newRow("link without address keeps its text") << "[url]https://x.org/file[/url]"
                                                             << "https://x.org/file";
        // The list tags go but their line breaks stay, so "[list]" leaves a blank line after
        // "Features:" and the break before "[/list]" falls to the final trim; each "[*]" becomes a
        // bullet and a space.
        QTest::newRow("list") << "Features:\n[list]\n[*]Fast\n[*]Small\n[/list]"
                              << "Features:\n\n• Fast\n• Small";
        // Removing "[b]" leaves "[*]", which still becomes a bullet, so bullets are placed after
        // tags are removed.
        QTest::newRow("marker freed by removed tags") << "[[b]*]item"
                                                      << "• item";
        QTest::newRow("colour, size, centre, spoiler, quote")
            << "[center][size=5][color=#ff0000]Red[/color][/size][/center] [spoiler=Ending]x[/spoiler] "
               "[quote=Ann]y[/QUOTE]"
            << "Red x y";
        QTest::newRow("image tags go, the address stays") << "[img]https://i.imgur.com/a.png[/img]"
                                                          << "https://i.imgur.com/a.png";
        // Tags whose names merely begin with b, i or u are removed like the short forms.
        QTest::newRow("tags starting with b, i or u go") << "[bold]x[/bold] [underline]y[/underline]"
                                                         << "x y";
        QTest::newRow("other tags stay") << "[font=Arial]x[/font] [youtube]abc[/youtube] [h1]T[/h1] [table]"
                                         << "[font=Arial]x[/font] [youtube]abc[/youtube] [h1]T[/h1] [table]";
        // The first letter is a non-ASCII letter that some Unicode case-insensitive comparisons
        // equate with "s"; the tag must not be taken for "size".
        QTest::newRow("only ASCII letters fold") << QString("[\u017Fize=3]x") << QString("[\u017Fize=3]x");
        // Only &amp; and &quot; are decoded, in any case; &lt; and &gt; stay as written.
        QTest::newRow("entities") << "Salt &AMP; pepper, &quot;hot&QUOT; &lt;b&gt;"
                                  << "Salt & pepper, \"hot\" &lt;b&gt;";
        // &amp; is decoded before &quot;, so "&amp;quot;" ends as a quote mark, while "&amp;lt;"
        // stops at "&lt;" because &lt; is never decoded.
        QTest::newRow("ampersand first, then quote") << "&amp;quot; &amp;lt;"
                                                     << "\" &lt;";
        // Any run of three or more line feeds becomes exactly two; a run of two is kept.
        QTest::newRow("five line feeds become two") << "a\n\n\n\n\nb\n\n\nc\n\nd"
                                                    << "a\n\nb\n\nc\n\nd";
        QTest::newRow("ends trimmed") << "  \n text \n\n  \n "
                                      << "text";
        QTest::newRow("HTML stays as text") << "<b>x</b><script>alert(1)</script><a href=\"y\">z</a>"
                                            << "<b>x</b><script>alert(1)</script><a href=\"y\">z</a>";
        // Whitespace only cleans to an empty string.
        QTest::newRow("blank") << " \n "
                               << "";
    }

    void cleanBBCode() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(zentrova::cleanBBCode(input), output);
    }

    void cleanBBCodeOnARealDescription() {
        // The description combines several table cases at once: tags, list bullets, an image
        // address, an entity and collapsed blank lines.
        const auto mod = nlohmann::json::parse(readCatalogueFixture("nexus/mod_details.json").toStdString());
        const QString cleaned =
            zentrova::cleanBBCode(QString::fromStdString(mod["description"].get<std::string>()));
        QCOMPARE(
            cleaned,
            QStringLiteral("SkyUI\n\nRequires SKSE64\n\n• Searchable inventory\n• Favorites & categories\n\n"
                           "https://i.imgur.com/abcd.png\n\"Enjoy!\""));
    }

    // The reply is the fake server's default answer, so the checks that matter are on the recorded
    // request.
    void translationRequestIsFormEncoded() {
        const QString text = QStringLiteral("Hello world. a+b c&d=é/#%~*");
        const QString translated = await(translateToSpanish(text));
        QCOMPARE(translated, QStringLiteral("Hola mundo. [es] a+b c&d=é/#%~*"));
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, translatePath);
        // Spaces become "+", while "+", "&", "=", "/", "#", "%" and "*" are percent-encoded and
        // "é" goes as its UTF-8 bytes; "~" stays literal. The exact string also fixes the
        // parameter order.
        QCOMPARE(
            request.query,
            QStringLiteral("client=gtx&sl=auto&tl=es&dt=t&q=Hello+world.+a%2Bb+c%26d%3D%C3%A9%2F%23%25~%2A"));
        // Decoding q again must give back the exact input, so nothing is lost in encoding.
        QCOMPARE(request.queryValue("q"), text);
    }

    void segmentsAreJoinedAsTheyCome() {
        // Each segment's first string is its translation; the rest of each segment, including the
        // shorter last one, is ignored, and the pieces are joined without added separators.
        server.on(
            "GET", translatePath,
            FakeResponse::json(
                R"([[["Uno. ","One. ",null,null,10],["Dos.\n","Two.\n",null,null,10],["Tres","Three"]],null,"en"])"));
        QCOMPARE(await(translateToSpanish("One. Two.\nThree")), QStringLiteral("Uno. Dos.\nTres"));
    }

    // The second call is served from the cache; a trailing space makes a different key and so a
    // second request.
    void translationsAreKeptForTheExactText() {
        QCOMPARE(await(translateToSpanish("Hello world.")), QStringLiteral("Hola mundo."));
        QCOMPARE(await(translateToSpanish("Hello world.")), QStringLiteral("Hola mundo."));
        QCOMPARE(server.requests().size(), 1);
        await(translateToSpanish("Hello world. "));
        QCOMPARE(server.requests().size(), 2);
    }

    // Empty input gives an empty string and whitespace-only input comes back as is; neither
    // reaches the server.
    void blankTextIsNotSent() {
        QCOMPARE(await(translateToSpanish("")), QString());
        QCOMPARE(await(translateToSpanish(" \n\t ")), QStringLiteral(" \n\t "));
        QCOMPARE(server.requests().size(), 0);
    }

    void failuresGiveTheTextBackAndKeepNothing_data() {
        // HTTP errors fail even with a well-formed body, as in the 500 row; the other rows break
        // the expected nesting of array, segments and string pieces, or break the connection
        // itself.
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("429") << FakeResponse::html("<html>Too many requests</html>", 429);
        QTest::newRow("500") << FakeResponse::json(R"([[["Hola","Hello"]]])", 500);
        QTest::newRow("not JSON") << FakeResponse::html("<html>captcha</html>");
        QTest::newRow("empty array") << FakeResponse::json("[]");
        QTest::newRow("first element null") << FakeResponse::json(R"([null,null,"en"])");
        QTest::newRow("segment not a list") << FakeResponse::json(R"([["Hola"]])");
        QTest::newRow("piece not a string") << FakeResponse::json(R"([[["Hola","Hello"],[5,"x"]]])");
        QTest::newRow("piece null") << FakeResponse::json(R"([[[null,"Hello"]]])");
        QTest::newRow("empty segment") << FakeResponse::json(R"([[[]]])");
        QTest::newRow("dropped") << FakeResponse::dropped();
        QTest::newRow("cut off") << FakeResponse::cutOff(
            FakeResponse::json(R"([[["Hola mundo.","Hello world."]]])"));
    }

    void failuresGiveTheTextBackAndKeepNothing() {
        // After reset the server gives its default translation, so getting "Hola mundo." proves
        // the failed attempt was not cached.
        QFETCH(FakeResponse, answer);
        server.on("GET", translatePath, answer);
        QCOMPARE(await(translateToSpanish("Hello world.")), QStringLiteral("Hello world."));
        server.reset();
        QCOMPARE(await(translateToSpanish("Hello world.")), QStringLiteral("Hola mundo."));
    }

    void unreachableEndpointGivesTheCleanedText() {
        // Listening on port 0 picks a free port; the probe closes at the end of the block, leaving
        // a port with nothing listening.
        quint16 closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closed = probe.serverPort();
        }
        // The environment variable redirects the translation endpoint for the calls that follow;
        // it is pointed back at the fake server before the second call.
        qputenv("ZENTROVA_TRANSLATE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closed));
        const QString cleaned = zentrova::cleanBBCode("[b]Hello[/b] world.");
        // The connection failure returns the text it was given, here already cleaned of BBCode.
        QCOMPARE(await(translateToSpanish(cleaned)), QStringLiteral("Hello world."));
        qputenv("ZENTROVA_TRANSLATE_URL", server.baseUrl().toUtf8());
        QCOMPARE(await(translateToSpanish(cleaned)), QStringLiteral("Hola mundo."));
    }
};

QTEST_GUILESS_MAIN(TestBBCodeTranslator)
#include "tst_bbcode_translator.moc"
