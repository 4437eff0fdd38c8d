#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_api.h"
#include "ui/home_page_state.h"
#include "ui/pending_flow.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace zentrova {

// One card of the browser's grid.
struct MergedModItem {
    QString title;
    QString subtitle;
    QString imageUrl;
    QString sourceLabel; // "Nexus" or "Thunderstore"
    std::function<QCoro::Task<>()> onInstall;
    std::function<QCoro::Task<>()> onTap;
};

// The all-mods browser: one page of a Nexus search (searched, sorted and paged by the server)
// followed by the same page of the game's Thunderstore packages (fetched once, filtered and paged
// here). The rows are the grid's cards; everything else the screen shows is a property.
class AllModsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString gameDomain READ gameDomain WRITE setGameDomain NOTIFY settingsChanged)
    Q_PROPERTY(QString gameName READ gameName WRITE setGameName NOTIFY settingsChanged)
    Q_PROPERTY(HomePageState* home READ home WRITE setHome NOTIFY settingsChanged)
    Q_PROPERTY(QString title READ title NOTIFY settingsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE chooseSort NOTIFY stateChanged)
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY stateChanged)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool loadingThunderstore READ loadingThunderstore NOTIFY stateChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY stateChanged)
    Q_PROPERTY(bool showEmptyNotice READ showEmptyNotice NOTIFY stateChanged)
    Q_PROPERTY(QString emptyNotice READ emptyNotice CONSTANT)
    Q_PROPERTY(bool showCounts READ showCounts NOTIFY stateChanged)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY stateChanged)
    Q_PROPERTY(bool showPager READ showPager NOTIFY stateChanged)
    Q_PROPERTY(QVariantList pageButtons READ pageButtonsModel NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY stateChanged)

public:
    static constexpr int pageSize = 30;
    // The value between two page numbers that are not neighbours.
    static constexpr int gapMarker = -1;

    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, ImageUrlRole, SourceLabelRole };

    // What the main window does with a card.
    struct Actions {
        std::function<QCoro::Task<>(NexusMod)> installNexus;
        std::function<QCoro::Task<>(NexusMod)> showNexusDescription;
        std::function<QCoro::Task<>(ThunderstoreMod)> installThunderstore;
        std::function<QCoro::Task<>(ThunderstoreMod)> showThunderstoreDescription;
    };

    explicit AllModsModel(QObject* parent = nullptr);

    // --- given by the main window ----------------------------------------------------------------
    QString gameDomain() const { return domain; }
    void setGameDomain(const QString& value);
    QString gameName() const { return name; }
    void setGameName(const QString& value);
    void setActions(Actions value);
    // Wires the four actions to the main window's flows.
    HomePageState* home() const { return homeState; }
    void setHome(HomePageState* value);
    QString title() const { return QStringLiteral("Mods de ") + name; }

    // --- state ---------------------------------------------------------------------------------------
    QString searchText() const { return search; }
    void setSearchText(const QString& value); // typing: redraws only
    ModSearchSort sort() const { return sortOrder; }
    int sortIndex() const;
    QStringList sortLabels() const;
    const QList<NexusMod>& nexusMods() const { return nexusResults; }
    qint64 totalCount() const { return total; }
    int page() const { return currentPage; }
    bool loading() const { return isLoading; }
    QString error() const { return errorMessage; }
    const QList<ThunderstoreMod>& thunderstoreMods() const { return packages; }
    bool loadingThunderstore() const { return isLoadingThunderstore; }

    // --- computed ------------------------------------------------------------------------------------
    QList<ThunderstoreMod> filteredThunderstoreMods() const;
    int nexusPageCount() const;
    int thunderstorePageCount() const;
    int pageCount() const;
    QList<MergedModItem> mergedItems() const;
    QList<int> pageButtonsToShow() const;
    static QList<int> pageButtonsToShow(int pageCount, int page);
    QVariantList pageButtonsModel() const;
    bool showEmptyNotice() const { return !isLoading && errorMessage.isEmpty() && nexusResults.isEmpty(); }
    QString emptyNotice() const { return QStringLiteral("No se encontraron mods con esa búsqueda."); }
    bool showCounts() const { return !isLoading && total > 0; }
    QString countsLine() const;
    bool showPager() const { return total > pageSize; }
    bool canGoBack() const { return !isLoading && currentPage > 0; }
    bool canGoForward() const { return !isLoading && currentPage < pageCount() - 1; }

    // --- operations ----------------------------------------------------------------------------------
    // The Nexus search for a page; never throws.
    QCoro::Task<> fetch(int page = 0);
    // The game's Thunderstore packages, best rated first; never throws.
    QCoro::Task<> fetchThunderstore();
    // Another page, when it exists and is not the current one.
    void goToPage(int page);
    // Sets the order and searches again, unless it is the order already chosen.
    void setSort(ModSearchSort value);

    // --- entry points for the screen (never throw) ----------------------------------------------------
    Q_INVOKABLE void start();        // both fetches, side by side
    Q_INVOKABLE void submitSearch(); // Enter in the search field
    Q_INVOKABLE void clearSearch();  // the field's clear button
    Q_INVOKABLE void chooseSort(int index);
    Q_INVOKABLE void showPage(int page) { goToPage(page); }
    // A card's actions. The card waits on the returned flow (owned by QML's engine) and stays busy
    // until it ends; the flow is the main window's, so it goes on when the browser closes.
    Q_INVOKABLE zentrova::PendingFlow* install(int row);
    Q_INVOKABLE zentrova::PendingFlow* openDescription(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void settingsChanged();
    // Any change of the state or of what is computed from it; the rows are updated first.
    void stateChanged();

private:
    void changed();
    static void run(QCoro::Task<> task);
    // A card's action: an error it ends with reaches the user through the main window.
    QCoro::Task<> reportingErrors(QCoro::Task<> task);

    QString domain;
    QString name;
    QPointer<HomePageState> homeState;
    Actions actions;

    QString search;
    ModSearchSort sortOrder = ModSearchSort::endorsements;
    QList<NexusMod> nexusResults;
    qint64 total = 0;
    int currentPage = 0;
    bool isLoading = false;
    QString errorMessage;
    QList<ThunderstoreMod> packages;
    bool isLoadingThunderstore = true;
    QList<MergedModItem> rows;
    // Answers for a game the browser no longer shows are dropped; the latest search ends the
    // spinner.
    bool started = false;
    quint64 latestSearch = 0;
};

} // namespace zentrova
