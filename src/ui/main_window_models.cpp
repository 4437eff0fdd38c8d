#include "ui/main_window_models.h"

#include "ui/view_rules.h"

namespace zentrova {

namespace {

QVariant optionalText(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const GameProfile& profile = rows.at(index.row());
    switch (role) {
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
        return int(profile.mods.size());
    case AvatarLetterRole:
        return ViewRules::avatarLetter(profile.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileListModel::roleNames() const {
    return {{NameRole, "name"},
            {ModsPathRole, "modsPath"},
            {DisplayPathRole, "displayPath"},
            {NexusGameDomainRole, "nexusGameDomain"},
            {ExePathRole, "exePath"},
            {GameVersionRole, "gameVersion"},
            {IsPiratedRole, "isPirated"},
            {ModCountRole, "modCount"},
            {AvatarLetterRole, "avatarLetter"}};
}

QVariant InstalledModsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const InstalledMod& mod = rows.at(index.row());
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
        return ViewRules::installedLine(mod.isEnabled, mod.installedAt);
    case SourceUrlRole:
        return mod.sourceUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> InstalledModsModel::roleNames() const {
    return {{NameRole, "name"},
            {PictureUrlRole, "pictureUrl"},
            {IsEnabledRole, "isEnabled"},
            {InstalledAtRole, "installedAt"},
            {InstalledLineRole, "installedLine"},
            {SourceUrlRole, "sourceUrl"}};
}

QVariant AvailableModsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const NexusMod& mod = rows.at(index.row());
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
    default:
        return {};
    }
}

QHash<int, QByteArray> AvailableModsModel::roleNames() const {
    return {{ModIdRole, "modId"},
            {NameRole, "name"},
            {SummaryRole, "summary"},
            {PictureUrlRole, "pictureUrl"},
            {GameDomainRole, "gameDomain"}};
}

} // namespace zentrova
