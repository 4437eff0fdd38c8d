#pragma once

#include "base/timestamp.h"
#include "store/profile.h"

#include <QString>

namespace zentrova {

// How an installation is named on screen, in its row, its card and the messages about it.

// The local time without fractional seconds, "yyyy-MM-dd HH:mm:ss".
QString localTimeText(const LocalTimestamp& moment);
// "Instalado: {time}" for an enabled mod, "Desactivado · {time}" for a disabled one; {time} is
// the local date and time as "yyyy-MM-dd HH:mm:ss".
QString installedLine(bool enabled, const LocalTimestamp& installedAt);
// The same line followed by " · {source}" when source is not empty: rows of one mod name need
// it to be told apart.
QString installedLine(bool enabled, const LocalTimestamp& installedAt, const QString& source);
// Where an installation came from: "Thunderstore" for a download from Thunderstore, "Nexus
// Mods" for a Nexus mod, otherwise the download's host, "Modpack/enlace" without one.
QString installationSource(const InstalledMod& mod);

} // namespace zentrova
