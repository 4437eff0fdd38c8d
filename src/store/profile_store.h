#pragma once

#include "store/profile.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The profile list, kept as one compact JSON array under the preference key "zentrova_profiles".
// Every change is one load-change-save cycle over the whole document; nothing is cached.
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
    QCoro::Task<> addModToProfile(QString profileName, InstalledMod mod);
    QCoro::Task<> removeModFromProfile(QString profileName, QString modName);
    QCoro::Task<> setModEnabled(QString profileName, QString modName, bool isEnabled);
    QCoro::Task<std::optional<GameProfile>> findByNexusDomain(QString domain);

    // The document's text form, without touching the preference store.
    static QList<GameProfile> decode(const QString& document);
    static QString encode(const QList<GameProfile>& profiles);

private:
    // The synchronous bodies. Each operation runs from start to end without suspending, so
    // operations on the single UI thread cannot interleave: they complete one at a time, in the
    // order in which they were called, and overlapping changes are never lost.
    static QList<GameProfile> load();
    static void save(const QList<GameProfile>& profiles);
    static void update(const QString& name, const std::function<GameProfile(const GameProfile&)>& transform);
};

} // namespace zentrova
