#include "store/credentials.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "ui/settings_page_state.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The settings page's state against a local version server and the real credential store: how
// the version document is read, the time-out, late answers after the page has gone, and the key
// saved trimmed without ever reaching a log.
using namespace zentrova;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(zentrova::test::FakeResponse)

namespace {

const QString versionPath = QStringLiteral("/zentrova/version.json");
const QString none = QStringLiteral("<none>");

QString shown(const std::optional<QString>& value) {
    return value ? *value : none;
}

QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    capturedMessages << message;
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

class TestSettingsPageState : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaSettingsPageTest"));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    void init() {
        QSettings().clear();
        server->reset();
    }

    void versionDocument_data() {
        QTest::addColumn<test::FakeResponse>("answer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("changelog");
        QTest::addColumn<QString>("versionLine");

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
        QTest::newRow("null version, reading goes on")
            << test::FakeResponse::json(R"({"version":null,"changelog":"Cambios"})") << none << "Cambios"
            << dash;
        QTest::newRow("version not text stops the reading")
            << test::FakeResponse::json(R"({"version":2,"changelog":"Cambios"})") << none << none << dash;
        QTest::newRow("changelog not text")
            << test::FakeResponse::json(R"({"version":"2.0.1","changelog":["a","b"]})") << "2.0.1" << none
            << "Zentrova v2.0.1";
        QTest::newRow("404 with a document")
            << test::FakeResponse::json(R"({"version":"9.9.9"})", 404) << none << none << dash;
        QTest::newRow("500") << test::FakeResponse::httpStatus(500, "boom") << none << none << dash;
        QTest::newRow("array") << test::FakeResponse::json(R"(["1.4.0"])") << none << none << dash;
        QTest::newRow("bare string") << test::FakeResponse::json(R"("1.4.0")") << none << none << dash;
        QTest::newRow("not JSON") << test::FakeResponse::html("<html>1.4.0</html>") << none << none << dash;
        QTest::newRow("empty body") << test::FakeResponse::json("") << none << none << dash;
        QTest::newRow("connection dropped") << test::FakeResponse::dropped() << none << none << dash;
        QTest::newRow("body cut off")
            << test::FakeResponse::cutOff(test::FakeResponse::fixture(QStringLiteral("version.json"))) << none
            << none << dash;
    }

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
        QTRY_VERIFY(!state.loadingVersion());
        QCOMPARE(redraws.size(), 1);
        QCOMPARE(shown(state.remoteVersion()), version);
        QCOMPARE(shown(state.changelog()), changelog);
        QCOMPARE(state.versionLine(), versionLine);
        QCOMPARE(state.changelogText(), changelog == none ? QString() : changelog);
        QVERIFY(!server->requestsTo(versionPath).isEmpty());
    }

    void versionTimesOut() {
        QCOMPARE(SettingsPageState().versionTimeoutValue(), 8000ms);
        server->on("GET", versionPath, test::FakeResponse::hanging());
        SettingsPageState state;
        state.setVersionTimeout(300ms);
        QElapsedTimer clock;
        clock.start();
        state.start();
        QVERIFY(server->waitForRequest(versionPath));
        QTest::qWait(100);
        QVERIFY(state.loadingVersion());
        QTRY_VERIFY_WITH_TIMEOUT(!state.loadingVersion(), 5000);
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(state.versionLine(), QStringLiteral("Zentrova v—"));
        QCOMPARE(state.changelogText(), QString());
    }

    // A page closed before its answers came: they change nothing and tell nobody. Deleted
    // outright, the late answers must not touch the freed state.
    void closedBeforeTheAnswer() {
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
        QVERIFY(state.loadingVersion());
        QVERIFY(!state.remoteVersion());
        QCOMPARE(state.keyText(), QString());
        QCOMPARE(releases.size(), 0);
        QCOMPARE(keys.size(), 0);

        auto* doomed = new SettingsPageState;
        auto lateVersion = doomed->fetchRemoteVersion();
        auto lateKey = doomed->load();
        delete doomed;
        test::await(std::move(lateVersion));
        test::await(std::move(lateKey));
        QCOMPARE(server->requestsTo(versionPath).size(), 2);
    }

    void keySavedTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("blanks outside") << "  abc123  "
                                        << "abc123";
        QTest::newRow("line breaks and tabs outside") << "\r\n\tabc123\n\n"
                                                      << "abc123";
        QTest::newRow("blanks and line breaks inside stay") << " \nab c\n12 3\t "
                                                            << "ab c\n12 3";
        QTest::newRow("only white space") << " \n\t "
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void keySavedTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("previous")));

        SettingsPageState state;
        state.setKeyText(typed);
        QSignalSpy confirmations(&state, &SettingsPageState::messageChanged);
        test::await(state.saveApiKey());
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()), std::optional<QString>(stored));
        QCOMPARE(state.message(), QStringLiteral("API key guardada."));
        // Saving again confirms again, with the same text.
        test::await(state.saveApiKey());
        QCOMPARE(confirmations.size(), 2);
        QCOMPARE(state.message(), QStringLiteral("API key guardada."));

        // The next opening shows what was stored.
        SettingsPageState reopened;
        QCOMPARE(reopened.message(), QString());
        test::await(reopened.load());
        QCOMPARE(reopened.keyText(), stored);
    }

    void noStoredKeyLoadsAnEmptyField() {
        test::await(Credentials::remove(QString::fromLatin1(SettingsStore::nexusKeyEntry)));
        SettingsPageState state;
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
        server->on("GET", versionPath, test::FakeResponse::hanging());
        SettingsPageState state;
        state.start();
        QVERIFY(server->waitForRequest(versionPath));
        state.setKeyText(QStringLiteral(" nueva "));
        state.save();
        QTRY_COMPARE(state.message(), QStringLiteral("API key guardada."));
        QVERIFY(state.loadingVersion());
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()),
                 std::optional<QString>(QStringLiteral("nueva")));
        state.close();
    }

    // The key goes nowhere but the credential store: not into the diagnostic log, not into any
    // message of the program, also when the version server fails.
    void keyStaysOutOfLogs() {
        const QString secret = QStringLiteral("zk-SECRET-4242");
        server->on("GET", versionPath, test::FakeResponse::httpStatus(500, "boom"));
        capturedMessages.clear();
        previousHandler = qInstallMessageHandler(captureMessages);
        {
            SettingsPageState state;
            state.setKeyText(QStringLiteral("  ") + secret + QStringLiteral("\n"));
            state.start();
            state.save();
            QTRY_COMPARE(state.message(), QStringLiteral("API key guardada."));
            QTRY_VERIFY(!state.loadingVersion());
            SettingsPageState reopened;
            test::await(reopened.load());
            QCOMPARE(reopened.keyText(), secret);
        }
        qInstallMessageHandler(previousHandler);
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()), std::optional<QString>(secret));
        for (const QString& line : test::logLines() + capturedMessages) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        QVERIFY(!QSettings().allKeys().join(u' ').contains(secret));
        for (const QString& name : QSettings().allKeys()) {
            QVERIFY2(!QSettings().value(name).toString().contains(secret), qPrintable(name));
        }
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
        const QByteArray previous = qgetenv("ZENTROVA_NEXUS_WEB_URL");
        qputenv("ZENTROVA_NEXUS_WEB_URL", webUrl.toUtf8());
        const QString result = SettingsPageState().hint();
        qputenv("ZENTROVA_NEXUS_WEB_URL", previous);
        QCOMPARE(result, hint);
    }
};

QTEST_GUILESS_MAIN(TestSettingsPageState)
#include "tst_settings_page_state.moc"
