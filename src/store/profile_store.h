#pragma once

#include "store/profile.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The profile list, kept as one compact JSON array under the preference key "zentrova_profiles".
// Every change is one load-change-save cycle over the whole document; nothing is cached.
//
// The cycles run on the store's own thread (StoreThread), never on the caller's: at hundreds of
// mods one cycle takes longer than a frame. They run one at a time in call order, so overlapping
// changes are never lost and a read sees every change asked for before it. A transform given to
// updateProfile runs on that thread too: it must only compute from the profile it is given.
class ProfileStore {
public:
    static constexpr const char* preferenceKey = "zentrova_profiles";

    QCoro::Task<QList<GameProfile>> loadProfiles();
    QCoro::Task<> saveProfiles(QList<GameProfile> profiles);
    QCoro::Task<> addProfile(GameProfile profile);
    QCoro::Task<> removeProfile(QString name);
    QCoro::Task<> updateProfile(QString name, std::function<GameProfile(const GameProfile&)> transform);
    QCoro::Task<> renameProfile(QString oldName, QString newName);
    QCoro::Task<> setExePath(QString name, QString exePath);
    QCoro::Task<> setGameVersion(QString name, QString version);
    QCoro::Task<> setPirated(QString name, bool isPirated);
    QCoro::Task<> setNexusGameDomain(QString name, QString domain);
    QCoro::Task<> addModToProfile(QString profileName, InstalledMod mod);
    // Both act on the one installation with that key, never on every mod of its name.
    QCoro::Task<> removeModFromProfile(QString profileName, InstallationKey key);
    QCoro::Task<> setModEnabled(QString profileName, InstallationKey key, bool isEnabled);
    QCoro::Task<std::optional<GameProfile>> findByNexusDomain(QString domain);

    // The document's text form, without touching the preference store.
    static QList<GameProfile> decode(const QString& document);
    static QString encode(const QList<GameProfile>& profiles);

private:
    // The bodies of the operations, run on the store's thread.
    static QList<GameProfile> load();
    static void save(const QList<GameProfile>& profiles);
    static void update(const QString& name, const std::function<GameProfile(const GameProfile&)>& transform);
};

} // namespace zentrova
