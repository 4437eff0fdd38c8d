#include "store/profile_store.h"
#include "support/test_helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

extern void qml_register_types_Zentrova();

using namespace zentrova;

namespace {

QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;

// Every QML warning fails the test: they are bugs in the screens.
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (QByteArray(context.category ? context.category : "").startsWith("qt.qml") ||
         message.contains(QStringLiteral(".qml")))) {
        qmlWarnings << message;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaWindowTest"));
        qml_register_types_Zentrova();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void sidebarListsStoredProfiles() {
        QSettings().clear();
        ProfileStore store;
        GameProfile a;
        a.name = QStringLiteral("Lethal Company");
        a.modsPath = QStringLiteral("/juegos/lc/BepInEx/plugins");
        GameProfile b;
        b.name = QStringLiteral("Skyrim");
        b.modsPath = QStringLiteral("/juegos/skyrim/Data");
        test::await(store.saveProfiles({a, b}));

        QQmlApplicationEngine engine;
        // The module's qmldir lives at qrc:/Zentrova/qmldir.
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Zentrova/ui/qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Zentrova"));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        auto* list = window->findChild<QQuickItem*>(QStringLiteral("profileList"));
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, 5000);

        // The delegates are visual children of the list's content item.
        QStringList shown;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            const QString text = item->property("text").toString();
            if (item->inherits("QQuickItemDelegate") && !text.isEmpty()) {
                shown << text;
            }
            for (QQuickItem* child : item->childItems()) {
                collect(child);
            }
        };
        collect(list);
        QCOMPARE(shown, (QStringList{a.name, b.name}));

        // The window draws: the dark surface with the sidebar and the text on it, not one flat colour.
        QTest::qWait(300);
        const QImage frame = window->grabWindow();
        QVERIFY(!frame.isNull());
        QSet<QRgb> colours;
        for (int y = 0; y < frame.height(); y += 7) {
            for (int x = 0; x < frame.width(); x += 7) {
                colours.insert(frame.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));
        const QColor corner = frame.pixelColor(frame.width() - 2, 2);
        QVERIFY2(corner.lightness() < 40, qPrintable(corner.name()));
        if (qEnvironmentVariableIsSet("ZENTROVA_SCREENSHOT_DIR")) {
            frame.save(qEnvironmentVariable("ZENTROVA_SCREENSHOT_DIR") + QStringLiteral("/main_window.png"));
        }
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(u'\n')));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
