#include "store/profile_store.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "store/preferences.h"
#include "store/store_thread.h"

namespace zentrova {

namespace {

const QString unreadableLead = QStringLiteral("No se pudieron leer los perfiles guardados: ");

} // namespace

QList<GameProfile> ProfileStore::decode(const QString& document) {
    if (document.isEmpty()) {
        return {};
    }
    ordered_json json;
    try {
        json = ordered_json::parse(document.toStdString());
    } catch (const nlohmann::json::exception& e) {
        // The parser's own words are English and technical: they go to the diagnostic log only.
        DebugLog::writeNow(QStringLiteral("Perfiles guardados ilegibles (%1): %2")
                               .arg(QString::fromLatin1(preferenceKey), QString::fromUtf8(e.what())));
        throw Error(unreadableLead + QStringLiteral("el texto guardado no es JSON válido."));
    }
    if (!json.is_array()) {
        throw Error(unreadableLead + QStringLiteral("se esperaba una lista."));
    }
    QList<GameProfile> profiles;
    profiles.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json) {
        profiles.append(GameProfile::fromJson(element));
    }
    return profiles;
}

QString ProfileStore::encode(const QList<GameProfile>& profiles) {
    ordered_json json = ordered_json::array();
    for (const GameProfile& profile : profiles) {
        json.push_back(profile.toJson());
    }
    return QString::fromStdString(json.dump());
}

QList<GameProfile> ProfileStore::load() {
    std::optional<QString> stored;
    try {
        stored = Preferences::read(QString::fromLatin1(preferenceKey));
    } catch (const PreferenceTypeError& e) {
        // A hand-edited value that the preference store reads as a list, say. Taken for "no
        // profiles", the next change would overwrite every profile.
        DebugLog::writeNow(e.message());
        throw Error(unreadableLead +
                    QStringLiteral("el valor guardado no es un texto (¿se editó a mano el archivo de "
                                   "preferencias?)."));
    }
    return decode(stored.value_or(QString()));
}

void ProfileStore::save(const QList<GameProfile>& profiles) {
    Preferences::write(QString::fromLatin1(preferenceKey), encode(profiles));
}

void ProfileStore::update(const QString& name,
                          const std::function<GameProfile(const GameProfile&)>& transform) {
    QList<GameProfile> profiles = load();
    for (GameProfile& profile : profiles) {
        if (profile.name == name) {
            profile = transform(profile);
            save(profiles);
            return;
        }
    }
}

QCoro::Task<QList<GameProfile>> ProfileStore::loadProfiles() {
    return StoreThread::run([] { return load(); });
}

QCoro::Task<> ProfileStore::saveProfiles(QList<GameProfile> profiles) {
    return StoreThread::run([profiles = std::move(profiles)] { save(profiles); });
}

QCoro::Task<> ProfileStore::addProfile(GameProfile profile) {
    return StoreThread::run([profile = std::move(profile)] {
        QList<GameProfile> profiles = load();
        profiles.removeIf([&](const GameProfile& p) { return p.name == profile.name; });
        profiles.append(profile);
        save(profiles);
    });
}

QCoro::Task<> ProfileStore::removeProfile(QString name) {
    return StoreThread::run([name = std::move(name)] {
        QList<GameProfile> profiles = load();
        profiles.removeIf([&](const GameProfile& p) { return p.name == name; });
        save(profiles);
    });
}

QCoro::Task<> ProfileStore::updateProfile(QString name,
                                          std::function<GameProfile(const GameProfile&)> transform) {
    return StoreThread::run(
        [name = std::move(name), transform = std::move(transform)] { update(name, transform); });
}

QCoro::Task<> ProfileStore::renameProfile(QString oldName, QString newName) {
    return updateProfile(std::move(oldName), [newName = std::move(newName)](const GameProfile& p) {
        return p.copyWith({.name = newName});
    });
}

QCoro::Task<> ProfileStore::setExePath(QString name, QString exePath) {
    return updateProfile(std::move(name), [exePath = std::move(exePath)](const GameProfile& p) {
        return p.copyWith({.exePath = exePath});
    });
}

QCoro::Task<> ProfileStore::setGameVersion(QString name, QString version) {
    return updateProfile(std::move(name), [version = std::move(version)](const GameProfile& p) {
        return p.copyWith({.gameVersion = version});
    });
}

QCoro::Task<> ProfileStore::setPirated(QString name, bool isPirated) {
    return updateProfile(std::move(name),
                         [isPirated](const GameProfile& p) { return p.copyWith({.isPirated = isPirated}); });
}

QCoro::Task<> ProfileStore::setNexusGameDomain(QString name, QString domain) {
    return updateProfile(std::move(name), [domain = std::move(domain)](const GameProfile& p) {
        return p.copyWith({.nexusGameDomain = domain});
    });
}

QCoro::Task<> ProfileStore::addModToProfile(QString profileName, InstalledMod mod) {
    return updateProfile(std::move(profileName), [mod = std::move(mod)](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.append(mod);
        return p.copyWith({.mods = std::move(mods)});
    });
}

QCoro::Task<> ProfileStore::removeModFromProfile(QString profileName, InstallationKey key) {
    return updateProfile(std::move(profileName), [key = std::move(key)](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.removeIf([&](const InstalledMod& m) { return m.hasKey(key); });
        return p.copyWith({.mods = std::move(mods)});
    });
}

QCoro::Task<> ProfileStore::setModEnabled(QString profileName, InstallationKey key, bool isEnabled) {
    return updateProfile(std::move(profileName),
                         [key = std::move(key), isEnabled](const GameProfile& p) {
                             QList<InstalledMod> mods = p.mods;
                             for (InstalledMod& m : mods) {
                                 if (m.hasKey(key)) {
                                     m = m.copyWith(isEnabled);
                                 }
                             }
                             return p.copyWith({.mods = std::move(mods)});
                         });
}

QCoro::Task<std::optional<GameProfile>> ProfileStore::findByNexusDomain(QString domain) {
    return StoreThread::run([domain = std::move(domain)]() -> std::optional<GameProfile> {
        const QList<GameProfile> profiles = load();
        for (const GameProfile& profile : profiles) {
            if (profile.nexusGameDomain && *profile.nexusGameDomain == domain) {
                return profile;
            }
        }
        return std::nullopt;
    });
}

} // namespace zentrova
