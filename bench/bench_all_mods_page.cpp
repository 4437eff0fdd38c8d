// How fast the all-mods browser draws, measured on the real window against a local catalogue
// server:
//   1. from the "Ver todos" click to the first frame that shows the browser with its 60 cards
//      (30 Nexus results and 30 Thunderstore packages; pictures already in the picture cache);
//   2. with 20,000 Thunderstore packages, a search text typed letter by letter: for each key press
//      the time the window thread spends handling it (the key events, the field's handler, the
//      browser's own work), the time to the first frame drawn after it, and the time to the first
//      frame whose Thunderstore cards are the ones the text lets through.
// Needs a display and an unlocked credential store (the Nexus key is stored for real), e.g.:
//   HOME=$(mktemp -d) dbus-run-session -- bash -c 'eval "$(echo -n pw | gnome-keyring-daemon
//     --unlock --components=secrets)"; xvfb-run -a -s "-screen 0 1920x1080x24"
//     build/test/bench/bench_all_mods_page'
// Optional arguments: the number of openings to time (default 8), the text to type and the number
// of packages to type over (default 20,000).

#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

using namespace zentrova;
using test::QmlHarness;

namespace {

QByteArray picture(int n) {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 47) % 360, 150, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

const char* const words[] = {"more", "lethal", "company", "ship",  "loot",  "suit",  "late", "lib",  "core",
                             "hook", "gen",    "patcher", "mimic", "scrap", "radar", "moon", "door", "night"};

// A package's name: three words and its number.
QString packageName(int i) {
    const int w = int(std::size(words));
    return QStringLiteral("%1%2%3%4")
        .arg(QLatin1String(words[i % w]), QLatin1String(words[(i / w) % w]),
             QLatin1String(words[(i / (w * w)) % w]))
        .arg(i);
}

// How many Thunderstore cards the first page shows for a search text.
int cardsFor(int count, const QString& text) {
    const QString needle = text.trimmed().toLower();
    int found = 0;
    for (int i = 0; i < count && found < 30; ++i) {
        found += packageName(i).toLower().contains(needle) ? 1 : 0;
    }
    return found;
}

// Packages named from three words and a number, best rated first, icons on the local server.
QByteArray packageList(int count, const QString& base) {
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString name = packageName(i);
        list.append(QJsonObject{
            {"name", name},
            {"owner", "Owner"},
            {"full_name", "Owner-" + name},
            {"rating_score", 100000 - i},
            {"versions", QJsonArray{QJsonObject{{"version_number", "1.0.0"},
                                                {"description", "Paquete " + name},
                                                {"icon", base + QStringLiteral("/img/%1.png").arg(i % 60)},
                                                {"download_url", base + "/dl/" + name + ".zip"},
                                                {"dependencies", QJsonArray{}}}}}});
    }
    return QJsonDocument(list).toJson();
}

QQuickItem* findByText(QQuickItem* root, const QString& text) {
    if (!root) {
        return nullptr;
    }
    if (root->property("text").toString() == text && QmlHarness::isShown(root)) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findByText(child, text)) {
            return found;
        }
    }
    return nullptr;
}

// True when the grid shows exactly `expected` Thunderstore cards, each named with the text.
bool thunderstoreCardsMatch(QQuickItem* grid, const QString& text, int expected) {
    const QString needle = text.trimmed().toLower();
    int count = 0;
    for (QQuickItem* child : grid->childItems()) {
        if (child->property("sourceLabel").toString() != u"Thunderstore") {
            continue;
        }
        if (!child->property("title").toString().toLower().contains(needle)) {
            return false;
        }
        ++count;
    }
    return count == expected;
}

int tileCount(QQuickItem* grid) {
    if (!grid) {
        return 0;
    }
    int count = 0;
    for (QQuickItem* child : grid->childItems()) {
        count += child->property("sourceLabel").isValid() ? 1 : 0;
    }
    return count;
}

bool picturesReady(QmlHarness& qml) {
    for (QQuickItem* image : qml.items(QStringLiteral("modCardImage"))) {
        if (image->property("status").toInt() != 1) {
            return false;
        }
    }
    return true;
}

// The CPU time the calling thread has used, in milliseconds: unlike the clock on the wall, it
// leaves out the time other programs on the machine take. -1 where it cannot be read.
double threadCpuMs() {
#ifdef Q_OS_UNIX
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
#endif
    return -1;
}

