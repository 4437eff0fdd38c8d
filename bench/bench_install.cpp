// Times the install engine on a big mod against the usual command-line tools:
//   1. installFromFile of a ZIP of 2,000 files (about 500 MB) vs `bsdtar -xf` + `cp -r`;
//   2. installFromUrl of the same archive (stored) from a loopback server vs `curl -o`.
// The data is generated into a temporary folder at run time. Figures are printed, not asserted.
//
//   3. the same installation kept with a manifest and recorded in a profile (what the program
//      does), against the plain installFromFile, and the uninstallation of that mod.
//
//   4. `bench_install recovery [manifests=500]`: the start's look for interrupted operations over a
//      profile whose folder holds that many recorded installations, none interrupted.
//
// Usage: bench_install [megabytes=500] [files=2000] [rounds=2] [work folder=the temporary folder]
// With a work folder on another volume than TMPDIR, the installer's temporary folder and the mods
// folder lie on different volumes, so it copies where it would otherwise move.
#include "install/install_manifest.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace zentrova;

namespace {

// Runs a task on a real event loop (no polling, which would take a core from the work measured).
template <typename T> T run(QCoro::Task<T>&& task) {
    // Holds the task's result. It is an optional so that T needs no default constructor, and it is
    // filled only when the task ends without throwing.
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    // The wrapper takes the task by value so it lives in the wrapper's coroutine frame. It catches
    // every exception so the error reaches the caller after the loop. It quits through a
    // zero-delay timer because a direct quit made before loop.exec() starts, as happens when the
    // inner task finishes at once, would be lost; the queued quit is delivered once the loop runs.
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& err,
                      QEventLoop& waiting) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            err = std::current_exception();
        }
        QTimer::singleShot(0, &waiting, &QEventLoop::quit);
    };
    // Kept in a named variable so the wrapper's task stays alive for as long as the loop runs.
    auto running = wrapper(std::move(task), value, error, loop);
    loop.exec();
    // The exception caught inside the coroutine is thrown again here, in the caller's own stack,
    // after the loop has returned.
    if (error) {
        std::rethrow_exception(error);
    }
    // Reached only without an error, when the wrapper has emplaced the value.
    return std::move(*value);
}

