#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "install/install_source.h"
#include "store/profile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// One recorded installation with what it came from: the source its manifest keeps, or for older
// records what the record's own address still tells.
struct InstalledOrigin {
    InstallationKey key;
    QString name;
    InstallSource source;
    qint64 installedAtSeconds = 0; // seconds since 1970, UTC
    bool isEnabled = true;
};

// A newer version of an installed mod, as a catalogue offers it.
struct AvailableUpdate {
    enum class Certainty {
        Newer,   // the catalogue names a file or version that replaces the installed one
        Possible // only the upload time says so: the installed file is not known
    };
    InstallationKey key;
    QString name;
    Certainty certainty = Certainty::Newer;
    QString version; // the new version's own text; may be empty
    std::optional<ThunderstoreMod> package; // from Thunderstore: its current version
    std::optional<NexusModFile> nexusFile;  // from Nexus: the file to install
    qint64 nexusModId = 0;
    QString nexusGameDomain;

    // "Nueva versión: {version}", or "Puede haber una versión nueva".
    QString label() const;
    bool operator==(const AvailableUpdate&) const = default;
};

// Compares two version texts part by part ("1.10.0" > "1.9.2"; numbers as numbers, other parts
// as text, a missing part counts as 0): <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);

// What a record came from: the manifest's source when it has one, else what the record's address
// says (a Thunderstore download address, a Nexus files page) or its Nexus mod id.
InstallSource effectiveSource(const InstalledMod& mod, const InstallSource& fromManifest);

// Thunderstore installations whose package's current version in the community list is greater
// than the installed one, in the order given.
QList<AvailableUpdate> thunderstoreUpdates(const QList<InstalledOrigin>& installed,
                                           const QList<ThunderstoreMod>& packages);

// The Nexus update of one installation, from its mod's files: the end of the file-update chain
// from the installed file, else a newer file of the same category; for a record without a file
// id, the newest main file when it was uploaded after the install ("Possible").
std::optional<AvailableUpdate> nexusUpdate(const InstalledOrigin& installed, const NexusModFiles& files);

// Whether the update check needs to ask Nexus for a mod's files: the game's list of mods updated
// in the last month says whether a mod changed since the installed file (or the install, when
// the file's own upload time is unknown); a reference older than the list's month cannot be told
// from it. updatedLastMonth: mod id → its latest file update; none when the list is unavailable.
bool needsNexusFiles(const InstalledOrigin& installed, const std::optional<QHash<qint64, qint64>>& updatedLastMonth,
                     qint64 nowSeconds);

// The profile's records with their sources; reads the manifests on the manifest worker.
QCoro::Task<QList<InstalledOrigin>> installedOrigins(GameProfile profile);

} // namespace zentrova