// The program, with clocks on the window thread while `watched` is set: on the key events delivered
// to the window (the field's handler and whatever the browser does at once), and on the events
// delivered to the browser's model and to the objects it owns (what it does later, such as taking
// in an answer computed elsewhere); each both on the wall and in the thread's CPU time. Neither
// counts drawing frames, which QTest's key clicks may do in between.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    QObject* window = nullptr;
    QObject* watched = nullptr;
    double keysMs = 0;
    double browserMs = 0;
    double keysCpuMs = 0;
    double browserCpuMs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        double* wallFor = nullptr;
        double* cpuFor = nullptr;
        if (watched && depth == 0) {
            const QEvent::Type type = event->type();
            if (receiver == window && (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
                                       type == QEvent::ShortcutOverride)) {
                wallFor = &keysMs;
                cpuFor = &keysCpuMs;
            } else if (within(receiver)) {
                wallFor = &browserMs;
                cpuFor = &browserCpuMs;
            }
        }
        if (!wallFor) {
            return QGuiApplication::notify(receiver, event);
        }
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        ++depth;
        const bool handled = QGuiApplication::notify(receiver, event);
        --depth;
        *cpuFor += threadCpuMs() - cpuBefore;
        *wallFor += double(clock.nsecsElapsed()) / 1e6;
        return handled;
    }

private:
    bool within(const QObject* object) const {
        for (; object; object = object->parent()) {
            if (object == watched) {
                return true;
            }
        }
        return false;
    }

    int depth = 0;
};

struct Figures {
    QList<double> ms;
    void add(double value) { ms << value; }
    QString summary() const {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
        const double worst = sorted.isEmpty() ? 0 : sorted.last();
        const double best = sorted.isEmpty() ? 0 : sorted.first();
        return QStringLiteral("n=%1 median %2 ms, best %3 ms, worst %4 ms")
            .arg(sorted.size())
            .arg(median, 0, 'f', 1)
            .arg(best, 0, 'f', 1)
            .arg(worst, 0, 'f', 1);
    }
};

// When the first frame that shows the awaited state was handed over and drawn, in milliseconds
// from the clock's start: `prepared` when the render thread had taken the frame's scene (what the
// program's own code costs: events, bindings, item creation, layout), `swapped` when the frame was
// on screen (adds drawing it: with a software OpenGL this is most of the time). -1 after the
// time-out.
struct FrameTimes {
    double prepared = -1;
    double swapped = -1;
};

// Runs the event loop until, for each condition, the first frame is swapped whose scene was taken
// while the condition held; the frames' times, one per condition.
QList<FrameTimes> untilFrames(QQuickWindow* window, const QElapsedTimer& clock,
                              const QList<std::function<bool()>>& conditions, int timeoutMs = 10000) {
    // The GUI thread decides after the animations of a frame; the render thread then takes the scene
    // (afterSynchronizing) and draws it (frameSwapped). Frames are handled one at a time.
    struct Watch {
        std::atomic<int> state{0}; // 0 waiting, 1 armed, 2 taken, 3 swapped
        std::atomic<qint64> preparedNs{-1};
        std::atomic<qint64> swappedNs{-1};
    };
    std::vector<std::unique_ptr<Watch>> watches;
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        watches.push_back(std::make_unique<Watch>());
    }
    const auto animating = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        for (qsizetype i = 0; i < conditions.size(); ++i) {
            int expected = 0;
            if (watches[i]->state.load() == 0 && conditions[i]()) {
                watches[i]->state.compare_exchange_strong(expected, 1);
            }
        }
    });
    const auto synced = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] {
            for (const auto& watch : watches) {
                int expected = 1;
                if (watch->state.compare_exchange_strong(expected, 2)) {
                    watch->preparedNs = clock.nsecsElapsed();
                }
            }
        },
        Qt::DirectConnection);
    const auto swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            for (const auto& watch : watches) {
                int expected = 2;
                if (watch->state.compare_exchange_strong(expected, 3)) {
                    watch->swappedNs = clock.nsecsElapsed();
                }
            }
        },
        Qt::DirectConnection);
    auto allSwapped = [&] {
        return std::all_of(watches.begin(), watches.end(),
                           [](const auto& w) { return w->state.load() == 3; });
    };
    QDeadlineTimer deadline(timeoutMs);
    while (!allSwapped() && !deadline.hasExpired()) {
        window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QObject::disconnect(animating);
    QObject::disconnect(synced);
    QObject::disconnect(swapped);
    QList<FrameTimes> times;
    for (const auto& watch : watches) {
        times << (watch->state.load() == 3 ? FrameTimes{double(watch->preparedNs.load()) / 1e6,
                                                        double(watch->swappedNs.load()) / 1e6}
                                           : FrameTimes{});
    }
    return times;
}

