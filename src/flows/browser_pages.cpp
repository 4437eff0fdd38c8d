/*
 * Builds the all-mods browser's cards, sorts and searches the Thunderstore catalogue, works out
 * the pager's numbers and runs searches on the thread pool. bestRatedFirst makes the catalogue,
 * and BrowserSelection::of scans it on a worker thread. slice then feeds one page's packages, with
 * the Nexus results, into mergeCards. BrowserFilter numbers every request so that only the answer
 * to the latest one is emitted. It runs one job at a time and keeps only the newest request
 * waiting.
 */
#include "flows/browser_pages.h"

#include "flows/installed_copies.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace zentrova {

QList<MergedModItem> mergeCards(const QList<NexusMod>& nexusMods, const QList<ThunderstoreMod>& packages,
                                const BrowserActions& actions, const InstalledMarks& marks) {
    QList<MergedModItem> items;
    items.reserve(nexusMods.size() + packages.size());
    for (const NexusMod& mod : nexusMods) {
        MergedModItem item;
        item.title = mod.name;
        item.subtitle = mod.summary;
        item.imageUrl = mod.pictureUrl;
        item.sourceLabel = QStringLiteral("Nexus");
        // Nexus mods are matched against the installations together with the profile's game
        // domain; packages are matched on the package alone.
        item.installed = installedCopyOf(marks.mods, mod, marks.profileDomain) != nullptr;
        // Plain lambdas that hand back the action's own task: the cards are rebuilt while it runs.
        if (actions.installNexus) {
            item.onInstall = [install = actions.installNexus, mod] { return install(mod); };
        }
        if (actions.showNexusDescription) {
            item.onTap = [show = actions.showNexusDescription, mod] { return show(mod); };
        }
        items.append(std::move(item));
    }
    for (const ThunderstoreMod& package : packages) {
        MergedModItem item;
        item.title = package.name;
        item.subtitle = package.description;
        item.imageUrl = package.icon;
        item.sourceLabel = QStringLiteral("Thunderstore");
        item.installed = installedCopyOf(marks.mods, package) != nullptr;
        if (actions.installThunderstore) {
            item.onInstall = [install = actions.installThunderstore, package] { return install(package); };
        }
        if (actions.showThunderstoreDescription) {
            item.onTap = [show = actions.showThunderstoreDescription, package] { return show(package); };
        }
        items.append(std::move(item));
    }
    return items;
}

std::shared_ptr<const BrowserCatalogue> BrowserCatalogue::bestRatedFirst(QList<ThunderstoreMod> packages) {
    // Sorts descending by rating; being stable, equal ratings keep the order the list came in.
    std::stable_sort(
        packages.begin(), packages.end(),
        [](const ThunderstoreMod& a, const ThunderstoreMod& b) { return a.ratingScore > b.ratingScore; });
    auto catalogue = std::make_shared<BrowserCatalogue>();
    // lowerNames is built from the already sorted list, so position i of lowerNames and sorted
    // always name the same package.
    catalogue->lowerNames.reserve(packages.size());
    for (const ThunderstoreMod& package : packages) {
        catalogue->lowerNames.append(package.name.toLower());
    }
    catalogue->sorted = std::move(packages);
    return catalogue;
}

BrowserSelection BrowserSelection::of(std::shared_ptr<const BrowserCatalogue> catalogue, QString searchText) {
    BrowserSelection selection;
    const QString needle = searchText.trimmed().toLower();
    // A null catalogue or a needle that is blank after trimming leaves positions unset, which size
    // and slice read as "every package". A needle that matches nothing instead sets an empty list,
    // so the selection has size 0.
    if (catalogue && !needle.isEmpty()) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < catalogue->size(); ++i) {
            if (catalogue->lowerName(i).contains(needle)) {
                found.append(i);
            }
        }
        selection.positions = std::move(found);
    }
    selection.from = std::move(catalogue);
    selection.text = std::move(searchText);
    return selection;
}

qsizetype BrowserSelection::size() const {
    if (!from) {
        return 0;
    }
    return positions ? positions->size() : from->size();
}

