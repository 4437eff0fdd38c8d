// Times the profile store at a realistic upper size: 50 profiles of 200 mods each.
//
// Three figures per operation:
//  - window CPU: the processor time the calling (window's) thread spent from the call until the
//    awaiting coroutine had the result: what the store's work costs the window's thread, free of
//    the pauses other programs on the machine cause. The aim is at most 16 ms (one frame at 60 Hz).
//  - window gap: the longest gap between the ticks of a 1 ms timer on that thread while the
//    operation ran, which is what a user sees as a frozen window. On a machine under other load
//    this includes the scheduler's pauses: compare it with the idle row, measured the same way
//    with no operation running.
//  - latency: from the call to the moment the awaiting coroutine resumes with the result.
#include "store/profile_store.h"
#include "store/store_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <qcorotimer.h>
#include <vector>

using namespace zentrova;

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// The longest gap between two ticks of a fast timer on this thread since the last reset.
class StallMeter {
public:
    StallMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void reset() {
        last = clock.nsecsElapsed();
        worst = 0;
    }
    void pause() { timer.stop(); }
    void resume() { timer.start(); }
    // Includes the gap still open at the moment of reading.
    double worstMs() const { return static_cast<double>(std::max(worst, clock.nsecsElapsed() - last)) / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
};

// Processor time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Row {
    const char* name;
    std::vector<double> window;
    std::vector<double> latency;
    std::vector<double> cpu;
};

QList<GameProfile> makeProfiles() {
    QList<GameProfile> profiles;
    for (int p = 0; p < 50; ++p) {
        GameProfile profile;
        profile.name = QStringLiteral("Juego %1").arg(p);
        profile.modsPath = QStringLiteral("C:\\Juegos\\Juego %1\\BepInEx\\plugins").arg(p);
        profile.nexusGameDomain = QStringLiteral("juego%1").arg(p);
        for (int m = 0; m < 200; ++m) {
            InstalledMod mod;
            mod.name = QStringLiteral("Mod número %1 del juego %2").arg(m).arg(p);
            mod.sourceUrl =
                QStringLiteral("https://thunderstore.io/package/download/Autor/Mod%1/1.2.%2/").arg(m).arg(p);
            mod.entries = {QStringLiteral("Mod%1.dll").arg(m), QStringLiteral("Mod%1").arg(m),
                           QStringLiteral("README.md")};
            mod.installedAt = LocalTimestamp::now();
            mod.pictureUrl =
                QStringLiteral("https://gcdn.thunderstore.io/live/repository/icons/Autor-Mod%1.png").arg(m);
            mod.nexusModId = 1000 + m;
            profile.mods.append(mod);
        }
        profiles.append(profile);
    }
    return profiles;
}