FrameTimes untilFrame(QQuickWindow* window, const QElapsedTimer& clock, const std::function<bool()>& ready,
                      int timeoutMs = 10000) {
    return untilFrames(window, clock, {ready}, timeoutMs).first();
}

// This process's resident memory, from /proc (0 where there is none).
qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBrowserBench"));
    const QStringList args = app.arguments();
    const int openings = args.size() > 1 ? std::max(1, args[1].toInt()) : 8;
    const QString typed = args.size() > 2 ? args[2] : QStringLiteral("companyship");
    const int typedPackages = args.size() > 3 ? std::max(1, args[3].toInt()) : 20000;

    QmlHarness::setUpProcess();
    test::FakeCatalogueServer server;
    test::CatalogueEnvironment env(server);
    const QString base = server.baseUrl();
    server.onPattern("GET", QStringLiteral("/img/(\\d+)\\.png"), [](const test::RecordedRequest& request) {
        const int n = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return test::FakeResponse{200, {{"Content-Type", "image/png"}}, picture(n)};
    });
    // The main window's own lists stay empty: only the browser is measured.
    server.onPattern("GET", QStringLiteral("/v1/games/[^/]+/mods/[a-z_]+\\.json"),
                     [](const test::RecordedRequest&) { return test::FakeResponse::json("[]"); });
    server.onPattern("GET", QStringLiteral("/web/.*"),
                     [](const test::RecordedRequest&) { return test::FakeResponse::httpStatus(404); });
    server.on("POST", "/v2/graphql", [base](const test::RecordedRequest& request) {
        const int offset =
            nlohmann::json::parse(request.body.toStdString())["variables"]["offset"].get<int>();
        QJsonArray nodes;
        for (int n = offset; n < offset + 30; ++n) {
            nodes.append(QJsonObject{{"modId", n + 1},
                                     {"name", QStringLiteral("Nexus mod %1").arg(n)},
                                     {"summary", QStringLiteral("Resumen del mod %1").arg(n)},
                                     {"pictureUrl", base + QStringLiteral("/img/%1.png").arg(30 + n % 30)}});
        }
        const QJsonObject mods{{"totalCount", 900}, {"nodes", nodes}};
        return test::FakeResponse::json(
            QJsonDocument(QJsonObject{{"data", QJsonObject{{"mods", mods}}}}).toJson());
    });

    QSettings().clear();
    QTemporaryDir dir;
    GameProfile profile;
    profile.name = QStringLiteral("Lethal Company");
    profile.modsPath = dir.filePath(QStringLiteral("mods"));
    profile.nexusGameDomain = QStringLiteral("lethalcompany");
    test::await(ProfileStore().saveProfiles({profile}));
    test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server.nexusApiKey())));

    auto measure = [&](int packages, bool typing) {
        ThunderstoreApi::clearCaches();
        NexusApi::clearCaches();
        const QByteArray listBody = packageList(packages, base);
        server.on("GET", "/c/lethal-company/api/v1/package/", test::FakeResponse::json(listBody));
        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        app.window = window;
        if (!window) {
            std::fprintf(stderr, "Main.qml did not load\n");
            return false;
        }
        qml.dismissEarlyAccessNotice();
        if (!qml.waitFor(
                [&] { return findByText(window->contentItem(), QStringLiteral("Ver todos")) != nullptr; },
                10000)) {
            std::fprintf(stderr, "no \"Ver todos\" button\n");
            return false;
        }
        qml.settle(500);
        const qint64 rssBefore = residentKb();
        Figures firstFrame, firstPrepared, firstCpu;
        Figures fullFrame, fullPrepared, fullCpu;
        for (int round = 0; round <= (typing ? 0 : openings); ++round) {
            QQuickItem* button = findByText(window->contentItem(), QStringLiteral("Ver todos"));
            QElapsedTimer clock;
            clock.start();
            const double cpuAtClick = threadCpuMs();
            qml.click(button);
            // The checks run at every frame: they read properties, they do not walk the item tree.
            const FrameTimes pageShown =
                untilFrame(window, clock, [&] { return window->property("pageDepth").toInt() == 2; });
            const double cpuAtPage = threadCpuMs() - cpuAtClick;
            QQuickItem* grid = qml.item(QStringLiteral("modGrid"));
            const FrameTimes cardsShown = untilFrame(window, clock, [&] { return tileCount(grid) == 60; });
            const double cpuAtCards = threadCpuMs() - cpuAtClick;
            // Round 0 fills the picture cache and the Thunderstore client's list.
            if (round > 0) {
                firstFrame.add(pageShown.swapped);
                firstPrepared.add(pageShown.prepared);
                fullFrame.add(cardsShown.swapped);
                fullPrepared.add(cardsShown.prepared);
                firstCpu.add(cpuAtPage);
                fullCpu.add(cpuAtCards);
            }
            if (!qml.waitFor([&] { return picturesReady(qml); }, 15000)) {
                std::fprintf(stderr, "pictures did not load\n");
            }
            if (typing) {
                std::printf("memory, %d packages: resident %.1f MB before \"Ver todos\", %.1f MB with the "
                            "browser and its cards (+%.1f MB; the list's JSON, %.1f MB, is served from "
                            "this same process)\n",
                            packages, rssBefore / 1024.0, residentKb() / 1024.0,
                            (residentKb() - rssBefore) / 1024.0, listBody.size() / 1048576.0);
                break;
            }
            qml.settle(1400); // the entry wave
            QQuickItem* back = qml.item(QStringLiteral("backButton"));
            qml.click(back);
            qml.waitFor([&] { return window->property("pageDepth").toInt() == 1; });
            qml.settle(400);
        }
        if (!typing) {
            std::printf("\"Ver todos\" click to the browser's first frame:      %s\n",
                        qPrintable(firstFrame.summary()));
            std::printf("  ... that frame handed to the renderer:             %s\n",
                        qPrintable(firstPrepared.summary()));
            std::printf("\"Ver todos\" click to the first frame with 60 cards: %s\n",
                        qPrintable(fullFrame.summary()));
            std::printf("  ... that frame handed to the renderer:             %s\n",
                        qPrintable(fullPrepared.summary()));
            std::printf("window thread CPU, click to the first frame:         %s\n",
                        qPrintable(firstCpu.summary()));
            std::printf("window thread CPU, click to the frame with 60 cards: %s\n",
                        qPrintable(fullCpu.summary()));
            return true;
        }

        qml.settle(1400);
        QQuickItem* field = qml.item(QStringLiteral("searchField"));
        qml.click(field);
        qml.settle(200);
        Figures handled, answered, windowThread, windowThreadCpu, keystrokes, keysPrepared, filtered;
        QObject* browser = qml.item(QStringLiteral("allModsPage"))->property("browser").value<QObject*>();
        QQuickItem* grid = qml.item(QStringLiteral("modGrid"));
        QString text;
        for (const QChar letter : typed) {
            const QString before = browser->property("searchText").toString();
            text += letter;
            const int expected = cardsFor(packages, text);
            app.keysMs = 0;
            app.browserMs = 0;
            app.keysCpuMs = 0;
            app.browserCpuMs = 0;
            app.watched = browser;
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(window, letter.toLatin1());
            const QList<FrameTimes> frames =
                untilFrames(window, clock,
                            {[&] { return browser->property("searchText").toString() != before; },
                             [&] { return thunderstoreCardsMatch(grid, text, expected); }});
            qml.settle(60);
            app.watched = nullptr;
            handled.add(app.keysMs);
            answered.add(app.browserMs);
            windowThread.add(app.keysMs + app.browserMs);
            windowThreadCpu.add(app.keysCpuMs + app.browserCpuMs);
            keystrokes.add(frames[0].swapped);
            keysPrepared.add(frames[0].prepared);
            filtered.add(frames[1].swapped);
        }
        const QString count = QLocale(QLocale::English).toString(packages);
        std::printf("%s packages, typing \"%s\":\n", qPrintable(count), qPrintable(typed));
        std::printf("  key events handled on the window thread:   %s\n", qPrintable(handled.summary()));
        std::printf("  browser's later work on the window thread: %s\n", qPrintable(answered.summary()));
        std::printf("  window thread per keystroke, both:         %s\n", qPrintable(windowThread.summary()));
        std::printf("  ... the same in the thread's CPU time:     %s\n",
                    qPrintable(windowThreadCpu.summary()));
        std::printf("  key press to the next frame:               %s\n", qPrintable(keystrokes.summary()));
        std::printf("  ... that frame handed to the renderer:     %s\n", qPrintable(keysPrepared.summary()));
        std::printf("  key press to the frame with its cards:     %s\n", qPrintable(filtered.summary()));
        std::printf("  per keystroke, window thread (CPU) / handed over / on screen / with its cards (ms):");
        for (qsizetype i = 0; i < keystrokes.ms.size(); ++i) {
            std::printf(" %.1f(%.1f)/%.1f/%.1f/%.1f", windowThread.ms.value(i), windowThreadCpu.ms.value(i),
                        keysPrepared.ms.value(i), keystrokes.ms[i], filtered.ms.value(i));
        }
        std::printf("\n");
        return true;
    };

    const bool ok = measure(30, false) && measure(typedPackages, true);
    return ok ? 0 : 1;
}
