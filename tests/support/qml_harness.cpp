#include "support/qml_harness.h"

#include "ui/qml_engine_setup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>
#include <algorithm>

extern void qml_register_types_Zentrova();

namespace zentrova::test {

namespace {

QMutex warningsLock;
QStringList recordedWarnings;
QtMessageHandler previousHandler = nullptr;

bool isQmlMessage(const QMessageLogContext& context, const QString& message) {
    const QByteArray category(context.category ? context.category : "");
    // The engine's own complaints about creating components name no file ("QQmlComponent:
    // Cannot create new component instance before completing the previous").
    return category.startsWith("qt.qml") || category.startsWith("qt.quick") || category == "qml" ||
           category == "js" || message.contains(QStringLiteral(".qml")) ||
           message.contains(QStringLiteral("qrc:/")) || message.startsWith(QStringLiteral("QQmlComponent:"));
}

// A picture from outside that cannot be loaded (no server, not a picture) is an outcome the screens
// draw (the puzzle piece), not a fault of the screens; Qt's Image still prints it. A bundled picture
// that fails to load is a fault and counts.
bool isOutsidePictureFailure(const QString& message) {
    // "QQuickImage*: …", or "QQuickImage: …" from an Image that only loads a picture another item
    // draws.
    static const QRegularExpression image(QStringLiteral("QQuickImage\\*?: "));
    const QRegularExpressionMatch found = image.match(message);
    return found.hasMatch() && !message.mid(found.capturedStart()).contains(QStringLiteral("qrc:"));
}

void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, message) &&
        !isOutsidePictureFailure(message)) {
        QMutexLocker locker(&warningsLock);
        recordedWarnings << message;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

const QString moduleBase = QStringLiteral("qrc:/Zentrova/ui/qml/");

QUrl moduleUrl(const QString& fileOrUrl) {
    if (fileOrUrl.contains(QStringLiteral(":/"))) {
        return QUrl(fileOrUrl);
    }
    return QUrl(moduleBase + fileOrUrl);
}

// The window that holds a single component: the program's dark Material window without its content.
const QByteArray hostWindowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zentrova

ApplicationWindow {
    visible: true
    Material.theme: Material.Dark
    Material.accent: Theme.seed
    Material.primary: Theme.seed
    Material.background: Theme.surface
    Material.foreground: Theme.textPrimary
    color: Theme.background
}
)";

void collect(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    visit(item);
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        collect(child, visit);
    }
}

} // namespace

void QmlHarness::setUpProcess() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QStandardPaths::setTestModeEnabled(true);
    if (QCoreApplication::organizationName().isEmpty()) {
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    }
    qml_register_types_Zentrova();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    previousHandler = qInstallMessageHandler(recordWarnings);
}

QStringList QmlHarness::qmlWarnings() {
    QMutexLocker locker(&warningsLock);
    return recordedWarnings;
}

void QmlHarness::clearQmlWarnings() {
    QMutexLocker locker(&warningsLock);
    recordedWarnings.clear();
}

QmlHarness::QmlHarness() : qmlEngine(std::make_unique<QQmlApplicationEngine>()) {
    setUpProcess();
    zentrova::setUpQmlEngine(*qmlEngine);
}

QmlHarness::~QmlHarness() {
    // Windows keep animating until they are gone; hide them first so that no frame is drawn while
    // the engine tears the items down.
    if (win) {
        win->hide();
    }
    if (loadedItem) {
        delete loadedItem.data();
    }
    qmlEngine.reset();
    if (win) {
        delete win.data();
    }
    QCoreApplication::processEvents();
}

QQuickWindow* QmlHarness::loadMain(const QVariantMap& initialProperties) {
    if (!initialProperties.isEmpty()) {
        qmlEngine->setInitialProperties(initialProperties);
    }
    qmlEngine->load(QUrl(moduleBase + QStringLiteral("Main.qml")));
    if (qmlEngine->rootObjects().isEmpty()) {
        return nullptr;
    }
    win = qobject_cast<QQuickWindow*>(qmlEngine->rootObjects().constFirst());
    if (!win || !QTest::qWaitForWindowExposed(win)) {
        return nullptr;
    }
    return win;
}

QQuickItem* QmlHarness::loadComponent(const QString& fileOrUrl, const QVariantMap& initialProperties,
                                      QSize windowSize, bool fill) {
    QQmlComponent component(qmlEngine.get(), moduleUrl(fileOrUrl));
    return createInHostWindow(component, initialProperties, windowSize, fill);
}

QQuickItem* QmlHarness::loadQml(const QByteArray& source, const QVariantMap& initialProperties,
                                QSize windowSize, bool fill) {
    QQmlComponent component(qmlEngine.get());
    component.setData(source, QUrl(QStringLiteral("qrc:/zentrova_test_scene.qml")));
    return createInHostWindow(component, initialProperties, windowSize, fill);
}

