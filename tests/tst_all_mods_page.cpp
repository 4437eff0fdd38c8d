/*
 * Drives the all-mods browser page through a QML harness against a fake catalogue server that
 * answers the Nexus GraphQL search, the Thunderstore package list, pictures and archives. For each
 * test case, init gives fresh settings, caches, server routes and a new home state. The test then
 * serves the catalogue it needs, opens the page or the whole main window, and reads what is drawn:
 * cards in grid-index order, the pager in on-screen x order, visible texts and the server's
 * recorded requests. Keys are sent as direct events so the search's pause timer cannot fire
 * mid-word, and searches are checked by parsing their JSON variables for offset, sort and name
 * filter. Teardown destroys the harness before the home state and the prompts it uses, then fails
 * on any QML warning.
 */
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/credentials.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/download_server.h"
#include "support/fake_catalogue_server.h"
#include "support/install_fixtures.h"
#include "support/qml_harness.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"
#include "ui/all_mods_model.h"
#include "ui/home_page_state.h"
#include "ui/view_rules.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

// The all-mods browser as drawn, against a local catalogue server: the pager's buttons as they
// show, the search field (typing filters the Thunderstore cards, Enter searches Nexus), the counts
// line and the empty texts, with screenshots of the main states.
using namespace zentrova;
using test::QmlHarness;

namespace {

// A small picture in one colour, served as the cards' pictures.
QByteArray picture(int n) {
    // 320×180 in RGB32 is enough for a card thumbnail and keeps the PNG small for the local
    // server.
    QImage image(320, 180, QImage::Format_RGB32);
    // The hue steps by 47 degrees per number, wrapping at 360, so neighbouring cards differ in
    // colour; for n = 100 it is 4700 % 360 = 20.
    image.fill(QColor::fromHsv((n * 47) % 360, 150, 200));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 48, QFont::Bold));
    // The number drawn in the middle lets a screenshot show which served picture landed on which
    // card.
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The PNG bytes are the body the image route returns for /img/<n>.png.
    return png;
}

// Packages with the given names, best rated first, their icons on the local server; their archives
// there too, unless `downloads` gives another address.
QByteArray packageList(const QStringList& names, const QString& base,
                       const QHash<QString, QString>& downloads = {}) {
    // The array mirrors the Thunderstore package list: one object per package, each with exactly
    // one version.
    QJsonArray list;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // rating_score falls by one per position, so the first name is the best rated: with three
        // names the scores are 1000, 999 and 998.
        list.append(QJsonObject{
            {"name", name},
            {"owner", "Owner"},
            {"full_name", "Owner-" + name},
            {"rating_score", 1000 - i},
            {"versions",
             QJsonArray{QJsonObject{{"version_number", "1.0.0"},
                                    {"description", "Paquete " + name + " para la comunidad"},
                                    {"icon", base + QStringLiteral("/img/%1.png").arg(100 + i)},
                                    {"download_url", downloads.value(name, base + "/dl/" + name + ".zip")},
                                    {"dependencies", QJsonArray{}}}}}});
    }
    // Returned as bytes so it can go straight into a fake JSON response.
    return QJsonDocument(list).toJson();
}

// Builds names from a prefix and a two-digit, zero-padded counter, e.g. ("Pkg", 3) gives Pkg00,
// Pkg01, Pkg02; from 100 on the counter just grows to three digits.
QStringList numberedNames(const QString& prefix, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Zero padding keeps the names in the same order whether they are sorted as text or by
        // their number.
        names << prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    return names;
}

// Types a text into the window's focused item as a fast typist does: every key reaches the field
// before the program's timers get a turn. (QTest's key clicks process events after each key; on a
// busy machine that alone can outlast the search's pause and start a search mid-word.)
void typeText(QQuickWindow* window, const QString& text) {
    // Every character becomes one press and one release, each delivered synchronously with
    // sendEvent, so no timer runs between keys.
    for (const QChar c : text) {
        // Qt's key codes for A–Z and 0–9 equal the uppercase ASCII code, so 'c' maps to Qt::Key_C.
        // Any other character goes as Key_unknown, and the field still receives it through the
        // event's text.
        const int key = c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent delivers to the window at once and does not run the event loop, unlike
        // QTest::keyClick.
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &release);
    }
}

// Parses a recorded GraphQL POST body and returns its "variables" object, where the search puts
// offset, sort and filter.
nlohmann::json variablesOf(const test::RecordedRequest& request) {
    return nlohmann::json::parse(request.body.toStdString())["variables"];
}

} // namespace

// Each private slot is one QtTest case; init and cleanup run around each of them, and the fields
// below are rebuilt per case except the server and environment.
class TestAllModsPage : public QObject {
    Q_OBJECT
    test::FakeCatalogueServer* server = nullptr;
    // Built once over the server and torn down before the server in cleanupTestCase, since it is
    // constructed from a reference to it.
    std::unique_ptr<test::CatalogueEnvironment> env;
    // Recreated in init for each case and passed to the page as its "home" property.
    std::unique_ptr<HomePageState> home;
    // Set only by cases that answer confirmations; home holds a raw pointer to it through
    // setPrompts.
    std::unique_ptr<test::ScriptedPrompts> prompts;
    // Owns the QML engine and window, so resetting it destroys the page and every item pointer
    // taken from it.
    std::unique_ptr<QmlHarness> qml;
    // Set by openPage or from the main window and cleared in init; the helpers that read the
    // browser dereference it.
    QQuickItem* page = nullptr;

    // A Nexus search that matches `total` mods; each page holds the mods of its offset, named
    // "Nexus mod {n}", with a picture on the local server.
    void serveSearch(qint64 total) {
        // The base URL is copied into the handler so picture addresses point back at this server.
        const QString base = server->baseUrl();
        // The handler captures total and base by value, so it stays valid after serveSearch
        // returns and answers every later search.
        server->on("POST", "/v2/graphql", [total, base](const test::RecordedRequest& request) {
            // The page size is 30, so the requested offset decides which slice of the imaginary
            // result set is returned.
            const int offset = variablesOf(request)["offset"].get<int>();
            QJsonArray nodes;
            // Returns at most 30 nodes starting at the offset and stops at total: with total 40
            // and offset 30 it returns mods 30 to 39.
            for (qint64 n = offset; n < total && n < offset + 30; ++n) {
                // modId is n + 1, so "Nexus mod 1" has id 2, which
                // installedCardsAndAnInstallsProgress relies on.
                nodes.append(QJsonObject{{"modId", n + 1},
                                         {"name", QStringLiteral("Nexus mod %1").arg(n)},
                                         {"summary", QStringLiteral("Resumen del mod %1 de Nexus").arg(n)},
                                         {"pictureUrl", base + QStringLiteral("/img/%1.png").arg(n % 100)}});
            }
            // totalCount is always the whole total, not the page's size, so the page can derive
            // its page count from it.
            const QJsonObject mods{{"totalCount", total}, {"nodes", nodes}};
            return test::FakeResponse::json(
                QJsonDocument(QJsonObject{{"data", QJsonObject{{"mods", mods}}}}).toJson());
        });
    }

