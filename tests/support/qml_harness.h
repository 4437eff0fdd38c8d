#pragma once

// A harness for C++ Qt Tests that drive the real QML screens under a display (xvfb-run with the
// xcb platform, so that blur and glow are drawn as a user sees them).
//
//   void initTestCase() { QmlHarness::setUpProcess(); }
//
//   void something() {
//       QmlHarness qml;
//       QQuickWindow* window = qml.loadMain();              // Main.qml, as the program opens it
//       qml.dismissEarlyAccessNotice();                     // the notice covers the window at start
//       QVERIFY(qml.waitFor([&] { return qml.item("profileTile") != nullptr; }));
//       qml.click("newProfileButton");
//       QVERIFY(qml.visibleTexts().contains("PERFILES"));
//       qml.screenshot("no_profiles");                      // <build>/screenshots/no_profiles.png
//       ZENTROVA_VERIFY_NO_QML_WARNINGS();
//   }
//
// One component instead of the whole window:
//       QQuickItem* card = qml.loadComponent("components/ModCard.qml", {{"title", "Mod"}}, QSize(260, 280));
//
// Every QML warning printed anywhere in the process is recorded (setUpProcess installs the trap),
// except the failure to load a picture from outside (drawn as the screens fall-back, not a fault);
// ZENTROVA_VERIFY_NO_QML_WARNINGS() fails the test when any was printed since the last
// clearQmlWarnings().

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::test {

class QmlHarness {
public:
    // Once per test program, before any engine exists: the Zentrova module, the Material style in
    // its dark theme and the warning trap. Safe to call more than once.
    static void setUpProcess();

    // The warnings printed by QML since the last clear (binding errors, type errors, missing
    // properties, console.warn, …).
    static QStringList qmlWarnings();
    static void clearQmlWarnings();

    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    // The engine, set up like the program's (import path, picture cache). Valid for the harness's life.
    QQmlApplicationEngine& engine() { return *qmlEngine; }

    // Loads Main.qml like the program and waits until its window is exposed. Null on failure.
    // initialProperties are set on the window before it completes.
    QQuickWindow* loadMain(const QVariantMap& initialProperties = {});

    // Loads one file of the Zentrova module (a name such as "ModCard.qml", or a full qrc URL) into a
    // dark window of the given size; the item fills the window when fill is true, otherwise it keeps
    // its own size at the top left. Required properties must be in initialProperties.
    QQuickItem* loadComponent(const QString& fileOrUrl, const QVariantMap& initialProperties = {},
                              QSize windowSize = QSize(800, 600), bool fill = true);

    // The same for QML source text (imports included), for small test scenes.
    QQuickItem* loadQml(const QByteArray& source, const QVariantMap& initialProperties = {},
                        QSize windowSize = QSize(800, 600), bool fill = true);

    QQuickWindow* window() const { return win; }
    // The window's HomePageState when Main.qml is loaded (its `home`; a test may hand in its own
    // as the initial property "home" of loadMain).
    QObject* homeState() const;

    // Processes events until the condition holds; false after the time-out. The default leaves
    // room for a machine busy with other builds: it only bounds how long a failing test hangs.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000);
    // Lets the window draw for a while (animations, image loads); use only for what cannot be awaited.
    void settle(int ms = 100);

    // The first item of the window (popups and dialogs included) with that objectName, or null.
    QQuickItem* item(const QString& objectName) const;
    QList<QQuickItem*> items(const QString& objectName) const;
    // The first item with that objectName whose `text` property equals text, or null.
    QQuickItem* itemWithText(const QString& text) const;

    // The texts of every Text, TextInput and TextEdit that is visible (itself and every ancestor)
    // and not fully transparent, in tree order. Under root when given, else the whole window.
    QStringList visibleTexts(QQuickItem* root = nullptr) const;
    // True when the item and every ancestor is visible and none is fully transparent.
    static bool isShown(const QQuickItem* item);

    // Synthetic input at the item's centre (or at pos in the item's coordinates).
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton, std::optional<QPointF> pos = {});
    bool click(const QString& objectName, Qt::MouseButton button = Qt::LeftButton);
    void hover(QQuickItem* target, std::optional<QPointF> pos = {});
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Closes the early-access notice that Main.qml shows after its first frame (with its button, as
    // a user does). False when the notice did not show.
    bool dismissEarlyAccessNotice(int timeoutMs = 5000);

    // Grabs the window as drawn and writes <build>/screenshots/<state>.png.
    QImage screenshot(const QString& state);
    static QString screenshotDir();

private:
    QQuickItem* createInHostWindow(QQmlComponent& component, const QVariantMap& initialProperties,
                                   QSize windowSize, bool fill);

    std::unique_ptr<QQmlApplicationEngine> qmlEngine;
    QPointer<QQuickWindow> win;
    QPointer<QQuickItem> loadedItem;
};

} // namespace zentrova::test

#define ZENTROVA_VERIFY_NO_QML_WARNINGS()                                                                    \
    QVERIFY2(::zentrova::test::QmlHarness::qmlWarnings().isEmpty(),                                          \
             qPrintable(::zentrova::test::QmlHarness::qmlWarnings().join(QLatin1Char('\n'))))
