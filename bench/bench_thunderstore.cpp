// Reading a large community's Thunderstore package list: time and peak memory of reading it as it
// arrives, from a local server and from the disk copy, beside node doing JSON.parse plus the same
// field extraction on the same file.
//
//   bench_thunderstore [--packages N] [--versions V] [--keep] [--baseline PROGRAM] [--rounds R]
//
// The driver writes a list shaped like the real endpoint's answer (default 20,000 packages with
// 10 versions each, about 290 MB) into a temporary folder, then measures, each in a fresh child
// process so that peak memory (VmHWM) belongs to one reader only:
//   1. parse   the streamed reader fed from the file in 4 MB pieces, as a download feeds it;
//   2. node    JSON.parse of the same text plus the extraction ThunderstoreMod does;
//   3. fetch   ThunderstoreApi::listPackages end to end from a local python http.server (download
//              through the shared network manager, conversion on a worker, disk copy written),
//              with an empty cache folder: a first start;
//   4. cached  the same again with the cache folder the first run filled: the server answers
//              "304 Not Modified" to If-Modified-Since and the list is read from the disk copy.
// Each round also times curl downloading the same list to /dev/null, and the parse again.
// With --baseline, steps 1, 3 and 4 also run through another build of this program (its --parse
// and --fetch children), for a side-by-side figure against an earlier version. With --rounds,
// steps 3 and 4 are repeated R times (ours and the baseline alternating) and their medians given.
//
// The children can be run alone, for example under /usr/bin/time -v:
//   bench_thunderstore --parse FILE
//   XDG_CACHE_HOME=DIR bench_thunderstore --fetch http://127.0.0.1:PORT
// and print: packages, ms, peak bytes, rss before, dependencies, cpu ms.

#include "catalogues/thunderstore_api.h"
#include "catalogues/thunderstore_list_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace zentrova;

