#include "catalogues/thunderstore_api.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "support/install_fixtures.h"
#include "support/journey.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// Two Thunderstore mods installed in their older versions, both writing one shared file: the
// window shows the conflict, "Buscar actualizaciones" finds both newer versions, and
// "Actualizar todo (2)" replaces both, leaving the rows, the records and the files as the
// catalogue and the manifests say.
using namespace zentrova;
using test::Journey;
using test::QmlHarness;

namespace {

// Name of the single profile this journey stores and the window lists.
const QString game = QStringLiteral("Lethal Company");

// Builds the JSON array the catalogue serves for the package list: two packages, each with exactly
// one version. Each download_url is built from base, so it matches a route that serve registers.
// For example, base "B" with Alpha, Lamps and "1.1.0" gives
// "B/package/download/Alpha/Lamps/1.1.0/".
QByteArray packageList(const QString& base, const QString& alphaVersion, const QString& betaVersion) {
    // The arg call fills %1 with owner, %2 with name, %3 with version and %4 with base. full_name
    // joins owner and name with a hyphen, the same form the installs store in
    // thunderstoreFullName.
    const auto one = [&](const QString& owner, const QString& name, const QString& version) {
        return QStringLiteral(R"({"name":"%2","owner":"%1","full_name":"%1-%2","rating_score":1,
            "versions":[{"name":"%2","version_number":"%3","description":"","icon":"",
            "download_url":"%4/package/download/%1/%2/%3/","dependencies":[]}]})")
            .arg(owner, name, version, base);
    };
    // Wraps the two entries in brackets with a comma between them and returns the result as UTF-8
    // bytes for the JSON response.
    return (u'[' + one("Alpha", "Lamps", alphaVersion) + u',' + one("Beta", "Shades", betaVersion) + u']').toUtf8();
}

// findChildren searches every descendant QObject of root, not only its direct children. The first
// QQuickItem whose objectName matches is returned, or null when none does.
QQuickItem* childNamed(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (item->objectName() == objectName) {
            return item;
        }
    }
    return nullptr;
}

// The shown installed rows, top to bottom.
QList<QQuickItem*> shownRows(QmlHarness& qml) {
    // Rows that exist but are hidden are dropped. Sorting by scene y, rather than keeping the
    // order items() returns, makes index 0 the topmost row on screen.
    QList<QQuickItem*> rows;
    for (QQuickItem* row : qml.items(QStringLiteral("installedModRow"))) {
        if (QmlHarness::isShown(row)) {
            rows << row;
        }
    }
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return rows;
}

} // namespace

