#pragma once

#include "store/profile.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The profile list, kept as one compact JSON array under the preference key "zentrova_profiles".
//
// The work runs on the store's own thread (StoreThread), never on the caller's: at hundreds of
// mods decoding, encoding and writing the document each take longer than a frame, and so does
// freeing a decoded list, so what the store decodes is freed on that thread too. Operations run
// in call order, so overlapping changes are never lost and a read sees every change asked for
// before it.
//
// Changes called while a cycle is busy are applied together, in call order, to one decoded
// document and written once; each caller resumes when its own change is on disk, or with its own
// error (a change that fails does not stop the others). The decoded document is kept between
// cycles only for as long as the stored text is exactly the text it came from: every operation
// reads the stored text first, so a write from outside is never missed or overwritten with old data.
//
// A transform given to updateProfile runs on the store's thread: it must only compute from the
// profile it is given.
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

    // How many times the store has written the document since the program started (for tests
    // and benchmarks that check how changes were grouped).
    static quint64 documentWrites();
};

} // namespace zentrova
