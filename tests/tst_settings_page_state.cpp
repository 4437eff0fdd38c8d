/*
 * Tests SettingsPageState, whose start, load, save, saveApiKey and close calls begin asynchronous
 * work. The page is pointed at one FakeCatalogueServer, wrapped in a CatalogueEnvironment, for the
 * whole run, and each test checks the page's texts, its signals and the requests the server
 * recorded. Every test function starts with QSettings cleared and the server reset, so routes set
 * with on or once in one test do not carry into the next. Data-driven tests pair a scripted server
 * answer with the texts the page should end up showing. Spies or a connected lambda count how
 * often releaseChanged, keyTextChanged and messageChanged fire.
 */
#include "store/credentials.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "ui/settings_page_state.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The settings page's state against a local version server, a local Nexus and the real credential
// store: how the version document is read, the time-out, late answers after the page has gone, the
// key saved trimmed without ever reaching a log, and what the page says of Nexus's verdict on it.
using namespace zentrova;
using namespace std::chrono_literals;

// These metatype declarations let FakeResponse and optional<FakeResponse> be used as QTest data
// columns and read back with QFETCH.
Q_DECLARE_METATYPE(zentrova::test::FakeResponse)
Q_DECLARE_METATYPE(std::optional<zentrova::test::FakeResponse>)

namespace {

// Route for the version document; tests script its answers and count the requests sent to it.
const QString versionPath = QStringLiteral("/zentrova/version.json");
// Route for the key check; its recorded requests show whether, and with which apikey header, a
// saved key was sent.
const QString validatePath = QStringLiteral("/v1/users/validate.json");
// Sentinel for an absent optional, distinct from an empty string: the "no changelog" row expects
// none, while "empty changelog" expects "".
const QString none = QStringLiteral("<none>");
// Final message expected whenever the fake Nexus refuses the saved key.
const QString rejected =
    QStringLiteral("API key guardada, pero Nexus la rechaza: API key de Nexus inválida o caducada.");
// First message after a save, shown while the check is still running.
const QString checking = QStringLiteral("API key guardada. Comprobando con Nexus...");

// Maps nullopt to the none sentinel so optional results can be compared with plain QString data
// columns.
QString shown(const std::optional<QString>& value) {
    return value ? *value : none;
}

// These are globals because qInstallMessageHandler takes a plain function pointer, which cannot
// capture state.
QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

// Records every Qt log message, then forwards it to the handler that was installed before, so
// normal output still appears.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    capturedMessages << message;
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

// One server and one environment serve every test; only their routes and recorded requests are
// reset between tests.
class TestSettingsPageState : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    // Built in initTestCase, after the server, because it takes the server by reference.
    std::unique_ptr<test::CatalogueEnvironment> env;

private Q_SLOTS:
    // Test mode and the organisation and application names are set before any QSettings is made,
    // so settings land in a test-only location.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaSettingsPageTest"));
        // Parented to the test object, so Qt deletes it with the object.
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    // Runs before each test function and before each data row.
    void init() {
        QSettings().clear();
        server->reset();
    }