// A single slot drives the whole journey. ZENTROVA_JOURNEY_MAIN at the end of the file supplies
// main.
class TestJourneyUpdates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Order matters here. The archives are registered before anything downloads them. The package
    // list is registered and the API caches are cleared only after the old versions are installed.
    // The window opens last.
    void checkUpdateAllAndSeeConflicts() {
        Journey j;
        QmlHarness& qml = j.qml();
        const QString modsDir = j.home() + QStringLiteral("/Games/Lethal Company/BepInEx/plugins");
        QVERIFY(QDir().mkpath(modsDir));
        // A file of the user's own, with the same name as a file the Lamps 1.0.0 archive carries.
        // Lamps 1.1.0 no longer carries it, so after the update this content must be back.
        Journey::writeFile(modsDir + QStringLiteral("/lamps.cfg"), "the user's own");
        GameProfile profile;
        profile.name = game;
        profile.modsPath = modsDir;
        j.storeProfile(profile);

        QTemporaryDir archives;
        // Writes a zip whose entries are given as a JSON list of name and text. Its bytes are
        // registered as the GET response at the same download path that packageList and the
        // install URLs build.
        const auto serve = [&](const QString& owner, const QString& name, const QString& version,
                               const QByteArray& entries) {
            const QString zip = archives.filePath(owner + name + version + QStringLiteral(".zip"));
            QVERIFY(test::makeZip(zip, entries));
            j.catalogue().on("GET", QStringLiteral("/package/download/%1/%2/%3/").arg(owner, name, version),
                             test::FakeResponse{200, {{"Content-Type", "application/zip"}}, test::readFile(zip)});
        };
        // Both 1.0.0 archives write shared.txt. Lamps 1.1.0 writes it again, but Shades 2.0.0
        // drops it, so after the update only Lamps writes that file.
        serve("Alpha", "Lamps", "1.0.0", R"([{"name":"lamps.cfg","text":"lamps 1"},{"name":"shared.txt","text":"alpha"}])");
        serve("Beta", "Shades", "1.0.0", R"([{"name":"shades.dll","text":"shades 1"},{"name":"shared.txt","text":"beta"}])");
        serve("Alpha", "Lamps", "1.1.0", R"([{"name":"lamps.dll","text":"lamps 1.1"},{"name":"shared.txt","text":"alpha 1.1"}])");
        serve("Beta", "Shades", "2.0.0", R"([{"name":"shades.dll","text":"shades 2"}])");

        // The older versions, installed the way the window's flows do, before the program starts.
        {
            // The block's own store and service are destroyed at its closing brace, before the
            // window opens with its own.
            ProfileStore store;
            ModInstaller installer;
            InstallationService installs(installer, store);
            for (const QString& name : {QStringLiteral("Lamps"), QStringLiteral("Shades")}) {
                const QString owner = name == u"Lamps" ? QStringLiteral("Alpha") : QStringLiteral("Beta");
                const QString url = j.catalogue().baseUrl() +
                                    QStringLiteral("/package/download/%1/%2/1.0.0/").arg(owner, name);
                // The profile is reloaded on each pass, so the Shades install sees the record that
                // Lamps wrote. Lamps goes first, which makes Shades the later writer of
                // shared.txt.
                const GameProfile stored = test::await(store.loadProfiles()).constFirst();
                InstallOptions options;
                options.source.thunderstoreFullName = owner + u'-' + name;
                options.source.version = QStringLiteral("1.0.0");
                const InstallResult result = test::await(installs.installFromUrl(stored, url, modsDir, {}, options));
                const InstallationService::Origin origin{name, url, std::nullopt};
                test::await(installs.record(stored, result, InstallationService::newRecord(result, origin)));
            }
        }
        // Shades was installed second, so its copy of shared.txt is the one on disk.
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/shared.txt")), QByteArray("beta"));
        // Registered only now, so the update check in the window finds the newer versions 1.1.0
        // and 2.0.0.
        j.catalogue().on("GET", "/c/lethal-company/api/v1/package/",
                         test::FakeResponse::json(packageList(j.catalogue().baseUrl(), "1.1.0", "2.0.0")));
        // Drops anything the API cached earlier in the process, so the window's lookups fetch the
        // list registered just above.
        ThunderstoreApi::clearCaches();

        QVERIFY(j.openWindow());
        QVERIFY(qml.dismissEarlyAccessNotice());
        QVERIFY(qml.waitFor([&] { return shownRows(qml).size() == 2; }, 10000));

        // Both write shared.txt: the later one, Shades, covers Lamps' copy.
        QVERIFY(qml.waitFor([&] {
            // value(0) yields null while no row is shown yet, and the lambda then answers false.
            // The top row is Lamps', whose copy Shades overwrote.
            QQuickItem* chip = childNamed(shownRows(qml).value(0), QStringLiteral("rowConflicts"));
            return chip && QmlHarness::isShown(chip);
        }));
        QCOMPARE(childNamed(shownRows(qml).value(0), QStringLiteral("rowConflicts"))->property("text").toString(),
                 QStringLiteral("Conflictos: 1"));
        qml.click(childNamed(shownRows(qml).value(0), QStringLiteral("rowConflicts")));
        QVERIFY(j.waitDialog(QStringLiteral("conflictsDialog")));
        QVERIFY(j.waitForText(QStringLiteral("Sobrescrito por Shades")));
        QVERIFY(j.showsText(QStringLiteral("shared.txt")));
        qml.settle(300);
        j.screenshot(QStringLiteral("updates_conflicts"));
        QVERIFY(j.clickButton(QStringLiteral("Cerrar")));
        QVERIFY(j.waitDialogGone(QStringLiteral("conflictsDialog")));

        // "Buscar actualizaciones": each row offers its newer version, the head offers both.
        QVERIFY(j.clickItem(QStringLiteral("checkUpdatesButton")));
        // On timeout, the failure message lists every text drawn in the window.
        QVERIFY2(qml.waitFor([&] { return QmlHarness::isShown(qml.item(QStringLiteral("updateAllButton"))); }, 10000),
                 qPrintable(j.drawnTexts()));
        QCOMPARE(qml.item(QStringLiteral("updateAllButton"))->property("text").toString(),
                 QStringLiteral("Actualizar todo (2)"));
        QVERIFY(j.waitForText(QStringLiteral("Hay 2 actualizaciones disponibles.")));
        QStringList offered;
        for (QQuickItem* row : shownRows(qml)) {
            QQuickItem* label = childNamed(row, QStringLiteral("rowUpdateLabel"));
            QVERIFY(label && QmlHarness::isShown(label));
            offered << label->property("text").toString();
        }
        // Top to bottom: Lamps, then Shades.
        QCOMPARE(offered, (QStringList{QStringLiteral("Nueva versión: 1.1.0 · Actualizar"),
                                       QStringLiteral("Nueva versión: 2.0.0 · Actualizar")}));
        qml.settle(300);
        j.screenshot(QStringLiteral("updates_found"));

        // "Actualizar todo (2)": nothing needs the web site, so it goes at once.
        QVERIFY(j.clickItem(QStringLiteral("updateAllButton")));
        // The two downloads and installs may take a while, so the wait is up to 20 seconds.
        QVERIFY(j.waitForText(QStringLiteral("Actualización terminada: 2 de 2 mods actualizados."), 20000));
        QVERIFY(qml.waitFor([&] { return !QmlHarness::isShown(qml.item(QStringLiteral("updateAllButton"))); }));
        // The rows of the old installations give way to the new ones, which offer nothing.
        QVERIFY2(qml.waitFor([&] {
                     const QList<QQuickItem*> rows = shownRows(qml);
                     return rows.size() == 2 && std::none_of(rows.cbegin(), rows.cend(), [](QQuickItem* row) {
                                return QmlHarness::isShown(childNamed(row, QStringLiteral("rowUpdate")));
                            });
                 }),
                 qPrintable(j.drawnTexts()));
        qml.settle(300);
        j.screenshot(QStringLiteral("updates_done"));

        // Records: one per mod, the new versions in the order they were updated.
        const nlohmann::json doc = j.profileDocument();
        // Exactly two records remain: each update replaced a record rather than adding a second
        // one.
        QCOMPARE(doc[0]["mods"].size(), 2u);
        QStringList urls;
        for (const auto& mod : doc[0]["mods"]) {
            urls << QString::fromStdString(mod["sourceUrl"].get<std::string>());
        }
        QVERIFY2(urls[0].endsWith(QStringLiteral("/Alpha/Lamps/1.1.0/")), qPrintable(urls.join(u' ')));
        QVERIFY2(urls[1].endsWith(QStringLiteral("/Beta/Shades/2.0.0/")), qPrintable(urls.join(u' ')));
        // Files: what only the old versions had is gone, the user's file that Lamps 1.0 replaced is
        // back, the shared file is the newest writer's.
        const auto read = [&](const QString& name) { return test::readFile(modsDir + u'/' + name); };
        QCOMPARE(read("lamps.cfg"), QByteArray("the user's own"));
        QCOMPARE(read("lamps.dll"), QByteArray("lamps 1.1"));
        QCOMPARE(read("shades.dll"), QByteArray("shades 2"));
        // Shades 2.0.0 no longer carries shared.txt, so the copy left is the one Lamps 1.1.0
        // wrote.
        QCOMPARE(read("shared.txt"), QByteArray("alpha 1.1"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyUpdates)
#include "tst_journey_updates.moc"
