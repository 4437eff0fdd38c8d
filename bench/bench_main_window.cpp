// The main window's two figures, under a display (xvfb-run with the xcb platform, as the window
// tests run; see the head of bench_all_mods_page.cpp for the keyring and display set-up):
//   1. cold start: a fresh process to its first frame, alternating round by round between the
//      main window with 20 stored profiles and a minimal Qt Quick window (a bare Window). The
//      main window also reports its first frame that shows the 20 profile tiles;
//   2. profile switch: with two profiles of 200 installed mods each, a click on the other
//      profile's tile to the first frame that shows that profile's content.
// Both children are this program (same binary, same libraries), started with --child main|minimal;
// the stored profiles live in a throw-away configuration folder.
//
//   bench_main_window [ROUNDS [SWITCHES]]      (defaults: 9 cold starts of each kind, 20 switches;
//                                              0 switches leaves the 20 profiles stored)
//   bench_main_window --child main|minimal     one cold start; prints "frame MS" and, for the
//                                              main window, "tiles MS" (CLOCK_MONOTONIC)
// ZENTROVA_BENCH_LINGER_MS keeps a child open that long after its last frame, so that a profiler
// started with it (qmlprofiler, which puts its own argument first) ends its recording cleanly.

#include "net/http.h"
#include "store/profile_store.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"
#include "ui/main_window_models.h"
#include "ui/qml_engine_setup.h"
#include "ui/qt_spanish.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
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
#include <ctime>
#include <functional>
#include <map>
#include <vector>

extern void qml_register_types_Zentrova();

using namespace zentrova;
using test::QmlHarness;

namespace {

struct Figures {
    std::vector<double> ms;
    void add(double value) {
        if (value >= 0) {
            ms.push_back(value);
        }
    }
    double median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? -1 : sorted[sorted.size() / 2];
    }
    QString summary() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) {
            return QStringLiteral("no figure");
        }
        return QStringLiteral("median %1 ms (range %2 - %3, n=%4)")
            .arg(median(), 0, 'f', 1)
            .arg(sorted.front(), 0, 'f', 1)
            .arg(sorted.back(), 0, 'f', 1)
            .arg(sorted.size());
    }
};

