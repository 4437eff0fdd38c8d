// One installation operation in a process of its own, for the tests that kill it half-way:
//
//   install_child <organization> <application> install <archive> <folder> <mod name>
//   install_child <organization> <application> uninstall|disable|enable <mod name>
//
// It reads and writes the same profile document as the test that starts it (same organization and
// application names, same home folder, QSettings in test mode) and acts on the profile "Juego";
// for a mod name recorded more than once, on the latest installation of it. Exits 0 when the
// operation went through, 1 with the error on standard error otherwise.
#include "base/error.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile_store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <optional>
#include <qcorotask.h>

using namespace zentrova;

namespace {

const QString profileName = QStringLiteral("Juego");

QCoro::Task<GameProfile> loadProfile(ProfileStore& store) {
    const QList<GameProfile> profiles = co_await store.loadProfiles();
    for (const GameProfile& profile : profiles) {
        if (profile.name == profileName) {
            co_return profile;
        }
    }
    throw Error(QStringLiteral("no profile"));
}

InstalledMod latest(const GameProfile& profile, const QString& name) {
    for (auto it = profile.mods.crbegin(); it != profile.mods.crend(); ++it) {
        if (it->name == name) {
            return *it;
        }
    }
    throw Error(QStringLiteral("no mod named %1").arg(name));
}

QCoro::Task<> run(QStringList args) {
    ProfileStore store;
    ModInstaller installer;
    InstallationService service(installer, store);
    const QString command = args.value(0);
    GameProfile profile = co_await loadProfile(store);
    if (command == QLatin1String("install") && args.size() == 4) {
        InstallResult result = co_await service.installFromFile(profile, args[1], args[2]);
        InstalledMod mod;
        mod.name = args[3];
        mod.entries = result.entries;
        mod.installedAt = LocalTimestamp::now();
        co_await service.record(profile, std::move(result), mod);
    } else if (command == QLatin1String("uninstall") && args.size() == 2) {
        co_await service.uninstall(profile, latest(profile, args[1]));
    } else if (command == QLatin1String("disable") && args.size() == 2) {
        co_await service.disableMod(profile, latest(profile, args[1]));
    } else if (command == QLatin1String("enable") && args.size() == 2) {
        co_await service.enableMod(profile, latest(profile, args[1]));
    } else {
        throw Error(QStringLiteral("unknown command: %1").arg(args.join(u' ')));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: install_child <organization> <application> <command> ...\n";
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(args.takeFirst());
    QCoreApplication::setApplicationName(args.takeFirst());
    int code = 1;
    auto body = [](QStringList args, int& code) -> QCoro::Task<> {
        try {
            co_await run(std::move(args));
            code = 0;
        } catch (const std::exception& e) {
            QTextStream(stderr) << errorText(e) << '\n';
        }
        QCoreApplication::exit(code);
    };
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(body(args, code)); });
    app.exec();
    return code;
}
