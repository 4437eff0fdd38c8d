// Times the profile store at a realistic upper size: 50 profiles of 200 mods each.
#include "store/profile_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentrova;

namespace {

template <typename T>
T run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBench"));
    QSettings().clear();

    QList<GameProfile> profiles;
    for (int p = 0; p < 50; ++p) {
        GameProfile profile;
        profile.name = QStringLiteral("Juego %1").arg(p);
        profile.modsPath = QStringLiteral("C:\\Juegos\\Juego %1\\BepInEx\\plugins").arg(p);
        profile.nexusGameDomain = QStringLiteral("juego%1").arg(p);
        for (int m = 0; m < 200; ++m) {
            InstalledMod mod;
            mod.name = QStringLiteral("Mod número %1 del juego %2").arg(m).arg(p);
            mod.sourceUrl = QStringLiteral("https://thunderstore.io/package/download/Autor/Mod%1/1.2.%2/").arg(m).arg(p);
            mod.entries = {QStringLiteral("Mod%1.dll").arg(m), QStringLiteral("Mod%1").arg(m), QStringLiteral("README.md")};
            mod.installedAt = LocalTimestamp::now();
            mod.pictureUrl = QStringLiteral("https://gcdn.thunderstore.io/live/repository/icons/Autor-Mod%1.png").arg(m);
            mod.nexusModId = 1000 + m;
            profile.mods.append(mod);
        }
        profiles.append(profile);
    }

    ProfileStore store;
    run(store.saveProfiles(profiles));
    std::printf("document: %lld bytes\n", static_cast<long long>(ProfileStore::encode(profiles).toUtf8().size()));

    std::vector<double> loads;
    std::vector<double> adds;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const auto loaded = run(store.loadProfiles());
        loads.push_back(t.nsecsElapsed() / 1e6);
        if (loaded.size() != 50) {
            std::fprintf(stderr, "unexpected profile count\n");
            return 1;
        }

        InstalledMod extra = profiles[0].mods[0];
        extra.name = QStringLiteral("Extra %1").arg(i);
        t.restart();
        QCoro::waitFor(store.addModToProfile(QStringLiteral("Juego 25"), extra));
        adds.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("loadProfiles median: %.1f ms\n", median(loads));
    // Where the time goes: the preference store's read and write, and the JSON text form.
    {
        std::vector<double> read, decode, encode, write;
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer t;
            t.start();
            const QString text = QSettings().value(QStringLiteral("zentrova_profiles")).toString();
            read.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const auto decoded = ProfileStore::decode(text);
            decode.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const QString encoded = ProfileStore::encode(decoded);
            encode.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            QSettings settings;
            settings.setValue(QStringLiteral("zentrova_profiles"), encoded);
            settings.sync();
            write.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  preference read %.1f ms, decode %.1f ms, encode %.1f ms, preference write %.1f ms\n",
                    median(read), median(decode), median(encode), median(write));
    }
    std::printf("addModToProfile median: %.1f ms\n", median(adds));
    QSettings().clear();
    return 0;
}
