// Times game inspection where it touches the disk: the version resource of an executable (small
// and huge files alike) and the walk for a Build.version through a large game folder.
#include "game/game_version_reader.h"
#include "game/pe_version_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentrova;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double medianMs(int rounds, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        f();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString sample = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../tests/data/game/pe/notifu64.exe");
    QFile source(sample);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s\n", qPrintable(sample));
        return 1;
    }
    const QByteArray bytes = source.readAll();
    QTemporaryDir work;

    // The same image padded to 2 GiB (sparse): only headers and the resource are read, so the
    // size of a game's executable does not matter.
    const QString huge = work.filePath(QStringLiteral("huge.exe"));
    {
        QFile file(huge);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.resize(qint64(2) << 30);
    }
    std::optional<QString> version;
    const double small = medianMs(200, [&] { version = readPeVersionFile(sample); });
    std::printf("PE version, %lld-byte file: %.3f ms (%s)\n", static_cast<long long>(bytes.size()), small,
                qPrintable(version.value_or(QStringLiteral("none"))));
    const double big = medianMs(200, [&] { version = readPeVersionFile(huge); });
    std::printf("PE version, 2 GiB file: %.3f ms (%s)\n", big,
                qPrintable(version.value_or(QStringLiteral("none"))));

    // A game folder of 40 000 files in 400 folders and no Build.version: the walk's worst case.
    const QString game = work.filePath(QStringLiteral("Game"));
    for (int d = 0; d < 400; ++d) {
        const QString folder = game + QStringLiteral("/Content/Pak%1/Sub").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            QFile(folder + QStringLiteral("/asset%1.uasset").arg(f)).open(QIODevice::WriteOnly);
        }
    }
    const double walk = medianMs(
        5, [&] { version = QCoro::waitFor(readGameVersionFromFolder(game + QStringLiteral("/Game.exe"))); });
    std::printf("Build.version walk over 40000 files: %.1f ms (%s)\n", walk,
                qPrintable(version.value_or(QStringLiteral("none"))));
    return 0;
}