QList<GameProfile> makeProfiles(int count, int modsEach) {
    QList<GameProfile> profiles;
    for (int p = 0; p < count; ++p) {
        GameProfile profile;
        profile.name = QStringLiteral("Juego %1").arg(p + 1);
        profile.modsPath = QStringLiteral("/juegos/juego %1/BepInEx/plugins").arg(p + 1);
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

// The monotonic clock in milliseconds, the same in every process: the parent reads it before it
// starts a child, the child when its frame is swapped.
double monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A child process: the same start-up as the program (app/main.cpp) or a bare window; prints when
// its first frame, and for the main window its first frame with every profile tile, was swapped.
int runChild(const QString& kind, int argc, char** argv) {
    // Where the start-up's time goes: "mark NAME MS" lines, summed up by the parent.
    const auto mark = [](const char* name) { std::printf("mark %s %.1f\n", name, monotonicMs()); };
    mark("1-main-entered");
    QGuiApplication app(argc, argv);
    if (kind == QStringLiteral("main")) {
        preloadEffectsLibrary();
    }
    mark("2-application");
    const NetworkScope network;
    identify();
    QQmlApplicationEngine engine;
    mark("3-engine");
    const bool main = kind == QStringLiteral("main");
    if (main) {
        qml_register_types_Zentrova();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQtSpanishTranslations(app);
        setUpQmlEngine(engine);
        mark("4-set-up");
        loadMainWindow(engine, QUrl(QStringLiteral("qrc:/Zentrova/ui/qml/Main.qml")));
    } else {
        mark("4-set-up");
        // ZENTROVA_BENCH_BARE_IMPORTS adds import lines to the bare window, to price a module alone;
        // ZENTROVA_BENCH_BARE_QML replaces the whole window (a file), to price one kind of item.
        const QString replacement = qEnvironmentVariable("ZENTROVA_BENCH_BARE_QML");
        if (!replacement.isEmpty()) {
            engine.load(QUrl::fromLocalFile(replacement));
        } else {
            engine.loadData(qgetenv("ZENTROVA_BENCH_BARE_IMPORTS").replace(';', '\n') +
                            "\nimport QtQuick\nWindow { width: 1280; height: 800; visible: true; "
                            "color: \"#121218\" }");
        }
    }
    mark("5-loaded");
    if (engine.rootObjects().isEmpty()) {
        return 2;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    auto* home = main ? window->property("home").value<HomePageState*>() : nullptr;
    // The clock is read on the render thread the moment a frame is on screen: by then the window's
    // own thread may be busy preparing the next frame, and a time taken there would count that too.
    // Tiles: 0 waiting, 1 the frame being prepared shows every tile (decided on the window's thread
    // before it is synchronised), 2 that frame was handed to the renderer, 3 it was on screen.
    std::atomic<int> tiles{0};
    std::atomic<bool> frameSeen{false};
    QObject::connect(window, &QQuickWindow::afterAnimating, &app, [&] {
        int waiting = 0;
        if (home && home->profileListModel()->rowCount() == 20) {
            tiles.compare_exchange_strong(waiting, 1);
        }
    });
    std::atomic<bool> synced{false};
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, &app,
        [&] {
            if (!synced.exchange(true)) {
                mark("6-first-sync");
            }
            int armed = 1;
            tiles.compare_exchange_strong(armed, 2);
        },
        Qt::DirectConnection);
    std::atomic<bool> rendered{false};
    QObject::connect(
        window, &QQuickWindow::afterRendering, &app,
        [&] {
            if (!rendered.exchange(true)) {
                mark("7-first-render");
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            const double at = monotonicMs();
            if (!frameSeen.exchange(true)) {
                std::printf("frame %.1f\n", at);
            }
            int taken = 2;
            if (!main || tiles.compare_exchange_strong(taken, 3)) {
                if (main) {
                    std::printf("tiles %.1f\n", at);
                }
                std::fflush(stdout);
                QTimer::singleShot(qEnvironmentVariableIntValue("ZENTROVA_BENCH_LINGER_MS"), &app,
                                   [] { QCoreApplication::exit(0); });
                return;
            }
            std::fflush(stdout);
            QMetaObject::invokeMethod(window, [window] { window->update(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // A window that never shows its tiles (no stored profiles) still ends.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

struct ChildTimes {
    double frame = -1; // to the first frame
    double tiles = -1; // to the first frame with every profile tile
    std::map<QByteArray, double> marks; // the child's start-up phases, from the same start
};

// Times from the moment the child is started (fork and exec included) to its frames.
ChildTimes timeChild(const QString& self, const QString& kind) {
    QProcess child;
    const double start = monotonicMs();
    child.start(self, {QStringLiteral("--child"), kind});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(kind),
                     child.readAllStandardError().constData());
        return {};
    }
    ChildTimes times;
    double frame = -1;
    double tiles = -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2 && parts.size() != 3) {
            continue;
        }
        if (line.startsWith("mark ") && parts.size() == 3) {
            times.marks[parts[1]] = parts[2].toDouble() - start;
            continue;
        }
        if (parts[0] == "frame") {
            frame = parts[1].toDouble();
        } else if (parts[0] == "tiles") {
            tiles = parts[1].toDouble();
        }
    }
    times.frame = frame < 0 ? -1 : frame - start;
    times.tiles = tiles < 0 ? -1 : tiles - start;
    return times;
}

void coldStart(const QString& self, int rounds) {
    Figures minimal;
    Figures mainFrame;
    Figures mainTiles;
    // One of each first, so that both find the libraries and fonts in the page cache.
    timeChild(self, QStringLiteral("minimal"));
    timeChild(self, QStringLiteral("main"));
    std::map<QByteArray, Figures> minimalPhases;
    std::map<QByteArray, Figures> mainPhases;
    for (int i = 0; i < rounds; ++i) {
        const ChildTimes bare = timeChild(self, QStringLiteral("minimal"));
        minimal.add(bare.frame);
        const ChildTimes main = timeChild(self, QStringLiteral("main"));
        mainFrame.add(main.frame);
        mainTiles.add(main.tiles);
        for (const auto& [name, at] : bare.marks) {
            minimalPhases[name].add(at);
        }
        for (const auto& [name, at] : main.marks) {
            mainPhases[name].add(at);
        }
    }
    std::printf("cold start, process start to first frame:\n");
    std::printf("  minimal Qt Quick window            %s\n", qPrintable(minimal.summary()));
    std::printf("  main window, 20 profiles           %s  -> %.2f x the minimal window\n",
                qPrintable(mainFrame.summary()), mainFrame.median() / minimal.median());
    std::printf("  main window, first frame with the 20 tiles %s  -> %.2f x\n",
                qPrintable(mainTiles.summary()), mainTiles.median() / minimal.median());
    std::printf("  per round (minimal / main / main with tiles):");
    for (size_t i = 0; i < minimal.ms.size() && i < mainFrame.ms.size(); ++i) {
        std::printf(" %.0f/%.0f/%.0f", minimal.ms[i], mainFrame.ms[i],
                    i < mainTiles.ms.size() ? mainTiles.ms[i] : -1.0);
    }
    std::printf("\n");
    std::printf("  phases, median ms from the process start (minimal / main):");
    for (const auto& [name, figures] : mainPhases) {
        std::printf(" %s %.0f/%.0f", name.constData(), minimalPhases[name].median(), figures.median());
    }
    std::printf("\n");
}

// When the first frame that shows the awaited state was handed over and drawn, in milliseconds
// from the clock's start: `prepared` when the render thread had taken the frame's scene (what the
// program's own code costs: events, bindings, item creation, layout), `swapped` when the frame was
// on screen (adds drawing it: with a software OpenGL this is most of the time). -1 after the
// time-out.
struct FrameTimes {
    double prepared = -1;
    double swapped = -1;
};

// Runs the event loop until the first frame is swapped whose scene was taken while `ready` held.
FrameTimes untilFrame(QQuickWindow* window, const QElapsedTimer& clock, const std::function<bool()>& ready,
                      int timeoutMs = 10000) {
    // The GUI thread decides after the animations of a frame; the render thread then takes the scene
    // (afterSynchronizing) and draws it (frameSwapped). Frames are handled one at a time.
    std::atomic<int> state{0}; // 0 waiting, 1 armed, 2 taken, 3 swapped
    std::atomic<qint64> preparedNs{-1};
    std::atomic<qint64> swappedNs{-1};
    const auto animating = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        int expected = 0;
        if (state.load() == 0 && ready()) {
            state.compare_exchange_strong(expected, 1);
        }
    });
    const auto synced = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] {
            int expected = 1;
            if (state.compare_exchange_strong(expected, 2)) {
                preparedNs = clock.nsecsElapsed();
            }
        },
        Qt::DirectConnection);
    const auto swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            int expected = 2;
            if (state.compare_exchange_strong(expected, 3)) {
                swappedNs = clock.nsecsElapsed();
            }
        },
        Qt::DirectConnection);
    QDeadlineTimer deadline(timeoutMs);
    while (state.load() != 3 && !deadline.hasExpired()) {
        window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QObject::disconnect(animating);
    QObject::disconnect(synced);
    QObject::disconnect(swapped);
    if (state.load() != 3) {
        return {};
    }
    return {double(preparedNs.load()) / 1e6, double(swappedNs.load()) / 1e6};
}

