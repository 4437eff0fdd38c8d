// How fast the all-mods browser draws, measured on the real window against a local catalogue
// server:
//   1. from the "Ver todos" click to the first frame that shows the browser with its 60 cards
//      (30 Nexus results and 30 Thunderstore packages; pictures already in the picture cache);
//   2. with 1,000 Thunderstore packages, a search text typed letter by letter: the time from each
//      key press to the first frame drawn after it.
// Needs a display and an unlocked credential store (the Nexus key is stored for real), e.g.:
//   HOME=$(mktemp -d) dbus-run-session -- bash -c 'eval "$(echo -n pw | gnome-keyring-daemon
//     --unlock --components=secrets)"; xvfb-run -a -s "-screen 0 1920x1080x24"
//     build/test/bench/bench_all_mods_page'
// Optional arguments: the number of openings to time (default 8) and the text to type.

#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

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

// Packages named from three words and a number, best rated first, icons on the local server.
QByteArray packageList(int count, const QString& base) {
    QJsonArray list;
    const int w = int(std::size(words));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1%2%3%4")
                                 .arg(QLatin1String(words[i % w]), QLatin1String(words[(i / w) % w]),
                                      QLatin1String(words[(i / (w * w)) % w]))
                                 .arg(i);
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

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBrowserBench"));
    const QStringList args = app.arguments();
    const int openings = args.size() > 1 ? std::max(1, args[1].toInt()) : 8;
    const QString typed = args.size() > 2 ? args[2] : QStringLiteral("companyship");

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
        server.on("GET", "/c/lethal-company/api/v1/package/",
                  test::FakeResponse::json(packageList(packages, base)));
        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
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
        Figures firstFrame, firstPrepared;
        Figures fullFrame, fullPrepared;
        for (int round = 0; round <= (typing ? 0 : openings); ++round) {
            QQuickItem* button = findByText(window->contentItem(), QStringLiteral("Ver todos"));
            QElapsedTimer clock;
            clock.start();
            qml.click(button);
            // The checks run at every frame: they read properties, they do not walk the item tree.
            const FrameTimes pageShown =
                untilFrame(window, clock, [&] { return window->property("pageDepth").toInt() == 2; });
            QQuickItem* grid = qml.item(QStringLiteral("modGrid"));
            const FrameTimes cardsShown = untilFrame(window, clock, [&] { return tileCount(grid) == 60; });
            // Round 0 fills the picture cache and the Thunderstore client's list.
            if (round > 0) {
                firstFrame.add(pageShown.swapped);
                firstPrepared.add(pageShown.prepared);
                fullFrame.add(cardsShown.swapped);
                fullPrepared.add(cardsShown.prepared);
            }
            if (!qml.waitFor([&] { return picturesReady(qml); }, 15000)) {
                std::fprintf(stderr, "pictures did not load\n");
            }
            if (typing) {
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
            return true;
        }

        qml.settle(1400);
        QQuickItem* field = qml.item(QStringLiteral("searchField"));
        qml.click(field);
        qml.settle(200);
        Figures keystrokes, keysPrepared;
        QObject* browser = qml.item(QStringLiteral("allModsPage"))->property("browser").value<QObject*>();
        for (const QChar letter : typed) {
            const QString before = browser->property("searchText").toString();
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(window, letter.toLatin1());
            const FrameTimes frame = untilFrame(
                window, clock, [&] { return browser->property("searchText").toString() != before; });
            keystrokes.add(frame.swapped);
            keysPrepared.add(frame.prepared);
            qml.settle(60);
        }
        std::printf("1,000 packages, typing \"%s\": key press to the next frame: %s\n", qPrintable(typed),
                    qPrintable(keystrokes.summary()));
        std::printf("  ... the frame handed to the renderer: %s\n", qPrintable(keysPrepared.summary()));
        std::printf("  per keystroke, handed over / on screen (ms):");
        for (qsizetype i = 0; i < keystrokes.ms.size(); ++i) {
            std::printf(" %.1f/%.1f", keysPrepared.ms.value(i), keystrokes.ms[i]);
        }
        std::printf("\n");
        return true;
    };

    const bool ok = measure(30, false) && measure(1000, true);
    return ok ? 0 : 1;
}
