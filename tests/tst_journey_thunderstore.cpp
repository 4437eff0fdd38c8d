#include "store/profile.h"
#include "support/install_fixtures.h"
#include "support/journey.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// A Thunderstore package installed from the all-mods browser through the real window: "Ver todos",
// the package's card, the dependency question answered "Instalar todo"; the dependency (the
// BepInEx pack, which goes beside the game's executable) is downloaded and recorded first, then
// the package itself into the mods folder.
using namespace zentrova;
using test::Journey;
using test::QmlHarness;

namespace {

// The files and folders below root as the game sees them: the program's own bookkeeping folder
// (".zentrova", which records what each installation placed) left out.
QStringList gameFiles(const QString& root) {
    QStringList out;
    for (const QString& path : Journey::listTree(root)) {
        if (!path.startsWith(QStringLiteral(".zentrova/")) && !path.contains(QStringLiteral("/.zentrova/"))) {
            out << path;
        }
    }
    return out;
}

// The dialog of that name drawn by the window's dialog host, once it has opened; its content
// item, or null after the time-out. Dialogs are popups, outside the window's item tree.
QQuickItem* openedDialog(QmlHarness& qml, const QString& objectName, int timeoutMs = 5000) {
    QQuickItem* found = nullptr;
    qml.waitFor(
        [&] {
            QQuickItem* host = qml.item(QStringLiteral("dialogHost"));
            for (QQuickItem* loader : host ? host->childItems() : QList<QQuickItem*>()) {
                auto* dialog = loader->property("item").value<QObject*>();
                if (dialog && dialog->objectName() == objectName && dialog->property("opened").toBool()) {
                    found = dialog->property("contentItem").value<QQuickItem*>();
                    return found != nullptr;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// The text of the item of that name inside root.
QString textIn(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (item->objectName() == objectName) {
            return item->property("text").toString();
        }
    }
    return {};
}

const QString community = QStringLiteral("Lethal Company");

// The catalogue's packages as the fixture lists them: the pack and a mod that needs it.
const QString packPath = QStringLiteral("/package/download/BepInEx/BepInExPack/5.4.2100/");
const QString modPath = QStringLiteral("/package/download/notnotnotswipez/MoreCompany/1.11.0/");

// The tiles of the browser's grid, in grid order.
QList<QQuickItem*> browserTiles(const QmlHarness& qml) {
    QList<QQuickItem*> out;
    QQuickItem* grid = qml.item(QStringLiteral("modGrid"));
    if (!grid) {
        return out;
    }
    for (QQuickItem* child : grid->childItems()) {
        if (child->property("sourceLabel").isValid()) {
            out << child;
        }
    }
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
}

QQuickItem* childNamed(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (item->objectName() == objectName) {
            return item;
        }
    }
    return nullptr;
}

QStringList rowTitles(QmlHarness& qml) {
    // The rows sit below the profile's header and the available mods: scrolled into view, as
    // the user would, then read top to bottom.
    if (QQuickItem* list = qml.item(QStringLiteral("profileScroll"))) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
    }
    QList<QQuickItem*> rows;
    for (QQuickItem* row : qml.items(QStringLiteral("installedModRow"))) {
        if (QmlHarness::isShown(row)) {
            rows << row;
        }
    }
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList titles;
    for (QQuickItem* row : rows) {
        titles << childNamed(row, QStringLiteral("rowTitle"))->property("text").toString();
    }
    return titles;
}

QStringList entriesOf(const nlohmann::json& mod) {
    QStringList out;
    for (const auto& entry : mod["entries"]) {
        out << QString::fromStdString(entry.get<std::string>());
    }
    out.sort();
    return out;
}

} // namespace

class TestJourneyThunderstore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packageWithItsDependencyFromTheBrowser() {
        Journey j;
        QmlHarness& qml = j.qml();
        const QString gameDir = j.home() + QStringLiteral("/Games/Lethal Company");
        const QString exe = gameDir + QStringLiteral("/Lethal Company.exe");
        const QString modsDir = gameDir + QStringLiteral("/BepInEx/plugins");
        Journey::writeFile(exe, "MZ");
        QVERIFY(QDir().mkpath(modsDir));
        GameProfile profile;
        profile.name = community;
        profile.modsPath = modsDir;
        profile.nexusGameDomain = QStringLiteral("lethalcompany");
        profile.exePath = exe;
        j.storeProfile(profile);
        j.storeNexusKey(QString::fromLatin1(j.catalogue().nexusApiKey()));

        // The archives as Thunderstore ships them: the site's own files at the root beside the
        // payload. The pack is slow to arrive, so the card's busy layer can be seen meanwhile.
        QTemporaryDir archives;
        const QString pack = archives.filePath(QStringLiteral("pack.zip"));
        const QString mod = archives.filePath(QStringLiteral("mod.zip"));
        QVERIFY(test::makeZips({
            {pack, R"([{"name":"manifest.json","text":"{}"},{"name":"icon.png","text":"png"},
                       {"name":"README.md","text":"pack"},{"name":"winhttp.dll","text":"proxy"},
                       {"name":"doorstop_config.ini","text":"[General]"},
                       {"name":"BepInEx/core/BepInEx.dll","text":"core"}])"},
            {mod, R"([{"name":"manifest.json","text":"{}"},{"name":"icon.png","text":"png"},
                      {"name":"CHANGELOG.md","text":"1.11.0"},{"name":"MoreCompany.dll","text":"mod"}])"},
        }));
        // Thunderstore's download addresses end in a slash; the archive's name comes in the answer.
        test::FakeResponse packAnswer{
            200,
            {{"Content-Type", "application/zip"},
             {"Content-Disposition", "attachment; filename=BepInEx-BepInExPack-5.4.2100.zip"}},
            test::readFile(pack)};
        j.catalogue().on("GET", packPath, packAnswer.after(std::chrono::milliseconds(700)));
        j.catalogue().on("GET", modPath,
                         test::FakeResponse{200,
                                            {{"Content-Type", "application/zip"},
                                             {"Content-Disposition",
                                              "attachment; filename=notnotnotswipez-MoreCompany-1.11.0.zip"}},
                                            test::readFile(mod)});

