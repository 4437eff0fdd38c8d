/*
 * Fills the window's three list models from plain record lists and keeps each row's extra marks
 * current. Profiles, installed mods and Nexus mods each map their role numbers to record fields in
 * valueAt, and new lists go through KeyedRows::sync. The installed-mods model also keeps side
 * tables: busy keys, conflict counts, update labels and names held by more than one row. When a
 * table is replaced, it emits dataChanged only for the rows and roles affected. The available-mods
 * model recomputes each card's installed mark from the current profile and signals only the marks
 * that flipped.
 */
#include "ui/main_window_models.h"

#include "flows/installed_copies.h"
#include "ui/view_rules.h"

namespace zentrova {

namespace {

QVariant optionalText(const std::optional<QString>& value) {
    // An absent value gives an invalid QVariant rather than an empty string, so a screen can tell
    // missing text from blank text.
    return value ? QVariant(*value) : QVariant();
}

} // namespace

ProfileListModel::ProfileListModel(QObject* parent)
    : KeyedRows({{NameRole, "name"},
                 {ModsPathRole, "modsPath"},
                 {DisplayPathRole, "displayPath"},
                 {NexusGameDomainRole, "nexusGameDomain"},
                 {ExePathRole, "exePath"},
                 {GameVersionRole, "gameVersion"},
                 {IsPiratedRole, "isPirated"},
                 {ModCountRole, "modCount"},
                 {AvatarLetterRole, "avatarLetter"}},
                parent) {}

QVariant ProfileListModel::valueAt(int row, int role) const {
    const GameProfile& profile = rows.at(row);
    switch (role) {
    // The display role answers like NameRole, so generic views show the profile name.
    case Qt::DisplayRole:
    case NameRole:
        return profile.name;
    case ModsPathRole:
        return profile.modsPath;
    case DisplayPathRole:
        return ViewRules::displayPath(profile.modsPath);
    case NexusGameDomainRole:
        return optionalText(profile.nexusGameDomain);
    case ExePathRole:
        return optionalText(profile.exePath);
    case GameVersionRole:
        return optionalText(profile.gameVersion);
    case IsPiratedRole:
        return profile.isPirated;
    case ModCountRole:
        // The count is the size of the profile's stored mod list, read on each request.
        return int(profile.mods.size());
    case AvatarLetterRole:
        return ViewRules::avatarLetter(profile.name);
    default:
        return {};
    }
}

namespace {

// Collects each name that appears at least twice. For example, names [A, B, A, A] give {A},
// because the second and third A find A already seen.
QSet<QString> namesSharedIn(const QList<InstalledMod>& mods) {
    QSet<QString> seen;
    QSet<QString> shared;
    for (const InstalledMod& mod : mods) {
        if (seen.contains(mod.name)) {
            shared.insert(mod.name);
        }
        seen.insert(mod.name);
    }
    return shared;
}

// The names in exactly one of the two sets. For example, before {A, B} and after {B, C} give {A,
// C}; B's rows need no refresh.
QSet<QString> changedBetween(const QSet<QString>& before, const QSet<QString>& after) {
    return (before - after) + (after - before);
}

} // namespace

void InstalledModsModel::setMods(const QList<InstalledMod>& mods) {
    // sync runs first, so rows already holds the new list when shared names are recomputed from
    // it.
    sync(mods);
    // A row's line depends on its siblings: one that gains or loses a namesake changes with no
    // change of its own record.
    const QSet<QString> now = namesSharedIn(rows);
    // The old set must be compared before it is overwritten on the next line.
    const QSet<QString> changed = changedBetween(sharedNames, now);
    sharedNames = now;
    // The refresh goes by name rather than key, because every row of a name that gained or lost a
    // namesake needs a new line. Only InstalledLineRole is sent, since sync already reported
    // changes to the records themselves.
    rowsChanged(changed, true, {InstalledLineRole});
}

void InstalledModsModel::setBusyKeys(const QSet<QString>& keys) {
    // Only keys that entered or left the set refresh their rows. For example, going from {k1, k2}
    // to {k2, k3} sends BusyRole for k1 and k3, and k2's row stays untouched.
    const QSet<QString> changed = changedBetween(busyKeys, keys);
    busyKeys = keys;
    rowsChanged(changed, false, {BusyRole});
}

namespace {

// The keys whose value differs between two tables (present in one only counts).
template <typename T> QSet<QString> changedKeys(const QHash<QString, T>& before, const QHash<QString, T>& after) {
    QSet<QString> changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto was = before.constFind(it.key());
        // A key that is new in after, or whose value differs, counts. For example, before {a:1,
        // b:2} and after {a:1, b:3, c:0} give {b, c}.
        if (was == before.cend() || *was != it.value()) {
            changed.insert(it.key());
        }
    }
    // This second pass finds keys dropped from after, which the first loop, walking only after,
    // cannot see.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            changed.insert(it.key());
        }
    }
    return changed;
}

} // namespace