// Runs a command and waits for it with no time limit. Its standard error goes to this process's;
// its output stays in the QProcess. The result is true only for a normal exit with code 0, and a
// message is printed only when the command did not start or finish.
bool tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        std::fprintf(stderr, "%s did not run\n", qPrintable(program));
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Peak resident memory of this process, in MB.
double peakMegabytes() {
    // VmHWM is the high-water mark of resident memory, given in kB. The result is -1 where /proc
    // is absent or the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // For example, "VmHWM:   204800 kB" becomes " 204800 kB" after mid(6), then "204800"
            // after trimming and splitting, which gives 200.0 MB.
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// Flushes pending writes to disk, so writeback left over from one side or round is not charged to
// the next timing.
void settle() {
    tool(QStringLiteral("sync"), {});
}

// Python script with arguments: output path, megabytes, file count and method. Each file gets
// total_mb MiB divided by the file count; for example, 500 and 2000 give 262,144 bytes. Seed 1
// makes every run build the same archive. Stored files are random bytes, so they do not compress.
// Deflated files are slices of a pool built from a 4,096-word vocabulary. Since every word has at
// least 3 bytes, the pool is at least about 1.29 times a file's size plus 600,000 bytes, so the
// random offset always has room.
const char* generator = R"PY(
import os, sys, zipfile, random
out, total_mb, files, method = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
size = total_mb * 1024 * 1024 // files
rng = random.Random(1)
words = [bytes(rng.getrandbits(8) for _ in range(rng.randint(3, 12))) for _ in range(4096)]
pool = b"".join(words[rng.getrandbits(12)] for _ in range(max(1, 3 * size // 7) + 200000))
compression = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, "w", compression, compresslevel=1 if method != "stored" else None) as z:
    for i in range(files):
        if method == "stored":
            data = rng.randbytes(size)
        else:
            # Text-like content: compresses to roughly a third, like most mod assets and scripts.
            o = rng.randrange(len(pool) - size)
            data = pool[o:o + size]
        z.writestr("BigMod/folder%02d/file%04d.bin" % (i % 20, i), data)
)PY";

double seconds(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e9;
}

// Port 0 lets the system choose a free port. The probe closes when it is destroyed on return,
// which leaves the port for the HTTP server to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Makes up to 100 attempts, each waiting up to 100 ms to connect and then sleeping 50 ms, so it
// gives up after about 15 s. It returns true on the first connection.
bool waitForPort(quint16 port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// Our side runs in a child process of its own, so that its peak memory is the installation's
// alone (plus the Qt runtime) and not this driver's.
QList<double> child(const QStringList& arguments) {
    // Starts this same executable in one of its child modes. The child's output of numbers
    // separated by spaces becomes the list; the list is empty when the child fails or exits with a
    // non-zero code, so callers check its size.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        return {};
    }
    QList<double> figures;
    // trimmed() drops the trailing newline; for example, "12.500000 87.300000\n" gives 12.5 and
    // 87.3.
    for (const QByteArray& part : process.readAllStandardOutput().trimmed().split(' ')) {
        figures.append(part.toDouble());
    }
    return figures;
}

// Prints the seconds taken and the peak resident MB. The peak covers the whole child process, not
// only the install.
int childInstallFromFile(const QString& zip, const QString& mods) {
    ModInstaller installer;
    QElapsedTimer timer;
    timer.start();
    run(installer.installFromFile(zip, mods));
    std::printf("%f %f\n", seconds(timer), peakMegabytes());
    return 0;
}

int childInstallFromUrl(const QString& url, const QString& mods) {
    ModInstaller installer;
    QElapsedTimer timer;
    double downloaded = 0;
    qint64 blocks = 0;
    // Counts every progress call. The download time is taken when the bytes received equal a known
    // total; if that never happens, it stays 0.
    auto progress = [&](qint64 received, std::optional<qint64> total) {
        ++blocks;
        if (total && received == *total) {
            downloaded = seconds(timer);
        }
    };
    timer.start();
    run(installer.installFromUrl(url, mods, progress));
    // Prints four figures in order: download seconds, whole install seconds, peak MB and the
    // number of progress calls.
    std::printf("%f %f %f %lld\n", downloaded, seconds(timer), peakMegabytes(),
                static_cast<long long>(blocks));
    return 0;
}

// The program's own road: installed with a manifest, recorded in a profile, then uninstalled.
// The profile document goes to Qt's test-mode settings, never the user's.
int childInstallWithManifest(const QString& zip, const QString& mods) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBenchInstall"));
    QDir().mkpath(mods);
    ProfileStore store;
    ModInstaller installer;
    InstallationService service(installer, store);
    GameProfile profile;
    profile.name = QStringLiteral("Bench");
    profile.modsPath = mods;
    // Returns a bool because run() keeps its result in std::optional<T>, and std::optional<void>
    // is ill-formed.
    const auto save = [](ProfileStore& s, QList<GameProfile> list) -> QCoro::Task<bool> {
        co_await s.saveProfiles(std::move(list));
        co_return true;
    };
    run(save(store, {profile}));
    QElapsedTimer timer;
    timer.start();
    // The timed span covers the install and the record that follows, not the profile save made
    // before it.
    InstallResult result = run(service.installFromFile(profile, zip, mods));
    InstalledMod mod;
    mod.name = QStringLiteral("BigMod");
    mod.entries = result.entries;
    mod.installedAt = LocalTimestamp::now();
    // The arguments are passed as coroutine parameters rather than captures, so copies of them
    // live in the coroutine frame.
    run([](InstallationService& s, GameProfile p, InstallResult r, InstalledMod m) -> QCoro::Task<bool> {
        co_await s.record(p, r, m);
        co_return true;
    }(service, profile, result, mod));
    const double installed = seconds(timer);
    // Reloads the profile, so the uninstall works on the mod as the store recorded it. value(0)
    // yields a default profile when none was saved.
    const GameProfile recorded = run(store.loadProfiles()).value(0);
    timer.restart();
    run([](InstallationService& s, GameProfile p, InstalledMod m) -> QCoro::Task<bool> {
        co_await s.uninstall(p, m);
        co_return true;
    }(service, recorded, recorded.mods.value(0)));
    const double uninstalled = seconds(timer);
    // The check includes hidden entries, so any leftover file, hidden or not, makes the folder
    // count as not empty.
    const bool empty = QDir(mods).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Saves an empty profile list, so the test-mode settings do not keep this run's record.
    run(save(store, {}));
    std::printf("%f %f %f %d\n", installed, peakMegabytes(), uninstalled, empty ? 1 : 0);
    return 0;
}

// Sorts a copy and takes the upper middle; for example, {1, 2, 3, 4} gives index 2, which is 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes the given number of manifests, each listing one entry and 20 files. Each is matched in
// the profile by an InstalledMod with the same installationId. The function times nine recover()
// calls and returns 1 as soon as a report is not empty.
int recoveryScan(int manifests) {
    QTemporaryDir work;
    const QString mods = work.filePath(QStringLiteral("mods"));
    GameProfile profile;
    profile.name = QStringLiteral("Bench");
    profile.modsPath = mods;
    for (int i = 0; i < manifests; ++i) {
        manifest::Manifest m;
        m.id = manifest::newId();
        // Sequence numbers run from 1 up to the manifest count.
        m.sequence = i + 1;
        m.folder = mods;
        m.modName = QStringLiteral("Mod %1").arg(i);
        m.installedAt = QStringLiteral("2026-12-17T10:00:00.000");
        m.entries = {QStringLiteral("Mod%1").arg(i)};
        for (int f = 0; f < 20; ++f) {
            m.files.append(QStringLiteral("Mod%1/file%2.dll").arg(i).arg(f));
        }
        manifest::write(manifest::recordedPath(mods, m.modName, m.installedAt), m);
        InstalledMod mod;
        mod.name = m.modName;
        mod.installationId = m.id;
        profile.mods.append(mod);
    }
    ProfileStore store;
    ModInstaller installer;
    InstallationService service(installer, store);
    std::vector<double> times;
    // With nine rounds, the median is the fifth-fastest time.
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto report = run([](InstallationService& s, GameProfile p) -> QCoro::Task<bool> {
            QList<GameProfile> profiles{p};
            const InstallationService::RecoveryReport r = co_await s.recover(profiles);
            co_return r.isEmpty();
        }(service, profile));
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!report) {
            return 1;
        }
    }
    std::printf("recovery scan over %d manifests: median %.2f ms, worst %.2f ms (aim < 50)\n", manifests,
                median(times), *std::max_element(times.begin(), times.end()));
    return 0;
}

} // namespace

