/*
 * Drives the browser's logic with small hand-built lists. package() gives packages a fixed owner
 * and a chosen rating; community() has six with a tie; numbered() gives zero-padded names with
 * falling ratings, so best-rated order equals creation order. Pager, installed-copy and selection
 * tests are table-driven, and each row builds fresh objects. The filter tests run BrowserFilter
 * for real: the event loop delivers its answered signal, and semaphores hold a job back so that
 * requests can be made while it runs.
 */
#include "flows/browser_pages.h"
#include "flows/installed_copies.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

// The all-mods browser's parts that need no window: the pager's arithmetic, the packages a search
// text lets through and their pages, and the filter that answers only the latest request.
using namespace zentrova;

namespace {

// Only name, owner and rating are set; every package shares the owner "Owner", so the tests tell
// packages apart by name.
ThunderstoreMod package(const QString& name, qint64 rating) {
    ThunderstoreMod p;
    p.name = name;
    p.owner = QStringLiteral("Owner");
    p.ratingScore = rating;
    return p;
}

QStringList names(const QList<ThunderstoreMod>& packages) {
    QStringList out;
    for (const ThunderstoreMod& p : packages) {
        out << p.name;
    }
    return out;
}

// A community's list in the community's order, its ratings neither ascending nor descending, with
// a tie.
QList<ThunderstoreMod> community() {
    // Best rated first, this gives BepInExPack (1712), MoreCompany (1500), LethalLib (980),
    // LateCompany and ÉpicoMod (both 700, kept in this order), then HookGenPatcher (300).
    return {package(QStringLiteral("HookGenPatcher"), 300), package(QStringLiteral("MoreCompany"), 1500),
            package(QStringLiteral("LethalLib"), 980),      package(QStringLiteral("LateCompany"), 700),
            package(QStringLiteral("ÉpicoMod"), 700),       package(QStringLiteral("BepInExPack"), 1712)};
}

QList<ThunderstoreMod> numbered(int count) {
    QList<ThunderstoreMod> list;
    for (int i = 0; i < count; ++i) {
        // Names are padded to two digits, Pkg00 to Pkg64 for 65 packages. Rating 1000 - i falls as
        // i grows, so best-rated order keeps index order.
        list << package(QStringLiteral("Pkg%1").arg(i, 2, 10, QLatin1Char('0')), 1000 - i);
    }
    return list;
}

} // namespace

class TestBrowserPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // -1 stands for a gap. Up to seven pages every page gets a button. From eight on, only the
    // first, the last and the current page with its neighbours get one, with a gap wherever pages
    // are skipped. For eight pages at page 4 that is 0, gap, 3, 4, 5, gap, 7. At page 2 the
    // neighbour 1 touches page 0, so no gap appears before it.
    void pageButtons_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("buttons");
        QTest::newRow("P=1") << 1 << 0 << QList<int>{0};
        QTest::newRow("P=7 first") << 7 << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("P=7 middle") << 7 << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("P=7 last") << 7 << 6 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("P=8 first") << 8 << 0 << QList<int>{0, 1, -1, 7};
        QTest::newRow("P=8 second") << 8 << 1 << QList<int>{0, 1, 2, -1, 7};
        QTest::newRow("P=8 third, no gap after the first") << 8 << 2 << QList<int>{0, 1, 2, 3, -1, 7};
        QTest::newRow("P=8 middle") << 8 << 4 << QList<int>{0, -1, 3, 4, 5, -1, 7};
        QTest::newRow("P=8 last") << 8 << 7 << QList<int>{0, -1, 6, 7};
        QTest::newRow("P=10 first") << 10 << 0 << QList<int>{0, 1, -1, 9};
        QTest::newRow("P=10 middle") << 10 << 4 << QList<int>{0, -1, 3, 4, 5, -1, 9};
        QTest::newRow("P=10 last") << 10 << 9 << QList<int>{0, -1, 8, 9};
    }

    void pageButtons() {
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(QList<int>, buttons);
        QCOMPARE(BrowserPager::buttonsFor(pages, page), buttons);
    }

    // The pages come from the longer of the two catalogues; the pager itself from the Nexus
    // results only; the counts line counts what the search shows: the Nexus results and the
    // selected packages, over all pages.
    void pager_data() {
        // Pages hold 30 each. With 12 Nexus results and 65 packages, ceil(65 / 30) = 3 pages, yet
        // the pager stays hidden because 12 results fit on one page; the counts add 12 + 65 = 77.
        // With 1873 results, 62 × 30 = 1860 leaves 13 over, giving 63 pages. Even with nothing the
        // page count is 1. showablePages holds the pages other than the current one, cut as the
        // test does to those below 6 plus the last.
        QTest::addColumn<qint64>("nexusTotal");
        QTest::addColumn<int>("selectedPackages");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("pagerShown");
        QTest::addColumn<QList<int>>("showablePages");
        QTest::addColumn<QString>("counts");
        QTest::newRow("nothing at all") << qint64(0) << 0 << 0 << 1 << false << false << false << QList<int>{}
                                        << "0 mods en total · página 1 de 1";
        QTest::newRow("30 results: one page, no pager")
            << qint64(30) << 0 << 0 << 1 << false << false << false << QList<int>{}
            << "30 mods en total · página 1 de 1";
        QTest::newRow("31 results: a second page and the pager")
            << qint64(31) << 0 << 0 << 2 << false << true << true << QList<int>{1}
            << "31 mods en total · página 1 de 2";
        QTest::newRow("packages make more pages than Nexus, yet no pager")
            << qint64(12) << 65 << 0 << 3 << false << true << false << QList<int>{1, 2}
            << "77 mods en total · página 1 de 3";
        QTest::newRow("the search lets few packages through; only those count")
            << qint64(12) << 2 << 0 << 1 << false << false << false << QList<int>{}
            << "14 mods en total · página 1 de 1";
        QTest::newRow("only packages match the search")
            << qint64(0) << 11 << 0 << 1 << false << false << false << QList<int>{}
            << "11 mods en total · página 1 de 1";
        QTest::newRow("last page") << qint64(31) << 65 << 2 << 3 << true << false << true << QList<int>{0, 1}
                                   << "96 mods en total · página 3 de 3";
        QTest::newRow("many Nexus pages")
            << qint64(1873) << 6 << 4 << 63 << true << true << true << QList<int>{0, 1, 2, 3, 5, 62}
            << "1879 mods en total · página 5 de 63";
    }

    // A Nexus card of mod 777 of a game against one installation of a profile of
    // "lethalcompany". A record's id 0 stands for none, its game "-" for none.
    void nexusCardInstalled_data() {
        // An id on the record must equal the card's, and the games must match in any case; a
        // record with no game counts as the profile's. With no id, only a mod page address with
        // the same game and mod number matches, so 7770 does not count as 777, and a download
        // address never matches. An id present decides even against a matching page address.
        QTest::addColumn<QString>("recordUrl");
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QString>("recordGame");
        QTest::addColumn<QString>("cardGame");
        QTest::addColumn<bool>("installed");
        const QString cdn = QStringLiteral("https://cdn.example/file.zip");
        QTest::newRow("same mod and game") << cdn << qint64(777) << "lethalcompany"
                                           << "lethalcompany" << true;
        QTest::newRow("game named in another case") << cdn << qint64(777) << "LethalCompany"
                                                    << "lethalcompany" << true;
        QTest::newRow("same id in another game") << cdn << qint64(777) << "skyrim"
                                                 << "lethalcompany" << false;
        QTest::newRow("another game's card, record of this game") << cdn << qint64(777) << "lethalcompany"
                                                                  << "skyrim" << false;
        QTest::newRow("another mod") << cdn << qint64(778) << "lethalcompany"
                                     << "lethalcompany" << false;
        QTest::newRow("record without a game is the profile's") << cdn << qint64(777) << "-"
                                                                << "lethalcompany" << true;
        QTest::newRow("record without a game, card of another") << cdn << qint64(777) << "-"
                                                                << "skyrim" << false;
        QTest::newRow("older record: the mod's page")
            << "https://www.nexusmods.com/lethalcompany/mods/777?tab=files&file_id=9" << qint64(0) << "-"
            << "lethalcompany" << true;
        QTest::newRow("older record: page in another case")
            << "https://www.nexusmods.com/LethalCompany/mods/777" << qint64(0) << "-"
            << "lethalcompany" << true;
        QTest::newRow("older record: another mod's page")
            << "https://www.nexusmods.com/lethalcompany/mods/7770" << qint64(0) << "-"
            << "lethalcompany" << false;
        QTest::newRow("older record: another game's page")
            << "https://www.nexusmods.com/skyrim/mods/777" << qint64(0) << "-"
            << "lethalcompany" << false;
        QTest::newRow("older record: a download address")
            << "https://cdn.example/lethalcompany/777.zip" << qint64(0) << "-"
            << "lethalcompany" << false;
        QTest::newRow("the id decides over the page")
            << "https://www.nexusmods.com/lethalcompany/mods/777" << qint64(12) << "lethalcompany"
            << "lethalcompany" << false;
    }

    void nexusCardInstalled() {
        QFETCH(QString, recordUrl);
        QFETCH(qint64, recordId);
        QFETCH(QString, recordGame);
        QFETCH(QString, cardGame);
        QFETCH(bool, installed);
        // The unrelated record comes first, so a found pointer is also checked to be the recorded
        // one rather than just the first in the list.
        InstalledMod unrelated;
        unrelated.name = QStringLiteral("Unrelated");
        unrelated.sourceUrl = QStringLiteral("https://example.org/u.zip");
        InstalledMod record;
        record.name = QStringLiteral("Recorded");
        record.sourceUrl = recordUrl;
        // Leaving the optional fields unset is how a record with no id or no game is built.
        if (recordId != 0) {
            record.nexusModId = recordId;
        }
        if (recordGame != u"-") {
            record.nexusGameDomain = recordGame;
        }
        const QList<InstalledMod> mods{unrelated, record};
        const NexusMod card(777, QStringLiteral("Card"), {}, {}, cardGame);
        // The third argument is the profile's game, which applies to records without one.
        const InstalledMod* found = installedCopyOf(mods, card, QStringLiteral("lethalcompany"));
        QCOMPARE(found != nullptr, installed);
        if (found) {
            QCOMPARE(found->name, QStringLiteral("Recorded"));
        }
    }

    // A Thunderstore card of notnotnotswipez's MoreCompany, version 1.11.0, against one
    // installation downloaded from recordUrl.
    void thunderstoreCardInstalled_data() {
        // An address whose download path ends in owner, name and version matches on owner and name
        // alone. That holds in any case, for any version, with or without the trailing slash, and
        // under any host or leading path. Otherwise only the card's exact download address
        // matches. Another owner, a longer name or a package page does not match.
        QTest::addColumn<QString>("recordUrl");
        QTest::addColumn<bool>("installed");
        const QString site = QStringLiteral("https://thunderstore.io/package/download/");
        QTest::newRow("same version") << site + "notnotnotswipez/MoreCompany/1.11.0/" << true;
        QTest::newRow("an older version") << site + "notnotnotswipez/MoreCompany/1.9.3/" << true;
        QTest::newRow("names in another case") << site + "NotNotNotSwipez/morecompany/1.11.0/" << true;
        QTest::newRow("without the last slash") << site + "notnotnotswipez/MoreCompany/1.0.0" << true;
        QTest::newRow("served under a prefix")
            << "http://127.0.0.1:4000/api/package/download/notnotnotswipez/MoreCompany/1.0.0/" << true;
        QTest::newRow("another owner's package of that name")
            << site + "someone/MoreCompany/1.11.0/" << false;
        QTest::newRow("another package of that owner")
            << site + "notnotnotswipez/MoreCompanyPlus/1.11.0/" << false;
        QTest::newRow("the package's own download address")
            << "https://mirror.example/dl/MoreCompany.zip" << true;
        QTest::newRow("another address") << "https://mirror.example/dl/MoreCompany-old.zip" << false;
        QTest::newRow("a Nexus page") << "https://www.nexusmods.com/lethalcompany/mods/777" << false;
        QTest::newRow("a page of the package")
            << "https://thunderstore.io/c/lethal-company/p/notnotnotswipez/MoreCompany/" << false;
    }

    void thunderstoreCardInstalled() {
        QFETCH(QString, recordUrl);
        QFETCH(bool, installed);
        // The rating plays no part in matching.
        ThunderstoreMod card = package(QStringLiteral("MoreCompany"), 1);
        card.owner = QStringLiteral("notnotnotswipez");
        card.versionNumber = QStringLiteral("1.11.0");
        card.downloadUrl = QStringLiteral("https://mirror.example/dl/MoreCompany.zip");
        InstalledMod record;
        record.name = QStringLiteral("More Company");
        record.sourceUrl = recordUrl;
        QCOMPARE(installedCopyOf({record}, card) != nullptr, installed);
    }

    // The browser's cards carry the marks of the profile's installations, each by its catalogue.
    void cardsCarryTheInstalledMarks() {
        // Matched by id 500; with no game on the record, the profile's "lethalcompany" applies.
        InstalledMod fromNexus;
        fromNexus.name = QStringLiteral("SkyUI");
        fromNexus.sourceUrl = QStringLiteral("https://cdn.example/skyui.zip");
        fromNexus.nexusModId = 500;
        InstalledMod fromThunderstore;
        fromThunderstore.name = QStringLiteral("LethalLib");
        // The owner "Owner" and the name "LethalLib" are those that package() gives the
        // community's LethalLib.
        fromThunderstore.sourceUrl =
            QStringLiteral("https://thunderstore.io/package/download/Owner/LethalLib/0.1.0/");
        const InstalledMarks marks{{fromNexus, fromThunderstore}, QStringLiteral("lethalcompany")};
        const QList<NexusMod> nexus{
            NexusMod(500, QStringLiteral("SkyUI"), {}, {}, QStringLiteral("lethalcompany")),
            NexusMod(501, QStringLiteral("Other"), {}, {}, QStringLiteral("lethalcompany"))};
        // Of the eight cards only these two may carry the mark; the expected list also fixes that
        // the Nexus card comes before the Thunderstore one.
        const QList<MergedModItem> cards = mergeCards(nexus, community(), {}, marks);
        QStringList installed;
        for (const MergedModItem& card : cards) {
            if (card.installed) {
                installed << card.sourceLabel + u':' + card.title;
            }
        }
        QCOMPARE(installed, (QStringList{"Nexus:SkyUI", "Thunderstore:LethalLib"}));
        // Without marks, no card is installed.
        for (const MergedModItem& card : mergeCards(nexus, community(), {})) {
            QVERIFY(!card.installed);
        }
    }

    void pager() {
        QFETCH(qint64, nexusTotal);
        QFETCH(int, selectedPackages);
        QFETCH(int, page);
        QFETCH(int, pageCount);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(bool, pagerShown);
        QFETCH(QList<int>, showablePages);
        QFETCH(QString, counts);
        BrowserPager pager;
        pager.setNexusTotal(nexusTotal);
        pager.setPackageCount(selectedPackages);
        pager.setPage(page);
        QCOMPARE(pager.pageCount(), pageCount);
        QCOMPARE(pager.hasPrevious(), previous);
        QCOMPARE(pager.hasNext(), next);
        QCOMPARE(pager.shown(), pagerShown);
        // The first index on a page is page × 30, for example 120 on page 4.
        QCOMPARE(pager.firstOnPage(), qsizetype(page) * 30);
        QList<int> showable;
        // Starting at -1 and ending at pageCount also checks that pages outside the range are
        // refused. Keeping only pages below 6 and the last keeps the expected lists short for 63
        // pages.
        for (int candidate = -1; candidate <= pageCount; ++candidate) {
            if (pager.canShow(candidate) && (candidate < 6 || candidate == pageCount - 1)) {
                showable << candidate;
            }
        }
        QCOMPARE(showable, showablePages);
        QCOMPARE(pager.countsLine(), counts);
    }

    // Best rated first, equal ratings in the community's order; the search text is trimmed and
    // compared in lower case, and keeps that order.
    void selection_data() {
        // In "inner spaces count" the spaced text does not match the joined name. Accented letters
        // are lowered as well as ASCII ones.
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QStringList>("selected");
        const QStringList all{"BepInExPack", "MoreCompany", "LethalLib",
                              "LateCompany", "ÉpicoMod",    "HookGenPatcher"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("blank") << "   " << all;
        QTest::newRow("upper case, spaces around")
            << "  COMPANY " << QStringList{"MoreCompany", "LateCompany"};
        QTest::newRow("middle of a name") << "genpat" << QStringList{"HookGenPatcher"};
        QTest::newRow("accented letters in any case") << "épico" << QStringList{"ÉpicoMod"};
        QTest::newRow("inner spaces count") << "more company" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void selection() {
        QFETCH(QString, searchText);
        QFETCH(QStringList, selected);
        const auto catalogue = BrowserCatalogue::bestRatedFirst(community());
        // The catalogue order is checked here, apart from any search text.
        QCOMPARE(names(catalogue->packages()), (QStringList{"BepInExPack", "MoreCompany", "LethalLib",
                                                            "LateCompany", "ÉpicoMod", "HookGenPatcher"}));
        const BrowserSelection selection = BrowserSelection::of(catalogue, searchText);
        QCOMPARE(selection.size(), selected.size());
        QCOMPARE(names(selection.slice(0, 30)), selected);
        // The selection keeps the search text as given, spaces and case included; trimming and
        // lowering apply only to matching.
        QCOMPARE(selection.searchText(), searchText);
        // The selection holds the same shared catalogue the test passed in.
        QCOMPARE(selection.catalogue(), catalogue);
    }

    // 65 packages make pages of 30, 30 and 5. The padding matters for the filtered rows: "pkg6"
    // matches Pkg60 to Pkg64 but not Pkg06, whose lowered name reads "pkg06".
    void pagesOfASelection_data() {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("onPage");
        QStringList first;
        QStringList second;
        for (int i = 0; i < 30; ++i) {
            first << QStringLiteral("Pkg%1").arg(i, 2, 10, QLatin1Char('0'));
            // These numbers already have two digits, so no padding is needed.
            second << QStringLiteral("Pkg%1").arg(30 + i);
        }
        QTest::newRow("first page") << "" << 0 << first;
        QTest::newRow("second page") << "" << 1 << second;
        QTest::newRow("last page, short")
            << "" << 2 << QStringList{"Pkg60", "Pkg61", "Pkg62", "Pkg63", "Pkg64"};
        QTest::newRow("past the end") << "" << 3 << QStringList{};
        QTest::newRow("filtered, first page")
            << "PKG6" << 0 << QStringList{"Pkg60", "Pkg61", "Pkg62", "Pkg63", "Pkg64"};
        QTest::newRow("filtered, past its end") << "PKG6" << 1 << QStringList{};
    }

    void pagesOfASelection() {
        QFETCH(QString, searchText);
        QFETCH(int, page);
        QFETCH(QStringList, onPage);
        const BrowserSelection selection =
            BrowserSelection::of(BrowserCatalogue::bestRatedFirst(numbered(65)), searchText);
        QCOMPARE(names(selection.slice(qsizetype(page) * 30, 30)), onPage);
    }

    void noCatalogueSelectsNothing() {
        // A default selection has no catalogue and, like one made from a null pointer, holds
        // nothing.
        const BrowserSelection none;
        QCOMPARE(none.size(), 0);
        QVERIFY(none.slice(0, 30).isEmpty());
        QCOMPARE(BrowserSelection::of(nullptr, QStringLiteral("x")).size(), 0);
    }

    // Requests made one after another, with the event loop running ("wait") or not in between:
    // the answers that arrive, in order, as "catalogue:text".
    void filterAnswersTheLatestRequestOnly_data() {
        // "A:text" or "B:text" asks catalogue a or b for text; two catalogues let the handler tell
        // answers apart.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("one request") << QStringList{"A:co", "wait"} << QStringList{"A:co"};
        QTest::newRow("typed faster than answered")
            << QStringList{"A:c", "A:co", "A:com", "A:comp", "wait"} << QStringList{"A:comp"};
        QTest::newRow("each answered before the next")
            << QStringList{"A:c", "wait", "A:co", "wait"} << QStringList{"A:c", "A:co"};
        QTest::newRow("another catalogue overtakes")
            << QStringList{"A:co", "B:co", "wait"} << QStringList{"B:co"};
        QTest::newRow("cancelled") << QStringList{"A:co", "cancel", "wait"} << QStringList{};
        QTest::newRow("cancelled while another waited")
            << QStringList{"A:c", "A:co", "cancel", "wait"} << QStringList{};
        QTest::newRow("asked again after a cancel")
            << QStringList{"A:co", "cancel", "A:lib", "wait"} << QStringList{"A:lib"};
    }

    void filterAnswersTheLatestRequestOnly() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, answers);
        const auto a = BrowserCatalogue::bestRatedFirst(community());
        const auto b = BrowserCatalogue::bestRatedFirst(numbered(3));
        BrowserFilter filter;
        QStringList seen;
        // Comparing the answer's shared pointer with a tells which catalogue the answer came from.
        connect(&filter, &BrowserFilter::answered, this, [&](const BrowserSelection& answer) {
            const QString from = answer.catalogue() == a ? QStringLiteral("A") : QStringLiteral("B");
            seen << from + u':' + answer.searchText();
            // What the answer holds is the selection for its own text.
            QCOMPARE(answer.size(), BrowserSelection::of(answer.catalogue(), answer.searchText()).size());
        });
        for (const QString& step : steps) {
            if (step == u"wait") {
                // Retries until the filter reports nothing pending, within the QTRY timeout.
                QTRY_VERIFY(!filter.pending());
                // Long enough for a job still running to end and its answer, if any, to arrive.
                QTest::qWait(50);
            } else if (step == u"cancel") {
                filter.cancel();
            } else {
                // mid(2) strips the catalogue letter and the colon.
                filter.request(step.startsWith(u'A') ? a : b, step.mid(2));
            }
        }
        QCOMPARE(seen, answers);
    }

    // A job held back: the requests made meanwhile wait, only the last of them runs, and the held
    // job's answer, arriving after they were made, is dropped.
    void slowAnswerIsDroppedAndOnlyTheLatestRuns() {
        QSemaphore release;
        QMutex mutex;
        QStringList ran;
        std::atomic<int> runningNow{0};
        std::atomic<int> mostAtOnce{0};
        // The job passed in counts the jobs running at once and records each text it runs; the
        // "slow" job blocks on the semaphore until released.
        BrowserFilter filter(
            [&](std::shared_ptr<const BrowserCatalogue> catalogue, QString text) {
                const int now = ++runningNow;
                mostAtOnce = std::max(mostAtOnce.load(), now);
                {
                    QMutexLocker lock(&mutex);
                    // The list is written while a job runs, so it is guarded by the mutex and read
                    // below under the same lock.
                    ran << text;
                }
                if (text == u"slow") {
                    release.acquire();
                }
                --runningNow;
                return BrowserSelection::of(std::move(catalogue), std::move(text));
            },
            nullptr);
        QSignalSpy answered(&filter, &BrowserFilter::answered);
        const auto catalogue = BrowserCatalogue::bestRatedFirst(community());
        filter.request(catalogue, QStringLiteral("slow"));
        // Waits until the slow job is really running, so that the next two requests arrive while
        // it is held.
        QTRY_COMPARE(runningNow.load(), 1);
        filter.request(catalogue, QStringLiteral("c"));
        // This request supersedes "c" before "c" ever runs.
        filter.request(catalogue, QStringLiteral("co"));
        QTest::qWait(50);
        // While the slow job is held, nothing is answered, not even the newer requests.
        QCOMPARE(answered.size(), 0);
        release.release();
        // Releasing lets "slow" finish; its result is dropped, and "co" runs and is answered.
        QTRY_COMPARE(answered.size(), 1);
        // A further wait shows that no late second answer arrives.
        QTest::qWait(50);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0][0].value<BrowserSelection>().searchText(), QStringLiteral("co"));
        QMutexLocker lock(&mutex);
        // "c" never ran, and a maximum of 1 shows that jobs never overlapped.
        QCOMPARE(ran, (QStringList{"slow", "co"}));
        QCOMPARE(mostAtOnce.load(), 1);
    }

    // The filter may go (the browser closes) while its job runs.
    void filterGoesWhileItsJobRuns() {
        QSemaphore release;
        auto catalogue = BrowserCatalogue::bestRatedFirst(community());
        // The weak pointer watches the catalogue without keeping it alive.
        std::weak_ptr<const BrowserCatalogue> watched = catalogue;
        {
            BrowserFilter filter(
                [&release](std::shared_ptr<const BrowserCatalogue> from, QString text) {
                    release.acquire();
                    return BrowserSelection::of(std::move(from), std::move(text));
                },
                nullptr);
            // The catalogue is moved in, so from here only the filter and its job hold it.
            filter.request(std::move(catalogue), QStringLiteral("co"));
        }
        // The release comes only after the filter is gone, so the test relies on the filter's
        // destruction returning while its job is still blocked.
        release.release();
        // The job kept the catalogue while it ran, and let it go when it ended.
        QTRY_VERIFY(watched.expired());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestBrowserPages)
#include "tst_browser_pages.moc"
