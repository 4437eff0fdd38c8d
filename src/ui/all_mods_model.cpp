#include "ui/all_mods_model.h"

#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "store/settings_store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcorofuture.h>

namespace zentrova {

namespace {

// The sort selector's segments, in their order on screen.
struct SortSegment {
    ModSearchSort sort;
    const char16_t* label;
};
constexpr SortSegment sortSegments[] = {
    {ModSearchSort::endorsements, u"Mejor valorados"},
    {ModSearchSort::downloads, u"Más descargados"},
    {ModSearchSort::createdAt, u"Recientes"},
    {ModSearchSort::updatedAt, u"Actualizados"},
};

// The main window's flows, reached through a guard: the browser may close, and the window go,
// while a card's action runs. Parameters, not lambda captures, so they live in the coroutine.
QCoro::Task<> installNexusOn(QPointer<HomePageState> home, NexusMod mod) {
    if (home) {
        co_await home->installMod(std::move(mod));
    }
}

QCoro::Task<> describeNexusOn(QPointer<HomePageState> home, NexusMod mod) {
    if (home) {
        co_await home->showModDescription(std::move(mod));
    }
}

QCoro::Task<> installThunderstoreOn(QPointer<HomePageState> home, QString gameName, ThunderstoreMod package) {
    if (home) {
        // The packages are the browser's game's; the installation goes to the selected profile.
        const QString selected = home->selectedProfileName();
        if (!selected.isEmpty() && selected != gameName) {
            home->showSnack(
                QStringLiteral("\"%1\" es un mod de otro juego: selecciona su perfil para instalarlo.")
                    .arg(package.name));
            co_return;
        }
        const QString packageName = package.name;
        const std::optional<QString> icon = package.icon;
        co_await home->installFromThunderstore(packageName, icon, std::move(package));
    }
}

QCoro::Task<> describeThunderstoreOn(QPointer<HomePageState> home, ThunderstoreMod package) {
    if (home) {
        co_await home->showThunderstoreDescription(std::move(package));
    }
}

// The browser's copy of the packages, best rated first, and what the search text lets through.
BrowserSelection bestRatedFirstSelection(QList<ThunderstoreMod> packages, QString searchText) {
    return BrowserSelection::of(BrowserCatalogue::bestRatedFirst(std::move(packages)), std::move(searchText));
}

} // namespace

AllModsModel::AllModsModel(QObject* parent)
    : ListModelBase({{TitleRole, "title"},
                     {SubtitleRole, "subtitle"},
                     {ImageUrlRole, "imageUrl"},
                     {SourceLabelRole, "sourceLabel"},
                     {InstalledRole, "installed"}},
                    parent),
      filter(new BrowserFilter(this)), searchDelay(new QTimer(this)) {
    connect(filter, &BrowserFilter::answered, this, &AllModsModel::filtered);
    searchDelay->setSingleShot(true);
    searchDelay->setInterval(searchDelayMs);
    connect(searchDelay, &QTimer::timeout, this, [this] { run(fetch()); });
}

void AllModsModel::setGameDomain(const QString& value) {
    if (domain == value) {
        return;
    }
    domain = value;
    Q_EMIT settingsChanged();
    // Another game's results are never offered under this one's name.
    nexusResults.clear();
    pager.setNexusTotal(0);
    errorMessage.clear();
    changed();
    if (started) {
        run(fetch());
    }
}

void AllModsModel::setGameName(const QString& value) {
    if (name == value) {
        return;
    }
    name = value;
    Q_EMIT settingsChanged();
    catalogue.reset();
    shown = {};
    pager.setPackageCount(0);
    filter->cancel();
    changed();
    followProgress();
    if (started) {
        run(fetchThunderstore());
    }
}

void AllModsModel::setActions(Actions value) {
    actions = std::move(value);
    changed();
}

void AllModsModel::setHome(HomePageState* value) {
    if (homeState == value) {
        return;
    }
    for (const QMetaObject::Connection& connection : std::as_const(homeConnections)) {
        disconnect(connection);
    }
    homeConnections.clear();
    homeState = value;
    if (value) {
        // A reload follows every installation and uninstallation: the marks are read again then.
        homeConnections << connect(value, &HomePageState::profilesChanged, this,
                                   &AllModsModel::followProfile);
        homeConnections << connect(value, &HomePageState::profileStatusChanged, this,
                                   [this](const QString& profileName) {
                                       if (profileName == name) {
                                           followProgress();
                                       }
                                   });
    }
    followProgress();
    Actions wired;
    if (value) {
        const QPointer<HomePageState> target(value);
        wired.installNexus = [target](NexusMod mod) { return installNexusOn(target, std::move(mod)); };
        wired.showNexusDescription = [target](NexusMod mod) {
            return describeNexusOn(target, std::move(mod));
        };
        const QPointer<AllModsModel> browser(this);
        wired.installThunderstore = [target, browser](ThunderstoreMod package) {
            return installThunderstoreOn(target, browser ? browser->gameName() : QString(),
                                         std::move(package));
        };
        wired.showThunderstoreDescription = [target](ThunderstoreMod package) {
            return describeThunderstoreOn(target, std::move(package));
        };
    }
    setActions(std::move(wired));
    Q_EMIT settingsChanged();
}

void AllModsModel::setSearchText(const QString& value) {
    if (search != value) {
        search = value;
        filterAgain();
        // Each keystroke restarts the wait: a fast typist costs one search, for the whole word.
        if (started) {
            searchDelay->start();
        }
        Q_EMIT searchTextChanged();
    }
}

InstalledMarks AllModsModel::installedMarks() const {
    const GameProfile* profile = homeState ? homeState->profileNamed(name) : nullptr;
    if (!profile) {
        return {};
    }
    return {profile->mods, profile->nexusGameDomain};
}

void AllModsModel::followProfile() {
    changed();
}

void AllModsModel::followProgress() {
    const std::optional<double> value = homeState ? homeState->progressOf(name) : std::nullopt;
    const QVariant next = value ? QVariant(*value) : QVariant();
    if (next != progressValue) {
        progressValue = next;
        Q_EMIT progressChanged();
    }
}

void AllModsModel::filterAgain() {
    if (catalogue) {
        filter->request(catalogue, search);
    }
}

void AllModsModel::filtered(const BrowserSelection& answer) {
    if (answer.catalogue() != catalogue) {
        return;
    }
    shown = answer;
    pager.setPackageCount(shown.size());
    isLoadingThunderstore = false;
    changed();
}

const QList<ThunderstoreMod>& AllModsModel::thunderstoreMods() const {
    static const QList<ThunderstoreMod> none;
    return shown.catalogue() ? shown.catalogue()->packages() : none;
}

int AllModsModel::sortIndex() const {
    for (int i = 0; i < int(std::size(sortSegments)); ++i) {
        if (sortSegments[i].sort == sortOrder) {
            return i;
        }
    }
    return 0;
}

QStringList AllModsModel::sortLabels() const {
    QStringList labels;
    for (const SortSegment& segment : sortSegments) {
        labels << QString::fromUtf16(segment.label);
    }
    return labels;
}

QVariantList AllModsModel::pageButtonsModel() const {
    QVariantList list;
    for (int button : pageButtonsToShow()) {
        list << button;
    }
    return list;
}

QString AllModsModel::countsLine() const {
    return pager.countsLine();
}

void AllModsModel::changed() {
    // Cards are kept by position, as a grid without keys keeps its tiles: a keystroke only changes
    // what the tiles show and adds or removes tiles at the end, so the entry wave does not replay
    // and the grid does not rebuild sixty cards per letter.
    QList<MergedModItem> next =
        mergeCards(nexusResults, shown.slice(pager.firstOnPage(), pageSize), actions, installedMarks());
    const qsizetype before = rows.size();
    const qsizetype after = next.size();
    if (after < before) {
        beginRemoveRows({}, int(after), int(before - 1));
        rows.resize(after);
        endRemoveRows();
    }
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype i = 0; i < std::min(before, after); ++i) {
        const MergedModItem& old = rows[i];
        const MergedModItem& item = next[i];
        if (old.title != item.title || old.subtitle != item.subtitle || old.imageUrl != item.imageUrl ||
            old.sourceLabel != item.sourceLabel || old.installed != item.installed) {
            firstChanged = firstChanged < 0 ? i : firstChanged;
            lastChanged = i;
        }
        rows[i] = std::move(next[i]);
    }
    if (firstChanged >= 0) {
        Q_EMIT dataChanged(index(int(firstChanged)), index(int(lastChanged)));
    }
    if (after > before) {
        beginInsertRows({}, int(before), int(after - 1));
        for (qsizetype i = before; i < after; ++i) {
            rows.append(std::move(next[i]));
        }
        endInsertRows();
    }
    Q_EMIT stateChanged();
}