        QVERIFY(j.openWindow());
        QVERIFY(qml.dismissEarlyAccessNotice());
        QVERIFY(j.waitShown(QStringLiteral("seeAllButton"), 10000));
        QVERIFY(j.clickItem(QStringLiteral("seeAllButton")));

        // The browser lists both catalogues; the package's card is found and brought into view.
        QVERIFY(j.waitShown(QStringLiteral("allModsPage")));
        QObject* browser = qml.item(QStringLiteral("allModsPage"))->property("browser").value<QObject*>();
        QVERIFY(qml.waitFor(
            [browser] {
                return !browser->property("loading").toBool() &&
                       !browser->property("loadingThunderstore").toBool();
            },
            10000));
        QCOMPARE(qml.item(QStringLiteral("allModsTitle"))->property("text").toString(),
                 QStringLiteral("Mods de ") + community);
        QQuickItem* tile = nullptr;
        for (QQuickItem* candidate : browserTiles(qml)) {
            if (candidate->property("sourceLabel").toString() == u"Thunderstore" &&
                candidate->property("title").toString() == u"MoreCompany") {
                tile = candidate;
            }
        }
        QVERIFY2(tile, qPrintable(j.drawnTexts()));
        auto* scroller = qobject_cast<QQuickItem*>(qml.item(QStringLiteral("allModsScroller")));
        auto* scrolled = scroller->property("contentItem").value<QQuickItem*>();
        const qreal top = tile->mapToItem(scrolled, QPointF()).y();
        scroller->setProperty("contentY", std::max(0.0, top - 120));
        QQuickItem* install = childNamed(tile, QStringLiteral("modCardInstall"));
        QVERIFY(install);
        // The card has played its entry effect and shows where it is clicked.
        QVERIFY(qml.waitFor(
            [&] { return tile->property("value").toReal() >= 1.0 && QmlHarness::isShown(install); }));
        qml.settle(100);
        j.screenshot(QStringLiteral("thunderstore_browser"));
        qml.click(install);

