#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "flows/user_prompts.h"
#include "store/profile.h"

#include <QList>
#include <QString>
#include <optional>

namespace zentrova {

// Which catalogue entry an installation came from, so that a card can say the mod is installed
// already and the install flows can ask before a second copy goes in.

// A Thunderstore package's namespace (its owner) and name.
struct ThunderstorePackageName {
    QString owner;
    QString name;
    bool operator==(const ThunderstorePackageName&) const = default;
};

// The package a Thunderstore download address names: ".../package/download/{owner}/{name}/{version}/".
// None for any other address.
std::optional<ThunderstorePackageName> thunderstorePackageOfUrl(const QString& url);

// The installation of `mods` that came from that catalogue entry, or null.
// A Nexus mod matches a record of the same mod id and game (names of games in any case). A record
// without a game is taken as the profile's (profileDomain); a record from before mod ids were kept
// matches by its Nexus page address (".../{game}/mods/{id}").
// A Thunderstore package matches a record downloaded from any version of the same owner and name
// (in any case), or from the package's own download address.
const InstalledMod* installedCopyOf(const QList<InstalledMod>& mods, const NexusMod& mod,
                                    const std::optional<QString>& profileDomain = std::nullopt);
const InstalledMod* installedCopyOf(const QList<InstalledMod>& mods, const ThunderstoreMod& package);

// The question before a mod that is in the profile already is installed again.
ConfirmDialog installAgainDialog(const QString& modName, const QString& profileName);

} // namespace zentrova