QCoro::Task<> AllModsModel::fetch(int page) {
    const QString requestedDomain = domain;
    const quint64 search = ++latestSearch;
    isLoading = true;
    errorMessage.clear();
    pager.setPage(page);
    changed();
    QPointer<AllModsModel> self(this);
    std::optional<QString> key;
    try {
        key = co_await SettingsStore().getNexusApiKey();
    } catch (...) {
        key.reset();
    }
    if (!self) {
        co_return;
    }
    QString failure;
    std::optional<ModSearchPage> found;
    if (!key || key->isEmpty()) {
        failure = QStringLiteral("Configura tu API key de Nexus en Ajustes primero.");
    } else {
        try {
            NexusApi api(*key);
            found = co_await api.searchMods(requestedDomain, page * pageSize, self->search, self->sortOrder);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self) {
            co_return;
        }
    }
    if (self->latestSearch != search) {
        // A newer search has started (the user typed on): its answer is the one to show, and it
        // ends the spinner.
        co_return;
    }
    if (self->domain != requestedDomain) {
        // The browser shows another game now: neither this page nor its error is that game's.
        self->isLoading = false;
        self->changed();
        co_return;
    }
    if (found) {
        QList<NexusMod> named;
        for (const NexusMod& mod : found->nodes) {
            if (!mod.name.trimmed().isEmpty()) {
                named.append(mod);
            }
        }
        self->nexusResults = std::move(named);
        self->pager.setNexusTotal(found->totalCount);
    } else {
        self->errorMessage = failure;
    }
    self->isLoading = false;
    self->changed();
}

