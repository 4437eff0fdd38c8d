#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "flows/user_prompts.h"
#include "store/profile.h"

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What the three description dialogs show: a Nexus mod's description (fetched, cleaned of BBCode,
// translated), a Thunderstore package's description (translated) and the card of an installed mod.

// The text a Nexus mod's dialog starts from: the details' description, else the mod's summary,
// else "Sin descripción disponible.".
QString nexusDescriptionSource(const NexusMod& mod, const std::optional<NexusModDetails>& details);

// "por {author} · v{version}", each part only when not empty; none without details or when both
// are empty.
std::optional<QString> nexusAuthorLine(const std::optional<NexusModDetails>& details);

// "por {owner} · v{versionNumber} · Thunderstore".
QString thunderstoreByline(const ThunderstoreMod& package);

// installedAt in local time as "yyyy-MM-dd HH:mm:ss".
QString installedAtText(const LocalTimestamp& installedAt);

// The Nexus mod an installed mod came from, when it carries both a Nexus id and domain.
std::optional<NexusMod> nexusIdentityOf(const InstalledMod& mod);

// Fetches the details with the key (a failure leaves them out), then cleans and translates the text.
QCoro::Task<ModDescriptionDialog> buildNexusDescription(NexusMod mod, QString apiKey);
// Translates the package's description, or the placeholder when it has none.
QCoro::Task<ModDescriptionDialog> buildThunderstoreDescription(ThunderstoreMod package);
// The card's words before the list of installed files, for a mod from this source (as
// ViewRules::installationSource names it).
QString installedModCardLead(const QString& source);
InstalledModCardDialog buildInstalledModCard(const InstalledMod& mod);

} // namespace zentrova