    // Answers the package list at a fixed route with the list built once now; an empty list still
    // gives a valid answer with no packages.
    void servePackages(const QStringList& names, const QHash<QString, QString>& downloads = {}) {
        server->on("GET", "/c/lethal-company/api/v1/package/",
                   test::FakeResponse::json(packageList(names, server->baseUrl(), downloads)));
    }

    // A tile's own item of that name.
    static QQuickItem* partOf(QQuickItem* tile, const QString& name) {
        // findChildren searches all descendants, so the named part is found however deeply the
        // card nests it; the first match wins.
        for (QQuickItem* item : tile->findChildren<QQuickItem*>()) {
            if (item->objectName() == name) {
                return item;
            }
        }
        return nullptr;
    }

    // Compares the exact title text of each card in grid order and returns the first match, or
    // nullptr when none has that title.
    QQuickItem* tileTitled(const QString& title) const {
        for (QQuickItem* tile : tiles()) {
            // Reads the title's text property rather than checking visibility, so cards still
            // playing their entry effect are matched too.
            if (partOf(tile, QStringLiteral("modCardTitle"))->property("text").toString() == title) {
                return tile;
            }
        }
        return nullptr;
    }

    // "Instalar" or "Instalado", as the tile's button reads.
    static QString buttonOf(QQuickItem* tile) {
        // Reads the install button's label, which is how the tests tell an installed card from one
        // that is not.
        return partOf(tile, QStringLiteral("modCardInstall"))->property("text").toString();
    }

    // The profile the browser installs into, stored and loaded, with the given installations.
    GameProfile useProfile(const QString& modsPath, const QList<InstalledMod>& mods) {
        // The nexusGameDomain matches the gameDomain openPage passes, so the browser's Nexus cards
        // can be matched against the profile's installs.
        GameProfile profile;
        profile.name = QStringLiteral("Lethal Company");
        profile.modsPath = modsPath;
        profile.nexusGameDomain = QStringLiteral("lethalcompany");
        profile.mods = mods;
        // The mods folder must exist before the profile is saved and installed into.
        QDir().mkpath(modsPath);
        // Saving and then reloading through home makes the page see the profile as stored, not an
        // in-memory copy.
        test::await(ProfileStore().saveProfiles({profile}));
        // Awaiting the load ensures selectedProfile is set before openPage creates the page.
        test::await(home->loadProfiles());
        return profile;
    }

    // The page exposes its model as the "browser" property; every query on loading, page and
    // progress goes through it.
    QObject* browser() const { return page->property("browser").value<QObject*>(); }
    // The page counts as settled only when neither the Nexus search nor the Thunderstore load is
    // running, because either can still change the cards.
    bool settled() const {
        return !browser()->property("loading").toBool() &&
               !browser()->property("loadingThunderstore").toBool();
    }

    // The page is loaded alone at 1280×800, with home, the game domain and a game name as initial
    // properties; the game name changes the title and which catalogues are shown.
    void openPage(const QString& gameName = QStringLiteral("Lethal Company")) {
        page = qml->loadComponent(QStringLiteral("pages/AllModsPage.qml"),
                                  {{"home", QVariant::fromValue<QObject*>(home.get())},
                                   {"gameDomain", QStringLiteral("lethalcompany")},
                                   {"gameName", gameName}},
                                  QSize(1280, 800));
        // QVERIFY returns from this helper on failure, and the test then fails on the recorded
        // check.
        QVERIFY(page);
        // Waits for both catalogues to answer before anything is read.
        QVERIFY(qml->waitFor([this] { return settled(); }));
        // A short settle lets bindings and layout catch up with the final answer.
        qml->settle(50);
    }

    // Returns the grid's card items in model order.
    QList<QQuickItem*> tiles() const {
        QList<QQuickItem*> out;
        // Only the grid's direct children are scanned; items without a sourceLabel property, such
        // as the grid's own helpers, are skipped.
        for (QQuickItem* child : qml->item(QStringLiteral("modGrid"))->childItems()) {
            if (child->property("sourceLabel").isValid()) {
                out << child;
            }
        }
        // Child items need not be in model order, so they are sorted by each card's index
        // property.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return out;
    }

    // The cards' titles and badges as drawn, in grid order: "Nexus: Nexus mod 0", …
    QStringList cards() const {
        // Each entry is "<source label>: <title>", the format cardsOf filters on.
        QStringList out;
        for (QQuickItem* tile : tiles()) {
            // Cards still waiting for their entry effect are not visible yet: read what they hold.
            QString title;
            for (QQuickItem* item : tile->findChildren<QQuickItem*>()) {
                if (item->objectName() == u"modCardTitle") {
                    title = item->property("text").toString();
                }
            }
            // The sourceLabel reads "Nexus" or "Thunderstore", giving entries such as
            // "Thunderstore: SlowPkg".
            out << tile->property("sourceLabel").toString() + QStringLiteral(": ") + title;
        }
        return out;
    }

    // QStringList::filter keeps entries containing the text, so "Nexus" selects every entry with
    // "Nexus: " in it.
    QStringList cardsOf(const QString& source) const { return cards().filter(source + QStringLiteral(": ")); }

