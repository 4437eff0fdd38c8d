#pragma once

#include "install/installation_service.h"
#include "store/profile.h"
#include "store/profile_store.h"

#include <QList>
#include <QObject>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;
class GameExtrasFlow;

// The profiles as stored and the one selected: loading (which puts right, once, what a crash
// interrupted in their folders), selecting, renaming, deleting, the pirated mark and launching
// the game.
class ProfileListFlow : public QObject {
    Q_OBJECT

public:
    ProfileListFlow(Session& session, ProfileStore& profileStore, InstallationService& installs,
                    GameExtrasFlow& extras, QObject* parent = nullptr);

    const QList<GameProfile>& profiles() const { return list; }
    const std::optional<GameProfile>& selected() const { return selection; }

    // Reads the stored profiles; the selection stays on the profile of the same name, else the
    // first. What is shown for the game is loaded again when the selected game changed.
    QCoro::Task<> loadProfiles();
    void selectProfile(const GameProfile& profile);
    QCoro::Task<> refreshSelectedProfile();
    QCoro::Task<> renameProfile(GameProfile profile);
    QCoro::Task<> deleteProfile();
    QCoro::Task<> togglePirated(GameProfile profile, bool value);
    // Links the profile to its game on Nexus (or corrects the game it is linked to): the domain
    // brings the cover, the "Mods" section and installs from Nexus and nxm:// links.
    QCoro::Task<> linkToNexus(GameProfile profile);
    QCoro::Task<> launchGame(GameProfile profile);

    void setProfiles(QList<GameProfile> value);
    void setSelected(std::optional<GameProfile> value);

Q_SIGNALS:
    void profilesChanged();
    void selectionChanged();

private:
    // Puts right what a crash interrupted in the profiles' folders, once, and tells the user what
    // was found; never throws.
    QCoro::Task<> recoverInstallations(QList<GameProfile> profiles);

    Session& session;
    ProfileStore& profileStore;
    InstallationService& installs;
    GameExtrasFlow& extras;
    QList<GameProfile> list;
    std::optional<GameProfile> selection;
    bool recoveryStarted = false;
};

} // namespace zentrova
