/*
 * Two end-to-end runs of the mod manager against fake services. Each run builds a fresh Journey,
 * seeds a stored profile and a mods folder on disk, registers canned Nexus and Thunderstore
 * answers on the fake catalogue, then opens the window. The first slot drives every step through
 * the UI and checks files, stored profile, log and window after each step. The second slot starts
 * an install straight from the home page state and cancels the Downloads wait. The static helpers
 * find items in the QML tree by objectName, and the first two only return items currently shown.
 */
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/profile.h"
#include "support/install_fixtures.h"
#include "support/journey.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QRegularExpression>
#include <QtTest>

// A returning user with a profile and no key: the key saved in "Ajustes", then a Nexus mod
// installed from the "Mods" grid (the download-source choice answered "Nexus Mods", the file
// chosen in the sheet, the archive fetched by the browser into Downloads from the local download
// server), and the installed mod disabled, enabled, verified and uninstalled from its row. The
// files on disk, the stored profile, the log and the window are checked after every step.
using namespace zentrova;
using test::Journey;
using test::QmlHarness;

namespace {

// The fake catalogue is told to accept this key, and the first slot types it into the settings
// field. The last check of that slot searches the raw log file for these bytes.
const QString nexusKey = QStringLiteral("journey-key-0002");
const QString domain = QStringLiteral("lethalcompany");
// modId and fileId also appear as literals in the expected browser and sourceUrl strings
// ("mods/4242?tab=files&file_id=9001"), so changing either means changing those strings too.
constexpr qint64 modId = 4242;
constexpr qint64 fileId = 9001;
const QString modName = QStringLiteral("LethalThings");
// The download server serves the archive under /files/ plus this name, and the browser lambda
// saves it into Downloads under the same name. The log and file-existence checks look for this
// exact name.
const QString archiveName = QStringLiteral("LethalThings-4242-1-2-0.zip");

// Builds one mod entry in the shape the fake catalogue returns for the trending and latest lists.
// Only id, name, summary and picture vary; domain_name is always the lethalcompany constant and
// version is always 1.2.0.
QJsonObject nexusMod(qint64 id, const QString& name, const QString& summary, const QString& picture) {
    return QJsonObject{{"mod_id", id},
                       {"game_id", 5522},
                       {"domain_name", domain},
                       {"version", "1.2.0"},
                       {"author", "Journey"},
                       {"uploaded_by", "Journey"},
                       {"contains_adult_content", false},
                       {"status", "published"},
                       {"available", true},
                       {"name", name},
                       {"summary", summary},
                       {"picture_url", picture}};
}

// Builds one entry of files.json. The category picks the version: "OLD_VERSION" gets 1.0.0 and any
// other category gets 1.2.0. uploaded_timestamp is 1700000000 plus the id, so file 9001 gets
// 1700009001 and file 100 gets 1700000100.
QJsonObject nexusFile(qint64 id, const QString& name, const QString& fileName, const QString& category,
                      bool primary) {
    return QJsonObject{{"file_id", id},
                       {"name", name},
                       {"version", category == u"OLD_VERSION" ? "1.0.0" : "1.2.0"},
                       {"category_name", category},
                       {"is_primary", primary},
                       {"file_name", fileName},
                       {"size_kb", 12},
                       {"description", "Archivo principal."},
                       {"uploaded_timestamp", 1700000000 + id}};
}

// Compact JSON bytes for a FakeResponse body.
QByteArray toJson(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestJourneyNexus : public QObject {
    Q_OBJECT

    // The row of the installed mod, or null.
    static QQuickItem* rowOf(Journey& j, const QString& name) {
        // Takes the first installedModRow that is shown and draws the mod's name. The isShown
        // filter skips rows that exist in the tree but are not visible.
        for (QQuickItem* row : j.qml().items(QStringLiteral("installedModRow"))) {
            if (QmlHarness::isShown(row) && j.showsText(name, row)) {
                return row;
            }
        }
        return nullptr;
    }

    static QQuickItem* childNamed(QQuickItem* root, const QString& objectName) {
        // findChildren searches recursively by default, so nested items are found. The first match
        // in QObject-child order wins.
        for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
            if (item->objectName() == objectName) {
                return item;
            }
        }
        return nullptr;
    }

    // Yields an empty string when the row or its subtitle is missing, so a regex check inside
    // QTRY_VERIFY simply retries instead of dereferencing null.
    static QString subtitleOf(Journey& j, const QString& name) {
        QQuickItem* row = rowOf(j, name);
        QQuickItem* subtitle = row ? childNamed(row, QStringLiteral("rowSubtitle")) : nullptr;
        return subtitle ? subtitle->property("text").toString() : QString();
    }

private Q_SLOTS:
    // Starts with a profile but no stored key, so the window first asks for one in "Ajustes".
    void installAndManageANexusMod() {
        Journey j;
        // Only the fake catalogue knows the key here; nothing is stored for the app, unlike the
        // second slot, which also calls storeNexusKey.
        j.catalogue().setNexusApiKey(nexusKey.toUtf8());

        // --- the world as an earlier session left it -------------------------------------------
        const QString gameDir = j.home() + QStringLiteral("/Juegos/steamapps/common/Lethal Company");
        const QString exe = gameDir + QStringLiteral("/Lethal Company.exe");
        const QString modsDir = gameDir + QStringLiteral("/BepInEx/plugins");
        QVERIFY(QDir().mkpath(modsDir));
        // The executable and the Steam library get placeholder bytes so that both paths exist on
        // disk.
        Journey::writeFile(exe, "MZ");
        Journey::writeFile(gameDir + QStringLiteral("/steam_api64.dll"), "MZ");
        // A file of the user's own in the mods folder, which nothing may touch.
        Journey::writeFile(modsDir + QStringLiteral("/Mine.dll"), "mine");
        GameProfile seeded;
        seeded.name = QStringLiteral("Lethal Company");
        seeded.modsPath = modsDir;
        seeded.nexusGameDomain = domain;
        seeded.exePath = exe;
        seeded.gameVersion = QStringLiteral("1.17.0.0");
        j.storeProfile(seeded);

        // --- the services -----------------------------------------------------------------------
        const QString modPicture = j.pictureUrl(QStringLiteral("lethalthings"));
        // Trending lists LethalThings and MoreCompany, and the grid is expected to show both once
        // the key is saved.
        j.catalogue().on(
            "GET", QStringLiteral("/v1/games/lethalcompany/mods/trending.json"),
            test::FakeResponse::json(toJson(
                {nexusMod(modId, modName, QStringLiteral("Objetos, trampas y armas nuevas."), modPicture),
                 nexusMod(77, QStringLiteral("MoreCompany"), QStringLiteral("Más jugadores por partida."),
                          j.pictureUrl(QStringLiteral("morecompany")))})));
        // latest_added repeats LethalThings, so the grid can hold more than one card for it. The
        // search loop below keeps the last shown match.
        j.catalogue().on(
            "GET", QStringLiteral("/v1/games/lethalcompany/mods/latest_added.json"),
            test::FakeResponse::json(toJson(
                {nexusMod(modId, modName, QStringLiteral("Objetos, trampas y armas nuevas."), modPicture)})));
        // An empty list adds no third mod to the grid.
        j.catalogue().on("GET", QStringLiteral("/v1/games/lethalcompany/mods/latest_updated.json"),
                         test::FakeResponse::json("[]"));
        // The old file comes first in this answer and the main file second. The sheet check
        // further down expects the main file on top, so the window is expected to reorder them.
        j.catalogue().on(
            "GET", QStringLiteral("/v1/games/lethalcompany/mods/%1/files.json").arg(modId),
            test::FakeResponse::json(
                QJsonDocument(
                    QJsonObject{{"files", QJsonArray{nexusFile(100, QStringLiteral("LethalThings (antiguo)"),
                                                               QStringLiteral("LethalThings-4242-1-0-0.zip"),
                                                               QStringLiteral("OLD_VERSION"), false),
                                                     nexusFile(fileId, QStringLiteral("LethalThings"),
                                                               archiveName, QStringLiteral("MAIN"), true)}},
                                {"file_updates", QJsonArray{}}})
                    .toJson()));
        // The same mod on Thunderstore, so the window asks where to download it from.
        const QJsonArray packages{QJsonObject{
            {"name", modName},
            {"owner", "Evaisa"},
            {"full_name", "Evaisa-LethalThings"},
            {"rating_score", 900},
            {"versions",
             QJsonArray{QJsonObject{{"version_number", "0.10.7"},
                                    {"description", "Objetos nuevos"},
                                    {"icon", j.pictureUrl(QStringLiteral("ts-lethalthings"))},
                                    {"download_url", j.downloads().url(QStringLiteral("/ts.zip")).toString()},
                                    {"dependencies", QJsonArray{}}}}}}};
        j.catalogue().on("GET", QStringLiteral("/c/lethal-company/api/v1/package/"),
                         test::FakeResponse::json(toJson(packages)));

        // The archive on the download server, and the user in the browser: on the file's page,
        // "Slow download", and the browser saves it into Downloads (through a .part file).
        const QString archive = j.home() + QStringLiteral("/fuente/") + archiveName;
        QDir().mkpath(QFileInfo(archive).absolutePath());
        // Top-level entries are the LethalThings/ folder and LethalThings.cfg. These two names are
        // what the profile record's entries must list later.
        QVERIFY(test::makeZip(archive, R"([
            {"name": "LethalThings/", "kind": "dir"},
            {"name": "LethalThings/LethalThings.dll", "text": "dll"},
            {"name": "LethalThings/lethalthings.bundle", "text": "bundle"},
            {"name": "LethalThings.cfg", "text": "[General]"}])"));
        j.downloads().on(QStringLiteral("/files/") + archiveName,
                         test::DownloadServer::ok(test::readFile(archive)));
        // browserNetwork plays the user's browser. slowDownload fetches the served archive, writes
        // it as a .part file, then renames it, so the final name appears in Downloads only once
        // every byte is written.
        QNetworkAccessManager browserNetwork;
        const auto slowDownload = [&] {
            QNetworkReply* reply = browserNetwork.get(
                QNetworkRequest(j.downloads().url(QStringLiteral("/files/") + archiveName)));
            // The reply is the connection's context, so the handler goes away with the reply. j is
            // captured by reference; that is valid because the fetch finishes while the later
            // waitForSnack spins the event loop inside this slot.
            QObject::connect(reply, &QNetworkReply::finished, reply, [&j, reply] {
                const QString part = j.downloadsDir() + u'/' + archiveName + QStringLiteral(".part");
                Journey::writeFile(part, reply->readAll());
                QFile::rename(part, j.downloadsDir() + u'/' + archiveName);
                reply->deleteLater();
            });
        };

        // dismissEarlyAccessNotice is called before any other check because the notice comes up on
        // opening.
        QVERIFY(j.openWindow());
        QVERIFY(j.qml().dismissEarlyAccessNotice());

        // --- no key yet: the grid asks for one ------------------------------------------------------
        QVERIFY2(j.waitForText(QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods.")),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.showsText(QStringLiteral("Versión: 1.17.0.0")));
        j.screenshot(QStringLiteral("nexus_no_key"));

        QVERIFY(j.clickItem(QStringLiteral("settingsButton")));
        QQuickItem* keyField = j.waitShown(QStringLiteral("apiKeyField"));
        // The page fills in as its answers arrive (the release and its notes above the field): the
        // field is clicked once it stands still.
        QVERIFY(j.waitShown(QStringLiteral("versionLine"), 10000));
        QVERIFY(keyField);
        j.click(keyField);
        // Typing waits for active focus so the keystrokes reach the field.
        QTRY_VERIFY(keyField->hasActiveFocus());
        j.type(nexusKey);
        QVERIFY(j.clickButton(QStringLiteral("Guardar API key")));
        // The message carries the user name the fake catalogue returns when it checks the key.
        QVERIFY2(j.waitForText(QStringLiteral("API key guardada. Nexus la acepta (usuario Ñandú_Modder).")),
                 qPrintable(j.drawnTexts()));
        // value_or turns a missing stored key into an empty string, so the comparison fails
        // cleanly instead of reading an empty optional.
        QCOMPARE(j.storedNexusKey().value_or(QString()), nexusKey);
        QVERIFY(j.clickItem(QStringLiteral("backButton")));
        // pageDepth 1 means the settings page has been popped and the home page is on top again.
        QVERIFY(j.qml().waitFor([&] { return j.qml().window()->property("pageDepth").toInt() == 1; }));

        // The saved key took effect at once: the profile's mods show without another click.
        QQuickItem* card = nullptr;
        // The lambda reassigns card on each poll and does not break, so it ends on the last shown
        // card that draws the mod's name. It is polled for up to 8000 ms.
        QVERIFY2(j.qml().waitFor(
                     [&] {
                         for (QQuickItem* item : j.qml().items(QStringLiteral("modCard"))) {
                             if (QmlHarness::isShown(item) && j.showsText(modName, item)) {
                                 card = item;
                             }
                         }
                         return card != nullptr;
                     },
                     8000),
                 qPrintable(j.drawnTexts()));
        QVERIFY(!j.showsText(QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods.")));
        QVERIFY(j.waitForText(QStringLiteral("MoreCompany")));
        // Status 1 is Image.Ready in Qt Quick, so the card's picture has actually loaded, not just
        // been requested.
        QTRY_VERIFY(childNamed(card, QStringLiteral("modCardImage")) &&
                    childNamed(card, QStringLiteral("modCardImage"))->property("status").toInt() == 1);
        // Counts requests for the picture URL registered under "lethalthings", which proves the
        // card fetched its image from the local picture server.
        QVERIFY(j.pictureRequests(QStringLiteral("lethalthings")) >= 1);
        // The cover of the game, from the game's page, drawn from a local picture.
        QTRY_VERIFY(j.state()->coverUrl().value_or(QString()).startsWith(j.catalogue().baseUrl()));
        j.qml().settle(400); // the cards' entry effect
        j.screenshot(QStringLiteral("nexus_mods_grid"));

        // --- install: the source, the file, the browser, Downloads -------------------------------
        QQuickItem* install = childNamed(card, QStringLiteral("modCardInstall"));
        QVERIFY(install);
        j.click(install);
        // Clicking install first asks for the source, because the mod exists on both catalogues.
        QVERIFY(j.waitForText(QStringLiteral("¿De dónde quieres descargarlo?"), 8000));
        QVERIFY(j.showsText(QStringLiteral(
            "\"LethalThings\" está disponible tanto en Nexus Mods como en Thunderstore (v0.10.7). "
            "Thunderstore descarga directa, sin pasos manuales; Nexus requiere pulsar \"Slow "
            "download\" en su web.")));
        j.screenshot(QStringLiteral("nexus_download_source"));
        // Answering "Nexus Mods" leads to the file chooser sheet.
        QVERIFY(j.clickButton(QStringLiteral("Nexus Mods")));

        QVERIFY(j.waitDialog(QStringLiteral("fileChooserSheet"), 8000));
        QVERIFY(j.waitForText(QStringLiteral("Elige el archivo a instalar:")));
        QVERIFY(j.showsText(QStringLiteral("Tu juego: Steam")));
        QVERIFY(j.showsText(QStringLiteral("Versión antigua")));
        // The current file first, the old one after it.
        QList<QQuickItem*> fileCards;
        // Only shown cards count, and exactly two are expected: the main file and the old one.
        for (QQuickItem* item : j.qml().items(QStringLiteral("fileCard"))) {
            if (QmlHarness::isShown(item)) {
                fileCards << item;
            }
        }
        QCOMPARE(fileCards.size(), 2);
        // Sorting by scene y makes index 0 the card drawn highest, so the checks follow what the
        // user sees rather than the order items() returns.
        std::sort(fileCards.begin(), fileCards.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QVERIFY(j.showsText(QStringLiteral("LethalThings-4242-1-2-0"), fileCards[0]));
        QVERIFY(j.showsText(QStringLiteral("Versión antigua"), fileCards[1]));
        j.qml().settle(300); // the sheet rises from the bottom
        j.screenshot(QStringLiteral("nexus_file_chooser"));
        // The download button of the top card, the main file 9001, is the one clicked.
        QQuickItem* download = childNamed(fileCards[0], QStringLiteral("downloadButton"));
        QVERIFY(download);
        j.click(download);

        // The browser is sent to the file's page; the window waits for Downloads, then installs.
        QTRY_COMPARE(j.browser().visited().size(), 1);
        QCOMPARE(j.browser().visited().constFirst().toString(),
                 j.catalogue().nexusWebUrl() +
                     QStringLiteral("lethalcompany/mods/4242?tab=files&file_id=9001"));
        // While the user is in the browser, the window says what it waits for.
        QVERIFY(j.qml().waitFor([&] {
            return j.state()->statusText().startsWith(QStringLiteral(
                "Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... (quedan 0:"));
        }));
        QVERIFY(j.waitShown(QStringLiteral("statusSpinner")));
        // Both the spinner and busy() must show the wait before the browser step starts.
        QVERIFY(j.state()->busy());
        j.qml().settle(300);
        j.screenshot(QStringLiteral("nexus_waiting_for_download"));
        // The fetch starts only after the waiting status is seen, so the archive arrives while the
        // window is already watching Downloads.
        slowDownload();
        // Up to 15000 ms covers the fetch, the rename, the detection and the extraction.
        QVERIFY(
            j.waitForSnack(QStringLiteral("Mod \"LethalThings\" instalado en \"Lethal Company\"."), 15000));
        QVERIFY(j.waitShown(QStringLiteral("statusDone")));
        QQuickItem* row = nullptr;
        // The assignment inside the lambda leaves the found row in row once the wait succeeds.
        QVERIFY(j.qml().waitFor([&] { return (row = rowOf(j, modName)) != nullptr; }));
        QQuickItem* rowPicture = childNamed(row, QStringLiteral("rowPicture"));
        QVERIFY(rowPicture);
        // The row picture must be ready, use the same URL as the card, and replace the puzzle
        // placeholder, which must be hidden.
        QTRY_COMPARE(rowPicture->property("status").toInt(), 1);
        QCOMPARE(rowPicture->property("source").toUrl().toString(), modPicture);
        QVERIFY(QmlHarness::isShown(rowPicture));
        QVERIFY(!QmlHarness::isShown(childNamed(row, QStringLiteral("rowPuzzle"))));
        QVERIFY(j.showsText(QStringLiteral("1 mod")));
        QVERIFY(!j.state()->busy());
        j.scrollIntoView(row);
        j.qml().settle(300);
        j.screenshot(QStringLiteral("nexus_installed"));

        // On disk: the mod's entries beside the user's file, the archive gone from Downloads.
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/LethalThings/LethalThings.dll")),
                 QByteArray("dll"));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/LethalThings.cfg")), QByteArray("[General]"));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/Mine.dll")), QByteArray("mine"));
        // The installed archive is gone from Downloads, and the folder is fully empty, so no .part
        // file is left either.
        QVERIFY(!QFile::exists(j.downloadsDir() + u'/' + archiveName));
        QVERIFY(QDir(j.downloadsDir()).isEmpty());
        // In the profile: the record, last in the list, with what it placed.
        nlohmann::json mod = j.profileDocument()[0]["mods"].back();
        QCOMPARE(QString::fromStdString(mod.value("name", "")), modName);
        QCOMPARE(mod.value("isEnabled", false), true);
        QCOMPARE(mod.value("nexusModId", 0), modId);
        QCOMPARE(QString::fromStdString(mod.value("nexusGameDomain", "")), domain);
        QCOMPARE(QString::fromStdString(mod.value("pictureUrl", "")), modPicture);
        QCOMPARE(QString::fromStdString(mod.value("sourceUrl", "")),
                 j.catalogue().nexusWebUrl() +
                     QStringLiteral("lethalcompany/mods/4242?tab=files&file_id=9001"));
        // Entries are sorted before comparing, so their stored order does not matter; only the two
        // top-level names must be present.
        QStringList entries;
        for (const auto& entry : mod["entries"]) {
            entries << QString::fromStdString(entry.get<std::string>());
        }
        entries.sort();
        QCOMPARE(entries, QStringList({QStringLiteral("LethalThings"), QStringLiteral("LethalThings.cfg")}));
        // In the log: the watch, the find and the installation.
        const QStringList log = j.logLines();
        QVERIFY2(
            log.contains(QStringLiteral("Vigilando Descargas para \"LethalThings\" (perfil Lethal Company)")),
            qPrintable(log.join(u'\n')));
        QVERIFY(log.contains(QStringLiteral("Archivo detectado en Descargas: ") + j.downloadsDir() + u'/' +
                             archiveName));
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("INSTALACIÓN OK (vía Descargas): "));
        }));

        // --- disable ------------------------------------------------------------------------------
        QQuickItem* toggle = childNamed(row, QStringLiteral("rowSwitch"));
        QVERIFY(toggle);
        j.click(toggle);
        QVERIFY(j.waitForSnack(QStringLiteral("Mod \"LethalThings\" desactivado.")));
        // The subtitle must read "Desactivado · " plus a timestamp such as "Desactivado ·
        // 2024-05-01 13:45:09". The static regex is compiled only once.
        static const QRegularExpression disabledLine(
            QStringLiteral("^Desactivado · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
        // QTRY retries because the subtitle updates after the snack.
        QTRY_VERIFY2(disabledLine.match(subtitleOf(j, modName)).hasMatch(), qPrintable(j.drawnTexts()));
        // Disabling moves both entries out of modsDir into one subfolder of .zentrova_disabled.
        // The subfolder's name is not checked, only that there is exactly one.
        QVERIFY(!QFile::exists(modsDir + QStringLiteral("/LethalThings")));
        QVERIFY(!QFile::exists(modsDir + QStringLiteral("/LethalThings.cfg")));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/Mine.dll")), QByteArray("mine"));
        const QStringList parked = QDir(modsDir + QStringLiteral("/.zentrova_disabled"))
                                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(parked.size(), 1);
        const QString parkedDir = modsDir + QStringLiteral("/.zentrova_disabled/") + parked[0];
        QCOMPARE(test::readFile(parkedDir + QStringLiteral("/LethalThings/LethalThings.dll")),
                 QByteArray("dll"));
        QCOMPARE(test::readFile(parkedDir + QStringLiteral("/LethalThings.cfg")), QByteArray("[General]"));
        // The default is true here, so a missing isEnabled also fails.
        QCOMPARE(j.profileDocument()[0]["mods"].back().value("isEnabled", true), false);
        // The row is drawn faded while the mod is off.
        row = rowOf(j, modName);
        QVERIFY(row);
        QCOMPARE(row->property("isEnabled").toBool(), false);
        // QTRY_COMPARE waits for the fade to reach 0.55; QCOMPARE on doubles is a fuzzy
        // comparison.
        QTRY_COMPARE(row->childItems().constFirst()->opacity(), 0.55);
        j.scrollIntoView(row);
        j.qml().settle(100);
        j.screenshot(QStringLiteral("nexus_disabled"));

        // --- verify while disabled ------------------------------------------------------------------
        QVERIFY(j.clickItem(QStringLiteral("verifyModsButton")));
        QVERIFY(j.waitDialog(QStringLiteral("verificationDialog")));
        QVERIFY(j.waitForText(QStringLiteral("Verificación de mods")));
        QVERIFY(j.showsText(QStringLiteral("Carpeta de mods: ") + modsDir));
        QVERIFY(j.showsText(QStringLiteral("Desactivado — guardado correctamente")));
        QVERIFY(j.clickButton(QStringLiteral("Cerrar")));
        QVERIFY(j.waitDialogGone(QStringLiteral("verificationDialog")));

        // --- enable ---------------------------------------------------------------------------------
        row = rowOf(j, modName);
        QVERIFY(row);
        // Switching back on must restore both entries and remove the parked subfolder.
        j.click(childNamed(row, QStringLiteral("rowSwitch")));
        QVERIFY(j.waitForSnack(QStringLiteral("Mod \"LethalThings\" activado.")));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/LethalThings/LethalThings.dll")),
                 QByteArray("dll"));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/LethalThings.cfg")), QByteArray("[General]"));
        QVERIFY(!QFile::exists(parkedDir));
        QCOMPARE(j.profileDocument()[0]["mods"].back().value("isEnabled", false), true);

        // --- verify: one entry removed by hand -----------------------------------------------------
        QVERIFY(QFile::remove(modsDir + QStringLiteral("/LethalThings.cfg")));
        QVERIFY(j.clickItem(QStringLiteral("verifyModsButton")));
        QVERIFY(j.waitDialog(QStringLiteral("verificationDialog")));
        QVERIFY2(j.waitForText(QStringLiteral("Faltan 1 archivo(s)/carpeta(s): LethalThings.cfg")),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.waitShown(QStringLiteral("rowErrorIcon")));
        j.qml().settle(300);
        j.screenshot(QStringLiteral("nexus_verification"));
        QVERIFY(j.clickButton(QStringLiteral("Cerrar")));
        QVERIFY(j.waitDialogGone(QStringLiteral("verificationDialog")));

        // --- uninstall, confirmed -----------------------------------------------------------------
        row = rowOf(j, modName);
        QVERIFY(row);
        // Uninstall asks for confirmation, quoting the mod's name and the mods folder.
        j.click(childNamed(row, QStringLiteral("rowUninstall")));
        QVERIFY(j.waitForText(QStringLiteral("Desinstalar mod")));
        QVERIFY(
            j.showsText(QStringLiteral("¿Eliminar \"LethalThings\" de ") + modsDir + QStringLiteral("?")));
        j.qml().settle(300);
        j.screenshot(QStringLiteral("nexus_uninstall_confirm"));
        QVERIFY(j.clickButton(QStringLiteral("Desinstalar")));
        QVERIFY(j.waitForSnack(QStringLiteral("Mod \"LethalThings\" desinstalado.")));
        // Once the list is empty, the home page shows the empty-profile text and "0 mods".
        QVERIFY(j.waitForText(QStringLiteral("Todavía no hay mods instalados en este perfil.")));
        QVERIFY(j.waitForText(QStringLiteral("0 mods")));
        QVERIFY(!QFile::exists(modsDir + QStringLiteral("/LethalThings")));
        QCOMPARE(test::readFile(modsDir + QStringLiteral("/Mine.dll")), QByteArray("mine"));
        // The mods array is empty, while the profile's other fields, such as gameVersion, survive.
        QVERIFY(j.profileDocument()[0]["mods"].empty());
        QCOMPARE(QString::fromStdString(j.profileDocument()[0].value("gameVersion", "")),
                 QStringLiteral("1.17.0.0"));
        j.screenshot(QStringLiteral("nexus_uninstalled"));

        // The key never reached the log.
        QFile logFile(Journey::logPath());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QVERIFY(!logFile.readAll().contains(nexusKey.toUtf8()));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // "Descargar" in a file's description, opened from the sheet: the browser opens, the sheet and
    // the description close, and the status line counts down with "Cancelar". Cancelled, the wait
    // installs nothing, even when the archive arrives afterwards.
    void waitStartedFromTheDescriptionShowsAndCancels() {
        // The catalogues' answers from the journey before would stand in for this one's.
        NexusApi::clearCaches();
        ThunderstoreApi::clearCaches();
        Journey j;
        j.catalogue().setNexusApiKey(nexusKey.toUtf8());
        // The key is stored before the window opens, so no key prompt appears in this run.
        j.storeNexusKey(nexusKey);
        // This profile has no executable and no game version; only the mods folder exists.
        const QString modsDir = j.home() + QStringLiteral("/Juegos/Lethal Company/BepInEx/plugins");
        QVERIFY(QDir().mkpath(modsDir));
        GameProfile seeded;
        seeded.name = QStringLiteral("Lethal Company");
        seeded.modsPath = modsDir;
        seeded.nexusGameDomain = domain;
        j.storeProfile(seeded);
        j.catalogue().on(
            "GET", QStringLiteral("/v1/games/lethalcompany/mods/%1/files.json").arg(modId),
            test::FakeResponse::json(
                QJsonDocument(QJsonObject{{"files", QJsonArray{nexusFile(fileId, QStringLiteral("LethalThings"),
                                                                         archiveName, QStringLiteral("MAIN"),
                                                                         true)}},
                                          {"file_updates", QJsonArray{}}})
                    .toJson()));
        // An empty package list means the mod has no Thunderstore match, so the install goes
        // straight to the file chooser.
        j.catalogue().on("GET", QStringLiteral("/c/lethal-company/api/v1/package/"),
                         test::FakeResponse::json("[]"));

        QVERIFY(j.openWindow());
        QVERIFY(j.qml().dismissEarlyAccessNotice());
        // The install needs a selected profile, and the window's own mod loading must end first
        // (up to 10000 ms).
        QTRY_VERIFY(j.state()->hasSelection());
        // The window's own first loads end before the install starts.
        QTRY_VERIFY_WITH_TIMEOUT(!j.state()->loadingMods(), 10000);
        // The mod has an empty picture URL; the picture plays no part in this flow.
        const NexusMod mod(modId, modName, QStringLiteral("Objetos, trampas y armas nuevas."), QString(), domain);
        // The returned task is held in a local for the rest of the slot while the test drives the
        // install through the UI instead of awaiting it.
        QCoro::Task<> install = j.state()->installMod(mod);

        QVERIFY2(j.waitDialog(QStringLiteral("fileChooserSheet"), 15000),
                 qPrintable(j.snacks().join(u'|') + QStringLiteral(" / ") + j.drawnTexts()));
        QQuickItem* cardArea = j.waitShown(QStringLiteral("fileCardArea"));
        QVERIFY(cardArea);
        j.qml().settle(300); // the sheet rises from the bottom
        // The click lands horizontally centred and 12 px below the top of the card area, which
        // opens the file's description dialog.
        j.qml().click(cardArea, Qt::LeftButton, QPointF(cardArea->width() / 2, 12));
        QVERIFY(j.waitDialog(QStringLiteral("descriptionDialog"), 8000));
        j.qml().settle(300);
        // acceptButton is the description dialog's "Descargar", which sends the browser to the
        // file's page.
        QVERIFY(j.clickItem(QStringLiteral("acceptButton")));

        QTRY_COMPARE(j.browser().visited().size(), 1);
        QVERIFY(j.waitDialogGone(QStringLiteral("descriptionDialog")));
        QVERIFY2(j.waitDialogGone(QStringLiteral("fileChooserSheet")), qPrintable(j.drawnTexts()));
        QQuickItem* cancel = j.waitShown(QStringLiteral("statusCancel"));
        QVERIFY(cancel);
        QVERIFY(j.showsText(QStringLiteral("Cancelar"), cancel));
        // The journey's watcher gives up after 20 seconds: the line counts down from there.
        const auto left = [&] {
            static const QRegularExpression pattern(QStringLiteral(
                "^Esperando a que pulses \"Slow download\" en Nexus y termine la descarga\\.\\.\\. "
                "\\(quedan 0:([0-9]{2})\\)$"));
            const QRegularExpressionMatch match = pattern.match(j.state()->statusText());
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        QVERIFY2(left() > 0, qPrintable(j.state()->statusText()));
        QVERIFY(j.showsText(j.state()->statusText()));
        const int first = left();
        // A lower value within 3000 ms shows the countdown actually ticks.
        QVERIFY(j.qml().waitFor([&] { return left() >= 0 && left() < first; }, 3000));
        QVERIFY(j.state()->busy());
        j.qml().settle(300);
        j.screenshot(QStringLiteral("status_waiting_download"));

        // Cancelling must end the busy state without an error, swap the cancel button for the done
        // mark, and write the cancellation to the log.
        j.click(cancel);
        QVERIFY(j.waitForText(QStringLiteral("Descarga cancelada. No se instaló nada.")));
        QVERIFY(!j.state()->busy());
        QVERIFY(!j.state()->statusIsError());
        QVERIFY(j.waitGone(QStringLiteral("statusCancel")));
        QVERIFY(j.waitShown(QStringLiteral("statusDone")));
        QVERIFY(j.logLines().contains(QStringLiteral("Vigilancia de Descargas cancelada por el usuario.")));

        // The archive arrives after all: it stays in Downloads and nothing is installed.
        Journey::writeFile(j.downloadsDir() + u'/' + archiveName, test::readFile(zipOf(j)));
        // Waiting 1500 ms gives any leftover watcher time to react before the checks.
        j.qml().settle(1500);
        QVERIFY(QFile::exists(j.downloadsDir() + u'/' + archiveName));
        QCOMPARE(j.state()->statusText(), QStringLiteral("Descarga cancelada. No se instaló nada."));
        QVERIFY(QDir(modsDir).isEmpty());
        // The whole profile is dumped as text, so the mod's name must appear nowhere in it.
        QVERIFY(j.profileDocument().dump().find("LethalThings") == std::string::npos);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

private:
    // A small mod archive in the journey's home.
    static QString zipOf(Journey& j) {
        const QString path = j.home() + QStringLiteral("/fuente/cancelado.zip");
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!test::makeZip(path, R"([{"name": "LethalThings.dll", "text": "dll"}])")) {
            return {};
        }
        return path;
    }
};

// The Journey main macro runs the slots above in declaration order.
ZENTROVA_JOURNEY_MAIN(TestJourneyNexus)
#include "tst_journey_nexus.moc"
