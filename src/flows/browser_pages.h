#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "store/profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

// The all-mods browser's parts that need no window: the game's packages as the browser lists them,
// what a search text lets through, the pager's arithmetic and the cards of a page. The list model
// the screen binds to (ui/all_mods_model.h) puts them together.
namespace zentrova {

// One card of the browser's grid.
struct MergedModItem {
    QString title;
    QString subtitle;
    QString imageUrl;
    QString sourceLabel; // "Nexus" or "Thunderstore"
    // The browser's profile has an installation of this mod.
    bool installed = false;
    std::function<QCoro::Task<>()> onInstall;
    std::function<QCoro::Task<>()> onTap;
};

// What the main window does with a card.
struct BrowserActions {
    std::function<QCoro::Task<>(NexusMod)> installNexus;
    std::function<QCoro::Task<>(NexusMod)> showNexusDescription;
    std::function<QCoro::Task<>(ThunderstoreMod)> installThunderstore;
    std::function<QCoro::Task<>(ThunderstoreMod)> showThunderstoreDescription;
};

// The installations that mark cards as installed: the browser's profile's mods and its Nexus game.
struct InstalledMarks {
    QList<InstalledMod> mods;
    std::optional<QString> profileDomain;
};

// The cards of one page: the Nexus results, then the page's packages.
QList<MergedModItem> mergeCards(const QList<NexusMod>& nexusMods, const QList<ThunderstoreMod>& packages,
                                const BrowserActions& actions, const InstalledMarks& marks = {});

// The game's Thunderstore packages as the browser lists them: a copy of the community's list, best
// rated first (equal ratings keep the community's order), with each name also in lower case for the
// search. The community's list is the Thunderstore client's cached one, whose order other lookups
// rely on, so it is only ever read. Built off the window thread and never changed afterwards: the
// window thread and the filter's jobs share it.
class BrowserCatalogue {
public:
    // Takes the list by value: a list shared with the cache is copied here, when it is sorted.
    static std::shared_ptr<const BrowserCatalogue> bestRatedFirst(QList<ThunderstoreMod> packages);

    const QList<ThunderstoreMod>& packages() const { return sorted; }
    qsizetype size() const { return sorted.size(); }
    const QString& lowerName(qsizetype position) const { return lowerNames[position]; }

private:
    QList<ThunderstoreMod> sorted;
    QStringList lowerNames;
};

// The packages of one catalogue that one search text lets through: those whose name holds the text,
// trimmed and in any case, in the catalogue's order; all of them for a blank text.
class BrowserSelection {
public:
    BrowserSelection() = default;
    // Reads the whole catalogue: run it off the window thread.
    static BrowserSelection of(std::shared_ptr<const BrowserCatalogue> catalogue, QString searchText);

    const std::shared_ptr<const BrowserCatalogue>& catalogue() const { return from; }
    const QString& searchText() const { return text; }
    qsizetype size() const;
    // The packages at [first, first + count) of the selection, as many as there are.
    QList<ThunderstoreMod> slice(qsizetype first, qsizetype count) const;

private:
    std::shared_ptr<const BrowserCatalogue> from;
    QString text;
    // The catalogue's positions that the text lets through; none when everything is.
    std::optional<QList<qsizetype>> positions;
};

// The pager: pages of 30 cards of each catalogue (one page of the Nexus search, the same page of the
// selected packages), as many pages as the longer of the two needs, and which numbers it shows.
class BrowserPager {
public:
    static constexpr int pageSize = 30;
    // The value between two page numbers that are not neighbours.
    static constexpr int gapMarker = -1;

    // The pages a count of results takes; an empty result is one (empty) page.
    static int pagesFor(qint64 count);
    // The numbers shown for a page among pageCount: all up to seven pages, else the first, the
    // last, the current one and its neighbours, with a gap marker where numbers are skipped.
    static QList<int> buttonsFor(int pageCount, int page);

    int page() const { return current; }
    void setPage(int value) { current = value; }
    qint64 nexusTotal() const { return nexusCount; }
    void setNexusTotal(qint64 value) { nexusCount = value; }
    qsizetype packageCount() const { return packages; }
    void setPackageCount(qsizetype value) { packages = value; }

    int nexusPageCount() const { return pagesFor(nexusCount); }
    int thunderstorePageCount() const { return pagesFor(packages); }
    int pageCount() const { return std::max(nexusPageCount(), thunderstorePageCount()); }
    QList<int> buttons() const { return buttonsFor(pageCount(), current); }
    bool hasPrevious() const { return current > 0; }
    bool hasNext() const { return current < pageCount() - 1; }
    // Whether a page exists and is another than the current one.
    bool canShow(int page) const { return page >= 0 && page < pageCount() && page != current; }
    // The pager is for the Nexus results: the packages alone never bring it up.
    bool shown() const { return nexusCount > pageSize; }
    // Where the current page starts in a catalogue's results.
    qsizetype firstOnPage() const { return qsizetype(current) * pageSize; }
    // "N mods en total · página X de Y", where N is what the search shows over all pages: the Nexus
    // results and the selected packages.
    QString countsLine() const;

private:
    int current = 0;
    qint64 nexusCount = 0;
    qsizetype packages = 0;
};

// Selects packages on the thread pool, one job at a time, and hands back only the answer to the
// latest request: a request made while a job runs waits for it (and replaces any request already
// waiting), and the answer of a job whose request was overtaken is dropped. A fast typist thus
// costs one job at a time, and a slow answer never replaces a newer one.
class BrowserFilter : public QObject {
    Q_OBJECT

public:
    using Work = std::function<BrowserSelection(std::shared_ptr<const BrowserCatalogue>, QString)>;

    explicit BrowserFilter(QObject* parent = nullptr);
    // With another way to select (tests hold a job back with it).
    BrowserFilter(Work work, QObject* parent);

    void request(std::shared_ptr<const BrowserCatalogue> catalogue, QString searchText);
    // Forgets the waiting request and drops the answer of the running job.
    void cancel();
    // Whether an answer is still to come.
    bool pending() const { return awaited != 0; }

Q_SIGNALS:
    void answered(const zentrova::BrowserSelection& selection);

private:
    struct Request {
        std::shared_ptr<const BrowserCatalogue> catalogue;
        QString searchText;
    };

    void startJob(Request next);
    void jobEnded(quint64 number, const BrowserSelection& answer);

    Work work;
    std::optional<Request> waiting;
    // Requests are numbered: the last one made, the one whose answer is awaited (0: none), the one
    // the job runs (0: no job).
    quint64 numbered = 0;
    quint64 awaited = 0;
    quint64 running = 0;
};

} // namespace zentrova