    void versionDocument_data() {
        QTest::addColumn<test::FakeResponse>("answer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("changelog");
        QTest::addColumn<QString>("versionLine");

        // Version line shown whenever no version was read.
        const QString dash = QStringLiteral("Zentrova v—");
        // Extra members ("published", "url") are ignored.
        QTest::newRow("full document")
            << test::FakeResponse::fixture(QStringLiteral("version.json")) << "1.4.0"
            << "Nuevo buscador de mods.\nCorrecciones en la instalación desde "
               "Thunderstore."
            << "Zentrova v1.4.0";
        QTest::newRow("no changelog")
            << test::FakeResponse::json(R"({"version":"2.0.1"})") << "2.0.1" << none << "Zentrova v2.0.1";
        QTest::newRow("empty changelog")
            << test::FakeResponse::json(R"({"version":"2.0.1","changelog":""})") << "2.0.1"
            << ""
            << "Zentrova v2.0.1";
        // A null version leaves remoteVersion absent, but the changelog is still read.
        QTest::newRow("null version, reading goes on")
            << test::FakeResponse::json(R"({"version":null,"changelog":"Cambios"})") << none << "Cambios"
            << dash;
        // A version that is not text stops the reading, so the valid changelog is dropped too.
        QTest::newRow("version not text stops the reading")
            << test::FakeResponse::json(R"({"version":2,"changelog":"Cambios"})") << none << none << dash;
        QTest::newRow("changelog not text")
            << test::FakeResponse::json(R"({"version":"2.0.1","changelog":["a","b"]})") << "2.0.1" << none
            << "Zentrova v2.0.1";
        // A non-success status discards the body even when it is a valid document.
        QTest::newRow("404 with a document")
            << test::FakeResponse::json(R"({"version":"9.9.9"})", 404) << none << none << dash;
        QTest::newRow("500") << test::FakeResponse::httpStatus(500, "boom") << none << none << dash;
        QTest::newRow("array") << test::FakeResponse::json(R"(["1.4.0"])") << none << none << dash;
        QTest::newRow("bare string") << test::FakeResponse::json(R"("1.4.0")") << none << none << dash;
        QTest::newRow("not JSON") << test::FakeResponse::html("<html>1.4.0</html>") << none << none << dash;
        QTest::newRow("empty body") << test::FakeResponse::json("") << none << none << dash;
        QTest::newRow("connection dropped") << test::FakeResponse::dropped() << none << none << dash;
        // The fixture body is truncated, and a partial document yields neither field.
        QTest::newRow("body cut off")
            << test::FakeResponse::cutOff(test::FakeResponse::fixture(QStringLiteral("version.json"))) << none
            << none << dash;
    }

    // Checks that loadingVersion is already true at construction, before start, and that exactly
    // one releaseChanged fires per fetch, whether it succeeds or fails.
    void versionDocument() {
        QFETCH(test::FakeResponse, answer);
        QFETCH(QString, version);
        QFETCH(QString, changelog);
        QFETCH(QString, versionLine);
        server->on("GET", versionPath, answer);

        SettingsPageState state;
        QVERIFY(state.loadingVersion());
        QSignalSpy redraws(&state, &SettingsPageState::releaseChanged);
        state.start();
        // QTRY_VERIFY runs the event loop until loading ends, so the network reply can arrive.
        QTRY_VERIFY(!state.loadingVersion());
        QCOMPARE(redraws.size(), 1);
        QCOMPARE(shown(state.remoteVersion()), version);
        QCOMPARE(shown(state.changelog()), changelog);
        QCOMPARE(state.versionLine(), versionLine);
        // changelogText is an empty QString when no changelog was read, and the changelog itself
        // otherwise.
        QCOMPARE(state.changelogText(), changelog == none ? QString() : changelog);
        QVERIFY(!server->requestsTo(versionPath).isEmpty());
    }

    void versionTimesOut() {
        // Default timeout is 8000 ms; this test cuts it to 300 ms so a hanging answer ends
        // quickly.
        QCOMPARE(SettingsPageState().versionTimeoutValue(), 8000ms);
        server->on("GET", versionPath, test::FakeResponse::hanging());
        SettingsPageState state;
        state.setVersionTimeout(300ms);
        QElapsedTimer clock;
        clock.start();
        state.start();
        QVERIFY(server->waitForRequest(versionPath));
        // 100 ms after the request arrives, which is before the 300 ms timeout, the page must
        // still be loading.
        QTest::qWait(100);
        QVERIFY(state.loadingVersion());
        QTRY_VERIFY_WITH_TIMEOUT(!state.loadingVersion(), 5000);
        // 290 rather than 300 leaves 10 ms of slack for timer granularity.
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(state.versionLine(), QStringLiteral("Zentrova v—"));
        QCOMPARE(state.changelogText(), QString());
    }

    // A page closed before its answers came: they change nothing and tell nobody. Deleted
    // outright, the late answers must not touch the freed state.
    void closedBeforeTheAnswer() {
        // A stored key gives load something it could deliver, so an empty field afterwards proves
        // close suppressed it.
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("stored-key")));
        server->on("GET", versionPath,
                   test::FakeResponse::fixture(QStringLiteral("version.json")).after(200ms));

