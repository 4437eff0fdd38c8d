/*
 * GUI tests of the settings page loaded through `QmlHarness`, with network answers served by a
 * fake catalogue server. The server and its environment live for the whole test case. Each test
 * gets cleared settings, a reset server and a new harness in `init`, and `cleanup` checks that no
 * QML warnings appeared. A test stores a key through `SettingsStore`, registers answers with
 * `server->on`, opens the page, then polls with `waitFor`, because the page reads the key and asks
 * for the version asynchronously.
 */
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The settings page as drawn: the release box while loading and after, the hint, the key field,
// which never draws, copies or cuts the key and offers no context menu, and Nexus's verdict on a
// saved key.
using namespace zentrova;
using namespace std::chrono_literals;
using test::QmlHarness;

// Lets `FakeResponse` be a `QTest` data column and be read back with `QFETCH`.
Q_DECLARE_METATYPE(zentrova::test::FakeResponse)

namespace {

// Types a text into the window's focused item, one key press per character.
void typeText(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) {
        // Each character is sent as its Latin-1 byte, so only texts within Latin-1 type correctly.
        // The callers here pass ASCII.
        QTest::keyClick(window, c.toLatin1());
    }
}

} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    // Built from a reference to `server`, so it must be destroyed before `server`;
    // `cleanupTestCase` keeps that order.
    std::unique_ptr<test::CatalogueEnvironment> env;
    // Recreated in `init` so each test starts with a fresh window and page.
    std::unique_ptr<QmlHarness> qml;

    QQuickItem* openPage() {
        // Loads with no initial properties at a fixed size, so screenshots and the pixel
        // comparison in `keyNeverLeavesTheField` see the same layout. Callers wrap the call in
        // `QVERIFY`, so a failed load ends the test.
        QQuickItem* page = qml->loadComponent(QStringLiteral("pages/SettingsPage.qml"), {}, QSize(900, 640));
        return page;
    }

    QObject* pageState() const {
        // The page's `settings` object; the tests poll its `loadingVersion`, `keyText` and
        // `message` properties and write `keyText` directly.
        return qml->item(QStringLiteral("settingsPage"))->property("settings").value<QObject*>();
    }

    // Matches whole texts only; a fragment of a longer visible text does not count.
    bool shownText(const QString& text) const { return qml->visibleTexts().contains(text); }

    // The key field as drawn.
    QImage fieldPixels() {
        QQuickItem* field = qml->item(QStringLiteral("apiKeyField"));
        // Maps the field's own rectangle into scene coordinates, so cropping the full-window grab
        // keeps just the field. `toAlignedRect` rounds outward to whole pixels.
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        return qml->window()->grabWindow().copy(box.toAlignedRect());
    }

