#pragma once

#include "catalogues/nexus_records.h"
#include "store/profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;

// What is shown for the selected game: its cover and the Nexus mods offered for it (trending,
// latest added, latest updated). An answer that arrives after another game was selected, or after
// a newer request, is dropped, so the "Mods" section never offers one game's mods while another is
// selected. A newly saved Nexus key loads both again at once, and a load that fails leaves the
// reason instead of the list, so the section never offers what an earlier key was shown.
class GameExtrasFlow : public QObject {
    Q_OBJECT

public:
    explicit GameExtrasFlow(Session& session, QObject* parent = nullptr);

    std::optional<QString> coverUrl() const { return cover; }
    const QList<NexusMod>& availableMods() const { return availableModList; }
    bool loadingMods() const { return isLoadingMods; }
    QString modsError() const { return modsErrorText; }

    // The cover and the mods of the selected game, both at once.
    QCoro::Task<> loadProfileExtras();
    QCoro::Task<> loadCoverImage();
    QCoro::Task<> loadAvailableMods();

    // Called on every change of the selection: what was shown for another game goes at once.
    void followSelection(const std::optional<GameProfile>& selected);
    // Called when another Nexus key was saved: the list fetched with the old one goes, and the
    // selected game's cover and mods are loaded again with the new one.
    void followKeyChange();

    void setCoverUrl(std::optional<QString> value);
    void setAvailableMods(QList<NexusMod> value);
    void setLoadingMods(bool value);
    void setModsError(const QString& value);

Q_SIGNALS:
    void coverUrlChanged();
    void availableModsChanged();
    void loadingModsChanged();
    void modsErrorChanged();
    // Emitted each time the cover and the available mods of the selected game are asked for.
    void extrasRequested();

private:
    void dropAvailableMods();

    Session& session;
    std::optional<QString> cover;
    QList<NexusMod> availableModList;
    bool isLoadingMods = false;
    QString modsErrorText;
    // The game whose cover and mods are shown, and the latest request for each.
    std::optional<QString> extrasDomain;
    quint64 coverRequest = 0;
    quint64 modsRequest = 0;
};

} // namespace zentrova
