#pragma once

#include "catalogues/nexus_records.h"
#include "install/mod_installer.h"
#include "store/profile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;

// Small pieces that more than one flow needs.

// The stored Nexus key, or none when there is none, it is empty or the store cannot be read.
QCoro::Task<std::optional<QString>> readNexusKey();

// The profile's Nexus game, or none when it has none (or an empty one).
std::optional<QString> nexusDomainOf(const std::optional<GameProfile>& profile);

// A Nexus mod whose game is not the profile's: installing it would put it into the wrong game's
// folder.
bool ofAnotherGame(const std::optional<GameProfile>& profile, const NexusMod& mod);
QString otherGameMessage(const NexusMod& mod);

// A download's progress shown in the profile's progress bar while `owner` lives; a download whose
// size is unknown leaves the bar as it is.
ProgressCallback progressInto(QObject* owner, Session& session, const QString& profileName);

} // namespace zentrova