namespace {

qint64 statusValueKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// CPU time of the whole process (every thread), in milliseconds: steadier than the wall clock on
// a machine that other work shares.
qint64 cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

double mb(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// ---------------------------------------------------------------------------------------------
// The generated list. Deterministic, compact JSON like the endpoint's, with the members of the
// real answer in their real order.

const char* const words[] = {
    "adds",   "more",    "suits",    "to",       "the",        "ship",   "and",    "lets",      "you",
    "play",   "with",    "friends",  "company",  "lobby",      "player", "count",  "expansion", "cosmetics",
    "config", "fix",     "bug",      "monsters", "moons",      "scrap",  "loot",   "terminal",  "commands",
    "API",    "library", "for",      "modders",  "compatible", "v50",    "update", "réglage",   "Größe",
    "señal",  "emote",   "voice",    "chat",     "quality",    "of",     "life",   "tweaks",    "client-side",
    "host",   "only",    "required", "by",       "all"};
const char* const owners[] = {"Evaisa",   "notnotnotswipez", "x753",     "anormaltwig", "Sligili",
                              "FlipMods", "Rune580",         "IAmBatby", "TeamBridges", "Zaggy1024",
                              "malco",    "Owen3H",          "Hamunii",  "mrov",        "Bobbie",
                              "tinyhoot", "AinaVT",          "Nilaier"};

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

qint64 generate(const QString& path, int packages, int versions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    std::mt19937 random(20240117);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto sentence = [&](int minLength, int maxLength) {
        const int length = minLength + pick(maxLength - minLength + 1);
        std::string s;
        while (int(s.size()) < length) {
            if (!s.empty()) {
                s += ' ';
            }
            s += words[pick(int(std::size(words)))];
        }
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        if (pick(10) == 0) {
            s += " \"quoted\" C:\\Games\n";
        }
        return s + ".";
    };
    std::vector<std::string> fullNames;
    fullNames.reserve(size_t(packages));
    std::string out;
    out.reserve(size_t(versions) * 4096);
    file.write("[");
    for (int p = 0; p < packages; ++p) {
        const std::string owner = p == 0 ? "BepInEx" : owners[pick(int(std::size(owners)))];
        const std::string name =
            p == 0 ? "BepInExPack" : std::string(words[pick(40)]) + words[pick(40)] + std::to_string(p);
        const std::string fullName = owner + "-" + name;
        const std::string uuid =
            "a1b2c3d4-" + std::to_string(100000 + p) + "-4e5f-9a8b-" + std::to_string(7000000 + p);
        out.clear();
        if (p > 0) {
            out += ',';
        }
        out += "{\"name\":\"" + name + "\",\"full_name\":\"" + fullName + "\",\"owner\":\"" + owner +
               "\",\"package_url\":\"https://thunderstore.io/c/lethal-company/p/" + owner + "/" + name +
               "/\",\"donation_link\":" +
               (pick(4) == 0 ? "\"https://ko-fi.com/" + owner + "\"" : std::string("null")) +
               ",\"date_created\":\"2023-12-0" + std::to_string(1 + pick(9)) +
               "T12:34:56.789012Z\",\"date_updated\":\"2024-0" + std::to_string(1 + pick(9)) +
               "-11T08:00:00.000000Z\",\"uuid4\":\"" + uuid +
               "\",\"rating_score\":" + std::to_string(pick(2000)) +
               ",\"is_pinned\":" + (p == 0 ? "true" : "false") +
               ",\"is_deprecated\":" + (pick(20) == 0 ? "true" : "false") +
               ",\"has_nsfw_content\":false,\"categories\":[\"Mods\",\"" +
               (pick(2) ? "Client-side" : "Server-side") + "\"],\"versions\":[";
        // Most packages need a few others; modpacks need dozens.
        const int kind = pick(10);
        const int dependencyCount = p == 0 ? 0 : kind < 4 ? pick(4) : kind < 7 ? 4 + pick(20) : 20 + pick(90);
        for (int v = 0; v < versions; ++v) {
            const std::string number = std::to_string(versions - v) + "." + std::to_string(pick(20)) + "." +
                                       std::to_string(pick(100));
            if (v > 0) {
                out += ',';
            }
            out += "{\"name\":\"" + name + "\",\"full_name\":\"" + fullName + "-" + number +
                   "\",\"description\":\"" + escaped(sentence(80, 250)) +
                   "\",\"icon\":\"https://gcdn.thunderstore.io/live/repository/icons/" + fullName + "-" +
                   number + ".png\",\"version_number\":\"" + number + "\",\"dependencies\":[";
            for (int d = 0; d < dependencyCount; ++d) {
                if (d > 0) {
                    out += ',';
                }
                out += '"';
                out += d == 0 || fullNames.empty()
                           ? std::string("BepInEx-BepInExPack-5.4.2100")
                           : fullNames[size_t(pick(int(fullNames.size())))] + "-1." +
                                 std::to_string(pick(10)) + "." + std::to_string(pick(10));
                out += '"';
            }
            out += "],\"download_url\":\"https://thunderstore.io/package/download/" + owner + "/" + name +
                   "/" + number + "/\",\"downloads\":" + std::to_string(pick(3000000)) +
                   ",\"date_created\":\"2024-01-1" + std::to_string(pick(10)) +
                   "T10:20:30.123456Z\",\"website_url\":\"https://github.com/" + owner + "/" + name +
                   "\",\"is_active\":true,\"uuid4\":\"" + uuid + "-" + std::to_string(v) +
                   "\",\"file_size\":" + std::to_string(1000 + pick(50000000)) + "}";
        }
        out += "]}";
        fullNames.push_back(fullName);
        file.write(out.data(), qint64(out.size()));
    }
    file.write("]");
    return file.size();
}

// ---------------------------------------------------------------------------------------------
// Children.

int parseChild(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 2;
    }
    const qint64 rssBefore = statusValueKb("VmRSS:") * 1024;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = cpuMs();
    ThunderstoreListReader reader(QStringLiteral("bench"));
    QByteArray piece(4 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;) {
        if (!reader.feed(piece.constData(), got)) {
            break;
        }
    }
    const auto mods = reader.finish();
    const qint64 ms = clock.elapsed();
    const qint64 cpu = cpuMs() - cpuBefore;
    qint64 dependencies = 0;
    if (mods) {
        for (const auto& m : *mods) {
            dependencies += m.dependencies.size();
        }
    }
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(mods ? mods->size() : -1),
                static_cast<long long>(ms), static_cast<long long>(statusValueKb("VmHWM:") * 1024),
                static_cast<long long>(rssBefore), static_cast<long long>(dependencies),
                static_cast<long long>(cpu));
    return mods ? 0 : 1;
}

