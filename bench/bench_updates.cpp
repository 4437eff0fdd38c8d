// Times the update check and the conflict counts of a large profile: 200 installations, each with
// a manifest of 100 files (20,000 files), against a community list of 20,000 packages.
//
//  - compare: the worker's time to find the newer versions in the list (off the window thread).
//  - origins: reading the 200 manifests' sources on the manifest worker, call to result.
//  - conflicts: the conflict counts at profile load (manifests read and compared on the worker).
//  - window gap: the longest pause between the ticks of a 1 ms timer on the calling thread while
//    the reads ran, which is what a user would see as a frozen window.
// Medians over 15 rounds. Run: build/release/bench/bench_updates
#include "flows/installed_mods_flow.h"
#include "flows/update_check.h"
#include "install/install_manifest.h"
#include "install/installation_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <qcorotask.h>
#include <vector>

using namespace zentrova;

namespace {

constexpr int installations = 200;
constexpr int filesEach = 100;
constexpr int packages = 20000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename T> T wait(QCoro::Task<T> task, double& worstGapMs) {
    std::optional<T> out;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    ticks.start();
    auto runner = [&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); };
    QCoro::Task<> running = runner();
    while (!out) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    worstGapMs = static_cast<double>(std::max(worst, clock.nsecsElapsed() - last)) / 1e6;
    return std::move(*out);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString mods = dir.filePath(QStringLiteral("mods"));
    QDir().mkpath(mods);

    GameProfile profile;
    profile.name = QStringLiteral("Bench");
    profile.modsPath = mods;
    QList<ThunderstoreMod> list;
    list.reserve(packages);
    for (int p = 0; p < packages; ++p) {
        ThunderstoreMod package;
        package.owner = QStringLiteral("Owner%1").arg(p % 700);
        package.name = QStringLiteral("Package%1").arg(p);
        package.versionNumber = QStringLiteral("1.%1.0").arg(p % 7 + 1);
        list.append(std::move(package));
    }
    for (int i = 0; i < installations; ++i) {
        InstalledMod mod;
        mod.name = QStringLiteral("Package%1").arg(i * 97);
        mod.installedAt = LocalTimestamp(QDateTime::currentDateTime().addSecs(i));
        mod.isEnabled = true;
        manifest::Manifest m;
        m.id = manifest::newId();
        m.sequence = i + 1;
        m.folder = mods;
        m.modName = mod.name;
        m.installedAt = mod.installedAt.toIsoString();
        m.entries = {QStringLiteral("Data")};
        for (int f = 0; f < filesEach; ++f) {
            // Every tenth file is one that other installations write too.
            m.files << (f % 10 == 0 ? QStringLiteral("Data/shared/%1.dds").arg(f)
                                    : QStringLiteral("Data/%1/%2.dds").arg(i).arg(f));
        }
        m.source.thunderstoreFullName = QStringLiteral("Owner%1-%2").arg((i * 97) % 700).arg(mod.name);
        m.source.version = QStringLiteral("1.0.0");
        mod.installationId = m.id;
        manifest::write(manifest::recordedPath(mods, mod.name, m.installedAt), m);
        profile.mods.append(mod);
    }

    std::vector<double> compare, origins, conflicts, gaps;
    int found = 0;
    for (int round = 0; round < 15; ++round) {
        double gap = 0;
        QElapsedTimer t;
        t.start();
        const QList<InstalledOrigin> read = wait(installedOrigins(profile), gap);
        origins.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        gaps.push_back(gap);

        t.restart();
        found = int(thunderstoreUpdates(read, list).size());
        compare.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

        t.restart();
        const QHash<QString, int> counts = wait(InstalledModsFlow::conflictCounts(profile), gap);
        conflicts.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        gaps.push_back(gap);
        if (counts.size() != installations) {
            std::fprintf(stderr, "unexpected conflict count %lld\n", static_cast<long long>(counts.size()));
            return 1;
        }
    }
    std::printf("%d installations x %d files, %d packages, %d updates found\n", installations, filesEach, packages,
                found);
    std::printf("compare (worker)      median %7.2f ms\n", median(compare));
    std::printf("origins (200 reads)   median %7.2f ms\n", median(origins));
    std::printf("conflict counts       median %7.2f ms\n", median(conflicts));
    std::printf("window gap            median %7.2f ms   worst %7.2f ms\n", median(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    return 0;
}
