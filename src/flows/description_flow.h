#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "store/profile.h"

#include <QObject>
#include <qcorotask.h>

namespace zentrova {

class Session;
class NexusInstallFlow;
class ThunderstoreInstallFlow;

// The description dialogs: a catalogue mod's (whose "Instalar" starts its installation) and the
// card of an installed mod.
class DescriptionFlow : public QObject {
    Q_OBJECT

public:
    DescriptionFlow(Session& session, NexusInstallFlow& nexus, ThunderstoreInstallFlow& thunderstore,
                    QObject* parent = nullptr);

    QCoro::Task<> showModDescription(NexusMod mod);
    QCoro::Task<> showThunderstoreDescription(ThunderstoreMod package);
    // The Nexus mod's description when the installation carries its Nexus identity, else its card.
    QCoro::Task<> showInstalledModDescription(InstalledMod mod);

private:
    Session& session;
    NexusInstallFlow& nexus;
    ThunderstoreInstallFlow& thunderstore;
};

} // namespace zentrova