        // The dependency question, answered "Instalar todo".
        QQuickItem* question = openedDialog(qml, QStringLiteral("questionDialog"));
        QVERIFY2(question, qPrintable(j.drawnTexts()));
        QCOMPARE(textIn(question, QStringLiteral("dialogTitle")),
                 QStringLiteral("Este mod necesita otros mods"));
        QCOMPARE(textIn(question, QStringLiteral("dialogText")),
                 QStringLiteral("\"MoreCompany\" necesita estas dependencias para funcionar:\n\n"
                                "• BepInExPack (v5.4.2100)\n\n¿Quieres instalarlas también?"));
        QVERIFY(j.button(QStringLiteral("Solo este mod")));
        qml.settle(300);
        j.screenshot(QStringLiteral("thunderstore_dependencies"));
        QVERIFY(j.clickButton(QStringLiteral("Instalar todo")));

        // While the pack downloads, the card stays busy under its layer; nothing of the mod is asked yet.
        QVERIFY(j.catalogue().waitForRequest(packPath));
        QVERIFY(QmlHarness::isShown(childNamed(tile, QStringLiteral("modCardBusyLayer"))));
        QVERIFY(j.catalogue().requestsTo(modPath).isEmpty());

        QVERIFY(qml.waitFor(
            [&] {
                const nlohmann::json doc = j.profileDocument();
                return doc.is_array() && doc.size() == 1 && doc[0]["mods"].size() == 2 && !j.state()->busy();
            },
            15000));
        QVERIFY(qml.waitFor(
            [&] { return !QmlHarness::isShown(childNamed(tile, QStringLiteral("modCardBusyLayer"))); }));

        // The card now says the package is installed; installing it again asks first, and
        // "Cancelar" fetches nothing.
        QVERIFY2(qml.waitFor([&] { return install->property("text").toString() == u"Instalado"; }),
                 qPrintable(install->property("text").toString()));
        qml.click(install);
        QQuickItem* again = openedDialog(qml, QStringLiteral("questionDialog"));
        QVERIFY2(again, qPrintable(j.drawnTexts()));
        QCOMPARE(textIn(again, QStringLiteral("dialogTitle")), QStringLiteral("Ya instalado"));
        QCOMPARE(textIn(again, QStringLiteral("dialogText")),
                 QStringLiteral("\"MoreCompany\" ya está instalado en \"%1\". ¿Instalarlo otra vez?")
                     .arg(community));
        QVERIFY(j.button(QStringLiteral("Instalar otra vez")));
        qml.settle(300);
        j.screenshot(QStringLiteral("thunderstore_install_again"));
        QVERIFY(j.clickButton(QStringLiteral("Cancelar")));
        QVERIFY(qml.waitFor(
            [&] { return !QmlHarness::isShown(childNamed(tile, QStringLiteral("modCardBusyLayer"))); }));