private Q_SLOTS:
    void initTestCase() {
        // With test mode and a name of its own, `QSettings().clear()` in `init` wipes only this
        // test's settings.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaSettingsScreenTest"));
        // Process-wide QML setup, done before any harness is created.
        QmlHarness::setUpProcess();
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    void cleanupTestCase() {
        // `env` goes first because it holds a reference to `server`. The short wait lets queued
        // events run before the process ends.
        env.reset();
        delete server;
        server = nullptr;
        QTest::qWait(100);
    }

    void init() {
        // No key is stored unless the test stores one. Warnings are cleared before the new harness
        // exists, so only this test's warnings are checked.
        QSettings().clear();
        server->reset();
        QmlHarness::clearQmlWarnings();
        qml = std::make_unique<QmlHarness>();
    }

    void cleanup() {
        qml.reset();
        // The harness is destroyed first, so warnings raised while tearing the page down are also
        // checked.
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void releaseBox_data() {
        QTest::addColumn<test::FakeResponse>("answer");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("changelog");
        QTest::addColumn<QString>("screenshot");
        // An empty screenshot column means no screenshot. The 404 row expects a dash in place of
        // the version and no changelog.
        QTest::newRow("loaded")
            << test::FakeResponse::fixture(QStringLiteral("version.json")) << "Zentrova v1.4.0"
            << "Nuevo buscador de mods.\nCorrecciones en la instalación desde Thunderstore."
            << "settings_loaded";
        QTest::newRow("empty changelog")
            << test::FakeResponse::json(R"({"version":"2.0.0","changelog":""})") << "Zentrova v2.0.0"
            << ""
            << "";
        QTest::newRow("server answers 404") << test::FakeResponse::httpStatus(404) << "Zentrova v—"
                                            << ""
                                            << "settings_no_version";
    }

    void releaseBox() {
        QFETCH(test::FakeResponse, answer);
        QFETCH(QString, versionLine);
        QFETCH(QString, changelog);
        QFETCH(QString, screenshot);
        // The key is stored before the page opens, so the page reads it on load. `test::await`
        // blocks until the store's asynchronous call finishes.
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("clave-guardada")));
        server->on("GET", "/zentrova/version.json", answer);
        QVERIFY(openPage());
        // Waits until the version request has ended, then gives the page 100 ms to redraw before
        // its texts are read.
        QVERIFY(qml->waitFor([this] { return !pageState()->property("loadingVersion").toBool(); }));
        qml->settle(100);
        QVERIFY(shownText(versionLine));
        QVERIFY(!shownText(QStringLiteral("Consultando versión...")));
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("versionSpinner"))));
        // The changelog item shows exactly when the expected changelog is non-empty.
        QCOMPARE(QmlHarness::isShown(qml->item(QStringLiteral("changelog"))), !changelog.isEmpty());
        if (!changelog.isEmpty()) {
            QVERIFY(shownText(changelog));
        }
        QVERIFY(shownText(QStringLiteral("Saca tu API key gratuita en 127.0.0.1 → tu perfil → API Access.")));
        QVERIFY(shownText(QStringLiteral("Guardar API key")));
        QVERIFY(shownText(QStringLiteral("API key personal de Nexus")));
        if (!screenshot.isEmpty()) {
            qml->screenshot(screenshot);
        }
    }

    void whileTheVersionLoads() {
        test::await(SettingsStore().setNexusApiKey(QStringLiteral("clave-guardada")));
        // A hanging answer keeps `loadingVersion` true for the whole test.
        server->on("GET", "/zentrova/version.json", test::FakeResponse::hanging());
        QVERIFY(openPage());
        // The page asks as it opens, maybe before the window was shown: count, do not wait for a new one.
        QVERIFY(qml->waitFor(
            [this] { return !server->requestsTo(QStringLiteral("/zentrova/version.json")).isEmpty(); }));
        // Editing before the page has filled in the stored key would let that fill overwrite the
        // typed text.
        QVERIFY(qml->waitFor(
            [this] { return pageState()->property("keyText").toString() == u"clave-guardada"; }));
        qml->settle(150);
        QVERIFY(shownText(QStringLiteral("Consultando versión...")));
        QVERIFY(QmlHarness::isShown(qml->item(QStringLiteral("versionSpinner"))));
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("versionLine"))));
        qml->screenshot(QStringLiteral("settings_loading"));

        // The key can be edited and saved meanwhile, through the keyboard and the button.
        QQuickItem* field = qml->item(QStringLiteral("apiKeyField"));
        qml->click(field);
        // Ctrl+A selects the stored key, so the typed text replaces it.
        QTest::keyClick(qml->window(), Qt::Key_A, Qt::ControlModifier);
        // The blanks around the typed key, against `nueva clave` read back below, show that saving
        // trims both ends but keeps the inner blank.
        typeText(qml->window(), QStringLiteral("   nueva clave  "));
        const QString refused =
            QStringLiteral("API key guardada, pero Nexus la rechaza: API key de Nexus inválida o caducada.");
        // The refusal appears only after saving, because it is the result of the check that the
        // save starts.
        QVERIFY(!shownText(refused));
        QVERIFY(qml->click(QStringLiteral("saveKeyButton")));
        // The check is a request of its own beside the version's, which hangs: give it the time a
        // loaded machine takes.
        QVERIFY2(qml->waitFor([&] { return shownText(refused); }, 15000),
                 qPrintable(pageState()->property("message").toString()));
        QCOMPARE(test::await(SettingsStore().getNexusApiKey()),
                 std::optional<QString>(QStringLiteral("nueva clave")));
        // The version line is still loading after the save, so the key check did not end the
        // version request.
        QVERIFY(shownText(QStringLiteral("Consultando versión...")));
    }

    // While Nexus is asked about the saved key the page says so beside a spinner and stays usable;
    // then the verdict replaces it.
    void keyVerdictAsDrawn() {
        // Delaying Nexus's answer by 600 ms keeps the checking state on screen long enough to
        // assert on it and take a screenshot.
        server->on("GET", "/v1/users/validate.json",
                   test::FakeResponse::fixture(QStringLiteral("nexus/users_validate.json")).after(600ms));
        QVERIFY(openPage());
        QVERIFY(qml->waitFor([this] { return !pageState()->property("loadingVersion").toBool(); }));
        QQuickItem* spinner = qml->item(QStringLiteral("keyCheckSpinner"));
        QVERIFY(spinner);
        // Hidden until a save starts a check.
        QVERIFY(!QmlHarness::isShown(spinner));
        QQuickItem* field = qml->item(QStringLiteral("apiKeyField"));
        // The page fills the field with the stored key when it has read it: typed before that, the
        // key would be replaced.
        const QString stored = test::await(SettingsStore().getNexusApiKey()).value_or(QString());
        // With no stored key, `value_or` gives an empty string, so the wait then passes on an
        // empty field.
        QVERIFY(qml->waitFor([field, stored] { return field->property("text").toString() == stored; }));
        qml->click(field);
        QTest::keyClick(qml->window(), Qt::Key_A, Qt::ControlModifier);
        // Types the key the fake server accepts, so the check below ends in acceptance.
        typeText(qml->window(), QString::fromLatin1(server->nexusApiKey()));
        // Polls until every key press has reached the field.
        QTRY_COMPARE(field->property("text").toString(), QString::fromLatin1(server->nexusApiKey()));
        QVERIFY(qml->click(QStringLiteral("saveKeyButton")));
        QVERIFY2(
            qml->waitFor(
                [this] { return shownText(QStringLiteral("API key guardada. Comprobando con Nexus...")); }),
            qPrintable(pageState()->property("message").toString() + u'|' + qml->visibleTexts().join(u'|')));
        QVERIFY(QmlHarness::isShown(spinner));
        // The save button stays enabled during the check; this is the page staying usable.
        QVERIFY(qml->item(QStringLiteral("saveKeyButton"))->isEnabled());
        qml->screenshot(QStringLiteral("settings_key_checking"));
        QVERIFY2(qml->waitFor([this] {
            return shownText(QStringLiteral("API key guardada. Nexus la acepta (usuario Ñandú_Modder)."));
        }),
                 qPrintable(pageState()->property("message").toString() + u'|' +
                            pageState()->property("keyText").toString()));
        // After the verdict, the spinner must have hidden again.
        qml->settle(50);
        QVERIFY(!QmlHarness::isShown(spinner));
        qml->screenshot(QStringLiteral("settings_key_accepted"));
    }

    // The key is drawn as bullets only (two keys of one length draw the same pixels), and neither
    // the field's own copy and cut nor the keyboard's nor a right click puts it on the clipboard.
    void keyNeverLeavesTheField() {
        const QString secret = QStringLiteral("nx-SECRET-0123456789");
        test::await(SettingsStore().setNexusApiKey(secret));
        server->on("GET", "/zentrova/version.json",
                   test::FakeResponse::fixture(QStringLiteral("version.json")));
        QVERIFY(openPage());
        QQuickItem* field = qml->item(QStringLiteral("apiKeyField"));
        QVERIFY(field);
        QVERIFY(qml->waitFor([field, secret] { return field->property("text").toString() == secret; }));
        QVERIFY(qml->waitFor([this] { return !pageState()->property("loadingVersion").toBool(); }));
        qml->settle(100);
        // `displayText` holds one bullet per character of the key, with no character of its own.
        QCOMPARE(field->property("displayText").toString(), QString(secret.size(), QChar(u'•')));
        const QImage drawn = fieldPixels();
        // Both keys are 20 characters long. Equal pixels after the swap show that only the length
        // reaches the screen.
        pageState()->setProperty("keyText", QStringLiteral("zz-OTHERKEY-98765432"));
        QCOMPARE(field->property("displayText").toString(), QString(secret.size(), QChar(u'•')));
        qml->settle(100);
        QCOMPARE(fieldPixels(), drawn);
        // Restores the stored key, which the final checks compare against.
        pageState()->setProperty("keyText", secret);
        qml->settle(50);

        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString sentinel = QStringLiteral("portapapeles intacto");
        // Puts known text on the clipboard and waits until it reads back, since setting the
        // clipboard may not take effect at once.
        clipboard->setText(sentinel);
        QVERIFY(qml->waitFor([&] { return clipboard->text() == sentinel; }));

        // Calls the field's own methods directly, without the keyboard, so the field's copy and
        // cut are tested as well as the shortcuts.
        QMetaObject::invokeMethod(field, "selectAll");
        QMetaObject::invokeMethod(field, "copy");
        QMetaObject::invokeMethod(field, "cut");
        qml->click(field);
        QTest::keyClick(qml->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(qml->window(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(qml->window(), Qt::Key_X, Qt::ControlModifier);
        // Ctrl+Insert is a second copy shortcut.
        QTest::keyClick(qml->window(), Qt::Key_Insert, Qt::ControlModifier);

        // A right click opens nothing over the field.
        QQuickItem* overlay = qml->window()->property("overlay").value<QQuickItem*>();
        // Counts the visible children of the window's overlay, where popups and menus are placed;
        // with no overlay the count is zero.
        auto openPopups = [overlay] {
            int open = 0;
            for (QQuickItem* child : overlay ? overlay->childItems() : QList<QQuickItem*>{}) {
                open += child->isVisible() ? 1 : 0;
            }
            return open;
        };
        const int popupsBefore = openPopups();
        qml->click(field, Qt::RightButton);
        qml->settle(200);
        // An unchanged count means the right click opened no menu.
        QCOMPARE(openPopups(), popupsBefore);

        qml->settle(100);
        QCOMPARE(clipboard->text(), sentinel);
        // The text is still the secret, so `cut` removed nothing.
        QCOMPARE(field->property("text").toString(), secret);
        for (const QString& text : qml->visibleTexts()) {
            // Skips the field's own text and checks that no other visible text contains the
            // secret.
            if (text != field->property("text").toString()) {
                QVERIFY2(!text.contains(secret), qPrintable(text));
            }
        }
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