int fetchChild(const QString& baseUrl) {
    qputenv("ZENTROVA_THUNDERSTORE_URL", baseUrl.toUtf8());
    const qint64 rssBefore = statusValueKb("VmRSS:") * 1024;
    QElapsedTimer clock;
    clock.start();
    ThunderstorePackages result;
    // A real event loop that sleeps between events, as the program's does: processEvents with a
    // time limit never waits, and its spinning would be counted as the list's cost.
    QEventLoop loop;
    auto run = [](ThunderstorePackages& out, QEventLoop& finished) -> QCoro::Task<> {
        out = co_await ThunderstoreApi::listPackages(QStringLiteral("bench"));
        finished.quit();
    };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    auto task = run(result, loop);
    if (!task.isReady()) {
        loop.exec();
    }
    const qint64 ms = clock.elapsed();
    qint64 dependencies = 0;
    if (result) {
        for (const auto& m : *result) {
            dependencies += m.dependencies.size();
        }
    }
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(result ? result->size() : -1),
                static_cast<long long>(ms), static_cast<long long>(statusValueKb("VmHWM:") * 1024),
                static_cast<long long>(rssBefore), static_cast<long long>(dependencies),
                static_cast<long long>(cpuMs()));
    return result && !result->isEmpty() ? 0 : 1;
}

const char* const nodeScript = R"js(
const fs = require('fs');
const text = fs.readFileSync(process.argv[1], 'utf8');
const t0 = process.hrtime.bigint();
const c0 = process.cpuUsage();
const packages = JSON.parse(text);
const mods = [];
let dependencies = 0;
for (const p of packages) {
  const versions = p.versions;
  if (!Array.isArray(versions) || versions.length === 0) continue;
  const v = versions[0];
  const deps = (v.dependencies ?? []).map(String);
  dependencies += deps.length;
  mods.push({ name: String(p.name), owner: String(p.owner), description: v.description ?? '', icon: v.icon ?? '',
              versionNumber: v.version_number ?? '', downloadUrl: v.download_url ?? '',
              ratingScore: p.rating_score ?? 0, dependencies: deps, community: 'bench' });
}
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
const c = process.cpuUsage(c0);
console.log(mods.length, Math.round(ms), process.resourceUsage().maxRSS * 1024, 0, dependencies,
            Math.round((c.user + c.system) / 1000));
)js";

struct Figures {
    bool ok = false;
    qint64 count = 0, ms = 0, peak = 0, baseline = 0, dependencies = 0, cpu = 0;
    qint64 wallMs = 0;
};

Figures runChild(const QString& program, const QStringList& arguments, const QString& cacheHome = {}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!cacheHome.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        child.setProcessEnvironment(environment);
    }
    QElapsedTimer wall;
    wall.start();
    child.start(program, arguments);
    Figures f;
    if (!child.waitForFinished(600000)) {
        return f;
    }
    f.wallMs = wall.elapsed();
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || parts.size() < 6) {
        return f;
    }
    f.ok = true;
    f.count = parts[0].toLongLong();
    f.ms = parts[1].toLongLong();
    f.peak = parts[2].toLongLong();
    f.baseline = parts[3].toLongLong();
    f.dependencies = parts[4].toLongLong();
    f.cpu = parts[5].toLongLong();
    return f;
}