        // Each archive was fetched once, the dependency's before the package's.
        const QList<test::RecordedRequest> all = j.catalogue().requests();
        qsizetype packAt = -1;
        qsizetype modAt = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            packAt = all[i].path == packPath ? i : packAt;
            modAt = all[i].path == modPath ? i : modAt;
        }
        QCOMPARE(j.catalogue().requestsTo(packPath).size(), 1);
        QCOMPARE(j.catalogue().requestsTo(modPath).size(), 1);
        QVERIFY(packAt < modAt);

        // The stored document: the dependency first, each with its own entries and picture.
        const nlohmann::json doc = j.profileDocument();
        const nlohmann::json& mods = doc[0]["mods"];
        QCOMPARE(QString::fromStdString(mods[0]["name"].get<std::string>()), QStringLiteral("BepInExPack"));
        QCOMPARE(QString::fromStdString(mods[1]["name"].get<std::string>()), QStringLiteral("MoreCompany"));
        QCOMPARE(QString::fromStdString(mods[0]["sourceUrl"].get<std::string>()),
                 j.catalogue().url(packPath));
        QCOMPARE(QString::fromStdString(mods[1]["sourceUrl"].get<std::string>()), j.catalogue().url(modPath));
        QCOMPARE(entriesOf(mods[0]), (QStringList{"BepInEx", "doorstop_config.ini", "winhttp.dll"}));
        QCOMPARE(entriesOf(mods[1]), QStringList{"MoreCompany.dll"});
        for (const auto& recorded : mods) {
            QVERIFY(recorded["isEnabled"].get<bool>());
            QVERIFY(recorded["nexusModId"].is_null());
            QVERIFY(recorded["nexusGameDomain"].is_null());
            // The package's icon, served locally in place of the catalogue's host.
            const QString picture = QString::fromStdString(recorded["pictureUrl"].get<std::string>());
            QVERIFY2(picture.startsWith(j.catalogue().baseUrl()), qPrintable(picture));
        }

        // The files: the pack beside the executable, the mod in the mods folder, neither archive's
        // site files copied.
        QCOMPARE(gameFiles(gameDir),
                 (QStringList{"BepInEx/", "BepInEx/core/", "BepInEx/core/BepInEx.dll", "BepInEx/plugins/",
                              "BepInEx/plugins/MoreCompany.dll", "Lethal Company.exe", "doorstop_config.ini",
                              "winhttp.dll"}));

        // Both installations told the user, the dependency's first.
        const QString packDone =
            QStringLiteral("Mod \"BepInExPack\" instalado desde Thunderstore en \"%1\".").arg(community);
        const QString modDone =
            QStringLiteral("Mod \"MoreCompany\" instalado desde Thunderstore en \"%1\".").arg(community);
        const QStringList snacks = j.snacks();
        QVERIFY2(snacks.indexOf(packDone) >= 0 && snacks.indexOf(packDone) < snacks.indexOf(modDone),
                 qPrintable(snacks.join(u'\n')));

        // Back in the main window: the two rows with their pictures, and the status of the last one.
        QVERIFY(j.clickItem(QStringLiteral("backButton")));
        QVERIFY(j.waitGone(QStringLiteral("allModsPage")));
        const QStringList rows{"BepInExPack", "MoreCompany"};
        qml.waitFor([&] { return rowTitles(qml) == rows; });
        QCOMPARE(rowTitles(qml), rows);
        QVERIFY(qml.waitFor(
            [&] {
                const QList<QQuickItem*> pictures = qml.items(QStringLiteral("rowPicture"));
                return pictures.size() == 2 &&
                       std::all_of(pictures.cbegin(), pictures.cend(), [](QQuickItem* p) {
                           return p->property("status").toInt() == 1; // Image.Ready
                       });
            },
            8000));
        QQuickItem* status = j.waitShown(QStringLiteral("statusText"));
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), j.state()->statusText());
        QVERIFY2(status->property("text").toString().contains(
                     QStringLiteral("notnotnotswipez-MoreCompany-1.11.0")),
                 qPrintable(status->property("text").toString()));
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusDone"))));
        QVERIFY(j.showsText(QStringLiteral("2 mods")));
        qml.settle(400);
        j.screenshot(QStringLiteral("thunderstore_installed"));

        // A direct Thunderstore install leaves nothing to trace in the diagnostic log: no failure
        // was written there.
        for (const QString& line : j.logLines()) {
            QVERIFY2(!line.contains(QStringLiteral("ERROR")), qPrintable(line));
        }
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyThunderstore)
#include "tst_journey_thunderstore.moc"
