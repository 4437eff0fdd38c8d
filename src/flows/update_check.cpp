/*
 * Works out which installed mods have newer versions offered. installedOrigins reads each record's
 * source on the manifest worker, and effectiveSource falls back from the manifest to the record's
 * own address and Nexus fields. thunderstoreUpdates compares those origins with a community's
 * package list through compareVersions. nexusUpdate judges one origin against its mod's Nexus file
 * list. needsNexusFiles uses the game's list of mods updated in the last month to decide whether
 * that file list is worth asking for.
 */
#include "flows/update_check.h"

#include "install/fs_helpers.h"
#include "install/installation_service.h"

#include <QRegularExpression>
#include <algorithm>

namespace zentrova {

namespace {

// The span of the Nexus list of mods updated in the last month, taken as 30 days; needsNexusFiles
// treats a reference older than this as beyond what that list can tell.
constexpr qint64 monthSeconds = 30LL * 24 * 60 * 60;

bool isMainCategory(const NexusModFile& file) {
    // Category names are compared without case, so "Main" and "main" both count as main files.
    return file.categoryName.compare(QLatin1String("MAIN"), Qt::CaseInsensitive) == 0;
}

// Later upload first; without upload times, the larger file id (Nexus numbers files in order).
bool uploadedLater(const NexusModFile& a, const NexusModFile& b) {
    // Upload times decide only when both files have one and they differ; a tie or a missing time
    // falls to the file id.
    if (a.uploadedAt && b.uploadedAt && *a.uploadedAt != *b.uploadedAt) {
        return *a.uploadedAt > *b.uploadedAt;
    }
    return a.fileId > b.fileId;
}

// Builds a Nexus finding for the record; the version falls back to the file's name when the file
// has no version text. It reads installed.source.nexusModId without checking, so it needs a source
// that has a mod id.
AvailableUpdate nexusFinding(const InstalledOrigin& installed, const NexusModFile& file,
                             AvailableUpdate::Certainty certainty) {
    AvailableUpdate update;
    update.key = installed.key;
    update.name = installed.name;
    update.certainty = certainty;
    update.version = file.version.isEmpty() ? file.name : file.version;
    update.nexusFile = file;
    update.nexusModId = *installed.source.nexusModId;
    update.nexusGameDomain = installed.source.nexusGameDomain;
    return update;
}

} // namespace

QString AvailableUpdate::label() const {
    // A Possible finding shows no version, since the installed file is not known to be older than
    // the offered one.
    if (certainty == Certainty::Possible) {
        return QStringLiteral("Puede haber una versión nueva");
    }
    return QStringLiteral("Nueva versión: %1").arg(version);
}

// Worked example: "v1.10.0" and "1.9.2" lose the v and split into 1,10,0 and 1,9,2; at the second
// part 10 > 9, so the result is 1. Empty parts from doubled separators are dropped, so "1..2"
// equals "1.2". A part too large for an unsigned 64-bit number does not parse and is compared as
// text.
int compareVersions(const QString& a, const QString& b) {
    static const QRegularExpression separators(QStringLiteral("[.\\-+_ ]"));
    static const QRegularExpression prefix(QStringLiteral("^[vV]"));
    // Only one leading v or V is removed; "-", "+", "_" and spaces split like dots, so "1.0+build"
    // against "1.0" puts the label "build" against a 0 and compares as smaller.
    const QStringList left = a.trimmed().remove(prefix).split(separators, Qt::SkipEmptyParts);
    const QStringList right = b.trimmed().remove(prefix).split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // A missing part is 0: "1.0" is "1.0.0", and a release beats its labelled pre-release.
        const QString leftPart = i < left.size() ? left[i] : QStringLiteral("0");
        const QString rightPart = i < right.size() ? right[i] : QStringLiteral("0");
        // When one side has run out and the other part is exactly "0", the next part is looked at;
        // "1.0" against "1.0.0" therefore ends at 0.
        if ((i >= left.size() || i >= right.size()) && leftPart == rightPart) {
            continue;
        }
        bool leftNumber = false;
        bool rightNumber = false;
        const qulonglong l = leftPart.toULongLong(&leftNumber);
        const qulonglong r = rightPart.toULongLong(&rightNumber);
        if (leftNumber && rightNumber) {
            if (l != r) {
                return l < r ? -1 : 1;
            }
            continue;
        }
        // A number beats a label at the same place ("1.0.1" > "1.0.beta").
        if (leftNumber != rightNumber) {
            return leftNumber ? 1 : -1;
        }
        // Two labels are compared as text without case, so "beta" < "RC" and "Beta" equals "beta".
        if (const int c = leftPart.compare(rightPart, Qt::CaseInsensitive); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

// The manifest's source wins, with only a missing Nexus game domain filled in from the record.
// Otherwise a Thunderstore download address is tried, then the record's Nexus mod id; with none of
// these the source is empty.
InstallSource effectiveSource(const InstalledMod& mod, const InstallSource& fromManifest) {
    if (!fromManifest.isEmpty()) {
        InstallSource source = fromManifest;
        if (source.isNexus() && source.nexusGameDomain.isEmpty() && mod.nexusGameDomain) {
            source.nexusGameDomain = *mod.nexusGameDomain;
        }
        return source;
    }
    if (std::optional<InstallSource> fromUrl = InstallSource::fromThunderstoreDownloadUrl(mod.sourceUrl)) {
        return *fromUrl;
    }
    if (mod.nexusModId) {
        InstallSource source;
        // The files page is used only when it names the record's own mod id; the record's id and
        // game domain then override what the page gave.
        if (std::optional<InstallSource> page = InstallSource::fromNexusFilesPage(mod.sourceUrl);
            page && page->nexusModId == mod.nexusModId) {
            source = *page;
        }
        source.nexusModId = mod.nexusModId;
        if (mod.nexusGameDomain) {
            source.nexusGameDomain = *mod.nexusGameDomain;
        }
        return source;
    }
    return {};
}

QList<AvailableUpdate> thunderstoreUpdates(const QList<InstalledOrigin>& installed,
                                           const QList<ThunderstoreMod>& packages) {
    // Installations without a recorded version are left out, since there is nothing to compare
    // with.
    QHash<QString, const InstalledOrigin*> wanted;
    for (const InstalledOrigin& origin : installed) {
        if (origin.source.isThunderstore() && !origin.source.version.isEmpty()) {
            wanted.insert(origin.source.thunderstoreFullName, &origin);
        }
    }
    QHash<QString, const ThunderstoreMod*> current;
    if (!wanted.isEmpty()) {
        // One pass over the list, building no name for a package that nobody installed.
        QString fullName;
        for (const ThunderstoreMod& package : packages) {
            fullName.resize(0);
            // The name is built in one reused string as owner-name, the form the installed full
            // names are looked up under; a full name listed twice keeps its last package.
            fullName.append(package.owner).append(u'-').append(package.name);
            if (wanted.contains(fullName)) {
                current.insert(fullName, &package);
            }
        }
    }
    QList<AvailableUpdate> updates;
    for (const InstalledOrigin& origin : installed) {
        if (!origin.source.isThunderstore()) {
            continue;
        }
        // A package absent from the list gives a null pointer; a finding is made only when the
        // listed version is strictly greater. Several records of one package each get their own
        // finding.
        const ThunderstoreMod* package = current.value(origin.source.thunderstoreFullName);
        if (!package || origin.source.version.isEmpty() ||
            compareVersions(package->versionNumber, origin.source.version) <= 0) {
            continue;
        }
        AvailableUpdate update;
        update.key = origin.key;
        update.name = origin.name;
        update.version = package->versionNumber;
        update.package = *package;
        updates.append(std::move(update));
    }
    return updates;
}

std::optional<AvailableUpdate> nexusUpdate(const InstalledOrigin& installed, const NexusModFiles& list) {
    const InstallSource& source = installed.source;
    if (!source.isNexus()) {
        return std::nullopt;
    }
    // Linear search by id; null means the file is no longer in the mod's list.
    const auto fileWithId = [&](qint64 id) -> const NexusModFile* {
        const auto it = std::find_if(list.files.cbegin(), list.files.cend(),
                                     [id](const NexusModFile& file) { return file.fileId == id; });
        return it == list.files.cend() ? nullptr : &*it;
    };
    if (source.nexusFileId) {
        // The author's own word first: follow the chain from the installed file to its last link
        // that is still offered.
        qint64 current = *source.nexusFileId;
        const NexusModFile* newest = nullptr;
        QSet<qint64> seen{current};
        // Each pass takes the first link out of the current file and scans again from the new one;
        // seen stops a cycle of links from looping forever. Links to unlisted files are still
        // followed, but only a listed file becomes the finding: for 10→11→12, removing 11 still
        // yields 12, and removing 12 yields 11.
        for (bool moved = true; moved;) {
            moved = false;
            for (const NexusFileUpdate& link : list.updates) {
                if (link.oldFileId == current && !seen.contains(link.newFileId)) {
                    current = link.newFileId;
                    seen.insert(current);
                    if (const NexusModFile* file = fileWithId(current)) {
                        newest = file;
                    }
                    moved = true;
                    break;
                }
            }
        }
        if (newest) {
            return nexusFinding(installed, *newest, AvailableUpdate::Certainty::Newer);
        }
        // With no listed successor, an installed file missing from the list leaves nothing to
        // compare against.
        const NexusModFile* mine = fileWithId(*source.nexusFileId);
        if (!mine) {
            return std::nullopt;
        }
        const NexusModFile* later = nullptr;
        for (const NexusModFile& file : list.files) {
            // Archived files never count as the newer one.
            if (file.fileId == mine->fileId || file.isOldVersion()) {
                continue;
            }
            // Archived without a successor: the mod's current main file stands in for it.
            const bool sameShelf = mine->isOldVersion()
                                       ? isMainCategory(file)
                                       : file.categoryName.compare(mine->categoryName, Qt::CaseInsensitive) == 0;
            // Keeps the newest qualifying file: uploaded after the installed one and after any
            // kept before.
            if (sameShelf && uploadedLater(file, *mine) && (!later || uploadedLater(file, *later))) {
                later = &file;
            }
        }
        if (later) {
            return nexusFinding(installed, *later, AvailableUpdate::Certainty::Newer);
        }
        return std::nullopt;
    }
    // Which file was installed is not known: only an upload after the install hints at a newer one.
    const NexusModFile* newestMain = nullptr;
    for (const NexusModFile& file : list.files) {
        // Only main files with an upload time count, since the time is all this case has to go on.
        if (isMainCategory(file) && file.uploadedAt && (!newestMain || uploadedLater(file, *newestMain))) {
            newestMain = &file;
        }
    }
    // Example: installed at 1000, newest main file uploaded at 1500 gives a Possible finding;
    // uploaded at 900 gives none.
    if (newestMain && *newestMain->uploadedAt > installed.installedAtSeconds) {
        return nexusFinding(installed, *newestMain, AvailableUpdate::Certainty::Possible);
    }
    return std::nullopt;
}

// Reads installed.source.nexusModId without checking when the list is present. Example with now at
// day 100: a mod absent from the list and installed at day 60 is looked up, being older than 30
// days; one installed at day 80 is not.
bool needsNexusFiles(const InstalledOrigin& installed, const std::optional<QHash<qint64, qint64>>& updatedLastMonth,
                     qint64 nowSeconds) {
    if (!installed.source.isNexus()) {
        return false;
    }
    if (!updatedLastMonth) {
        return true;
    }
    // The installed file's own upload time is preferred; the install time stands in when the
    // manifest did not keep it.
    const qint64 reference = installed.source.uploadedAt.value_or(installed.installedAtSeconds);
    const auto it = updatedLastMonth->constFind(*installed.source.nexusModId);
    if (it != updatedLastMonth->constEnd()) {
        // A file id without its upload time: the mod changed this month, which is enough to look.
        if (installed.source.nexusFileId && !installed.source.uploadedAt) {
            return true;
        }
        return *it > reference;
    }
    // Not changed this month: news from before the month cannot be told from the list.
    return reference < nowSeconds - monthSeconds;
}

QCoro::Task<QList<InstalledOrigin>> installedOrigins(GameProfile profile) {
    // The profile is captured by value; one origin is made per record, in the profile's order,
    // with the install time in seconds.
    auto work = [profile] {
        QList<InstalledOrigin> origins;
        origins.reserve(profile.mods.size());
        for (const InstalledMod& mod : profile.mods) {
            InstalledOrigin origin;
            origin.key = mod.key();
            origin.name = mod.name;
            origin.source = effectiveSource(mod, InstallationService::sourceOf(profile, mod));
            origin.installedAtSeconds = mod.installedAt.toDateTime().toSecsSinceEpoch();
            origin.isEnabled = mod.isEnabled;
            origins.append(std::move(origin));
        }
        return origins;
    };
    co_return co_await fs::runOnManifestWorker(std::move(work));
}

} // namespace zentrova