void profileSwitch(int switches) {
    QmlHarness::setUpProcess(); // moves the settings to the test location: before they are written
    QSettings().clear();
    test::await(ProfileStore().saveProfiles(makeProfiles(2, 200)));

    QmlHarness qml;
    QQuickWindow* window = qml.loadMain();
    if (!window) {
        std::fprintf(stderr, "Main.qml did not load\n");
        return;
    }
    qml.dismissEarlyAccessNotice();
    auto* home = qobject_cast<HomePageState*>(qml.homeState());
    if (!qml.waitFor([&] { return qml.items(QStringLiteral("profileTile")).size() == 2; }, 10000)) {
        std::fprintf(stderr, "the two profile tiles did not show\n");
        return;
    }
    qml.settle(600);

    // The content area's shown item, for the profile that the frame must show. Looked up once:
    // walking the item tree at every frame would be counted in the figure.
    QQuickItem* area = qml.item(QStringLiteral("contentArea"));
    auto showing = [&](const QString& name) {
        auto* current = area ? area->property("currentItem").value<QQuickItem*>() : nullptr;
        return current && current->property("profileName").toString() == name;
    };
    Figures figures, prepared;
    for (int i = 0; i < switches; ++i) {
        const QString target = home->selectedProfileName() == QStringLiteral("Juego 1")
                                   ? QStringLiteral("Juego 2")
                                   : QStringLiteral("Juego 1");
        QQuickItem* tile = nullptr;
        for (QQuickItem* candidate : qml.items(QStringLiteral("profileTile"))) {
            if (candidate->property("name").toString() == target) {
                tile = candidate;
            }
        }
        if (!tile) {
            std::fprintf(stderr, "no tile for %s\n", qPrintable(target));
            return;
        }
        QElapsedTimer clock;
        clock.start();
        qml.click(tile);
        const FrameTimes frame = untilFrame(window, clock, [&] { return showing(target); });
        if (home->selectedProfileName() != target) {
            std::fprintf(stderr, "the click did not select %s\n", qPrintable(target));
            continue;
        }
        // The first switch to each profile builds its rows for the first time.
        figures.add(frame.swapped);
        prepared.add(frame.prepared);
        qml.settle(700); // the 320 ms cross-fade and the rows' entry effects
    }
    std::printf("profile switch, 200 installed mods each: click to the first frame of the new content\n");
    std::printf("  on screen:                    %s\n", qPrintable(figures.summary()));
    std::printf("  handed to the renderer:       %s\n  per switch, handed over / on screen (ms):",
                qPrintable(prepared.summary()));
    for (size_t i = 0; i < figures.ms.size(); ++i) {
        std::printf(" %.1f/%.1f", i < prepared.ms.size() ? prepared.ms[i] : -1.0, figures.ms[i]);
    }
    std::printf("\n");
    if (!QmlHarness::qmlWarnings().isEmpty()) {
        std::printf("QML warnings:\n%s\n", qPrintable(QmlHarness::qmlWarnings().join(u'\n')));
    }
}

} // namespace

