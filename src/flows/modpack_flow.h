#pragma once

#include "install/installation_service.h"
#include "store/profile.h"

#include <QObject>
#include <qcorotask.h>

namespace zentrova {

class Session;

// Share codes: a profile's mods as one line of text for a friend, and a friend's code installed
// into the selected profile.
class ModpackFlow : public QObject {
    Q_OBJECT

public:
    ModpackFlow(Session& session, InstallationService& installs, QObject* parent = nullptr);

    QCoro::Task<> shareProfile(GameProfile profile);
    QCoro::Task<> importModpack();

private:
    Session& session;
    InstallationService& installs;
};

} // namespace zentrova
