#pragma once

#include "store/profile.h"
#include "store/profile_store.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;

// A new profile (its game, executable and mods folder, found by the AI service, by the game's
// files or by the user), and the game's version of a profile.
class ProfileCreationFlow : public QObject {
    Q_OBJECT

public:
    ProfileCreationFlow(Session& session, ProfileStore& profileStore, QObject* parent = nullptr);

    QCoro::Task<> createProfile();
    QCoro::Task<> showLocateGameDialog(QString gameName);
    QCoro::Task<std::optional<QString>> pickGameExe(QString gameName);
    QCoro::Task<> detectGameVersion(GameProfile profile);
    QCoro::Task<> editGameVersionManually(GameProfile profile);

    // The AI's answer as a folder inside the executable's folder, or none when it is absolute or
    // climbs out of it.
    static std::optional<QString> modsFolderInside(const QString& exePath, const QString& relative);

private:
    Session& session;
    ProfileStore& profileStore;
};

} // namespace zentrova
