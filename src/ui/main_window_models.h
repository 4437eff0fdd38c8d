#pragma once

#include "catalogues/nexus_records.h"
#include "store/profile.h"
#include "ui/list_model_base.h"

#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

class HomePageState;

// A list model over values of T that a new list updates in place: rows whose key (and content)
// stay are kept, changed rows report dataChanged, others are inserted, moved or removed one by
// one. Views keep their delegates across an update, so an entry effect plays once per element and
// a busy card stays busy when another element changes. Keys may repeat (two profiles may share a
// name); repeated keys pair up in order.
template <typename T> class KeyedRows : public CountedListModel {
public:
    const QList<T>& values() const { return rows; }

protected:
    KeyedRows(QHash<int, QByteArray> roleNames, QObject* parent)
        : CountedListModel(std::move(roleNames), parent) {}

    int size() const override { return int(rows.size()); }
    virtual QString keyOf(const T& value) const = 0;

    void sync(const QList<T>& incoming) {
        const int before = int(rows.size());
        if (rows.isEmpty() && !incoming.isEmpty()) {
            beginInsertRows(QModelIndex(), 0, int(incoming.size()) - 1);
            rows = incoming;
            endInsertRows();
        } else {
            syncRows(incoming);
        }
        if (before != rows.size()) {
            Q_EMIT countChanged();
        }
    }

    QList<T> rows;

private:
    bool keyFrom(const QList<T>& list, qsizetype from, const QString& key) const {
        for (qsizetype i = from; i < list.size(); ++i) {
            if (keyOf(list[i]) == key) {
                return true;
            }
        }
        return false;
    }

    void syncRows(const QList<T>& incoming) {
        qsizetype i = 0;
        while (i < incoming.size()) {
            const QString key = keyOf(incoming[i]);
            if (i < rows.size() && keyOf(rows[i]) == key) {
                if (!(rows[i] == incoming[i])) {
                    rows[i] = incoming[i];
                    const QModelIndex at = index(int(i));
                    Q_EMIT dataChanged(at, at);
                }
                ++i;
                continue;
            }
            if (i < rows.size() && !keyFrom(incoming, i, keyOf(rows[i]))) {
                beginRemoveRows(QModelIndex(), int(i), int(i));
                rows.removeAt(i);
                endRemoveRows();
                continue;
            }
            qsizetype later = -1;
            for (qsizetype j = i + 1; j < rows.size(); ++j) {
                if (keyOf(rows[j]) == key) {
                    later = j;
                    break;
                }
            }
            if (later >= 0) {
                beginMoveRows(QModelIndex(), int(later), int(later), QModelIndex(), int(i));
                rows.move(later, i);
                endMoveRows();
                continue;
            }
            beginInsertRows(QModelIndex(), int(i), int(i));
            rows.insert(i, incoming[i]);
            endInsertRows();
            ++i;
        }
        if (rows.size() > incoming.size()) {
            beginRemoveRows(QModelIndex(), int(incoming.size()), int(rows.size()) - 1);
            rows.resize(incoming.size());
            endRemoveRows();
        }
    }
};

// The profiles of the sidebar, in stored order.
class ProfileListModel : public KeyedRows<GameProfile> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomePageState")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ModsPathRole,
        DisplayPathRole,
        NexusGameDomainRole,
        ExePathRole,
        GameVersionRole,
        IsPiratedRole,
        ModCountRole,
        AvatarLetterRole,
    };
    Q_ENUM(Role)

    explicit ProfileListModel(QObject* parent = nullptr);
    void setProfiles(const QList<GameProfile>& profiles) { sync(profiles); }

protected:
    QVariant valueAt(int row, int role) const override;
    QString keyOf(const GameProfile& profile) const override { return profile.name; }
};

// The installed mods of one profile, in stored order. A row is one installation: its key (name and
// install time, as InstallationKey::toString()) is what the screens hand back to act on it, since
// two installations may share a name. Rows of a shared name say where each came from.
class InstalledModsModel : public KeyedRows<InstalledMod> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomePageState or a ProfileView")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PictureUrlRole,
        IsEnabledRole,
        InstalledAtRole,
        InstalledLineRole,
        SourceUrlRole,
        InstallationKeyRole,
        BusyRole,
        ConflictsRole,
        UpdateRole,
    };
    Q_ENUM(Role)

    explicit InstalledModsModel(QObject* parent = nullptr);
    // How many files of each installation (by key) another installation of the profile also writes.
    void setConflictCounts(const QHash<QString, int>& counts);
    // The newer version each installation (by key) can be updated to, as its row says it
    // ("Nueva versión: {version}"); installations without one are left out.
    void setUpdates(const QHash<QString, QString>& labels);
    void setMods(const QList<InstalledMod>& mods);
    // The keys of the installations with an operation running; their rows show busy.
    void setBusyKeys(const QSet<QString>& keys);

protected:
    QVariant valueAt(int row, int role) const override;
    QString keyOf(const InstalledMod& mod) const override { return mod.key().toString(); }

private:
    // Emits a change of the given roles for every row whose name or key is in the set.
    void rowsChanged(const QSet<QString>& namesOrKeys, bool byName, const QList<int>& roles);

    QSet<QString> sharedNames;
    QSet<QString> busyKeys;
    QHash<QString, int> conflictCounts;
    QHash<QString, QString> updateLabels;
};

// The mods that Nexus Mods offers for the selected game, in list order.
class AvailableModsModel : public KeyedRows<NexusMod> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomePageState or a ProfileView")

public:
    enum Role {
        ModIdRole = Qt::UserRole + 1,
        NameRole,
        SummaryRole,
        PictureUrlRole,
        GameDomainRole,
        // The profile has an installation of this mod.
        InstalledRole,
    };
    Q_ENUM(Role)

    explicit AvailableModsModel(QObject* parent = nullptr);
    void setMods(const QList<NexusMod>& mods) { sync(mods); }
    // The profile whose installations mark the rows: its mods and its Nexus game.
    void setInstalledMods(const QList<InstalledMod>& mods, const std::optional<QString>& profileDomain);

protected:
    QVariant valueAt(int row, int role) const override;
    QString keyOf(const NexusMod& mod) const override { return QString::number(mod.modId); }

private:
    bool isInstalled(const NexusMod& mod) const;

    QList<InstalledMod> installed;
    std::optional<QString> installedDomain;
};

} // namespace zentrova