// The first argument chooses a child mode (used by child()) or the recovery scan. Any other value
// is read as the number of megabytes for the full comparison.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("child-file")) {
        return childInstallFromFile(args.value(2), args.value(3));
    }
    if (args.value(1) == QLatin1String("child-manifest")) {
        return childInstallWithManifest(args.value(2), args.value(3));
    }
    if (args.value(1) == QLatin1String("recovery")) {
        return recoveryScan(args.value(2, QStringLiteral("500")).toInt());
    }
    if (args.value(1) == QLatin1String("child-url")) {
        return childInstallFromUrl(args.value(2), args.value(3));
    }
    const int megabytes = args.value(1, QStringLiteral("500")).toInt();
    const int files = args.value(2, QStringLiteral("2000")).toInt();
    // At least one round, so each median and maximum has an element to read.
    const int rounds = std::max(1, args.value(3, QStringLiteral("2")).toInt());

    const QString workParent = args.value(4, QDir::tempPath());
    // The XXXXXX is replaced with a unique name. The folder and everything left in it are removed
    // when work goes out of scope.
    QTemporaryDir work(workParent + QStringLiteral("/bench_install_XXXXXX"));
    const auto path = [&](const QString& name) { return work.filePath(name); };
    // The stored archive is built first and kept, because the download section serves it after
    // this loop.
    for (const QString method : {QStringLiteral("stored"), QStringLiteral("deflate")}) {
        const QString zip = path(QStringLiteral("BigMod-") + method + QStringLiteral(".zip"));
        QElapsedTimer made;
        made.start();
        // With -c, Python sets sys.argv[0] to "-c", so the zip path arrives as sys.argv[1], as the
        // script expects.
        if (!tool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(generator), zip,
                                              QString::number(megabytes), QString::number(files), method})) {
            return 1;
        }
        std::printf(
            "\n== installFromFile, %s ZIP: %d files, %d MB of content, archive %.0f MB (made in %.1f s)\n",
            qPrintable(method), files, megabytes, QFileInfo(zip).size() / 1048576.0, seconds(made));
        tool(QStringLiteral("cat"), {zip}); // into the page cache for both sides alike

        std::vector<double> ours, theirs, peaks;
        for (int round = 0; round < rounds; ++round) {
            const QString tag = QString::number(round);
            settle();
            QElapsedTimer timer;
            timer.start();
            const QString unpacked = path(QStringLiteral("bsdtar-") + tag);
            QDir().mkpath(unpacked);
            // The tools' time covers both extraction and copy. The timer is read before ok is
            // checked, so a failed run still records its time before returning 1.
            const bool ok = tool(QStringLiteral("bsdtar"),
                                 {QStringLiteral("-xf"), zip, QStringLiteral("-C"), unpacked}) &&
                            tool(QStringLiteral("cp"),
                                 {QStringLiteral("-r"), unpacked, path(QStringLiteral("cp-") + tag)});
            theirs.push_back(seconds(timer));
            if (!ok) {
                return 1;
            }

            settle();
            const QString mods = path(QStringLiteral("mods-") + tag);
            // The child times itself, so process start-up is not part of the figure.
            const QList<double> figures = child({QStringLiteral("child-file"), zip, mods});
            if (figures.size() != 2) {
                return 1;
            }
            ours.push_back(figures[0]);
            peaks.push_back(figures[1]);
            std::printf("round %d: bsdtar+cp %.2f s, installFromFile %.2f s, peak RSS %.0f MB\n", round,
                        theirs.back(), ours.back(), peaks.back());
            // Every output is removed, so the next round starts from empty folders and the same
            // free space.
            QDir(unpacked).removeRecursively();
            QDir(path(QStringLiteral("cp-") + tag)).removeRecursively();
            QDir(mods).removeRecursively();
        }
        // The ratio compares medians, while the peak is the largest value over all rounds.
        std::printf(
            "median: bsdtar+cp %.2f s, installFromFile %.2f s, ratio %.2f (aim <= 1.30), peak RSS %.0f MB "
            "(aim < 100)\n",
            median(theirs), median(ours), median(ours) / median(theirs),
            *std::max_element(peaks.begin(), peaks.end()));

        // The same archive the program's way: with a manifest and a record, then uninstalled.
        std::vector<double> plain, kept, removal;
        // Each round runs the plain install and then the install with manifest on the same
        // archive, each into a fresh folder, with a sync before each.
        for (int round = 0; round < rounds; ++round) {
            settle();
            const QString mods = path(QStringLiteral("plain-") + QString::number(round));
            const QList<double> without = child({QStringLiteral("child-file"), zip, mods});
            QDir(mods).removeRecursively();
            settle();
            const QString recordedMods = path(QStringLiteral("manifest-") + QString::number(round));
            const QList<double> with = child({QStringLiteral("child-manifest"), zip, recordedMods});
            QDir(recordedMods).removeRecursively();
            if (without.size() != 2 || with.size() != 4) {
                return 1;
            }
            plain.push_back(without[0]);
            kept.push_back(with[0]);
            removal.push_back(with[2]);
            std::printf(
                "round %d: installFromFile %.2f s; with manifest and record %.2f s (peak RSS %.0f MB); "
                "uninstall %.3f s, folder left empty: %s\n",
                round, plain.back(), kept.back(), with[1], removal.back(), with[3] > 0 ? "yes" : "NO");
        }
        std::printf(
            "median: with manifest %.2f s vs %.2f s, ratio %.2f (aim <= 1.10); uninstall %.3f s (aim < 1)\n",
            median(kept), median(plain), median(kept) / median(plain), median(removal));
        // Only the deflated archive is deleted; the stored one is still needed for the downloads.
        if (method != QLatin1String("stored")) {
            QFile::remove(zip);
        }
    }

    // Downloads: the stored archive from Python's HTTP server on the loopback interface.
    const QString zip = path(QStringLiteral("BigMod-stored.zip"));
    // The archive's size in MiB; it is stored, so this equals the bytes sent.
    const double megabytesOnWire = QFileInfo(zip).size() / 1048576.0;
    const quint16 port = freePort();
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    // Serves the work folder with Python's built-in HTTP server, bound only to the loopback
    // address.
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                  work.path()});
    if (!waitForPort(port)) {
        std::fprintf(stderr, "the HTTP server did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/BigMod-stored.zip").arg(port);
    std::printf("\n== download of %.0f MB from a loopback server\n", megabytesOnWire);
    std::vector<double> curlRates, ourRates, totals, peaks;
    for (int round = 0; round < rounds; ++round) {
        settle();
        const QString out = path(QStringLiteral("curl.zip"));
        QElapsedTimer timer;
        timer.start();
        tool(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out, url});
        // The rate includes curl's start-up and connection, since the timer wraps the whole
        // command.
        curlRates.push_back(megabytesOnWire / seconds(timer));
        QFile::remove(out);

        settle();
        const QString mods = path(QStringLiteral("url-mods"));
        QDir().mkpath(mods);
        // The child reports the time the progress callback last saw the full total. That time
        // divides the archive size to give its download rate.
        const QList<double> figures = child({QStringLiteral("child-url"), url, mods});
        if (figures.size() != 4) {
            return 1;
        }
        ourRates.push_back(megabytesOnWire / figures[0]);
        totals.push_back(figures[1]);
        peaks.push_back(figures[2]);
        std::printf(
            "round %d: curl %.0f MB/s; installFromUrl download %.0f MB/s (%.0f progress calls), whole "
            "install %.2f s, peak RSS %.0f MB\n",
            round, curlRates.back(), ourRates.back(), figures[3], totals.back(), peaks.back());
        // Removes the installed files so every round installs into an empty folder.
        QDir(mods).removeRecursively();
    }
    std::printf("median: curl %.0f MB/s, installFromUrl download %.0f MB/s, ratio %.2f (aim >= 0.80); whole "
                "install %.2f s, peak RSS %.0f MB\n",
                median(curlRates), median(ourRates), median(ourRates) / median(curlRates), median(totals),
                *std::max_element(peaks.begin(), peaks.end()));
    // Stops the server and waits for it before returning, so it is gone before the temporary
    // folder it serves is removed.
    server.kill();
    server.waitForFinished();
    return 0;
}
