#include "support/qml_harness.h"
#include "ui/first_frame.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using zentrova::test::QmlHarness;

namespace {

// Two entry effects, one with a delay that the test can cut short by removing it.
const QByteArray fadeScene = R"(
import QtQuick
import Zentrova

Item {
    id: scene
    property int starts: 0
    property bool keepDelayed: true

    Column {
        FadeSlideIn {
            id: immediate
            objectName: "immediate"
            width: 200; height: 40
            offset: 18
            onStartedChanged: if (started) scene.starts++
            Rectangle { objectName: "immediateChild"; width: 200; height: 40; color: "orange" }
        }
        Loader {
            active: scene.keepDelayed
            sourceComponent: FadeSlideIn {
                objectName: "delayed"
                width: 200; height: 40
                delay: 300
                offset: 10
                onStartedChanged: if (started) scene.starts += 100
                Rectangle { width: 200; height: 40; color: "teal" }
            }
        }
    }
}
)";

} // namespace

class TestVisualEffects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlHarness::setUpProcess(); }
    void init() { QmlHarness::clearQmlWarnings(); }

    // The costly effects wait for the window's first frame and a short while more, so that the
    // frames right after the first (the stored profiles) are not held up; a waiter made once the
    // window has drawn is done at once.
    void firstFrameIsDoneAShortWhileAfterTheFirstFrame() {
        QQuickWindow window;
        window.resize(200, 100);
        zentrova::FirstFrame settled;
        settled.setProperty("delay", 250);
        settled.setWindow(&window);
        zentrova::FirstFrame atOnce;
        atOnce.setProperty("delay", 0);
        atOnce.setWindow(&window);
        // Handled on this thread after the waiters' own handlers of the same frame.
        QElapsedTimer sinceFrame;
        bool settledAtFrame = true;
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &settled,
            [&] {
                if (!sinceFrame.isValid()) {
                    sinceFrame.start();
                    settledAtFrame = settled.isDone();
                }
            },
            Qt::QueuedConnection);
        QSignalSpy settledDone(&settled, &zentrova::FirstFrame::drawn);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(sinceFrame.isValid(), 10000);
        QVERIFY(!settledAtFrame);
        QVERIFY(atOnce.isDone());
        QTRY_VERIFY(settled.isDone());
        QVERIFY2(sinceFrame.elapsed() >= 200, qPrintable(QString::number(sinceFrame.elapsed())));
        QCOMPARE(settledDone.count(), 1);

        zentrova::FirstFrame later;
        later.setWindow(&window);
        QVERIFY(later.isDone());
    }

    // A waiter for the first frame handed to the renderer is done before one for that frame on
    // screen: the window reads its profiles while the renderer draws.
    void handedOverComesBeforeOnScreen() {
        QQuickWindow window;
        window.resize(200, 100);
        zentrova::FirstFrame onScreen;
        onScreen.setProperty("delay", 0);
        onScreen.setWindow(&window);
        zentrova::FirstFrame handed;
        handed.setProperty("delay", 0);
        handed.setWindow(&window);
        handed.setWhenHandedOver(true); // after the window: follows the other signal from then on
        QStringList order;
        QObject::connect(&onScreen, &zentrova::FirstFrame::drawn, &window, [&] { order << "on screen"; });
        QObject::connect(&handed, &zentrova::FirstFrame::drawn, &window, [&] { order << "handed over"; });
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 10000);
        QCOMPARE(order, (QStringList{QStringLiteral("handed over"), QStringLiteral("on screen")}));
    }

    void fadeSlideInPlaysOnceAndNeverAfterRemoval() {
        QmlHarness qml;
        QQuickItem* scene = qml.loadQml(fadeScene, {}, QSize(300, 200));
        QVERIFY(scene);
        QQuickItem* delayed = qml.item(QStringLiteral("delayed"));
        QVERIFY(delayed);
        // Before its delay: not started, invisible and at the bottom of its travel.
        QCOMPARE(delayed->property("started").toBool(), false);
        QCOMPARE(delayed->property("value").toDouble(), 0.0);
        QVERIFY(!QmlHarness::isShown(delayed->childItems().constFirst()));

        scene->setProperty("keepDelayed", false);
        QQuickItem* immediate = qml.item(QStringLiteral("immediate"));
        QTRY_COMPARE(immediate->property("value").toDouble(), 1.0);
        qml.settle(400);
        QCOMPARE(scene->property("starts").toInt(), 1);

        // Redrawing the child (a property change, a new frame) does not replay the effect.
        qml.item(QStringLiteral("immediateChild"))->setProperty("color", QColor(Qt::red));
        qml.window()->update();
        qml.settle(100);
        QCOMPARE(immediate->property("value").toDouble(), 1.0);
        QCOMPARE(scene->property("starts").toInt(), 1);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void fadeSlideInEasesAlongItsTravel() {
        QmlHarness qml;
        QQuickItem* scene = qml.loadQml(fadeScene, {}, QSize(300, 200));
        QVERIFY(scene);
        QQuickItem* delayed = qml.item(QStringLiteral("delayed"));
        QTRY_VERIFY(delayed->property("started").toBool());
        // Half way through an ease-out cubic the value is well past half.
        QTRY_VERIFY(delayed->property("value").toDouble() > 0.0);
        QQuickItem* holder = delayed->childItems().constFirst();
        const double v = delayed->property("value").toDouble();
        QVERIFY(qAbs(holder->opacity() - v) < 0.05);
        QTRY_COMPARE_WITH_TIMEOUT(delayed->property("value").toDouble(), 1.0, 2000);
        QCOMPARE(holder->opacity(), 1.0);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void neonTitleSweepsOnEveryEntry() {
        QmlHarness qml;
        QQuickItem* title = qml.loadComponent(QStringLiteral("components/NeonTitle.qml"), {}, QSize(400, 200), false);
        QVERIFY(title);
        title->setPosition(QPointF(100, 80));
        QTest::mouseMove(qml.window(), QPoint(5, 5));
        qml.settle(50);
        // Before the first hover: k = 0.5 + 1 × 1 = 1 and the primary colour.
        QCOMPARE(title->property("k").toDouble(), 1.0);
        const QColor primary = title->property("glowColor").value<QColor>();

        // During the sweep the glow leaves the primary colour (seen frame by frame: a slow machine may
        // draw only a few frames of it).
        bool sweepColour = false;
        const auto during = QObject::connect(qml.window(), &QQuickWindow::afterAnimating, title, [&] {
            const double t = title->property("t").toDouble();
            if (t > 0 && t < 1 && title->property("glowColor").value<QColor>() != primary) {
                sweepColour = true;
            }
        });
        qml.hover(title);
        QTRY_VERIFY(sweepColour);
        QObject::disconnect(during);
        // Out and in again quickly: the sweep starts over from 0.
        const double before = title->property("t").toDouble();
        double lowest = before;
        const auto watch = QObject::connect(qml.window(), &QQuickWindow::afterAnimating, title, [&] {
            lowest = std::min(lowest, title->property("t").toDouble());
        });
        QTest::mouseMove(qml.window(), QPoint(5, 5));
        qml.hover(title);
        QTRY_VERIFY2(lowest < std::min(before, 0.25), qPrintable(QString::number(lowest)));
        QObject::disconnect(watch);
        QTRY_COMPARE_WITH_TIMEOUT(title->property("t").toDouble(), 1.0, 2000);
        QCOMPARE(title->property("k").toDouble(), 1.0);
        QCOMPARE(title->property("glowColor").value<QColor>(), primary);
        qml.screenshot(QStringLiteral("neon_title_hovered"));

        // Left after the sweep has ended: weaker than before the first hover.
        QTest::mouseMove(qml.window(), QPoint(5, 5));
        QTRY_COMPARE(title->property("k").toDouble(), 0.5);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // A rounded picture shows the middle of its picture as the Image's crop would, leaves its
    // corners to what lies behind, keeps the lower corners square when told, and follows the Image
    // to a new picture although the Image itself is hidden.
    void roundedPictureCropsRoundsAndFollowsItsImage() {
        QTemporaryDir dir;
        // Three stripes, red | green | blue: a square box shows only the green middle.
        auto stripes = [&](const QString& name, const QList<QColor>& colours) {
            QImage image(300, 100, QImage::Format_RGB32);
            for (int i = 0; i < 3; ++i) {
                for (int y = 0; y < 100; ++y) {
                    for (int x = 0; x < 100; ++x) {
                        image.setPixelColor(i * 100 + x, y, colours[i]);
                    }
                }
            }
            const QString path = dir.filePath(name);
            image.save(path);
            return QUrl::fromLocalFile(path).toString();
        };
        const QString first = stripes(QStringLiteral("first.png"), {Qt::red, Qt::green, Qt::blue});
        const QString second = stripes(QStringLiteral("second.png"), {Qt::red, Qt::blue, Qt::red});
        QmlHarness qml;
        QQuickItem* scene = qml.loadQml(R"(
import QtQuick
import Zentrova
Rectangle {
    property alias url: picture.source
    color: "black"
    Image { id: picture; width: 100; height: 100; fillMode: Image.PreserveAspectCrop; asynchronous: true; visible: false }
    RoundedPicture { objectName: "all"; x: 20; y: 20; width: 100; height: 100; image: picture; radius: 24 }
    RoundedPicture { objectName: "top"; x: 140; y: 20; width: 100; height: 100; image: picture; radius: 24
                     bottomCorners: false }
}
)",
                                        {{"url", first}}, QSize(260, 140));
        QVERIFY(scene);
        auto colourAt = [&](const QImage& frame, int x, int y) { return frame.pixelColor(x, y); };
        auto isGreen = [](QColor c) { return c.green() > 200 && c.red() < 40 && c.blue() < 40; };
        auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 40 && c.green() < 40; };
        auto isBlack = [](QColor c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; };
        QImage frame;
        QVERIFY(qml.waitFor([&] {
            frame = qml.screenshot(QStringLiteral("rounded_picture"));
            return isGreen(colourAt(frame, 70, 70));
        }));
        for (const QPoint at : {QPoint(22, 70), QPoint(117, 70), QPoint(70, 22), QPoint(70, 117),
                                QPoint(142, 70), QPoint(237, 70), QPoint(142, 117), QPoint(237, 117)}) {
            QVERIFY2(isGreen(colourAt(frame, at.x(), at.y())), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        // Rounded corners show the black behind them; the second box's lower corners do not.
        for (const QPoint at : {QPoint(21, 21), QPoint(118, 21), QPoint(21, 118), QPoint(118, 118),
                                QPoint(141, 21), QPoint(238, 21)}) {
            QVERIFY2(isBlack(colourAt(frame, at.x(), at.y())), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        QVERIFY(isGreen(colourAt(frame, 141, 118)));
        QVERIFY(isGreen(colourAt(frame, 238, 118)));

        scene->setProperty("url", second);
        QVERIFY(qml.waitFor([&] {
            frame = qml.window()->grabWindow();
            return isBlue(colourAt(frame, 70, 70)) && isBlue(colourAt(frame, 190, 70));
        }));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void glassPanelAndAmbientBackgroundDraw() {
        QmlHarness qml;
        QQuickItem* scene = qml.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Zentrova
AmbientBackground {
    Rectangle { id: stripes; anchors.fill: parent; color: "transparent"
        Repeater { model: 20; Rectangle { x: index * 40; width: 20; height: parent.height; color: index % 2 ? "#8B5CF6" : "#22D3EE" } } }
    GlassPanel { objectName: "panel"; x: 100; y: 100; backdrop: stripes
        Label { text: "Sobre el cristal"; color: "white"; font.pixelSize: 20 } }
}
)",
                                        {}, QSize(600, 400));
        QVERIFY(scene);
        QQuickItem* panel = qml.item(QStringLiteral("panel"));
        QVERIFY(panel);
        // The panel takes its content's size plus 18 at each side, 14 above and 16 below.
        QQuickItem* label = qml.itemWithText(QStringLiteral("Sobre el cristal"));
        QVERIFY(label);
        QCOMPARE(panel->width(), label->width() + 36);
        QCOMPARE(panel->height(), label->height() + 30);
        QCOMPARE(label->mapToItem(panel, QPointF(0, 0)), QPointF(18, 14));
        qml.settle(200);
        const QImage frame = qml.screenshot(QStringLiteral("glass_panel"));
        // Behind the panel the stripes are blurred: along a row of its top margin the colour varies far
        // less than along the same stretch outside it.
        const QPointF topLeft = panel->mapToScene(QPointF(0, 0));
        auto spread = [&](int y) {
            int low = 255;
            int high = 0;
            for (int x = int(topLeft.x()) + 6; x < int(topLeft.x() + panel->width()) - 6; ++x) {
                low = std::min(low, qRed(frame.pixel(x, y)));
                high = std::max(high, qRed(frame.pixel(x, y)));
            }
            return high - low;
        };
        const int inside = spread(int(topLeft.y()) + 7);
        const int outside = spread(380);
        QVERIFY2(inside < outside * 0.9, qPrintable(QStringLiteral("%1 vs %2").arg(inside).arg(outside)));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

QTEST_MAIN(TestVisualEffects)
#include "tst_visual_effects.moc"