int main(int argc, char** argv) {
    // A QML profiler puts its own -qmljsdebugger argument first.
    const int first = argc >= 2 && QByteArray(argv[1]).startsWith("-qmljsdebugger") ? 2 : 1;
    if (argc >= first + 2 && QByteArray(argv[first]) == "--child") {
        return runChild(QString::fromLocal8Bit(argv[first + 1]), argc, argv);
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int switches = argc > 2 ? std::max(0, atoi(argv[2])) : 20; // 0: no switch figure
    // The children read their profiles from here; so does the switch below.
    // ZENTROVA_BENCH_CONFIG keeps them in a folder of one's choice, to start a child by hand (for
    // example under QSG_RENDERER_DEBUG=render) with the same profiles.
    QTemporaryDir temporary;
    const QString config = qEnvironmentVariableIsSet("ZENTROVA_BENCH_CONFIG")
                               ? qEnvironmentVariable("ZENTROVA_BENCH_CONFIG")
                               : temporary.path();
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_DATA_HOME", (config + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (config + QStringLiteral("/cache")).toUtf8());
    QGuiApplication app(argc, argv);
    identify();
    QSettings().clear();
    test::await(ProfileStore().saveProfiles(makeProfiles(20, 5)));
    coldStart(QCoreApplication::applicationFilePath(), rounds);
    if (switches > 0) {
        profileSwitch(switches);
    }
    return 0;
}
