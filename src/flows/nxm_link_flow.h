#pragma once

#include "install/installation_service.h"
#include "store/profile_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

namespace zentrova {

class Session;

// The nxm:// links the browser hands over: each installs the file it names into the profile of
// its game, which becomes the selected one.
class NxmLinkFlow : public QObject {
    Q_OBJECT

public:
    NxmLinkFlow(Session& session, ProfileStore& profileStore, InstallationService& installs,
                QObject* parent = nullptr);

    // Installs the file a link names into the profile of its game; never throws.
    QCoro::Task<> handleNxmLink(QString link);
    // Registers the nxm:// scheme when no usable handler is registered or ours is out of date;
    // never throws. Started once the window has drawn its first frame: the desktop tools it runs
    // cost more than the frame itself.
    // The tools' runs end (killed) when `owner` goes first: a window closed during the check
    // leaves nothing behind.
    static QCoro::Task<> ensureNxmProtocolRegistered(QPointer<QObject> owner);

private:
    Session& session;
    ProfileStore& profileStore;
    InstallationService& installs;
};

} // namespace zentrova