        SettingsPageState state;
        QSignalSpy releases(&state, &SettingsPageState::releaseChanged);
        QSignalSpy keys(&state, &SettingsPageState::keyTextChanged);
        auto version = state.fetchRemoteVersion();
        auto key = state.load();
        state.close();
        test::await(std::move(version));
        test::await(std::move(key));
        QVERIFY(state.isClosed());
        // close leaves loadingVersion as it was; it is never cleared for a closed page.
        QVERIFY(state.loadingVersion());
        QVERIFY(!state.remoteVersion());
        QCOMPARE(state.keyText(), QString());
        QCOMPARE(releases.size(), 0);
        QCOMPARE(keys.size(), 0);

        // The futures are awaited after the object is deleted; the test passes only if they
        // complete without touching it.
        auto* doomed = new SettingsPageState;
        auto lateVersion = doomed->fetchRemoteVersion();
        auto lateKey = doomed->load();
        delete doomed;
        test::await(std::move(lateVersion));
        test::await(std::move(lateKey));
        // Two requests, one per page, show that both fetches went out even though their pages were
        // closed or deleted.
        QCOMPARE(server->requestsTo(versionPath).size(), 2);
    }

    void keySavedTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        // The fake Nexus takes none of these keys; only what Nexus is sent matters here.
        QTest::newRow("blanks outside") << "  abc123  "
                                        << "abc123" << rejected;
        QTest::newRow("line breaks and tabs outside") << "\r\n\tabc123\n\n"
                                                      << "abc123" << rejected;
        // Only the outer white space is trimmed; the inner spaces, line break and tab are kept.
        QTest::newRow("blanks and line breaks inside stay") << " \nab c\n12 3\t "
                                                            << "ab c\n12 3" << rejected;
        // Nothing to check: the key is gone.
        QTest::newRow("only white space") << " \n\t "
                                          << ""
                                          << "API key borrada.";
        QTest::newRow("empty") << ""
                               << ""
                               << "API key borrada.";
    }

    void keySavedTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // "previous" is stored first, so the empty rows show the old key being replaced by an
        // empty one.
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("previous")));

        SettingsPageState state;
        state.setKeyText(typed);
        QSignalSpy confirmations(&state, &SettingsPageState::messageChanged);
        test::await(state.saveApiKey());
        // The expected value is optional<QString>(stored), so clearing the key stores an empty
        // string, not nothing.
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()), std::optional<QString>(stored));
        QCOMPARE(state.message(), message);
        const auto validations = server->requestsTo(validatePath);
        // One check request goes out for a non-empty key and none for an empty one.
        QCOMPARE(validations.size(), stored.isEmpty() ? 0 : 1);
        // A line break cannot travel in a header; the check then fails like any refused key.
        if (!stored.isEmpty() && !stored.contains(u'\n')) {
            QCOMPARE(validations[0].header("apikey"), std::optional<QByteArray>(stored.toUtf8()));
        }
        // Saving again confirms again, with the same text.
        const qsizetype firstSave = confirmations.size();
        test::await(state.saveApiKey());
        // Doubling means the second save emitted exactly as many messageChanged signals as the
        // first, even though the text does not change.
        QCOMPARE(confirmations.size(), 2 * firstSave);
        QCOMPARE(state.message(), message);

        // The next opening shows what was stored.
        SettingsPageState reopened;
        // A fresh page starts with no message; the confirmation is not persisted.
        QCOMPARE(reopened.message(), QString());
        test::await(reopened.load());
        QCOMPARE(reopened.keyText(), stored);
    }

    void noStoredKeyLoadsAnEmptyField() {
        // The entry is removed through Credentials directly, using the store's own entry name.
        test::await(Credentials::remove(QString::fromLatin1(SettingsStore::nexusKeyEntry)));
        SettingsPageState state;
        // Text set before load is called is overwritten by the empty stored value; compare the
        // next test, where typing during the load wins.
        state.setKeyText(QStringLiteral("typed before the load"));
        test::await(state.load());
        QCOMPARE(state.keyText(), QString());
    }

    // A key typed while the stored one is still being read stays in the field, and is what
    // "Guardar API key" stores.
    void keyTypedWhileTheStoredOneLoadsIsKept() {
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("previous")));
        SettingsPageState state;
        auto loading = state.load();
        state.setKeyText(QStringLiteral("typed"));
        test::await(std::move(loading));
        QCOMPARE(state.keyText(), QStringLiteral("typed"));
        test::await(state.saveApiKey());
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()),
                 std::optional<QString>(QStringLiteral("typed")));
    }

    void keyCanBeSavedWhileTheVersionLoads() {
        // The version request hangs, so saving the key must not wait for it.
        server->on("GET", versionPath, test::FakeResponse::hanging());
        SettingsPageState state;
        state.start();
        QVERIFY(server->waitForRequest(versionPath));
        state.setKeyText(QStringLiteral(" nueva "));
        // save() returns nothing to await; QTRY_COMPARE spins the event loop until the verdict
        // shows.
        state.save();
        QTRY_COMPARE(state.message(), rejected);
        // The key verdict arrived while the version fetch was still pending.
        QVERIFY(state.loadingVersion());
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()),
                 std::optional<QString>(QStringLiteral("nueva")));
        // Closing leaves the hanging fetch tied to a closed page.
        state.close();
    }

    // The key goes nowhere but the credential store: not into the diagnostic log, not into any
    // message of the program, also when the version server fails.
    void keyStaysOutOfLogs() {
        // A distinctive value, so any leak can be found by substring search.
        const QString secret = QStringLiteral("zk-SECRET-4242");
        // A failing version server exercises the error-reporting path as well.
        server->on("GET", versionPath, test::FakeResponse::httpStatus(500, "boom"));
        capturedMessages.clear();
        // The previous handler is kept so it can be forwarded to and restored afterwards.
        previousHandler = qInstallMessageHandler(captureMessages);
        {
            // Both pages live in this block, so they are destroyed before the handler is restored,
            // and anything they log on the way out is still captured.
            SettingsPageState state;
            state.setKeyText(QStringLiteral("  ") + secret + QStringLiteral("\n"));
            state.start();
            state.save();
            QTRY_COMPARE(state.message(), rejected);
            QTRY_VERIFY(!state.loadingVersion());
            // Also when Nexus answers with an error page that repeats what it was sent.
            server->setNexusApiKey(secret.toUtf8());
            server->on("GET", validatePath,
                       test::FakeResponse::httpStatus(500, "bad key " + secret.toUtf8()));
            state.setKeyText(secret); // the stored key the page read as it opened may have replaced it
            state.save();
            // The echoed key appears masked as bullets in the page's message.
            QTRY_COMPARE(state.message(),
                         QStringLiteral("API key guardada. No se pudo comprobar ahora: Error de Nexus (HTTP "
                                        "500): bad key •••"));
            SettingsPageState reopened;
            test::await(reopened.load());
            QCOMPARE(reopened.keyText(), secret);
        }
        qInstallMessageHandler(previousHandler);
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()), std::optional<QString>(secret));
        // Searches both the program's own log lines and every Qt message captured during the test.
        for (const QString& line : test::logLines() + capturedMessages) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        // Setting names and their values are both scanned.
        QVERIFY(!QSettings().allKeys().join(u' ').contains(secret));
        for (const QString& name : QSettings().allKeys()) {
            QVERIFY2(!QSettings().value(name).toString().contains(secret), qPrintable(name));
        }
    }

    // After saving, the page says whether Nexus takes the key, in words that start with the
    // confirmation; a server that cannot say is not a verdict on the key.
    void savedKeyIsCheckedWithNexus_data() {
        // An empty answer sets no route, so the fake server's default check decides; per these
        // rows it accepts test-nexus-key and refuses clave-caducada.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<test::FakeResponse>>("answer");
        QTest::addColumn<QString>("message");
        const QString good = QStringLiteral("test-nexus-key");
        // Rows ending in this prefix are checked with startsWith, because the rest of the text
        // comes from the network layer.
        const QString unknown = QStringLiteral("API key guardada. No se pudo comprobar ahora: ");

        QTest::newRow("accepted") << good << std::optional<test::FakeResponse>()
                                  << "API key guardada. Nexus la acepta (usuario Ñandú_Modder).";
        // A null user name drops the name part from the acceptance message.
        QTest::newRow("accepted, no name")
            << good << std::optional(test::FakeResponse::json(R"({"user_id":7,"name":null,"key":"x"})"))
            << "API key guardada. Nexus la acepta.";
        QTest::newRow("rejected") << "clave-caducada" << std::optional<test::FakeResponse>() << rejected;
        // The hanging answer runs into the 300 ms key-check timeout set in the test, which gives
        // the "0,3 segundos" text.
        QTest::newRow("server hangs") << good << std::optional(test::FakeResponse::hanging())
                                      << unknown + "El servidor no respondió a tiempo (0,3 segundos).";
        QTest::newRow("server busy") << good << std::optional(test::FakeResponse::httpStatus(503, "busy"))
                                     << unknown + "Error de Nexus (HTTP 503): busy";
        // A 403 is reported as "could not check", not as a rejected key.
        QTest::newRow("forbidden, not about downloads")
            << good << std::optional(test::FakeResponse::json(R"({"message":"banned"})", 403))
            << unknown + R"(Error de Nexus (HTTP 403): {"message":"banned"})";
        QTest::newRow("not the API answering")
            << good << std::optional(test::FakeResponse::html("<html>portal</html>"))
            << unknown + "La respuesta del servidor no es JSON válido.";
        QTest::newRow("connection dropped")
            << good << std::optional(test::FakeResponse::dropped()) << unknown;
    }

    void savedKeyIsCheckedWithNexus() {
        QFETCH(QString, typed);
        QFETCH(std::optional<test::FakeResponse>, answer);
        QFETCH(QString, message);
        if (answer) {
            server->on("GET", validatePath, *answer);
        }
        SettingsPageState state;
        // Matches the 0.3 second timeout in the "server hangs" row.
        state.setKeyCheckTimeout(300ms);
        // Each text with whether the page said it was still checking.
        QList<QPair<QString, bool>> shown;
        // Records each message together with checkingKey at the moment it is emitted; with state
        // as the receiver, the connection ends when the page does.
        connect(&state, &SettingsPageState::messageChanged, &state, [&] {
            shown.append({state.message(), state.checkingKey()});
        });
        state.setKeyText(typed);
        state.save();
        // Waits for at least two messages, then requires exactly two, so a third emission fails
        // the test.
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 5000);
        QCOMPARE(shown.size(), 2);
        // Stored first; then the check runs beside the page and says so.
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()), std::optional<QString>(typed));
        QCOMPARE(shown[0], qMakePair(checking, true));
        // The second entry is the final message, shown with checking already false.
        QCOMPARE(shown[1], qMakePair(state.message(), false));
        if (message.endsWith(u": ")) { // the network layer's own words follow
            QVERIFY2(state.message().startsWith(message) && state.message().size() > message.size(),
                     qPrintable(state.message()));
        } else {
            QCOMPARE(state.message(), message);
        }
        // The typed key never appears in what the page shows.
        QVERIFY(!state.message().contains(typed));
        const auto asked = server->requestsTo(validatePath);
        QVERIFY(!asked.isEmpty());
        // The last request carries the typed key unchanged in the apikey header.
        QCOMPARE(asked.last().header("apikey"), std::optional<QByteArray>(typed.toUtf8()));
    }

    // Two saves in a row: only the second one's verdict is shown, whichever answer comes last.
    // A page closed, or deleted, before the verdict came shows nothing more.
    void onlyTheLatestSaveOnAnOpenPageSpeaks() {
        // once answers only the first check, after 400 ms, with an acceptance; the second save's
        // check gets the default refusal and finishes first.
        server->once("GET", validatePath,
                     test::FakeResponse::fixture(QStringLiteral("nexus/users_validate.json")).after(400ms));
        SettingsPageState state;
        state.setKeyText(QStringLiteral("test-nexus-key"));
        auto first = state.saveApiKey();
        QVERIFY(server->waitForRequest(validatePath));
        state.setKeyText(QStringLiteral("clave-caducada"));
        test::await(state.saveApiKey());
        QCOMPARE(state.message(), rejected);
        test::await(std::move(first));
        // The first save's late acceptance does not overwrite the second save's verdict.
        QCOMPARE(state.message(), rejected);
        QVERIFY(!state.checkingKey());

        // From now on every check is answered with a 300 ms delay.
        server->on("GET", validatePath,
                   test::FakeResponse::fixture(QStringLiteral("nexus/users_validate.json")).after(300ms));
        state.setKeyText(QStringLiteral("test-nexus-key"));
        // The spy is attached after setKeyText, so it counts only the messages from this save.
        QSignalSpy messages(&state, &SettingsPageState::messageChanged);
        auto late = state.saveApiKey();
        QVERIFY(server->waitForRequest(validatePath));
        QCOMPARE(state.message(), checking);
        state.close();
        test::await(std::move(late));
        QCOMPARE(state.message(), checking);
        // The only emission is the "checking" message; the verdict after close is dropped.
        QCOMPARE(messages.size(), 1);

        // The page is deleted while its check is pending; the key must still be stored, because
        // storing happens before the check.
        auto* doomed = new SettingsPageState;
        doomed->setKeyText(QStringLiteral("test-nexus-key"));
        auto orphan = doomed->saveApiKey();
        QVERIFY(server->waitForRequest(validatePath));
        delete doomed;
        test::await(std::move(orphan));
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()),
                 std::optional<QString>(QStringLiteral("test-nexus-key")));
    }

    void hintNamesTheNexusDomain_data() {
        QTest::addColumn<QString>("webUrl");
        QTest::addColumn<QString>("hint");
        QTest::newRow("default") << "https://www.nexusmods.com/"
                                 << "Saca tu API key gratuita en nexusmods.com → tu perfil → API Access.";
        QTest::newRow("local") << "http://127.0.0.1:8123/web/"
                               << "Saca tu API key gratuita en 127.0.0.1 → tu perfil → API Access.";
    }

    void hintNamesTheNexusDomain() {
        QFETCH(QString, webUrl);
        QFETCH(QString, hint);
        // The variable is restored right after the hint is read, so other tests see their own
        // environment.
        const QByteArray previous = qgetenv("ZENTROVA_NEXUS_WEB_URL");
        qputenv("ZENTROVA_NEXUS_WEB_URL", webUrl.toUtf8());
        // The hint is taken from a temporary page built while the variable is set.
        const QString result = SettingsPageState().hint();
        qputenv("ZENTROVA_NEXUS_WEB_URL", previous);
        QCOMPARE(result, hint);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSettingsPageState)
#include "tst_settings_page_state.moc"
