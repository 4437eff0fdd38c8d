#pragma once

#include "catalogues/nexus_records.h"
#include "flows/user_prompts.h"

#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The state of the new-profile dialog: the Nexus game catalogue for the name field's suggestions,
// the game picked from them, the bought/pirated chip, and the answer "Continuar" gives.
class NewProfileDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE editQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestionsModel NOTIFY suggestionsChanged)
    Q_PROPERTY(QString selectedDomain READ selectedDomainText NOTIFY selectedDomainChanged)
    Q_PROPERTY(bool isPirated READ isPirated WRITE setPirated NOTIFY isPiratedChanged)
    Q_PROPERTY(QString piratedChipLabel READ piratedChipLabel NOTIFY isPiratedChanged)
    // "loading" until the catalogue is read, then "ready", or "missing" (no key, or unreadable).
    Q_PROPERTY(QString catalogueState READ catalogueState NOTIFY catalogueStateChanged)

public:
    static constexpr int maxSuggestions = 20;

    explicit NewProfileDialogModel(QObject* parent = nullptr);

    const QList<NexusGame>& games() const { return gameList; }
    QString query() const { return queryText; }
    const std::optional<QString>& selectedDomain() const { return domain; }
    QString selectedDomainText() const { return domain.value_or(QString()); }
    bool isPirated() const { return pirated; }
    QString piratedChipLabel() const;
    QString catalogueState() const { return catalogue; }

    // The catalogue, sorted by name; without a Nexus key, or when it cannot be read, it stays
    // empty and the dialog is a plain name field.
    QCoro::Task<> loadGames();
    // Games whose name contains the trimmed text in any letter case, in catalogue order, at most 20.
    QList<NexusGame> suggestions() const;
    QVariantList suggestionsModel() const;

    // An edit of the name field by the user: forgets a game picked earlier.
    Q_INVOKABLE void editQuery(const QString& text);
    // A suggestion clicked: its name fills the field and its domain is kept.
    Q_INVOKABLE void pickGame(const QString& name, const QString& domainName);
    Q_INVOKABLE void setPirated(bool value);

    // The cover picture of a game for its suggestion row, looked up once per dialog.
    QCoro::Task<std::optional<QString>> imageFor(QString domainName);

    // "Continuar": none while the trimmed name is empty (the dialog stays open). A name equal to a
    // game's in any letter case counts as that game picked.
    std::optional<NewProfileResult> result() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void requestImage(const QString& domainName);

Q_SIGNALS:
    void queryChanged();
    void suggestionsChanged();
    void selectedDomainChanged();
    void isPiratedChanged();
    void gamesLoaded();
    void catalogueStateChanged();
    void imageReady(const QString& domainName, const QString& url);

private:
    QList<NexusGame> gameList;
    QHash<QString, std::optional<QString>> imageCache;
    std::optional<QString> domain;
    QString queryText;
    bool pirated = false;
    QString catalogue = QStringLiteral("loading");
};

} // namespace zentrova