// curl downloading the list to /dev/null: the wire's own speed. Its figure is the process's time.
Figures timeCurl(const QString& url) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    child.start(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
    Figures f;
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        return f;
    }
    f.ok = true;
    f.ms = f.wallMs = wall.elapsed();
    return f;
}

void print(const char* what, const Figures& f, qint64 bodySize) {
    if (!f.ok) {
        std::printf("%-16s failed\n", what);
        return;
    }
    std::printf(
        "%-16s %7lld packages  %6lld ms (cpu %6lld ms)  peak %7.1f MB (%.2f x body)  process %6lld ms\n",
        what, static_cast<long long>(f.count), static_cast<long long>(f.ms), static_cast<long long>(f.cpu),
        mb(f.peak), double(f.peak) / double(bodySize), static_cast<long long>(f.wallMs));
}

struct Line {
    QString what;
    Figures figures;
};

// Medians and ranges of the repeated steps, by step.
void summarize(const QList<Line>& lines, qint64 bodySize) {
    QStringList order;
    for (const Line& line : lines) {
        if (!order.contains(line.what)) {
            order.append(line.what);
        }
    }
    std::printf("medians over the rounds (range in brackets):\n");
    for (const QString& what : order) {
        std::vector<qint64> ms, cpu, wall, peak;
        for (const Line& line : lines) {
            if (line.what == what && line.figures.ok) {
                ms.push_back(line.figures.ms);
                cpu.push_back(line.figures.cpu);
                wall.push_back(line.figures.wallMs);
                peak.push_back(line.figures.peak);
            }
        }
        if (ms.empty()) {
            std::printf("  %-18s failed\n", qPrintable(what));
            continue;
        }
        auto middle = [](std::vector<qint64> v) {
            std::sort(v.begin(), v.end());
            return std::tuple(v[v.size() / 2], v.front(), v.back());
        };
        const auto [m, m0, m1] = middle(ms);
        const auto [c, c0, c1] = middle(cpu);
        const auto [w, w0, w1] = middle(wall);
        const auto [p, p0, p1] = middle(peak);
        std::printf("  %-18s list ready %5lld ms [%lld-%lld]  cpu %5lld ms [%lld-%lld]  process %5lld ms "
                    "[%lld-%lld]  "
                    "peak %.0f MB (%.2f x body)  n=%zu\n",
                    qPrintable(what), static_cast<long long>(m), static_cast<long long>(m0),
                    static_cast<long long>(m1), static_cast<long long>(c), static_cast<long long>(c0),
                    static_cast<long long>(c1), static_cast<long long>(w), static_cast<long long>(w0),
                    static_cast<long long>(w1), mb(p), double(p) / double(bodySize), ms.size());
        Q_UNUSED(p0);
        Q_UNUSED(p1);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"--parse") {
        return parseChild(args[2]);
    }
    if (args.size() >= 3 && args[1] == u"--fetch") {
        return fetchChild(args[2]);
    }
    int packages = 20000;
    int versions = 10;
    bool keep = false;
    QString baseline;
    int rounds = 1;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--packages" && i + 1 < args.size()) {
            packages = args[++i].toInt();
        } else if (args[i] == u"--versions" && i + 1 < args.size()) {
            versions = args[++i].toInt();
        } else if (args[i] == u"--keep") {
            keep = true;
        } else if (args[i] == u"--baseline" && i + 1 < args.size()) {
            baseline = args[++i];
        } else if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        }
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zentrova_bench_XXXXXX"));
    dir.setAutoRemove(!keep);
    // Laid out so that a static file server answers the package path of the endpoint.
    const QString folder = dir.filePath(QStringLiteral("c/bench/api/v1/package"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/index.html");
    QElapsedTimer clock;
    clock.start();
    const qint64 size = generate(file, packages, versions);
    std::printf("list: %d packages x %d versions, %.1f MB, written in %lld ms to %s\n", packages, versions,
                mb(size), static_cast<long long>(clock.elapsed()), qPrintable(file));

    const QString self = QCoreApplication::applicationFilePath();
    const Figures ours = runChild(self, {QStringLiteral("--parse"), file});
    print("parse", ours, size);
    if (!baseline.isEmpty()) {
        print("parse (baseline)", runChild(baseline, {QStringLiteral("--parse"), file}), size);
    }
    const Figures node =
        runChild(QStringLiteral("node"), {QStringLiteral("-e"), QString::fromUtf8(nodeScript), file});
    print("node", node, size);
    if (ours.ok && node.ok) {
        if (ours.count != node.count || ours.dependencies != node.dependencies) {
            std::printf("MISMATCH: node read %lld packages / %lld dependencies, we read %lld / %lld\n",
                        static_cast<long long>(node.count), static_cast<long long>(node.dependencies),
                        static_cast<long long>(ours.count), static_cast<long long>(ours.dependencies));
        }
        std::printf("speed-up over node: %.1f x by the clock, %.1f x by cpu time; our peak is %.2f x the "
                    "body (node: %.2f x)\n",
                    double(node.ms) / double(std::max<qint64>(ours.ms, 1)),
                    double(node.cpu) / double(std::max<qint64>(ours.cpu, 1)),
                    double(ours.peak) / double(size), double(node.peak) / double(size));
    }

    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    QString port;
    QDeadlineTimer deadline(10000);
    QByteArray announced;
    while (port.isEmpty() && !deadline.hasExpired()) {
        server.waitForReadyRead(200);
        announced += server.readAllStandardOutput();
        const auto m = QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromUtf8(announced));
        if (m.hasMatch()) {
            port = m.captured(1);
        }
    }
    if (port.isEmpty()) {
        std::printf("fetch   skipped (python3 http.server did not start)\n");
    } else {
        const QString url = QStringLiteral("http://127.0.0.1:") + port;
        QList<Line> lines;
        auto take = [&](const QString& what, const Figures& f) {
            print(qPrintable(what), f, size);
            lines.append({what, f});
        };
        for (int round = 0; round < rounds; ++round) {
            // The yardsticks beside it: the same download to nowhere, and the parse alone.
            take(QStringLiteral("curl"), timeCurl(url + QStringLiteral("/c/bench/api/v1/package/")));
            take(QStringLiteral("parse"), runChild(self, {QStringLiteral("--parse"), file}));
            // The cache folder of a first start, then the same folder at the next start.
            QTemporaryDir cacheHome(QDir::tempPath() + QStringLiteral("/zentrova_bench_cache_XXXXXX"));
            const Figures fetched = runChild(self, {QStringLiteral("--fetch"), url}, cacheHome.path());
            take(QStringLiteral("fetch"), fetched);
            const Figures cached = runChild(self, {QStringLiteral("--fetch"), url}, cacheHome.path());
            take(QStringLiteral("cached (304)"), cached);
            if (fetched.ok && cached.ok &&
                (fetched.count != cached.count || fetched.dependencies != cached.dependencies)) {
                std::printf("MISMATCH: the disk copy read %lld packages, the download %lld\n",
                            static_cast<long long>(cached.count), static_cast<long long>(fetched.count));
            }
            if (!baseline.isEmpty()) {
                QTemporaryDir otherHome(QDir::tempPath() + QStringLiteral("/zentrova_bench_cache_XXXXXX"));
                take(QStringLiteral("fetch (baseline)"),
                     runChild(baseline, {QStringLiteral("--fetch"), url}, otherHome.path()));
                take(QStringLiteral("cached (baseline)"),
                     runChild(baseline, {QStringLiteral("--fetch"), url}, otherHome.path()));
            }
        }
        if (rounds > 1) {
            summarize(lines, size);
        }
    }
    server.kill();
    server.waitForFinished(5000);
    return ours.ok ? 0 : 1;
}