QList<ThunderstoreMod> BrowserSelection::slice(qsizetype first, qsizetype count) const {
    QList<ThunderstoreMod> out;
    // The range is clipped to the selection and a negative first starts at 0. For example, with
    // size 45, first 30 and count 30, positions 30 to 44 give 15 packages.
    const qsizetype end = std::min(size(), first + count);
    for (qsizetype i = std::max<qsizetype>(first, 0); i < end; ++i) {
        out.append(from->packages()[positions ? (*positions)[i] : i]);
    }
    return out;
}

int BrowserPager::pagesFor(qint64 count) {
    // 0 results give 1 page, 30 give (29 / 30) + 1 = 1, and 31 give (30 / 30) + 1 = 2.
    return count <= 0 ? 1 : int((count - 1) / pageSize) + 1;
}

QList<int> BrowserPager::buttonsFor(int pageCount, int page) {
    QList<int> buttons;
    if (pageCount <= 7) {
        for (int i = 0; i < pageCount; ++i) {
            buttons << i;
        }
        return buttons;
    }
    // For example, with pageCount 10 and page 4, the list {0, 9, 4, 3, 5} sorts to 0 3 4 5 9 and
    // yields 0, -1, 3, 4, 5, -1, 9. With page 0, the duplicate 0 is removed, giving 0, 1, -1, 9.
    QList<int> pages{0, pageCount - 1, page};
    if (page > 0) {
        pages << page - 1;
    }
    if (page < pageCount - 1) {
        pages << page + 1;
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0 && pages[i] - pages[i - 1] > 1) {
            buttons << gapMarker;
        }
        buttons << pages[i];
    }
    return buttons;
}

QString BrowserPager::countsLine() const {
    // The page is shown counting from 1, and the total adds the Nexus total to the selected
    // packages.
    return QStringLiteral("%1 mods en total · página %2 de %3")
        .arg(QString::number(nexusCount + packages), QString::number(current + 1),
             QString::number(pageCount()));
}

BrowserFilter::BrowserFilter(QObject* parent) : BrowserFilter(&BrowserSelection::of, parent) {}

BrowserFilter::BrowserFilter(Work work, QObject* parent) : QObject(parent), work(std::move(work)) {}

void BrowserFilter::request(std::shared_ptr<const BrowserCatalogue> catalogue, QString searchText) {
    // Each request takes a fresh number, which makes the answer of any earlier one stale.
    awaited = ++numbered;
    Request next{std::move(catalogue), std::move(searchText)};
    if (running != 0) {
        waiting = std::move(next);
        return;
    }
    startJob(std::move(next));
}

void BrowserFilter::cancel() {
    waiting.reset();
    // Numbers start at 1, so awaited 0 matches no job and the running job's answer is dropped when
    // it ends.
    awaited = 0;
}

void BrowserFilter::startJob(Request next) {
    const quint64 number = awaited;
    // The finished handler is tied to this filter and the watcher is its child, so neither
    // outlives the filter.
    running = number;
    // The job owns what it reads: the catalogue is shared, the selecting function copied, so that
    // the filter may go (the browser closes) while a job runs.
    auto select = [work = work, catalogue = std::move(next.catalogue), text = std::move(next.searchText)] {
        return work(catalogue, text);
    };
    auto* watcher = new QFutureWatcher<BrowserSelection>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, number] {
        watcher->deleteLater();
        jobEnded(number, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(select)));
}

void BrowserFilter::jobEnded(quint64 number, const BrowserSelection& answer) {
    // Cleared before emitting, so a request made from a slot of answered starts its job at once.
    running = 0;
    // A match means no request followed this one, because every request raises awaited, so nothing
    // can be waiting.
    if (number == awaited) {
        awaited = 0;
        Q_EMIT answered(answer);
        return;
    }
    // Overtaken (or cancelled): the answer is dropped and the latest request, if any, runs now.
    if (waiting) {
        Request next = std::move(*waiting);
        waiting.reset();
        startJob(std::move(next));
    }
}

} // namespace zentrova