QQuickItem* QmlHarness::createInHostWindow(QQmlComponent& component, const QVariantMap& initialProperties,
                                           QSize windowSize, bool fill) {
    if (component.isError()) {
        qWarning("QmlHarness: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    QQmlComponent host(qmlEngine.get());
    host.setData(hostWindowQml, QUrl(QStringLiteral("qrc:/zentrova_test_host.qml")));
    auto* hostWindow = qobject_cast<QQuickWindow*>(host.create());
    if (!hostWindow) {
        qWarning("QmlHarness: the host window failed: %s", qPrintable(host.errorString()));
        return nullptr;
    }
    win = hostWindow;
    win->resize(windowSize);

    QObject* object = component.beginCreate(qmlEngine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning("QmlHarness: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    component.setInitialProperties(item, initialProperties);
    // The ApplicationWindow's own content item, so attached Material properties reach the item.
    auto* parentItem = win->property("contentItem").value<QQuickItem*>();
    item->setParentItem(parentItem ? parentItem : win->contentItem());
    component.completeCreate();
    if (fill) {
        item->setSize(item->parentItem()->size());
        QObject::connect(item->parentItem(), &QQuickItem::widthChanged, item,
                         [item] { item->setWidth(item->parentItem()->width()); });
        QObject::connect(item->parentItem(), &QQuickItem::heightChanged, item,
                         [item] { item->setHeight(item->parentItem()->height()); });
    }
    loadedItem = item;
    if (!QTest::qWaitForWindowExposed(win)) {
        return nullptr;
    }
    return item;
}

QObject* QmlHarness::homeState() const {
    if (!win) {
        return nullptr;
    }
    if (auto* home = win->property("home").value<QObject*>()) {
        return home;
    }
    return win->findChild<QObject*>(QStringLiteral("homeState"));
}

bool QmlHarness::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(5);
    }
    return true;
}

void QmlHarness::settle(int ms) {
    QTest::qWait(ms);
}

QList<QQuickItem*> QmlHarness::items(const QString& objectName) const {
    QList<QQuickItem*> found;
    if (!win) {
        return found;
    }
    collect(win->contentItem(), [&](QQuickItem* item) {
        if (item->objectName() == objectName) {
            found << item;
        }
    });
    return found;
}

QQuickItem* QmlHarness::item(const QString& objectName) const {
    const QList<QQuickItem*> found = items(objectName);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QQuickItem* QmlHarness::itemWithText(const QString& text) const {
    QQuickItem* found = nullptr;
    if (!win) {
        return nullptr;
    }
    collect(win->contentItem(), [&](QQuickItem* item) {
        if (!found && isShown(item) && item->property("text").toString() == text) {
            found = item;
        }
    });
    return found;
}

bool QmlHarness::isShown(const QQuickItem* item) {
    if (!item) {
        return false;
    }
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0.01) {
            return false;
        }
    }
    return true;
}

QStringList QmlHarness::visibleTexts(QQuickItem* root) const {
    QStringList texts;
    QQuickItem* start = root ? root : (win ? win->contentItem() : nullptr);
    if (!start) {
        return texts;
    }
    collect(start, [&](QQuickItem* item) {
        if ((item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
             item->inherits("QQuickTextEdit")) &&
            isShown(item)) {
            const QString text = item->property("text").toString();
            // Icons are glyphs of the icon font, in the private-use area: they are not text.
            const bool icon = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
                return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF;
            });
            if (!text.isEmpty() && !icon) {
                texts << text;
            }
        }
    });
    return texts;
}

void QmlHarness::click(QQuickItem* target, Qt::MouseButton button, std::optional<QPointF> pos) {
    QVERIFY(target);
    // A layout places its items when the window polishes them, before the next frame: an answer
    // that has just grown something above the target (a page's changelog arriving) leaves the
    // target's position stale until then, and the click would land where it was.
    // The move lets queued answers in as well: the place is taken again after it.
    const auto place = [&] {
        QQuickTest::qWaitForPolish(win.data(), 2000);
        const QPointF local = pos.value_or(QPointF(target->width() / 2, target->height() / 2));
        return target->mapToScene(local).toPoint();
    };
    QTest::mouseMove(win, place());
    QTest::mouseClick(win, button, Qt::NoModifier, place());
}

bool QmlHarness::click(const QString& objectName, Qt::MouseButton button) {
    QQuickItem* target = item(objectName);
    if (!target) {
        return false;
    }
    click(target, button);
    return true;
}

void QmlHarness::hover(QQuickItem* target, std::optional<QPointF> pos) {
    const QPointF local = pos.value_or(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseMove(win, target->mapToScene(local).toPoint());
}

void QmlHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(win, key, modifiers);
}

bool QmlHarness::dismissEarlyAccessNotice(int timeoutMs) {
    QQuickItem* button = nullptr;
    const bool shown = waitFor(
        [&] {
            button = item(QStringLiteral("earlyAccessButton"));
            return button && isShown(button);
        },
        timeoutMs);
    if (!shown) {
        return false;
    }
    // The notice grows in for 280 ms; a click during that still lands on the button, but wait for a
    // steady position so the click hits where the user would.
    settle(320);
    click(button);
    // The notice is a popup: its shade takes every click until it has finished closing.
    return waitFor([&] {
        QObject* notice = win->findChild<QObject*>(QStringLiteral("earlyAccessNotice"));
        return !notice || !notice->property("visible").toBool();
    });
}

QString QmlHarness::screenshotDir() {
    return QStringLiteral(ZENTROVA_BINARY_DIR "/screenshots");
}

QImage QmlHarness::screenshot(const QString& state) {
    if (!win) {
        return {};
    }
    const QImage frame = win->grabWindow();
    QDir().mkpath(screenshotDir());
    frame.save(screenshotDir() + QLatin1Char('/') + state + QStringLiteral(".png"));
    return frame;
}

} // namespace zentrova::test