// valueAt reads a missing key as 0, so a count that goes from 2 to absent still refreshes its row
// through changedKeys.
void InstalledModsModel::setConflictCounts(const QHash<QString, int>& counts) {
    const QSet<QString> changed = changedKeys(conflictCounts, counts);
    conflictCounts = counts;
    rowsChanged(changed, false, {ConflictsRole});
}

// A key left out reads as an empty string in valueAt, and dropping it refreshes that row.
void InstalledModsModel::setUpdates(const QHash<QString, QString>& labels) {
    const QSet<QString> changed = changedKeys(updateLabels, labels);
    updateLabels = labels;
    rowsChanged(changed, false, {UpdateRole});
}

void InstalledModsModel::rowsChanged(const QSet<QString>& namesOrKeys, bool byName, const QList<int>& roles) {
    // An empty set emits nothing and skips the scan of the rows.
    if (namesOrKeys.isEmpty()) {
        return;
    }
    // Each matching row is signalled on its own, because several rows may share a name. Each call
    // scans every row once.
    for (int row = 0; row < rows.size(); ++row) {
        const InstalledMod& mod = rows.at(row);
        // byName chooses the field to match: names for shared-name refreshes, installation keys
        // for the side tables.
        if (namesOrKeys.contains(byName ? mod.name : keyOf(mod))) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at, roles);
        }
    }
}

InstalledModsModel::InstalledModsModel(QObject* parent)
    : KeyedRows({{NameRole, "name"},
                 {PictureUrlRole, "pictureUrl"},
                 {IsEnabledRole, "isEnabled"},
                 {InstalledAtRole, "installedAt"},
                 {InstalledLineRole, "installedLine"},
                 {SourceUrlRole, "sourceUrl"},
                 {InstallationKeyRole, "installationKey"},
                 {BusyRole, "busy"},
                 {ConflictsRole, "conflicts"},
                 {UpdateRole, "update"}},
                parent) {}

QVariant InstalledModsModel::valueAt(int row, int role) const {
    const InstalledMod& mod = rows.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return mod.name;
    case PictureUrlRole:
        return mod.pictureUrl.value_or(QString());
    case IsEnabledRole:
        return mod.isEnabled;
    case InstalledAtRole:
        return mod.installedAt.toIsoString();
    case InstalledLineRole:
        // Only a row whose name is shared adds its installation source to the line, so two rows of
        // the same name can be told apart. Other rows show just their status and time.
        return sharedNames.contains(mod.name) ? ViewRules::installedLine(mod.isEnabled, mod.installedAt,
                                                                         ViewRules::installationSource(mod))
                                              : ViewRules::installedLine(mod.isEnabled, mod.installedAt);
    case SourceUrlRole:
        return mod.sourceUrl;
    case InstallationKeyRole:
        return keyOf(mod);
    case BusyRole:
        // The side tables are looked up by installation key; a missing entry gives false, 0 or an
        // empty string.
        return busyKeys.contains(keyOf(mod));
    case ConflictsRole:
        return conflictCounts.value(keyOf(mod));
    case UpdateRole:
        return updateLabels.value(keyOf(mod));
    default:
        return {};
    }
}

AvailableModsModel::AvailableModsModel(QObject* parent)
    : KeyedRows({{ModIdRole, "modId"},
                 {NameRole, "name"},
                 {SummaryRole, "summary"},
                 {PictureUrlRole, "pictureUrl"},
                 {GameDomainRole, "gameDomain"},
                 {InstalledRole, "installed"}},
                parent) {}

// Decided by installedCopyOf from the profile's installations and its Nexus domain. The test is
// repeated on each read rather than stored per row.
bool AvailableModsModel::isInstalled(const NexusMod& mod) const {
    return installedCopyOf(installed, mod, installedDomain) != nullptr;
}

void AvailableModsModel::setInstalledMods(const QList<InstalledMod>& mods,
                                          const std::optional<QString>& profileDomain) {
    // With the same mods and domain no mark can change, so nothing is recomputed or emitted.
    if (mods == installed && profileDomain == installedDomain) {
        return;
    }
    // Marks are taken before the new inputs are stored, because after that the old answers can no
    // longer be computed.
    QList<bool> before;
    before.reserve(rows.size());
    for (const NexusMod& mod : std::as_const(rows)) {
        before << isInstalled(mod);
    }
    installed = mods;
    installedDomain = profileDomain;
    // Only the marks that turned: the other cards keep their bindings untouched.
    for (int i = 0; i < int(rows.size()); ++i) {
        if (isInstalled(rows[i]) != before[i]) {
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at, {InstalledRole});
        }
    }
}

QVariant AvailableModsModel::valueAt(int row, int role) const {
    const NexusMod& mod = rows.at(row);
    switch (role) {
    case ModIdRole:
        return mod.modId;
    case Qt::DisplayRole:
    case NameRole:
        return mod.name;
    case SummaryRole:
        return mod.summary;
    case PictureUrlRole:
        return mod.pictureUrl;
    case GameDomainRole:
        return mod.gameDomain;
    case InstalledRole:
        // Computed at read time, so the mark follows setInstalledMods without a stored flag per
        // row.
        return isInstalled(mod);
    default:
        return {};
    }
}

} // namespace zentrova
