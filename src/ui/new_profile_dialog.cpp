/*
 * Backs the new-profile dialog, which has a game-name field with suggestions from the Nexus game
 * catalogue, a pirated or purchased chip, and cover images looked up by game domain. start loads
 * the catalogue. editQuery and pickGame keep the typed text and the chosen domain in step, and
 * result turns them into the profile to create. Typing clears any picked domain, so only a pick or
 * an exact name match links the profile to a game.
 */
#include "ui/new_profile_dialog.h"

#include "catalogues/nexus_api.h"
#include "store/settings_store.h"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>

namespace zentrova {

NewProfileDialogModel::NewProfileDialogModel(QObject* parent) : QObject(parent) {}

QString NewProfileDialogModel::piratedChipLabel() const {
    return pirated ? QStringLiteral("Pirata") : QStringLiteral("Comprado");
}

QCoro::Task<> NewProfileDialogModel::loadGames() {
    QPointer<NewProfileDialogModel> self(this);
    // Stays false on any failure or on an empty catalogue, so the state reads missing unless games
    // arrived.
    bool loadedAny = false;
    try {
        const std::optional<QString> key = co_await SettingsStore().getNexusApiKey();
        if (key && !key->isEmpty()) {
            QList<NexusGame> loaded = co_await NexusApi(*key).listGames();
            // By character codes: capitals before small letters.
            std::stable_sort(loaded.begin(), loaded.end(),
                             [](const NexusGame& a, const NexusGame& b) { return a.name < b.name; });
            // The dialog may have been destroyed during the awaits, so self is checked before any
            // member is touched.
            if (!self) {
                co_return;
            }
            loadedAny = !loaded.isEmpty();
            self->gameList = std::move(loaded);
            Q_EMIT self->suggestionsChanged();
            Q_EMIT self->gamesLoaded();
        }
    } catch (...) {
        // Without the catalogue the dialog still works as a plain name field.
    }
    // Whenever the dialog still exists, this runs on success and on failure alike, so the
    // catalogue state always settles at ready or missing.
    if (self) {
        self->catalogue = loadedAny ? QStringLiteral("ready") : QStringLiteral("missing");
        Q_EMIT self->catalogueStateChanged();
    }
}

QList<NexusGame> NewProfileDialogModel::suggestions() const {
    // Matching ignores case and surrounding spaces. For example, the query " sky" finds every game
    // whose name contains "sky" in any case, in catalogue order, and stops at maxSuggestions hits.
    const QString search = queryText.trimmed().toLower();
    QList<NexusGame> found;
    // Nothing is suggested for a blank query or before the catalogue has loaded.
    if (search.isEmpty() || gameList.isEmpty()) {
        return found;
    }
    for (const NexusGame& game : gameList) {
        if (game.name.toLower().contains(search)) {
            found.append(game);
            if (found.size() == maxSuggestions) {
                break;
            }
        }
    }
    return found;
}

// The same list as suggestions, given as maps with name and domainName for a QML view.
QVariantList NewProfileDialogModel::suggestionsModel() const {
    QVariantList rows;
    for (const NexusGame& game : suggestions()) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), game.name);
        row.insert(QStringLiteral("domainName"), game.domainName);
        rows.append(row);
    }
    return rows;
}

void NewProfileDialogModel::editQuery(const QString& text) {
    queryText = text;
    // Any edit unlinks a picked game, because the text may no longer name it.
    if (domain) {
        domain.reset();
        Q_EMIT selectedDomainChanged();
    }
    Q_EMIT queryChanged();
    Q_EMIT suggestionsChanged();
}

void NewProfileDialogModel::pickGame(const QString& name, const QString& domainName) {
    // Picking sets the field to the game's name and links its domain. The suggestions are then
    // recomputed from that name.
    queryText = name;
    domain = domainName;
    Q_EMIT queryChanged();
    Q_EMIT selectedDomainChanged();
    Q_EMIT suggestionsChanged();
}

void NewProfileDialogModel::setPirated(bool value) {
    if (pirated != value) {
        pirated = value;
        Q_EMIT isPiratedChanged();
    }
}

QCoro::Task<std::optional<QString>> NewProfileDialogModel::imageFor(QString domainName) {
    // A cached entry answers even when it holds no cover, so that domain is not asked again.
    if (const auto cached = imageCache.constFind(domainName); cached != imageCache.constEnd()) {
        co_return *cached;
    }
    QPointer<NewProfileDialogModel> self(this);
    const std::optional<QString> key = co_await SettingsStore().getNexusApiKey();
    if (!key) {
        co_return std::nullopt; // nothing is cached: a key saved later gets its chance
    }
    const std::optional<QString> cover = co_await NexusApi(*key).gameCoverImage(domainName);
    // The entry is stored only if the dialog still exists. A missing cover is stored as well, so
    // later requests for that domain answer from the cache.
    if (self) {
        self->imageCache.insert(domainName, cover);
    }
    co_return cover;
}

std::optional<NewProfileResult> NewProfileDialogModel::result() const {
    // The trimmed text is the name; a blank field gives no result.
    const QString name = queryText.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // A game's full name typed without clicking its suggestion is that game: the profile would
    // otherwise have no Nexus domain and no catalogue at all, and nothing would say why.
    if (!domain) {
        for (const NexusGame& game : gameList) {
            // The comparison ignores case and runs in catalogue order, so the first game with that
            // name wins and its catalogue spelling becomes the profile name.
            if (game.name.compare(name, Qt::CaseInsensitive) == 0) {
                return NewProfileResult{game.name, game.domainName, pirated};
            }
        }
    }
    // Otherwise the result is the typed name with the picked domain, or with no domain.
    return NewProfileResult{name, domain, pirated};
}

void NewProfileDialogModel::start() {
    // The coroutine holds a QPointer rather than this, so a dialog destroyed before the load runs
    // is skipped.
    [](QPointer<NewProfileDialogModel> self) -> QCoro::Task<> {
        if (self) {
            co_await self->loadGames();
        }
    }(this);
}

void NewProfileDialogModel::requestImage(const QString& domainName) {
    [](QPointer<NewProfileDialogModel> self, QString domain) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        std::optional<QString> url;
        try {
            // imageFor may throw from the key read or from the API call; any failure is treated as
            // no image.
            url = co_await self->imageFor(domain);
        } catch (...) {
            url.reset();
        }
        // A missing or empty URL emits nothing, and the request ends silently.
        if (self && url && !url->isEmpty()) {
            Q_EMIT self->imageReady(domain, *url);
        }
    }(this, domainName);
}

} // namespace zentrova
