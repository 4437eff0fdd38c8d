// The main window's two figures, under a display (run it inside xvfb-run with the xcb platform):
//   1. cold start: a fresh process to the first frame of the main window with 20 stored profiles,
//      against a fresh process to the first frame of a minimal Qt Quick window, alternated;
//   2. profile switch: a click on the other of two profiles of 200 installed mods each, to the
//      first frame drawn after it.
// Both children are this program (same libraries), started with --child main|minimal; the stored
// profiles live in a throw-away configuration folder.
#include "store/profile_store.h"
#include "ui/home_page_state.h"
#include "ui/qml_engine_setup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <qcorotask.h>
#include <vector>

extern void qml_register_types_Zentrova();

using namespace zentrova;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<GameProfile> makeProfiles(int count, int modsEach) {
    QList<GameProfile> profiles;
    for (int p = 0; p < count; ++p) {
        GameProfile profile;
        profile.name = QStringLiteral("Juego %1").arg(p + 1);
        profile.modsPath = QStringLiteral("C:\\Juegos\\Juego %1\\BepInEx\\plugins").arg(p + 1);
        for (int m = 0; m < modsEach; ++m) {
            InstalledMod mod;
            mod.name = QStringLiteral("Mod %1 del juego %2").arg(m + 1).arg(p + 1);
            mod.sourceUrl = QStringLiteral("https://example.org/mod%1.zip").arg(m);
            mod.entries = {QStringLiteral("Mod%1.dll").arg(m)};
            mod.installedAt = LocalTimestamp::now();
            mod.isEnabled = m % 7 != 0;
            profile.mods.append(mod);
        }
        profiles.append(profile);
    }
    return profiles;
}

void identify() {
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentrova"));
}

// A child process: opens its window and prints "frame" at its first frame, then quits.
int runChild(const QString& kind, int argc, char** argv) {
    QGuiApplication app(argc, argv);
    identify();
    QQmlApplicationEngine engine;
    if (kind == QStringLiteral("main")) {
        qml_register_types_Zentrova();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        setUpQmlEngine(engine);
        engine.load(QUrl(QStringLiteral("qrc:/Zentrova/ui/qml/Main.qml")));
    } else {
        engine.loadData(
            "import QtQuick\nWindow { width: 1280; height: 800; visible: true; color: \"#121218\" }");
    }
    if (engine.rootObjects().isEmpty()) {
        return 2;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            std::printf("frame\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    return app.exec();
}

double timeChild(const QString& self, const QString& kind) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(self, {QStringLiteral("--child"), kind});
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(20);
        if (child.readAll().contains("frame")) {
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            child.waitForFinished(10000);
            return ms;
        }
    }
    std::fprintf(stderr, "child %s ended without a frame: %s\n", qPrintable(kind),
                 child.readAllStandardError().constData());
    return -1;
}

void coldStart(const QString& self, int rounds) {
    std::vector<double> minimal;
    std::vector<double> main;
    // One of each first, so both find the libraries and fonts in the page cache.
    timeChild(self, QStringLiteral("minimal"));
    timeChild(self, QStringLiteral("main"));
    for (int i = 0; i < rounds; ++i) {
        minimal.push_back(timeChild(self, QStringLiteral("minimal")));
        main.push_back(timeChild(self, QStringLiteral("main")));
    }
    const double m = median(minimal);
    const double z = median(main);
    std::printf("cold start to first frame (median of %d):\n", rounds);
    std::printf("  minimal Qt Quick window   %7.1f ms\n", m);
    std::printf("  main window, 20 profiles  %7.1f ms   (%.2f x the minimal window)\n", z, z / m);
}

void sendClick(QQuickWindow* window, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QGuiApplication::sendEvent(window, &press);
    QGuiApplication::sendEvent(window, &release);
}

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (item->objectName() == name) {
        out << item;
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, name, out);
    }
}

void wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void profileSwitch(int rounds) {
    QSettings().clear();
    ProfileStore store;
    QCoro::waitFor(store.saveProfiles(makeProfiles(2, 200)));

    QQmlApplicationEngine engine;
    qml_register_types_Zentrova();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    setUpQmlEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Zentrova/ui/qml/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    auto* home = window->property("home").value<HomePageState*>();
    wait(1500);
    // Out of the way: the early-access notice.
    QList<QQuickItem*> found;
    collect(window->contentItem(), QStringLiteral("earlyAccessButton"), found);
    if (!found.isEmpty()) {
        sendClick(window, found.constFirst()->mapToScene(QPointF(20, 10)));
    }
    wait(600);

    std::atomic<qint64> frameAt{-1};
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            qint64 expected = -1;
            frameAt.compare_exchange_strong(expected, clock.nsecsElapsed());
        },
        Qt::DirectConnection);

    std::vector<double> switches;
    for (int i = 0; i < rounds; ++i) {
        const QString target = home->selectedProfileName() == QStringLiteral("Juego 1")
                                   ? QStringLiteral("Juego 2")
                                   : QStringLiteral("Juego 1");
        QList<QQuickItem*> tiles;
        collect(window->contentItem(), QStringLiteral("profileTile"), tiles);
        QQuickItem* tile = nullptr;
        for (QQuickItem* candidate : tiles) {
            if (candidate->property("name").toString() == target) {
                tile = candidate;
            }
        }
        if (!tile) {
            std::fprintf(stderr, "no tile for %s\n", qPrintable(target));
            return;
        }
        wait(400);
        frameAt = -1;
        const qint64 clickAt = clock.nsecsElapsed();
        sendClick(window, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)));
        while (frameAt < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        switches.push_back(double(frameAt - clickAt) / 1e6);
        if (home->selectedProfileName() != target) {
            std::fprintf(stderr, "the click did not select %s\n", qPrintable(target));
        }
    }
    std::printf("profile switch, 200 installed mods each: click to first frame of the new content\n");
    std::printf("  median %.1f ms, slowest %.1f ms over %d switches\n", median(switches),
                *std::max_element(switches.begin(), switches.end()), rounds);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        return runChild(QString::fromLocal8Bit(argv[2]), argc, argv);
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", (config.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (config.path() + QStringLiteral("/cache")).toUtf8());
    QGuiApplication app(argc, argv);
    identify();
    QSettings().clear();
    {
        ProfileStore store;
        QCoro::waitFor(store.saveProfiles(makeProfiles(20, 5)));
    }
    coldStart(QCoreApplication::applicationFilePath(), 7);
    profileSwitch(10);
    return 0;
}