    // The pager as a line of text, left to right: "[1] 2 … 10" where brackets mark a number that
    // cannot be pressed, and "<" and ">" the arrows when enabled ("(<" and ">)" when not).
    QString pagerLine() const {
        // Only the parts that are shown count, since the pager hides numbers and gaps that do not
        // apply to the current page.
        QList<QQuickItem*> shown;
        for (const QString& name : {QStringLiteral("pagerPrevious"), QStringLiteral("pagerButton"),
                                    QStringLiteral("pagerGap"), QStringLiteral("pagerNext")}) {
            for (QQuickItem* item : qml->items(name)) {
                if (QmlHarness::isShown(item)) {
                    shown << item;
                }
            }
        }
        // Items with different object names are merged into one list, so reading order comes from
        // their scene x positions.
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        QStringList parts;
        for (QQuickItem* item : shown) {
            const QString name = item->objectName();
            // Arrows and numbers use isEnabled: a disabled number is the current page, or any page
            // while a search runs.
            if (name == u"pagerPrevious") {
                parts << (item->isEnabled() ? QStringLiteral("<") : QStringLiteral("(<"));
            } else if (name == u"pagerNext") {
                parts << (item->isEnabled() ? QStringLiteral(">") : QStringLiteral(">)"));
            } else if (name == u"pagerGap") {
                parts << item->property("text").toString();
            } else {
                const QString label = item->property("text").toString();
                // For page 5 of 10 the parts read "<", "1", "…", "4", "[5]", "6", "…", "10", ">".
                parts << (item->isEnabled() ? label : QStringLiteral("[%1]").arg(label));
            }
        }
        // Joined with single spaces to match the expected strings in the tests.
        return parts.join(u' ');
    }

    // The pager sits below the grid: scrolled into view before it is clicked.
    void scrollToEnd() {
        // contentY is set directly to the end instead of flicking, so no scroll animation has to
        // finish.
        auto* scroller = qml->item(QStringLiteral("allModsScroller"));
        scroller->setProperty(
            "contentY", std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height()));
        qml->settle(100);
    }

    // Matches whole texts among those the harness reports as visible, not substrings.
    bool shownText(const QString& text) const { return qml->visibleTexts().contains(text); }

    // Every search is a POST to this one GraphQL path, so the recorded requests to it are the
    // searches in order.
    QList<test::RecordedRequest> searches() const { return server->requestsTo("/v2/graphql"); }

    // The name searched by each search from the one at `from` on ("" for none).
    QStringList searchedNames(int from) const {
        // Compares against searches().mid(from), so the names start with the first search after
        // the given count.
        QStringList names;
        for (const test::RecordedRequest& request : searches().mid(from)) {
            // A search without a name filter gives an empty string, which is how the clear
            // button's search is recognised.
            nlohmann::json filter = variablesOf(request)["filter"];
            // The name is read from the first element of the filter's "name" array, its "value"
            // field.
            names << (filter.contains("name")
                          ? QString::fromStdString(filter["name"][0]["value"].get<std::string>())
                          : QString());
        }
        return names;
    }

