#include "flows/game_extras_flow.h"

#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "flows/flow_support.h"
#include "flows/session.h"
#include "store/settings_store.h"

#include <QSet>
#include <exception>

namespace zentrova {

namespace {

const QString placeholderModName = QStringLiteral("Mod sin nombre");

} // namespace

GameExtrasFlow::GameExtrasFlow(Session& session, QObject* parent) : QObject(parent), session(session) {
    connect(&SettingsStore::notices(), &SettingsNotices::nexusKeyChanged, this,
            &GameExtrasFlow::followKeyChange);
}

void GameExtrasFlow::followKeyChange() {
    // The catalogue's caches are shared by every key: without this, a refused key would be served
    // the lists the old key fetched and the user would never learn that it is refused.
    NexusApi::clearCaches();
    if (!nexusDomainOf(session.selectedProfile())) {
        return;
    }
    dropAvailableMods();
    session.startFlow(loadProfileExtras());
}

void GameExtrasFlow::followSelection(const std::optional<GameProfile>& selected) {
    // What was shown for another game goes at once; the flows that change the selection load the
    // new game's cover and mods.
    const std::optional<QString> domain = nexusDomainOf(selected);
    if (domain != extrasDomain) {
        extrasDomain = domain;
        setCoverUrl(std::nullopt);
        dropAvailableMods();
    }
}

void GameExtrasFlow::setCoverUrl(std::optional<QString> value) {
    if (cover != value) {
        cover = std::move(value);
        Q_EMIT coverUrlChanged();
    }
}

void GameExtrasFlow::setLoadingMods(bool value) {
    if (isLoadingMods != value) {
        isLoadingMods = value;
        Q_EMIT loadingModsChanged();
    }
}

void GameExtrasFlow::setModsError(const QString& value) {
    if (modsErrorText != value) {
        modsErrorText = value;
        Q_EMIT modsErrorChanged();
    }
}

QCoro::Task<> GameExtrasFlow::loadProfileExtras() {
    Q_EMIT extrasRequested();
    auto coverLoad = loadCoverImage();
    auto modsLoad = loadAvailableMods();
    co_await std::move(coverLoad);
    co_await std::move(modsLoad);
}

void GameExtrasFlow::setAvailableMods(QList<NexusMod> value) {
    availableModList = std::move(value);
    Q_EMIT availableModsChanged();
}

void GameExtrasFlow::dropAvailableMods() {
    if (!availableModList.isEmpty()) {
        setAvailableMods({});
    }
}

QCoro::Task<> GameExtrasFlow::loadCoverImage() {
    const std::optional<QString> domain = nexusDomainOf(session.selectedProfile());
    const quint64 request = ++coverRequest;
    if (!domain) {
        setCoverUrl(std::nullopt);
        co_return;
    }
    QPointer<GameExtrasFlow> self(this);
    const std::optional<QString> key = co_await readNexusKey();
    if (!self || !key) {
        co_return;
    }
    NexusApi api(*key);
    std::optional<QString> found = co_await api.gameCoverImage(*domain);
    // The cover of a game that is no longer selected, or one that a newer request replaces.
    if (self && self->coverRequest == request && nexusDomainOf(self->session.selectedProfile()) == domain) {
        self->setCoverUrl(std::move(found));
    }
}

QCoro::Task<> GameExtrasFlow::loadAvailableMods() {
    const std::optional<QString> domain = nexusDomainOf(session.selectedProfile());
    const quint64 request = ++modsRequest;
    if (!domain) {
        setAvailableMods({});
        setModsError(QString());
        // An older request still running for another game will drop its answer.
        setLoadingMods(false);
        co_return;
    }
    setLoadingMods(true);
    setModsError(QString());
    QPointer<GameExtrasFlow> self(this);
    // True when this request still speaks for the section: no newer one started and the same game
    // is still selected. An answer for another game is dropped; the newest request, or nobody
    // when the selection changed without one, ends the spinner.
    auto current = [&self, request, domain] {
        return self && self->modsRequest == request &&
               nexusDomainOf(self->session.selectedProfile()) == domain;
    };
    auto dropped = [&self, request] {
        if (self && self->modsRequest == request) {
            self->setLoadingMods(false);
        }
    };
    const std::optional<QString> key = co_await readNexusKey();
    if (!current()) {
        dropped();
        co_return;
    }
    if (!key) {
        self->dropAvailableMods();
        self->setModsError(QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods."));
        self->setLoadingMods(false);
        co_return;
    }

    // All three are started before the first is awaited, and all three are awaited even when one
    // fails: the requests run on the client that lives in this frame.
    NexusApi api(*key);
    QCoro::Task<QList<NexusMod>> trending = api.trending(*domain);
    QCoro::Task<QList<NexusMod>> added = api.latestAdded(*domain);
    QCoro::Task<QList<NexusMod>> updated = api.latestUpdated(*domain);
    QList<NexusMod> lists[3];
    std::exception_ptr firstError;
    QCoro::Task<QList<NexusMod>>* tasks[3] = {&trending, &added, &updated};
    for (int i = 0; i < 3; ++i) {
        try {
            lists[i] = co_await std::move(*tasks[i]);
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (!current()) {
        dropped();
        co_return;
    }
    if (firstError) {
        // The list shown so far may come from another key; the reason takes its place.
        self->dropAvailableMods();
        try {
            std::rethrow_exception(firstError);
        } catch (const std::exception& e) {
            self->setModsError(errorText(e));
        } catch (...) {
            self->setModsError(QStringLiteral("Error desconocido"));
        }
    } else {
        QSet<qint64> seen;
        QList<NexusMod> merged;
        for (const QList<NexusMod>& list : lists) {
            for (const NexusMod& mod : list) {
                if (seen.contains(mod.modId)) {
                    continue;
                }
                seen.insert(mod.modId);
                if (!mod.name.trimmed().isEmpty() && mod.name != placeholderModName) {
                    merged.append(mod);
                }
            }
        }
        self->setAvailableMods(std::move(merged));
    }
    self->setLoadingMods(false);
}

} // namespace zentrova