QCoro::Task<int> measure(QList<GameProfile> profiles) {
    ProfileStore store;
    StallMeter meter;
    std::vector<Row> rows;
    const int rounds = 15;

    // One timed operation: the gap meter and the clock cover the call and the awaiting.
    // Run twice: once with the timer stopped, for the processor time and the latency; once with
    // it ticking, for the longest gap.
    auto timed = [&](Row& row, std::function<QCoro::Task<>()> operation) -> QCoro::Task<> {
        meter.pause();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer t;
        t.start();
        co_await operation();
        row.latency.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        row.cpu.push_back(threadCpuMs() - cpuBefore);
        meter.resume();
        meter.reset();
        co_await operation();
        row.window.push_back(meter.worstMs());
    };

    Row idle{"(idle: no operation, 300 ms)", {}, {}, {}};
    for (int i = 0; i < 5; ++i) {
        co_await timed(idle,
                       []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(300)); });
    }
    Row save{"saveProfiles", {}, {}, {}};
    Row load{"loadProfiles", {}, {}, {}};
    Row find{"findByNexusDomain", {}, {}, {}};
    Row add{"addModToProfile", {}, {}, {}};
    Row enable{"setModEnabled", {}, {}, {}};
    Row remove{"removeModFromProfile", {}, {}, {}};
    Row pirate{"setPirated", {}, {}, {}};
    Row rename{"renameProfile", {}, {}, {}};
    Row addProfile{"addProfile", {}, {}, {}};
    Row removeProfile{"removeProfile", {}, {}, {}};

    for (int i = 0; i < rounds; ++i) {
        co_await timed(save, [&]() -> QCoro::Task<> { co_await store.saveProfiles(profiles); });
        co_await timed(load, [&]() -> QCoro::Task<> {
            const QList<GameProfile> loaded = co_await store.loadProfiles();
            if (loaded.size() != 50) {
                std::fprintf(stderr, "unexpected profile count\n");
                std::exit(1);
            }
        });
        co_await timed(
            find, [&]() -> QCoro::Task<> { co_await store.findByNexusDomain(QStringLiteral("juego49")); });
        InstalledMod extra = profiles[0].mods[0];
        extra.name = QStringLiteral("Extra %1").arg(i);
        co_await timed(add, [&]() -> QCoro::Task<> {
            co_await store.addModToProfile(QStringLiteral("Juego 25"), extra);
        });
        co_await timed(enable, [&]() -> QCoro::Task<> {
            co_await store.setModEnabled(QStringLiteral("Juego 25"), extra.key(), false);
        });
        co_await timed(remove, [&]() -> QCoro::Task<> {
            co_await store.removeModFromProfile(QStringLiteral("Juego 25"), extra.key());
        });
        co_await timed(pirate, [&]() -> QCoro::Task<> {
            co_await store.setPirated(QStringLiteral("Juego 10"), i % 2 == 0);
        });
        // There and back, so that both runs find the profile.
        co_await timed(rename, [&]() -> QCoro::Task<> {
            co_await store.renameProfile(QStringLiteral("Juego 10"), QStringLiteral("Juego diez"));
            co_await store.renameProfile(QStringLiteral("Juego diez"), QStringLiteral("Juego 10"));
        });
        GameProfile fresh = profiles[3];
        fresh.name = QStringLiteral("Nuevo %1").arg(i);
        co_await timed(addProfile, [&]() -> QCoro::Task<> { co_await store.addProfile(fresh); });
        co_await timed(removeProfile, [&]() -> QCoro::Task<> { co_await store.removeProfile(fresh.name); });
    }
    rows = {idle, save, load, find, add, enable, remove, pirate, rename, addProfile, removeProfile};

    // Overlapping changes, as two relayed links and an import would start them: all are queued at
    // once and the window is measured until the last has landed.
    Row burst{"10 addModToProfile at once", {}, {}, {}};
    const quint64 writesBeforeBurst = ProfileStore::documentWrites();
    for (int i = 0; i < 3; ++i) {
        co_await timed(burst, [&]() -> QCoro::Task<> {
            std::vector<QCoro::Task<>> pending;
            for (int k = 0; k < 10; ++k) {
                InstalledMod extra = profiles[1].mods[k];
                extra.name = QStringLiteral("Ráfaga %1-%2").arg(i).arg(k);
                extra.installedAt = LocalTimestamp::now();
                pending.push_back(store.addModToProfile(QStringLiteral("Juego 40"), extra));
            }
            for (auto& task : pending) {
                co_await std::move(task);
            }
        });
    }
    rows.push_back(burst);
    // Each timed operation runs twice (once for the processor time, once for the gaps).
    const quint64 burstWrites = ProfileStore::documentWrites() - writesBeforeBurst;

    std::printf("%-30s %10s %10s %10s %10s %10s\n", "operation", "CPU max", "CPU p50", "gap max", "gap p50",
                "latency");
    std::printf("%-30s %10s %10s %10s %10s %10s\n", "", "ms", "ms", "ms", "ms", "p50 ms");
    double worst = 0;
    for (const Row& row : rows) {
        const double cpuMax = *std::max_element(row.cpu.begin(), row.cpu.end());
        if (&row != &rows.front()) {
            worst = std::max(worst, cpuMax);
        }
        std::printf("%-30s %10.2f %10.2f %10.1f %10.1f %10.1f\n", row.name, cpuMax, percentile(row.cpu, 0.5),
                    *std::max_element(row.window.begin(), row.window.end()), percentile(row.window, 0.5),
                    percentile(row.latency, 0.5));
    }
    std::printf("10 changes at once: %.1f document writes per burst on average\n",
                static_cast<double>(burstWrites) / 6.0);
    std::printf(
        "longest processor time of the window's thread in one operation: %.2f ms (aim: at most 16 ms)\n",
        worst);

    // Where the store's own thread spends its time: the preference store's read and write, and
    // the JSON text form. These run off the window's thread.
    {
        std::vector<double> read, decode, encode, write;
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer t;
            t.start();
            const QString text = QSettings().value(QStringLiteral("zentrova_profiles")).toString();
            read.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.restart();
            const auto decoded = ProfileStore::decode(text);
            decode.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.restart();
            const QString encoded = ProfileStore::encode(decoded);
            encode.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.restart();
            QSettings settings;
            settings.setValue(QStringLiteral("zentrova_profiles"), encoded);
            settings.sync();
            write.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf("store thread, per cycle: preference read %.1f ms, decode %.1f ms, encode %.1f ms, "
                    "preference write %.1f ms\n",
                    percentile(read, 0.5), percentile(decode, 0.5), percentile(encode, 0.5),
                    percentile(write, 0.5));
    }
    co_return worst <= 16.0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBench"));
    QSettings().clear();

    const QList<GameProfile> profiles = makeProfiles();
    std::printf("document: %lld bytes, 50 profiles x 200 mods\n",
                static_cast<long long>(ProfileStore::encode(profiles).toUtf8().size()));

    int status = 1;
    QTimer::singleShot(0, [&] {
        [](QList<GameProfile> list, int& result) -> QCoro::Task<> {
            result = co_await measure(std::move(list));
            QCoreApplication::quit();
        }(profiles, status);
    });
    app.exec();
    StoreThread::drain();
    QSettings().clear();
    // Exit status 2 when the aim was missed, so a script can tell; nothing in CI asserts it.
    return status;
}
