#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_api.h"
#include "flows/browser_pages.h"
#include "ui/home_page_state.h"
#include "ui/list_model_base.h"
#include "ui/pending_flow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcorotask.h>

namespace zentrova {

// The all-mods browser: one page of a Nexus search (searched, sorted and paged by the server)
// followed by the same page of the game's Thunderstore packages (fetched once, then sorted and
// filtered on a copy off the window thread, and paged here). The rows are the grid's cards;
// everything else the screen shows is a property, read from state kept up to date at each change:
// reading one costs no filtering.
class AllModsModel : public ListModelBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString gameDomain READ gameDomain WRITE setGameDomain NOTIFY settingsChanged)
    Q_PROPERTY(QString gameName READ gameName WRITE setGameName NOTIFY settingsChanged)
    Q_PROPERTY(HomePageState* home READ home WRITE setHome NOTIFY settingsChanged)
    Q_PROPERTY(QString title READ title NOTIFY settingsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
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
    // The browser's profile's download progress, 0 to 1, or null when there is none or it is not
    // known: the card whose installation runs shows it.
    Q_PROPERTY(QVariant progress READ progress NOTIFY progressChanged)

public:
    static constexpr int pageSize = BrowserPager::pageSize;
    static constexpr int gapMarker = BrowserPager::gapMarker;

    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, ImageUrlRole, SourceLabelRole, InstalledRole };

    // How long the Nexus search waits after the last keystroke.
    static constexpr int searchDelayMs = 350;

    // What the main window does with a card.
    using Actions = BrowserActions;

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
    // Typing: the packages are filtered again off the window thread, the cards following when the
    // answer arrives; Nexus is searched once the typing pauses.
    void setSearchText(const QString& value);
    ModSearchSort sort() const { return sortOrder; }
    int sortIndex() const;
    QStringList sortLabels() const;
    const QList<NexusMod>& nexusMods() const { return nexusResults; }
    qint64 totalCount() const { return pager.nexusTotal(); }
    int page() const { return pager.page(); }
    bool loading() const { return isLoading; }
    QString error() const { return errorMessage; }
    // The game's packages, best rated first (those the cards are drawn from).
    const QList<ThunderstoreMod>& thunderstoreMods() const;
    bool loadingThunderstore() const { return isLoadingThunderstore; }
    // Whether a filter answer for the latest search text is still to come.
    bool filtering() const { return filter->pending(); }

    // --- computed ------------------------------------------------------------------------------------
    int nexusPageCount() const { return pager.nexusPageCount(); }
    int thunderstorePageCount() const { return pager.thunderstorePageCount(); }
    int pageCount() const { return pager.pageCount(); }
    QList<int> pageButtonsToShow() const { return pager.buttons(); }
    QVariantList pageButtonsModel() const;
    bool showEmptyNotice() const { return !isLoading && errorMessage.isEmpty() && nexusResults.isEmpty(); }
    QString emptyNotice() const { return QStringLiteral("No se encontraron mods con esa búsqueda."); }
    bool showCounts() const { return !isLoading && pager.nexusTotal() > 0; }
    QString countsLine() const;
    bool showPager() const { return pager.shown(); }
    bool canGoBack() const { return !isLoading && pager.hasPrevious(); }
    bool canGoForward() const { return !isLoading && pager.hasNext(); }
    QVariant progress() const { return progressValue; }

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
    Q_INVOKABLE void submitSearch(); // Enter in the search field: at once
    Q_INVOKABLE void clearSearch();  // the field's clear button
    Q_INVOKABLE void chooseSort(int index);
    Q_INVOKABLE void showPage(int page) { goToPage(page); }
    // A card's actions. The card waits on the returned flow (owned by QML's engine) and stays busy
    // until it ends; the flow is the main window's, so it goes on when the browser closes.
    Q_INVOKABLE zentrova::PendingFlow* install(int row);
    Q_INVOKABLE zentrova::PendingFlow* openDescription(int row);

Q_SIGNALS:
    void settingsChanged();
    // Any change of the state or of what is computed from it; the rows are updated first.
    void stateChanged();
    // A keystroke changes nothing else at once: the screen's other bindings wait for the filter.
    void searchTextChanged();
    void progressChanged();

protected:
    int size() const override { return int(rows.size()); }
    QVariant valueAt(int row, int role) const override;

private:
    void changed();
    void filterAgain();
    void filtered(const BrowserSelection& answer);
    // The browser's profile as last loaded: its installations mark the cards, its status line
    // gives the progress.
    void followProfile();
    void followProgress();
    InstalledMarks installedMarks() const;
    static void run(QCoro::Task<> task);
    // A card's action: an error it ends with reaches the user through the main window.
    QCoro::Task<> reportingErrors(QCoro::Task<> task);

    QString domain;
    QString name;
    QPointer<HomePageState> homeState;
    QList<QMetaObject::Connection> homeConnections;
    Actions actions;
    QVariant progressValue;

    QString search;
    ModSearchSort sortOrder = ModSearchSort::endorsements;
    QList<NexusMod> nexusResults;
    BrowserPager pager;
    bool isLoading = false;
    QString errorMessage;
    // The game's packages as last built, and the selection the cards show (of that catalogue or,
    // while its first answer is on its way, of none).
    std::shared_ptr<const BrowserCatalogue> catalogue;
    BrowserSelection shown;
    BrowserFilter* filter = nullptr;
    // Starts the Nexus search when the typing pauses.
    QTimer* searchDelay = nullptr;
    bool isLoadingThunderstore = true;
    QList<MergedModItem> rows;
    // Answers for a game the browser no longer shows are dropped; the latest search ends the
    // spinner.
    bool started = false;
    quint64 latestSearch = 0;
};

} // namespace zentrova