QCoro::Task<> AllModsModel::fetchThunderstore() {
    const QString requestedGame = name;
    isLoadingThunderstore = true;
    changed();
    QPointer<AllModsModel> self(this);
    QList<ThunderstoreMod> found;
    try {
        const std::optional<QString> community = co_await ThunderstoreApi::findCommunity(requestedGame);
        if (community) {
            // The client's cached list, which its lookups walk in the community's order: the copy
            // shares its items until it is sorted, off the window thread.
            const ThunderstorePackages list = co_await ThunderstoreApi::listPackages(*community);
            found = *list;
        }
    } catch (...) {
        found.clear();
    }
    if (!self || self->name != requestedGame) {
        // Another game's packages: the fetch started for the new game fills the list.
        co_return;
    }
    // One job sorts the copy and selects for the text typed so far: the cards come one trip through
    // the event loop later, not two.
    QFuture<BrowserSelection> building =
        QtConcurrent::run(&bestRatedFirstSelection, std::move(found), self->search);
    const BrowserSelection first = co_await building;
    if (!self || self->name != requestedGame) {
        co_return;
    }
    self->catalogue = first.catalogue();
    if (first.searchText() == self->search) {
        self->filter->cancel();
        self->filtered(first);
    } else {
        // Typed meanwhile: the cards wait for the selection of the text as it is now.
        self->filterAgain();
    }
}

void AllModsModel::goToPage(int page) {
    if (pager.canShow(page)) {
        run(fetch(page));
    }
}

void AllModsModel::setSort(ModSearchSort value) {
    if (value == sortOrder) {
        return;
    }
    sortOrder = value;
    run(fetch());
}

void AllModsModel::run(QCoro::Task<> task) {
    [](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            qWarning("Zentrova: a browser action ended with an error: %s", e.what());
        }
    }(std::move(task));
}

QCoro::Task<> AllModsModel::reportingErrors(QCoro::Task<> task) {
    // A card may be gone (the browser closed) before its action ends: its error still reaches the
    // user through the main window, and the card itself only sees a finished action.
    return [](QCoro::Task<> inner, QPointer<HomePageState> home) -> QCoro::Task<> {
        QString failure;
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (failure.isEmpty()) {
            co_return;
        }
        if (home) {
            home->reportError(QStringLiteral("Error: "), failure);
        } else {
            qWarning("Zentrova: a browser action ended with an error: %s", qPrintable(failure));
        }
    }(std::move(task), homeState);
}

void AllModsModel::start() {
    started = true;
    run(fetch());
    run(fetchThunderstore());
}

void AllModsModel::submitSearch() {
    searchDelay->stop();
    run(fetch());
}

void AllModsModel::clearSearch() {
    searchDelay->stop();
    search.clear();
    filterAgain();
    Q_EMIT searchTextChanged();
    changed();
    run(fetch());
}

void AllModsModel::chooseSort(int index) {
    if (index >= 0 && index < int(std::size(sortSegments))) {
        setSort(sortSegments[index].sort);
    }
}

PendingFlow* AllModsModel::install(int row) {
    if (row >= 0 && row < rows.size() && rows[row].onInstall) {
        return PendingFlow::start(reportingErrors(rows[row].onInstall()));
    }
    return PendingFlow::done();
}

PendingFlow* AllModsModel::openDescription(int row) {
    if (row >= 0 && row < rows.size() && rows[row].onTap) {
        return PendingFlow::start(reportingErrors(rows[row].onTap()));
    }
    return PendingFlow::done();
}

QVariant AllModsModel::valueAt(int row, int role) const {
    const MergedModItem& item = rows[row];
    switch (role) {
    case TitleRole:
        return item.title;
    case SubtitleRole:
        return item.subtitle;
    case ImageUrlRole:
        return item.imageUrl;
    case SourceLabelRole:
        return item.sourceLabel;
    case InstalledRole:
        return item.installed;
    default:
        return {};
    }
}

} // namespace zentrova
