#include "store/profile_store.h"

#include "app/error.h"
#include "store/preferences.h"

namespace zentrova {

QList<GameProfile> ProfileStore::decode(const QString& document) {
    if (document.isEmpty()) {
        return {};
    }
    ordered_json json;
    try {
        json = ordered_json::parse(document.toStdString());
    } catch (const nlohmann::json::exception& e) {
        throw Error(QStringLiteral("No se pudieron leer los perfiles guardados: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!json.is_array()) {
        throw Error(QStringLiteral("No se pudieron leer los perfiles guardados: se esperaba una lista."));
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
    const auto stored = Preferences::read(QString::fromLatin1(preferenceKey));
    return decode(stored.value_or(QString()));
}

void ProfileStore::save(const QList<GameProfile>& profiles) {
    Preferences::write(QString::fromLatin1(preferenceKey), encode(profiles));
}

void ProfileStore::update(const QString& name, const std::function<GameProfile(const GameProfile&)>& transform) {
    QList<GameProfile> profiles = load();
    for (GameProfile& profile : profiles) {
        if (profile.name == name) {
            profile = transform(profile);
            save(profiles);
            return;
        }
    }
}

QCoro::Task<QList<GameProfile>> ProfileStore::loadProfiles() { co_return load(); }

QCoro::Task<> ProfileStore::saveProfiles(QList<GameProfile> profiles) {
    save(profiles);
    co_return;
}

QCoro::Task<> ProfileStore::addProfile(GameProfile profile) {
    QList<GameProfile> profiles = load();
    profiles.removeIf([&](const GameProfile& p) { return p.name == profile.name; });
    profiles.append(profile);
    save(profiles);
    co_return;
}

QCoro::Task<> ProfileStore::removeProfile(QString name) {
    QList<GameProfile> profiles = load();
    profiles.removeIf([&](const GameProfile& p) { return p.name == name; });
    save(profiles);
    co_return;
}

QCoro::Task<> ProfileStore::updateProfile(QString name, std::function<GameProfile(const GameProfile&)> transform) {
    update(name, transform);
    co_return;
}

QCoro::Task<> ProfileStore::renameProfile(QString oldName, QString newName) {
    update(oldName, [&](const GameProfile& p) { return p.copyWith({.name = newName}); });
    co_return;
}

QCoro::Task<> ProfileStore::setExePath(QString name, QString exePath) {
    update(name, [&](const GameProfile& p) { return p.copyWith({.exePath = exePath}); });
    co_return;
}

QCoro::Task<> ProfileStore::setGameVersion(QString name, QString version) {
    update(name, [&](const GameProfile& p) { return p.copyWith({.gameVersion = version}); });
    co_return;
}

QCoro::Task<> ProfileStore::setPirated(QString name, bool isPirated) {
    update(name, [&](const GameProfile& p) { return p.copyWith({.isPirated = isPirated}); });
    co_return;
}

QCoro::Task<> ProfileStore::addModToProfile(QString profileName, InstalledMod mod) {
    update(profileName, [&](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.append(mod);
        return p.copyWith({.mods = std::move(mods)});
    });
    co_return;
}

QCoro::Task<> ProfileStore::removeModFromProfile(QString profileName, QString modName) {
    update(profileName, [&](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.removeIf([&](const InstalledMod& m) { return m.name == modName; });
        return p.copyWith({.mods = std::move(mods)});
    });
    co_return;
}

QCoro::Task<> ProfileStore::setModEnabled(QString profileName, QString modName, bool isEnabled) {
    update(profileName, [&](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        for (InstalledMod& m : mods) {
            if (m.name == modName) {
                m = m.copyWith(isEnabled);
            }
        }
        return p.copyWith({.mods = std::move(mods)});
    });
    co_return;
}

QCoro::Task<std::optional<GameProfile>> ProfileStore::findByNexusDomain(QString domain) {
    const QList<GameProfile> profiles = load();
    for (const GameProfile& profile : profiles) {
        if (profile.nexusGameDomain && *profile.nexusGameDomain == domain) {
            co_return profile;
        }
    }
    co_return std::nullopt;
}

} // namespace zentrova