private Q_SLOTS:
    // Runs once before every case: sets up paths, the QML process settings and the shared server.
    void initTestCase() {
        // QStandardPaths test mode keeps settings and data writes out of the user's real
        // locations.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaBrowserPageTest"));
        QmlHarness::setUpProcess();
        // The server has the test object as its Qt parent, but is deleted explicitly in
        // cleanupTestCase.
        server = new test::FakeCatalogueServer(this);
        // The environment is built over the server, so the clients under test reach the local
        // catalogue.
        env = std::make_unique<test::CatalogueEnvironment>(*server);
    }

    // The environment goes first because it holds a reference to the server that is deleted next.
    void cleanupTestCase() {
        env.reset();
        delete server;
        server = nullptr;
        // Gives the event loop a moment to process queued events after the teardown.
        QTest::qWait(100);
    }

    // Each case starts with empty settings, empty API caches, a server with no routes or recorded
    // requests, and a new home state and harness.
    void init() {
        // Clears everything stored through QSettings, including the sort chosen in an earlier
        // case.
        QSettings().clear();
        NexusApi::clearCaches();
        ThunderstoreApi::clearCaches();
        server->reset();
        // The server was reset just above, so the picture route has to be added again for each
        // case.
        server->onPattern("GET", QStringLiteral("/img/(\\d+)\\.png"),
                          [](const test::RecordedRequest& request) {
                              // The number is the file name before the dot, so /img/107.png yields
                              // 107 and is drawn on the picture.
                              const int n = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
                              return test::FakeResponse{200, {{"Content-Type", "image/png"}}, picture(n)};
                          });
        // Stores the server's own key so the Nexus search is authorised; textsAboveTheGrid removes
        // it for its "no API key" row.
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
        // Each case gets a fresh home state with empty launch arguments.
        home = std::make_unique<HomePageState>();
        home->setLaunchArgs({});
        // Earlier warnings are dropped so the check in cleanup only sees those of this case.
        QmlHarness::clearQmlWarnings();
        qml = std::make_unique<QmlHarness>();
        page = nullptr;
    }

    // The order matters: the QML objects refer to home, and home holds a raw pointer to prompts,
    // so each is destroyed before what it points at.
    void cleanup() {
        qml.reset();
        home.reset();
        prompts.reset();
        // Fails the case if any QML warning was logged while it ran.
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Each row gives a page count, a zero-based current page and the pager as pagerLine writes it.
    // Up to 7 pages every number shows; from 8 on, the first, last and neighbouring pages show,
    // with "…" for the rest.
    void pagerAsDrawn_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("pager");
        QTest::newRow("P=7 first") << 7 << 0 << "(< [1] 2 3 4 5 6 7 >";
        QTest::newRow("P=7 middle") << 7 << 3 << "< 1 2 3 [4] 5 6 7 >";
        QTest::newRow("P=7 last") << 7 << 6 << "< 1 2 3 4 5 6 [7] >)";
        QTest::newRow("P=8 first") << 8 << 0 << "(< [1] 2 … 8 >";
        QTest::newRow("P=8 middle") << 8 << 4 << "< 1 … 4 [5] 6 … 8 >";
        QTest::newRow("P=8 last") << 8 << 7 << "< 1 … 7 [8] >)";
        QTest::newRow("P=10 first") << 10 << 0 << "(< [1] 2 … 10 >";
        QTest::newRow("P=10 middle") << 10 << 4 << "< 1 … 4 [5] 6 … 10 >";
        QTest::newRow("P=10 last") << 10 << 9 << "< 1 … 9 [10] >)";
    }

    void pagerAsDrawn() {
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(QString, pager);
        // pages × 30 − 7 mods leave the last page 23 short of full, so the page count is still
        // `pages`: 7 gives 203 mods, ceil(203 / 30) = 7.
        serveSearch(qint64(pages) * 30 - 7);
        servePackages(numberedNames(QStringLiteral("Pkg"), 5));
        openPage();
        // Page 0 is shown on opening, so only the other rows switch pages through the browser's
        // showPage.
        if (page > 0) {
            QMetaObject::invokeMethod(browser(), "showPage", Q_ARG(int, page));
            QVERIFY(qml->waitFor(
                [this, page] { return browser()->property("page").toInt() == page && settled(); }));
            qml->settle(50);
        }
        QCOMPARE(pagerLine(), pager);
        // The total adds the 5 Thunderstore packages to the Nexus total; for 7 pages that is 203 +
        // 5 = 208, on page 1 of 7.
        QVERIFY(shownText(QStringLiteral("%1 mods en total · página %2 de %3")
                              .arg(pages * 30 - 7 + 5)
                              .arg(page + 1)
                              .arg(pages)));
        const QString firstOnPage = QStringLiteral("Nexus: Nexus mod %1").arg(page * 30);
        QCOMPARE(cards().value(0), firstOnPage);
        // The Thunderstore cards appear only on the first page.
        QCOMPARE(cardsOf(QStringLiteral("Thunderstore")).size(), page == 0 ? 5 : 0);
    }

    // The pager's numbers and arrows move between pages; all numbers wait while a search runs.
    void pagerButtonsNavigate() {
        // 300 mods fill exactly 10 pages of 30.
        serveSearch(300);
        servePackages({});
        openPage();
        // On opening, page 1 is current and "previous" is disabled.
        QCOMPARE(pagerLine(), QStringLiteral("(< [1] 2 … 10 >"));
        scrollToEnd();
        QVERIFY(qml->click(QStringLiteral("pagerNext")));
        QVERIFY(qml->waitFor([this] { return browser()->property("page").toInt() == 1 && settled(); }));
        qml->settle(50);
        QCOMPARE(pagerLine(), QStringLiteral("< 1 [2] 3 … 10 >"));
        scrollToEnd();

        // The last page's number.
        const int before = searches().size();
        QQuickItem* last = nullptr;
        for (QQuickItem* item : qml->items(QStringLiteral("pagerButton"))) {
            if (QmlHarness::isShown(item) && item->property("text").toString() == u"10") {
                last = item;
            }
        }
        QVERIFY(last);
        qml->click(last);
        QVERIFY(qml->waitFor([this] { return browser()->property("page").toInt() == 9 && settled(); }));
        qml->settle(50);
        QCOMPARE(searches().size(), before + 1);
        // Page index 9 asks for offset 9 × 30 = 270, and its first card is mod 270.
        QCOMPARE(variablesOf(searches().last())["offset"].get<int>(), 270);
        QCOMPARE(pagerLine(), QStringLiteral("< 1 … 9 [10] >)"));
        QCOMPARE(cards().value(0), QStringLiteral("Nexus: Nexus mod 270"));
    }

    // 100 mods give 4 pages, all shown as numbers.
    void pagerWaitsWhileSearching() {
        serveSearch(100);
        servePackages({});
        openPage();
        // Every later search is answered only after 800 ms, with an empty object, so the page
        // stays in its loading state long enough to be read.
        server->on("POST", "/v2/graphql",
                   test::FakeResponse::json("{}").after(std::chrono::milliseconds(800)));
        scrollToEnd();
        QVERIFY(qml->click(QStringLiteral("pagerNext")));
        // The check waits for loading to start rather than for the page to change, so the pager is
        // read mid-search.
        QVERIFY(qml->waitFor([this] { return browser()->property("loading").toBool(); }));
        qml->settle(30);
        // While loading: both arrows and every number are disabled.
        QCOMPARE(pagerLine(), QStringLiteral("(< [1] [2] [3] [4] >)"));
        QVERIFY(QmlHarness::isShown(qml->item(QStringLiteral("searchProgress"))));
        QVERIFY(qml->waitFor([this] { return settled(); }));
    }

    // Typing filters the Thunderstore cards at once, and the count follows the filter; Nexus is
    // searched once for a word typed fast, when the typing pauses. Enter searches at once, and
    // the pause after it starts no second search. The clear button empties the field and searches.
    void typingFiltersAndSearchesWhenTheTypingPauses() {
        // 40 Nexus mods and 5 packages: 45 in all, on 2 Nexus pages.
        serveSearch(40);
        servePackages({"MoreCompany", "LethalLib", "LateCompany", "ShipLoot", "CompanyCruiser"});
        openPage();
        const QStringList nexusFirstPage = cardsOf(QStringLiteral("Nexus"));
        QCOMPARE(nexusFirstPage.size(), 30);
        QCOMPARE(cardsOf(QStringLiteral("Thunderstore")).size(), 5);
        // The counts line adds both catalogues: 40 + 5.
        QVERIFY(shownText(QStringLiteral("45 mods en total · página 1 de 2")));
        const int searchesBefore = searches().size();

        QQuickItem* field = qml->item(QStringLiteral("searchField"));
        QVERIFY(field);
        qml->click(field);
        // The field must have focus first; typeText sends keys to the window, which passes them to
        // the focused item.
        typeText(qml->window(), QStringLiteral("COMPANY"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("COMPANY"));
        // The filter answers off the window thread: the cards follow within a few frames, and the
        // count with them (the Nexus total stays until its search answers).
        QTRY_COMPARE(cardsOf(QStringLiteral("Thunderstore")),
                     (QStringList{"Thunderstore: MoreCompany", "Thunderstore: LateCompany",
                                  "Thunderstore: CompanyCruiser"}));
        // Three of the five names contain "company" when case is ignored, so the count becomes 40
        // + 3 = 43.
        QTRY_VERIFY(shownText(QStringLiteral("43 mods en total · página 1 de 2")));
        QVERIFY(!shownText(QStringLiteral("45 mods en total · página 1 de 2")));
        // One search for the word, once the typing paused (a second one would show below).
        QVERIFY(qml->waitFor(
            [this, searchesBefore] { return searches().size() > searchesBefore && settled(); }));
        // Waits a full search pause and more after the first search, so any second search for the
        // same word would already be recorded.
        qml->settle(AllModsModel::searchDelayMs + 200);
        QCOMPARE(searchedNames(searchesBefore), QStringList{"COMPANY"});
        QVERIFY(shownText(QStringLiteral("43 mods en total · página 1 de 2")));
        // Waits out the cards' movement so the screenshot shows a still page.
        qml->settle(30 * 28 + 600);
        qml->screenshot(QStringLiteral("browser_filtered_count"));

        // The field still has focus, so the letter is appended, giving "COMPANYx", which no
        // package name contains.
        typeText(qml->window(), QStringLiteral("x"));
        QTRY_VERIFY(cardsOf(QStringLiteral("Thunderstore")).isEmpty());
        QVERIFY(QmlHarness::isShown(qml->item(QStringLiteral("clearSearchButton"))));
        // Enter searches Nexus at once with the text as typed (the search trims it).
        QTest::keyClick(qml->window(), Qt::Key_Return);
        QVERIFY(qml->waitFor(
            [this, searchesBefore] { return searches().size() == searchesBefore + 2 && settled(); }));
        // Enter's search is followed by a pause longer than the search delay, in which no further
        // search may start.
        qml->settle(AllModsModel::searchDelayMs + 200);
        QCOMPARE(searchedNames(searchesBefore), (QStringList{"COMPANY", "COMPANYx"}));

        // The clear button is shown while the field holds text; clicking it empties the field and
        // searches with no name.
        QVERIFY(qml->click(QStringLiteral("clearSearchButton")));
        QVERIFY(qml->waitFor(
            [this, searchesBefore] { return searches().size() == searchesBefore + 3 && settled(); }));
        qml->settle(30);
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("clearSearchButton"))));
        QTRY_COMPARE(cardsOf(QStringLiteral("Thunderstore")).size(), 5);
        qml->settle(AllModsModel::searchDelayMs + 200);
        QCOMPARE(searchedNames(searchesBefore), (QStringList{"COMPANY", "COMPANYx", ""}));
    }

    // The user types on while a search is answered slowly: the newer search's answer is shown,
    // and the older one, arriving last, replaces nothing.
    void olderSearchAnswerDoesNotReplaceTheNewer() {
        // One handler answers every search with a single mod whose title names the searched text;
        // only the word typed first is delayed 1.5 s.
        server->on("POST", "/v2/graphql", [](const test::RecordedRequest& request) {
            nlohmann::json variables = variablesOf(request);
            const std::string text = variables["filter"].contains("name")
                                         ? variables["filter"]["name"][0]["value"].get<std::string>()
                                         : std::string();
            // The slow answer gets its own title, so the check can tell whether it ever reached
            // the cards.
            const QString title = text == "Lethal"
                                      ? QStringLiteral("Respuesta lenta")
                                      : QStringLiteral("Respuesta de ") + QString::fromStdString(text);
            const QJsonObject mods{
                {"totalCount", 1},
                {"nodes", QJsonArray{QJsonObject{{"modId", 1}, {"name", title}, {"summary", ""}}}}};
            test::FakeResponse answer = test::FakeResponse::json(
                QJsonDocument(QJsonObject{{"data", QJsonObject{{"mods", mods}}}}).toJson());
            // Only the first search is slowed, so its answer arrives after the second search's
            // answer.
            if (text == "Lethal") {
                answer.after(std::chrono::milliseconds(1500));
            }
            return answer;
        });
        servePackages({});
        openPage();
        const int before = searches().size();
        qml->click(qml->item(QStringLiteral("searchField")));
        typeText(qml->window(), QStringLiteral("Lethal"));
        // The first search has started, and its answer is still held back, when typing resumes.
        QVERIFY(qml->waitFor([this, before] { return searches().size() == before + 1; }));
        typeText(qml->window(), QStringLiteral("X"));
        // The second search's text is "…X"; its answer arrives at once and is shown first.
        QVERIFY(qml->waitFor([this, before] { return searches().size() == before + 2 && settled(); }));
        QCOMPARE(cardsOf(QStringLiteral("Nexus")), QStringList{"Nexus: Respuesta de LethalX"});
        // The slow answer arrives now.
        qml->settle(1800);
        // 1800 ms covers the 1500 ms delay, so the late answer has arrived and still changed
        // nothing.
        QCOMPARE(cardsOf(QStringLiteral("Nexus")), QStringList{"Nexus: Respuesta de LethalX"});
        QVERIFY(!browser()->property("loading").toBool());
        // Exactly two searches ran: the late answer started none.
        QCOMPARE(searches().size(), before + 2);
    }

    // Another page starts at its top.
    void pageChangeScrollsToTheTop() {
        // 95 Nexus mods and 40 packages make a page tall enough to scroll, with 4 Nexus pages.
        serveSearch(95);
        servePackages(numberedNames(QStringLiteral("Paquete"), 40));
        openPage();
        auto* scroller = qml->item(QStringLiteral("allModsScroller"));
        scrollToEnd();
        // More than 500 pixels down proves the scroll happened, so the check for 0 below means
        // something.
        QVERIFY(scroller->property("contentY").toReal() > 500);
        QVERIFY(qml->click(QStringLiteral("pagerNext")));
        QVERIFY(qml->waitFor([this] { return browser()->property("page").toInt() == 1 && settled(); }));
        qml->settle(100);
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        QVERIFY(QmlHarness::isShown(qml->item(QStringLiteral("searchField"))));
        QCOMPARE(cardsOf(QStringLiteral("Nexus")).value(0), QStringLiteral("Nexus: Nexus mod 30"));

        // The same from a page number.
        scrollToEnd();
        QVERIFY(scroller->property("contentY").toReal() > 500);
        QQuickItem* third = nullptr;
        // The last button labelled "3" is kept; pager buttons are looked up by label, not by
        // position.
        for (QQuickItem* button : qml->items(QStringLiteral("pagerButton"))) {
            // Page "3" is index 2, checked in the wait below.
            third = button->property("text").toString() == u"3" ? button : third;
        }
        QVERIFY(third);
        qml->click(third);
        QVERIFY(qml->waitFor([this] { return browser()->property("page").toInt() == 2 && settled(); }));
        qml->settle(100);
        // The page change through a number also resets the scroll to the top.
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
    }

    // The cards of the profile's installed mods read "Instalado", the Nexus one by its mod id and
    // the Thunderstore one by its package. A card's installation shows its percentage while it
    // downloads, and the card reads "Instalado" once it is recorded; installing it again asks
    // first, and "Cancelar" downloads nothing.
    void installedCardsAndAnInstallsProgress() {
        // The temporary folder holds the mods folder and the archive, and is removed when the case
        // ends.
        QTemporaryDir dir;
        InstalledMod fromNexus;
        fromNexus.name = QStringLiteral("Nexus mod 1");
        fromNexus.sourceUrl = QStringLiteral("https://cdn.example/nexus-mod-1.zip");
        fromNexus.installedAt = LocalTimestamp::now();
        fromNexus.nexusModId = 2; // "Nexus mod {n}" has the id n + 1
        fromNexus.nexusGameDomain = QStringLiteral("lethalcompany");
        InstalledMod fromThunderstore;
        fromThunderstore.name = QStringLiteral("LethalLib");
        // The package is matched by the owner/name part of the download address, not by its
        // version.
        fromThunderstore.sourceUrl =
            QStringLiteral("https://thunderstore.io/package/download/owner/lethallib/0.9.0/");
        fromThunderstore.installedAt = LocalTimestamp::now();
        // The two installed mods are stored in the profile before the page opens, so the first
        // cards already reflect them.
        useProfile(dir.filePath(QStringLiteral("mods")), {fromNexus, fromThunderstore});
        // Any confirmation asked during this case is recorded, and answered from the queue.
        prompts = std::make_unique<test::ScriptedPrompts>();
        home->setPrompts(prompts.get());

        // A separate download server can deliver the archive in timed pieces, which the fake
        // catalogue server does not.
        test::DownloadServer archives;
        QVERIFY(archives.listen());
        const QString zip = dir.filePath(QStringLiteral("SlowPkg.zip"));
        QVERIFY(
            test::makeZip(zip, R"([{"name":"SlowPkg.dll","text":"una dll de prueba con algo de texto"}])"));
        test::DownloadServer::Reply reply = test::DownloadServer::ok(test::readFile(zip));
        // The first piece is 37 % of the archive; the 1.5 s delay holds the download at that
        // fraction long enough to read the card.
        reply.pieceSize = int(reply.body.size() * 37 / 100);
        reply.pieceDelayMs = 1500;
        archives.on(QStringLiteral("/SlowPkg.zip"), reply);
        serveSearch(3);
        // Only SlowPkg downloads from the piecewise server; LethalLib keeps the address built by
        // packageList.
        servePackages({"LethalLib", "SlowPkg"},
                      {{QStringLiteral("SlowPkg"), archives.url(QStringLiteral("/SlowPkg.zip")).toString()}});
        openPage();
        QStringList marks;
        for (QQuickItem* tile : tiles()) {
            marks << partOf(tile, QStringLiteral("modCardTitle"))->property("text").toString() + u'=' +
                         buttonOf(tile);
        }
        // The three Nexus cards come before the two packages; only the installed ones read
        // "Instalado".
        QCOMPARE(marks, (QStringList{"Nexus mod 0=Instalar", "Nexus mod 1=Instalado", "Nexus mod 2=Instalar",
                                     "LethalLib=Instalado", "SlowPkg=Instalar"}));

        QQuickItem* slow = tileTitled(QStringLiteral("SlowPkg"));
        QVERIFY(slow);
        // The card is brought into view and has played its entry effect before it is clicked.
        auto* scroller = qml->item(QStringLiteral("allModsScroller"));
        auto* scrolled = scroller->property("contentItem").value<QQuickItem*>();
        // The card is scrolled to 200 pixels below the top of the view so the click lands on it.
        scroller->setProperty("contentY", std::max(0.0, slow->mapToItem(scrolled, QPointF()).y() - 200));
        // A card's value reaches 1 once its entry effect has played; clicking earlier could miss
        // or land mid-animation.
        QVERIFY(qml->waitFor([&] { return slow->property("value").toReal() >= 1.0; }));
        qml->settle(100);
        qml->click(partOf(slow, QStringLiteral("modCardInstall")));
        QQuickItem* percent = partOf(slow, QStringLiteral("modCardProgress"));
        // The expected text comes from the same ViewRules::percentText the page uses, with the
        // fraction of the first piece.
        const QString expected = ViewRules::percentText(double(reply.pieceSize) / double(reply.body.size()));
        QVERIFY2(qml->waitFor(
                     [&] { return QmlHarness::isShown(percent) && percent->property("text") == expected; }),
                 qPrintable(QStringLiteral("shown %1, text \"%2\", progress %3, busy %4, expected %5")
                                .arg(QmlHarness::isShown(percent))
                                .arg(percent->property("text").toString())
                                .arg(browser()->property("progress").toString())
                                .arg(QString::number(archives.requests().size()) + u' ' +
                                     home->statusTextOf(QStringLiteral("Lethal Company")) + u' ' +
                                     home->snackText() + u' ' +
                                     QString::number(home->busyOf(QStringLiteral("Lethal Company"))))
                                .arg(expected)));
        // Guards the arithmetic: the 37/100 piece size must give "37%".
        QCOMPARE(expected, QStringLiteral("37%"));
        QVERIFY(QmlHarness::isShown(partOf(slow, QStringLiteral("modCardBusyLayer"))));
        // Only the card that started it shows it.
        for (QQuickItem* tile : tiles()) {
            if (tile != slow) {
                QVERIFY(!QmlHarness::isShown(partOf(tile, QStringLiteral("modCardProgress"))));
            }
        }
        qml->screenshot(QStringLiteral("browser_card_progress"));

        // The rest of the archive arrives after the piece delay; 15 s allows for that and for the
        // installation.
        QVERIFY(qml->waitFor(
            [&] { return !QmlHarness::isShown(partOf(slow, QStringLiteral("modCardBusyLayer"))); }, 15000));
        QTRY_COMPARE(buttonOf(slow), QStringLiteral("Instalado"));
        // Two mods from before plus SlowPkg.
        QCOMPARE(home->selectedProfile()->mods.size(), 3);
        // A first installation asks nothing.
        QVERIFY(prompts->confirms.isEmpty());

        // Again: the question, answered "Cancelar".
        prompts->confirmAnswers.enqueue(false);
        // This time the card is already installed, so a confirmation is asked before anything
        // downloads.
        qml->click(partOf(slow, QStringLiteral("modCardInstall")));
        QTRY_COMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Ya instalado"));
        QCOMPARE(
            prompts->confirms[0].text,
            QStringLiteral("\"SlowPkg\" ya está instalado en \"Lethal Company\". ¿Instalarlo otra vez?"));
        QTRY_VERIFY(!QmlHarness::isShown(partOf(slow, QStringLiteral("modCardBusyLayer"))));
        qml->settle(200);
        // Still only the first download: "Cancelar" started none.
        QCOMPARE(archives.requests().size(), 1);
        // The stored profile still has three mods after the refusal.
        QCOMPARE(test::await(ProfileStore().loadProfiles())[0].mods.size(), 3);
    }

    void sortSegments() {
        // 40 mods are enough for two pages of results to sort.
        serveSearch(40);
        servePackages({});
        openPage();
        QStringList labels;
        QList<QQuickItem*> segments = qml->items(QStringLiteral("sortSegment"));
        std::sort(segments.begin(), segments.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        for (QQuickItem* segment : segments) {
            labels << segment->property("text").toString();
        }
        QCOMPARE(labels, (QStringList{"Mejor valorados", "Más descargados", "Recientes", "Actualizados"}));
        // The first segment is selected on opening, as QSettings were cleared in init.
        QVERIFY(segments[0]->property("selected").toBool());

        const int before = searches().size();
        qml->click(segments[0]); // already chosen: no search
        qml->click(segments[2]);
        QVERIFY(qml->waitFor([this, before] { return searches().size() == before + 1 && settled(); }));
        // The "Recientes" segment sorts the search by createdAt.
        QVERIFY(variablesOf(searches().last())["sort"][0].contains("createdAt"));
        QVERIFY(segments[2]->property("selected").toBool());
        QVERIFY(!segments[0]->property("selected").toBool());
    }

    // What stands above the grid in each state: the error, the empty notice and the counts line.
    void textsAboveTheGrid_data() {
        // Each row sets whether a key is stored, the Nexus total, the game name, the texts that
        // must and must not show, and the expected card counts per catalogue.
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("nexusTotal");
        QTest::addColumn<QString>("gameName");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<int>("nexusCards");
        QTest::addColumn<int>("thunderstoreCards");

        const QString noKey = QStringLiteral("Configura tu API key de Nexus en Ajustes primero.");
        const QString empty = QStringLiteral("No se encontraron mods con esa búsqueda.");
        // Without a key the Nexus total is never fetched, so only the 6 packages show and the line
        // "56 mods en total", which would include Nexus, is absent.
        QTest::newRow("no API key") << false << 50 << "Lethal Company" << QStringList{noKey}
                                    << QStringList{empty, "56 mods en total · página 1 de 1"} << 0 << 6;
        QTest::newRow("nothing found")
            << true << 0 << "Lethal Company" << QStringList{empty} << QStringList{noKey} << 0 << 6;
        // 12 Nexus mods and 6 packages: 18 in all, on a single page.
        QTest::newRow("both catalogues")
            << true << 12 << "Lethal Company" << QStringList{"18 mods en total · página 1 de 1"}
            << QStringList{noKey, empty} << 12 << 6;
        // Under the second game name no Thunderstore packages show, so the count is the Nexus 12
        // alone.
        QTest::newRow("no Thunderstore community")
            << true << 12 << "Skyrim" << QStringList{"12 mods en total · página 1 de 1"}
            << QStringList{noKey, empty} << 12 << 0;
    }

    void textsAboveTheGrid() {
        QFETCH(bool, withKey);
        QFETCH(int, nexusTotal);
        QFETCH(QString, gameName);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(int, nexusCards);
        QFETCH(int, thunderstoreCards);
        // Removing the stored key makes the page show the notice instead of searching.
        if (!withKey) {
            test::await(Credentials::remove(QString::fromLatin1(SettingsStore::nexusKeyEntry)));
        }
        serveSearch(nexusTotal);
        servePackages(numberedNames(QStringLiteral("Paquete"), 6));
        openPage(gameName);
        QCOMPARE(qml->item(QStringLiteral("allModsTitle"))->property("text").toString(),
                 "Mods de " + gameName);
        for (const QString& text : shown) {
            QVERIFY2(shownText(text), qPrintable(text));
        }
        for (const QString& text : hidden) {
            QVERIFY2(!shownText(text), qPrintable(text));
        }
        // Every row fits on one page, so the pager is hidden.
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("pager"))));
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("searchProgress"))));
        QVERIFY(!QmlHarness::isShown(qml->item(QStringLiteral("thunderstoreProgress"))));
        QCOMPARE(cardsOf(QStringLiteral("Nexus")).size(), nexusCards);
        QCOMPARE(cardsOf(QStringLiteral("Thunderstore")).size(), thunderstoreCards);
        if (!withKey) {
            // With no key, no search was sent at all.
            QVERIFY(searches().isEmpty());
            qml->settle(30 * 28 + 600);
            qml->screenshot(QStringLiteral("all_mods_no_api_key"));
        }
    }

    // 95 Nexus mods and 40 packages give 30 cards of each on page 1 and four pages in all.
    void screenshotsWithBothCataloguesAndThePager() {
        serveSearch(95);
        servePackages(numberedNames(QStringLiteral("Paquete"), 40));
        openPage();
        // The first page holds 30 Nexus cards and 30 of the 40 packages.
        QCOMPARE(cards().size(), 60);
        // The Nexus cards come first, so index 30 is the first package.
        QCOMPARE(cards().value(30), QStringLiteral("Thunderstore: Paquete00"));
        // The entry wave and the pictures.
        QVERIFY(qml->waitFor(
            [this] {
                for (QQuickItem* image : qml->items(QStringLiteral("modCardImage"))) {
                    if (image->property("status").toInt() != 1) { // Image.Ready
                        return false;
                    }
                }
                return true;
            },
            10000));
        qml->settle(30 * 28 + 600);
        qml->screenshot(QStringLiteral("all_mods_both_catalogues"));
        auto* scroller = qml->item(QStringLiteral("allModsScroller"));
        // Scrolls to the bottom so the pager is in the screenshot.
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        qml->settle(200);
        // Page 1 of 4: "previous" disabled and all four numbers shown.
        QCOMPARE(pagerLine(), QStringLiteral("(< [1] 2 3 4 >"));
        qml->screenshot(QStringLiteral("all_mods_pager"));
    }

    // "Ver todos" and "Ajustes" open the two pages over the main window; the back arrow returns
    // and the window does nothing on return. An install started from a browser card goes on in
    // the main window after the browser has closed.
    void openedFromTheMainWindow() {
        // The profile is stored before the main window loads, so it is present when the window
        // starts.
        QTemporaryDir dir;
        GameProfile profile;
        profile.name = QStringLiteral("Lethal Company");
        profile.modsPath = dir.filePath(QStringLiteral("mods"));
        profile.nexusGameDomain = QStringLiteral("lethalcompany");
        QVERIFY(QDir().mkpath(profile.modsPath));
        test::await(ProfileStore().saveProfiles({profile}));
        // Answers the main window's Nexus mod lists with empty arrays, so its home page has
        // nothing more to load.
        server->onPattern("GET", QStringLiteral("/v1/games/[^/]+/mods/[a-z_]+\\.json"),
                          [](const test::RecordedRequest&) { return test::FakeResponse::json("[]"); });
        // Other web requests get 404 rather than waiting on a route that does not exist.
        server->onPattern("GET", QStringLiteral("/web/.*"),
                          [](const test::RecordedRequest&) { return test::FakeResponse::httpStatus(404); });
        serveSearch(3);
        servePackages({"SlowPkg"});
        const QString zip = dir.filePath(QStringLiteral("SlowPkg.zip"));
        QVERIFY(test::makeZip(zip, R"([{"name":"SlowPkg.dll","text":"dll"}])"));
        test::FakeResponse download{200, {}, test::readFile(zip)};
        // The archive is held back 1.2 s so the installation is still running when the browser
        // closes.
        server->on("GET", "/dl/SlowPkg.zip", download.after(std::chrono::milliseconds(1200)));

        // This case loads the whole main window instead of the page alone.
        QQuickWindow* window = qml->loadMain();
        QVERIFY(window);
        // The notice shown at start-up covers the window and has to be closed first.
        qml->dismissEarlyAccessNotice();
        QVERIFY(qml->waitFor([this] { return qml->item(QStringLiteral("seeAllButton")) != nullptr; }, 10000));
        qml->settle(300);
        // The page stack depth is 1 on the main page and 2 with a page pushed over it.
        auto pageDepth = [window] { return window->property("pageDepth").toInt(); };
        // What the window asks of the services, pictures and archives aside (the installed
        // mod's picture may load at any moment).
        auto serviceRequests = [this] {
            QStringList paths;
            for (const test::RecordedRequest& request : server->requests()) {
                if (!request.path.startsWith(u"/dl/") && !request.path.startsWith(u"/img/")) {
                    paths << request.path;
                }
            }
            return paths;
        };
        // A count of the service requests, taken before and after each page closes.
        auto homeRequests = [&] { return int(serviceRequests().size()); };

        QVERIFY(qml->click(QStringLiteral("seeAllButton")));
        // Both the depth and the page item are checked, since the push may still be in progress.
        QVERIFY(qml->waitFor([&] { return pageDepth() == 2 && qml->item(QStringLiteral("allModsPage")); }));
        page = qml->item(QStringLiteral("allModsPage"));
        QVERIFY(qml->waitFor([this] { return settled(); }));
        qml->settle(600);
        QCOMPARE(qml->item(QStringLiteral("allModsTitle"))->property("text").toString(),
                 QStringLiteral("Mods de Lethal Company"));
        QCOMPARE(cards(), (QStringList{"Nexus: Nexus mod 0", "Nexus: Nexus mod 1", "Nexus: Nexus mod 2",
                                       "Thunderstore: SlowPkg"}));
        QQuickItem* install = nullptr;
        QQuickItem* busyLayer = nullptr;
        for (QQuickItem* item : tiles().last()->findChildren<QQuickItem*>()) {
            install = item->objectName() == u"modCardInstall" ? item : install;
            busyLayer = item->objectName() == u"modCardBusyLayer" ? item : busyLayer;
        }
        QVERIFY(install && busyLayer);
        // The synthesized click already runs the event loop, long enough for the download's
        // request to arrive: count from before the click, not from after it.
        const QString archivePath = QStringLiteral("/dl/SlowPkg.zip");
        // Nothing has asked for the archive yet, so the wait below sees the click's request.
        QVERIFY(server->requestsTo(archivePath).isEmpty());
        qml->click(install);
        QVERIFY(qml->waitFor([&] { return !server->requestsTo(archivePath).isEmpty(); }));
        // The server holds the archive back, so the card is still busy when the browser closes.
        QVERIFY(QmlHarness::isShown(busyLayer));
        // The home state is busy while the installation runs.
        QVERIFY(qml->homeState()->property("busy").toBool());

        // Counted before closing the page, so any request made on return shows up.
        const int beforeReturn = homeRequests();
        QVERIFY(qml->click(QStringLiteral("backButton")));
        QVERIFY(qml->waitFor([&] { return pageDepth() == 1 && !qml->item(QStringLiteral("allModsPage")); }));
        page = nullptr;
        qml->settle(200);
        // Returning to the main window asked nothing of the services.
        QCOMPARE(homeRequests(), beforeReturn);
        // The installation finishes after the browser closed; polling the stored profiles sees the
        // mod once it is recorded.
        QVERIFY(qml->waitFor(
            [] {
                const QList<GameProfile> stored = test::await(ProfileStore().loadProfiles());
                return !stored.isEmpty() && stored[0].mods.size() == 1;
            },
            10000));
        QCOMPARE(test::await(ProfileStore().loadProfiles())[0].mods[0].name, QStringLiteral("SlowPkg"));
        QVERIFY(QFile::exists(profile.modsPath + QStringLiteral("/SlowPkg.dll")));
        // The status bar holds the installer's outcome; the transient message names the catalogue.
        QVERIFY(qml->waitFor([this] { return !qml->homeState()->property("busy").toBool(); }));
        // The status text names the mods folder the archive was unpacked into.
        QCOMPARE(qml->homeState()->property("statusText").toString(),
                 QStringLiteral("Mod \"SlowPkg\" descomprimido e instalado en %1").arg(profile.modsPath));
        QCOMPARE(qml->homeState()->property("snackText").toString(),
                 QStringLiteral("Mod \"SlowPkg\" instalado desde Thunderstore en \"Lethal Company\"."));

        // Settings, and back: again nothing is asked of any server on return.
        const int beforeSettings = homeRequests();
        // Opens settings the same way, to check that returning from it asks nothing either.
        QVERIFY(qml->click(QStringLiteral("settingsButton")));
        QVERIFY(qml->waitFor([&] { return pageDepth() == 2 && qml->item(QStringLiteral("settingsPage")); }));
        // The version text shows once the page has loaded.
        QVERIFY(qml->waitFor([this] { return shownText(QStringLiteral("Zentrova v1.4.0")); }));
        // The page stack takes no input while a page is coming in.
        QVERIFY(qml->waitFor(
            [this] { return !qml->item(QStringLiteral("pageStack"))->property("busy").toBool(); }));
        QVERIFY(qml->click(QStringLiteral("backButton")));
        QVERIFY(qml->waitFor([&] { return pageDepth() == 1 && !qml->item(QStringLiteral("settingsPage")); }));
        qml->settle(300);
        // Only the settings page's version document.
        QCOMPARE(serviceRequests().mid(beforeSettings), QStringList{"/zentrova/version.json"});
    }
};

// QTEST_MAIN builds the application object and runs every private slot as a test case.
QTEST_MAIN(TestAllModsPage)
#include "tst_all_mods_page.moc"
