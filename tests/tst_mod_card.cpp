/*
 * Tests the ModCard QML component through QmlHarness. Each test loads the card in a window, sets
 * its properties and actions, clicks or hovers named items, and checks properties, shown items,
 * visible texts and the absence of QML warnings. Actions come in two forms. One is
 * ScriptedActions, a C++ object whose run starts a PendingFlow coroutine that ends when the test
 * flips its flags. The other is a JavaScript control object whose action returns a promise that
 * the test resolves or rejects. The tests check that a busy card ignores further presses, that
 * failures reach actionFailed and leave the card usable, and that a card deleted mid-action raises
 * no warnings.
 */
#include "support/qml_harness.h"
#include "ui/pending_flow.h"

#include <QJSEngine>
#include <QtTest>
#include <qcorotimer.h>

using namespace zentrova;
using zentrova::test::QmlHarness;

namespace {

// Actions for the card that end when the test says so, counting how often they were started.
class ScriptedActions : public QObject {
    Q_OBJECT
public:
    // Counts calls to run, so a test can prove that a second press started nothing.
    int started = 0;
    // The running flow reads this every 10 ms; setting it ends the flow at the next check.
    bool finishNow = false;
    // Read once the loop ends: when set, the flow throws, so the card sees a failure.
    bool fail = false;

    Q_INVOKABLE zentrova::PendingFlow* run() {
        ++started;
        // The coroutine holds a QPointer rather than this. If the object is destroyed while the
        // flow sleeps, self becomes null, and both the loop and the throw are skipped.
        QPointer<ScriptedActions> self(this);
        // The lambda captures nothing and takes self as a parameter. The pointer is therefore
        // stored in the coroutine frame, not in a lambda object that is gone once the call
        // returns.
        return PendingFlow::start([](QPointer<ScriptedActions> self) -> QCoro::Task<> {
            while (self && !self->finishNow) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            }
            if (self && self->fail) {
                // Throwing inside the coroutine is how this action fails. The tests expect the
                // card to come back from the failure idle and usable.
                throw std::runtime_error("la acción falló");
            }
        }(self));
    }
};

// A promise-returning action written in JavaScript, as the all-mods browser may give one.
const char* promiseActionSource = R"(
(function () {
    var control = { calls: 0, settle: null, fail: null };
    control.action = function () {
        control.calls++;
        return new Promise(function (resolve, reject) { control.settle = resolve; control.fail = reject; });
    };
    return control;
})()
)";

} // namespace

class TestModCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlHarness::setUpProcess(); }
    // initTestCase prepares the process once, and init clears the recorded QML warnings before
    // every test. Each ZENTROVA_VERIFY_NO_QML_WARNINGS therefore sees only its own test's
    // warnings.
    void init() { QmlHarness::clearQmlWarnings(); }

    void secondPressWhileBusyDoesNothingAndFailureLeavesItUsable() {
        QmlHarness qml;
        ScriptedActions actions;
        QJSValue scripted = qml.engine().newQObject(&actions);
        // The engine wraps the stack object, and CppOwnership stops the engine from deleting it
        // when it collects garbage.
        QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
        // A JavaScript closure over the wrapper. The card receives a plain function that calls run
        // and returns its flow.
        QJSValue action =
            qml.engine()
                .evaluate(QStringLiteral("(function (a) { return function () { return a.run() } })"))
                .call({scripted});
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"),
                                             {{"title", "Mod de prueba"}, {"subtitle", "Un resumen"}},
                                             QSize(320, 320), false);
        QVERIFY(card);
        card->setProperty("installAction", QVariant::fromValue(action));
        // The same function serves as both the button's action and the tap's action, so either
        // path shows up in started.
        card->setProperty("tapAction", QVariant::fromValue(action));

        qml.click(QStringLiteral("modCardInstall"));
        QTRY_VERIFY(card->property("busy").toBool());
        QCOMPARE(actions.started, 1);
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("modCardBusyLayer"))));
        QVERIFY(!qml.item(QStringLiteral("modCardInstall"))->isEnabled());

        // Neither the button nor a tap on the card starts it again.
        qml.click(QStringLiteral("modCardInstall"));
        qml.click(qml.item(QStringLiteral("modCardTitle")));
        // Gives any stray second start time to happen before the count is checked.
        qml.settle(50);
        QCOMPARE(actions.started, 1);
        qml.screenshot(QStringLiteral("mod_card_busy"));

        // The engine collects garbage whenever it likes while an action runs; the card keeps no
        // reference to the running flow of its own, and must still hear of its end.
        qml.engine().collectGarbage();
        // Deferred deletes are flushed as well, so anything freed by the collection is really gone
        // before the flow ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        actions.fail = true;
        // Both flags are set before control returns to the event loop. The flow wakes with both
        // set and ends by throwing.
        actions.finishNow = true;
        QTRY_VERIFY(!card->property("busy").toBool());
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("modCardBusyLayer"))));
        QVERIFY(qml.item(QStringLiteral("modCardInstall"))->isEnabled());

        // Usable again: a tap now starts the action once more.
        actions.fail = false;
        qml.click(qml.item(QStringLiteral("modCardTitle")));
        QTRY_COMPARE(actions.started, 2);
        // finishNow stays set, so the second run ends at its first check and busy clears with no
        // further step.
        QTRY_VERIFY(!card->property("busy").toBool());
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void promiseActionsAndFailuresReachTheCaller() {
        QmlHarness qml;
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"), {{"title", "Mod"}},
                                             QSize(320, 320), false);
        QVERIFY(card);
        QJSValue control = qml.engine().evaluate(QString::fromUtf8(promiseActionSource));
        QVERIFY(!control.isError());
        card->setProperty("installAction", QVariant::fromValue(control.property("action")));
        // The string-based SIGNAL macro is used because actionFailed is declared in QML, with no
        // C++ member to point at.
        QSignalSpy failures(card, SIGNAL(actionFailed(QVariant)));

        qml.click(QStringLiteral("modCardInstall"));
        QTRY_VERIFY(card->property("busy").toBool());
        qml.click(QStringLiteral("modCardInstall"));
        // The second press came while the promise was still pending, so the action must have been
        // called only once.
        QCOMPARE(control.property("calls").toInt(), 1);

        // Rejecting with a string ends the busy state and passes that reason to actionFailed
        // unchanged.
        control.property("fail").call({QJSValue(QStringLiteral("sin red"))});
        QTRY_VERIFY(!card->property("busy").toBool());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).value<QVariant>().toString(), QStringLiteral("sin red"));

        qml.click(QStringLiteral("modCardInstall"));
        QTRY_COMPARE(control.property("calls").toInt(), 2);
        // Resolving the promise ends the busy state without another actionFailed.
        control.property("settle").call();
        QTRY_VERIFY(!card->property("busy").toBool());
        QCOMPARE(failures.size(), 1);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void aCardRemovedWhileBusyIsNotTouchedWhenItsActionEnds() {
        QmlHarness qml;
        ScriptedActions actions;
        QJSValue scripted = qml.engine().newQObject(&actions);
        QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
        QJSValue action =
            qml.engine()
                .evaluate(QStringLiteral("(function (a) { return function () { return a.run() } })"))
                .call({scripted});
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"), {{"title", "Mod"}},
                                             QSize(320, 320), false);
        QVERIFY(card);
        card->setProperty("installAction", QVariant::fromValue(action));
        qml.click(QStringLiteral("modCardInstall"));
        QTRY_VERIFY(card->property("busy").toBool());
        // The card is deleted while its flow still runs, and the flow then fails. The 100 ms
        // settle lets that end be handled, and it must produce no QML warning.
        delete card;
        actions.fail = true;
        actions.finishNow = true;
        qml.settle(100);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Three ways to have no picture: no URL at all, an HTTP address on loopback port 9, and a JSON
    // file that is not an image. Each must show the placeholder and no image.
    void pictureArea_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("no picture") << QString();
        QTest::newRow("unreachable") << QStringLiteral("http://127.0.0.1:9/nada.png");
        QTest::newRow("not a picture")
            << QUrl::fromLocalFile(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/profile_document.json"))
                   .toString();
    }
    void pictureArea() {
        QFETCH(QString, url);
        QmlHarness qml;
        QQuickItem* card =
            qml.loadComponent(QStringLiteral("components/ModCard.qml"),
                              {{"title", "Sin imagen"}, {"imageUrl", url}}, QSize(320, 320), false);
        QVERIFY(card);
        // QTRY is needed because a failed load may only be known after its request ends.
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("modCardPuzzle"))));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("modCardImage"))));
        // No source label: no badge.
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("modCardBadge"))));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void loadedPictureWithBadge() {
        QmlHarness qml;
        const QString url =
            QUrl::fromLocalFile(QStringLiteral(ZENTROVA_SOURCE_DIR "/assets/logo.png")).toString();
        QQuickItem* card = qml.loadComponent(
            QStringLiteral("components/ModCard.qml"),
            {{"title", "Un mod con un nombre larguísimo que no cabe en una sola línea de la tarjeta"},
             {"subtitle",
              "Un resumen largo que ocupa más de dos líneas en la tarjeta, así que se corta con puntos "
              "suspensivos al final de la segunda línea y no sigue más abajo."},
             {"imageUrl", url},
             {"sourceLabel", "Thunderstore"}},
            QSize(320, 320), false);
        QVERIFY(card);
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("modCardImage"))));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("modCardPuzzle"))));
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Thunderstore")));
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Instalar")));
        // The picture area keeps a 16:9 shape, e.g. a width of 320 gives a height of 180.
        QCOMPARE(qml.item(QStringLiteral("modCardPicture"))->height(),
                 qml.item(QStringLiteral("modCardPicture"))->width() * 9 / 16);
        // Markup in outside text is shown as it is.
        card->setProperty("title", QStringLiteral("<b>negrita</b>"));
        // Text format 0 is plain text, so the tags show as literal characters instead of bold.
        QCOMPARE(qml.item(QStringLiteral("modCardTitle"))->property("textFormat").toInt(), 0 /* PlainText */);
        qml.settle(200);
        qml.screenshot(QStringLiteral("mod_card"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // An installed mod's card says so in its button, and the button still starts the action
    // (whose flow asks before installing again).
    void installedCardStillRunsItsAction() {
        QmlHarness qml;
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"),
                                             {{"title", "Mod ya instalado"},
                                              {"subtitle", "Su botón lo dice"},
                                              {"sourceLabel", "Nexus"},
                                              {"installed", true}},
                                             QSize(320, 320), false);
        QVERIFY(card);
        QJSValue control = qml.engine().evaluate(QString::fromUtf8(promiseActionSource));
        card->setProperty("installAction", QVariant::fromValue(control.property("action")));
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Instalado")));
        QVERIFY(!qml.visibleTexts().contains(QStringLiteral("Instalar")));
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("modCardInstalledOutline"))));
        // An installed card's button is not highlighted; it becomes highlighted again once
        // installed is cleared.
        QVERIFY(!qml.item(QStringLiteral("modCardInstall"))->property("highlighted").toBool());
        qml.settle(200);
        qml.screenshot(QStringLiteral("card_installed"));

        qml.click(QStringLiteral("modCardInstall"));
        // The press still calls the action once; resolving the promise then ends the busy state.
        QTRY_COMPARE(control.property("calls").toInt(), 1);
        control.property("settle").call();
        QTRY_VERIFY(!card->property("busy").toBool());

        // Uninstalled meanwhile: the call to install is back.
        card->setProperty("installed", false);
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Instalar")));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("modCardInstalledOutline"))));
        QVERIFY(qml.item(QStringLiteral("modCardInstall"))->property("highlighted").toBool());
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The busy layer shows the running installation's percentage beside the spinner; an unknown
    // progress, or a progress while the card itself is idle, shows none.
    void busyLayerShowsThePercentage_data() {
        QTest::addColumn<QVariant>("progress");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("shown");
        // 0.372 shows as "37%" and 1.0 as "100%". No value, or any value on an idle card, hides
        // the label.
        QTest::newRow("busy, 37 %") << QVariant(0.372) << true << "37%";
        QTest::newRow("busy, done") << QVariant(1.0) << true << "100%";
        QTest::newRow("busy, unknown") << QVariant() << true << "";
        QTest::newRow("idle, another card's progress") << QVariant(0.5) << false << "";
    }

    void busyLayerShowsThePercentage() {
        QFETCH(QVariant, progress);
        QFETCH(bool, busy);
        QFETCH(QString, shown);
        QmlHarness qml;
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"), {{"title", "Mod"}},
                                             QSize(320, 320), false);
        QVERIFY(card);
        QJSValue control = qml.engine().evaluate(QString::fromUtf8(promiseActionSource));
        card->setProperty("installAction", QVariant::fromValue(control.property("action")));
        // progress is set before any press, so the idle row checks that a progress value alone
        // never shows the label.
        card->setProperty("progress", progress);
        if (busy) {
            qml.click(QStringLiteral("modCardInstall"));
            QTRY_VERIFY(card->property("busy").toBool());
        }
        QQuickItem* label = qml.item(QStringLiteral("modCardProgress"));
        QVERIFY(label);
        QCOMPARE(QmlHarness::isShown(label), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(label->property("text").toString(), shown);
            // The spinner stays beside it.
            QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("modCardBusyLayer"))));
        }
        if (busy) {
            control.property("settle").call();
            QTRY_VERIFY(!card->property("busy").toBool());
            // When the action ends the label hides, even though progress is still set.
            QVERIFY(!QmlHarness::isShown(label));
        }
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void hoverGrowsTheCard() {
        QmlHarness qml;
        QQuickItem* card = qml.loadComponent(QStringLiteral("components/ModCard.qml"), {{"title", "Mod"}},
                                             QSize(400, 400), false);
        QVERIFY(card);
        // The card is moved off the corner before the hover. While it is hovered, its scale
        // animates to 1.03, which QTRY waits for.
        card->setPosition(QPointF(60, 40));
        qml.hover(card);
        QTRY_VERIFY(card->property("hovering").toBool());
        QTRY_COMPARE(card->scale(), 1.03);
        // A point near the window's far corner, away from the card, ends the hover so the scale
        // returns to 1.0.
        QTest::mouseMove(qml.window(), QPoint(395, 395));
        QTRY_VERIFY(!card->property("hovering").toBool());
        QTRY_COMPARE(card->scale(), 1.0);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

// QTEST_MAIN makes the main function; the moc include supplies the Q_OBJECT code for the classes
// in this file.
QTEST_MAIN(TestModCard)
#include "tst_mod_card.moc"
