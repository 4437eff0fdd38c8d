#include "store/profile.h"
#include "support/install_fixtures.h"
#include "support/journey.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// A link from the Nexus Mods web site reaching the running window: the browser starts a second
// Zentrova (the real executable) with an nxm:// link; it relays the link to this process's window
// and ends, and the window installs the file into the profile of the link's game, showing the
// download's progress in its status bar.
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

const QString secret = QStringLiteral("JOURNEYSECRET42");
const QString linkPath =
    QStringLiteral("/v1/games/skyrimspecialedition/mods/266/files/999/download_link.json");

QQuickItem* childNamed(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (item->objectName() == objectName) {
            return item;
        }
    }
    return nullptr;
}

QStringList entriesOf(const nlohmann::json& mod) {
    QStringList out;
    for (const auto& entry : mod["entries"]) {
        out << QString::fromStdString(entry.get<std::string>());
    }
    out.sort();
    return out;
}

QString text(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// True when every expected line occurs in the log, in this order (other lines may come between).
bool inOrder(const QStringList& log, const QStringList& expected, QString* missing) {
    qsizetype at = 0;
    for (const QString& line : expected) {
        at = log.indexOf(line, at);
        if (at < 0) {
            *missing = line;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace

class TestJourneyNxm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartRelaysItsLinkToTheRunningWindow() {
        if (!QFile::exists(QStringLiteral(ZENTROVA_EXE))) {
            QFAIL("the built program is missing: " ZENTROVA_EXE);
        }
        Journey j;
        QmlHarness& qml = j.qml();
        const QString valheimMods = j.home() + QStringLiteral("/Games/Valheim/BepInEx/plugins");
        const QString skyrimMods = j.home() + QStringLiteral("/Games/Skyrim Special Edition/Data");
        QVERIFY(QDir().mkpath(valheimMods));
        QVERIFY(QDir().mkpath(skyrimMods));
        // The selected profile (the first) is not the link's game.
        GameProfile valheim;
        valheim.name = QStringLiteral("Valheim");
        valheim.modsPath = valheimMods;
        valheim.nexusGameDomain = QStringLiteral("valheim");
        j.storeProfile(valheim);
        GameProfile skyrim;
        skyrim.name = QStringLiteral("Skyrim Special Edition");
        skyrim.modsPath = skyrimMods;
        skyrim.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        j.storeProfile(skyrim);
        j.storeNexusKey(QString::fromLatin1(j.catalogue().nexusApiKey()));

        // The Nexus API hands out a link to the download server, which sends the archive slowly
        // enough for the status bar to show its progress.
        QTemporaryDir archives;
        const QString zip = archives.filePath(QStringLiteral("skyui.zip"));
        QVERIFY(test::makeZip(zip, R"([{"name":"SkyUI_SE.esp","size":240000,"method":"stored"},
                                       {"name":"interface/skyui/config.txt","text":"[General]"}])"));
        test::DownloadServer::Reply archive = test::DownloadServer::ok(test::readFile(zip));
        archive.pieceSize = 24000;
        archive.pieceDelayMs = 150;
        j.downloads().on(QStringLiteral("/cdn/SkyUI_5_2_SE.zip"), archive);
        const QString downloadUrl =
            j.downloads().url(QStringLiteral("/cdn/SkyUI_5_2_SE.zip?md5=abc&expires=4102444800")).toString();
        j.catalogue().on("GET", linkPath, [downloadUrl](const test::RecordedRequest&) {
            const QString body =
                QStringLiteral(R"([{"name":"Nexus CDN","short_name":"Nexus CDN","URI":"%1"}])")
                    .arg(downloadUrl);
            return test::FakeResponse::json(body.toUtf8());
        });

        QVERIFY(j.becomePrimary());
        QVERIFY(j.openWindow());
        QVERIFY(qml.dismissEarlyAccessNotice());
        QVERIFY(
            qml.waitFor([&] { return j.state()->property("selectedProfileName").toString() == u"Valheim"; }));

        // The web site's button: the browser starts Zentrova again with the link.
        const QString link =
            QStringLiteral(
                "nxm://skyrimspecialedition/mods/266/files/999?key=%1&expires=4102444800&user_id=7")
                .arg(secret);
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(ZENTROVA_EXE), {link});
        QVERIFY(second.waitForStarted(10000));

        // The running window takes the link's game and shows the download's progress.
        QQuickItem* percent = nullptr;
        QVERIFY2(qml.waitFor(
                     [&] {
                         percent = j.waitShown(QStringLiteral("statusPercent"), 0);
                         return percent != nullptr;
                     },
                     20000),
                 qPrintable(j.drawnTexts()));
        QVERIFY(percent->property("text").toString().endsWith(u'%'));
        QCOMPARE(j.state()->property("selectedProfileName").toString(), skyrim.name);
        // The spinner fades in with the bar: wait for it rather than catch it mid-fade.
        QVERIFY(qml.waitFor([&] { return QmlHarness::isShown(qml.item(QStringLiteral("statusSpinner"))); }));
        QCOMPARE(qml.item(QStringLiteral("statusText"))->property("text").toString(),
                 QStringLiteral("Resolviendo enlace de descarga de Nexus..."));
        j.screenshot(QStringLiteral("nxm_progress"));

        // The second start has relayed and ended on its own.
        QVERIFY(qml.waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(qml.waitFor(
            [&] {
                const nlohmann::json doc = j.profileDocument();
                return doc.is_array() && doc.size() == 2 && doc[1]["mods"].size() == 1 && !j.state()->busy();
            },
            20000));

        // The API was asked with the link's one-time key and expiry.
        const QList<test::RecordedRequest> asked = j.catalogue().requestsTo(linkPath);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].queryValue(QStringLiteral("key")), std::optional<QString>(secret));
        QCOMPARE(asked[0].queryValue(QStringLiteral("expires")),
                 std::optional<QString>(QStringLiteral("4102444800")));

        // The document: the mod in the link's profile only, with its Nexus identity and picture.
        const nlohmann::json doc = j.profileDocument();
        QCOMPARE(text(doc[0]["name"]), valheim.name);
        QVERIFY(doc[0]["mods"].empty());
        const nlohmann::json& mod = doc[1]["mods"][0];
        QCOMPARE(text(mod["name"]), QStringLiteral("SkyUI_5_2_SE"));
        QCOMPARE(text(mod["sourceUrl"]), downloadUrl);
        QCOMPARE(entriesOf(mod), (QStringList{"SkyUI_SE.esp", "interface"}));
        QCOMPARE(mod["nexusModId"].get<qint64>(), 266);
        QCOMPARE(text(mod["nexusGameDomain"]), QStringLiteral("skyrimspecialedition"));
        QVERIFY(mod["isEnabled"].get<bool>());
        QVERIFY2(text(mod["pictureUrl"]).startsWith(j.catalogue().baseUrl()), mod.dump().c_str());

        // The files, unflattened, in the link's profile; nothing in the other one.
        QCOMPARE(gameFiles(skyrimMods), (QStringList{"SkyUI_SE.esp", "interface/", "interface/skyui/",
                                                     "interface/skyui/config.txt"}));
        QCOMPARE(QFileInfo(skyrimMods + QStringLiteral("/SkyUI_SE.esp")).size(), 240000);
        QVERIFY(gameFiles(valheimMods).isEmpty());

        // The window: the link's profile selected, its new row, the outcome in the status bar.
        const QString status = j.state()->statusText();
        QVERIFY2(status.contains(QStringLiteral("SkyUI_5_2_SE")), qPrintable(status));
        QQuickItem* statusLabel = j.waitShown(QStringLiteral("statusText"));
        QVERIFY(statusLabel);
        QCOMPARE(statusLabel->property("text").toString(), status);
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusPercent"))));
        QCOMPARE(qml.item(QStringLiteral("headerName"))->property("text").toString(), skyrim.name);
        QVERIFY(qml.waitFor([&] {
            QQuickItem* row = j.waitShown(QStringLiteral("installedModRow"), 0);
            return row && childNamed(row, QStringLiteral("rowTitle"))->property("text").toString() ==
                              u"SkyUI_5_2_SE";
        }));
        QVERIFY(j.snacks().contains(QStringLiteral("Mod de Nexus instalado en \"%1\".").arg(skyrim.name)));
        qml.settle(400);
        j.screenshot(QStringLiteral("nxm_installed"));

        // The diagnostic log traces the link from the second start to the installation, with
        // the one-time key masked everywhere.
        QString masked = link;
        masked.replace(secret, QStringLiteral("***"));
        const QStringList log = j.logLines();
        const QStringList expected{
            QStringLiteral("Esta es la instancia PRINCIPAL (canal local %1/run/zentrova-relay abierto).").arg(j.home()),
            QStringLiteral("Instancia SECUNDARIA. Reenviando enlace: \"%1\"").arg(masked),
            QStringLiteral("Instancia principal RECIBIÓ enlace reenviado: ") + masked,
            QStringLiteral("_handleNxmLink recibido: ") + masked,
            QStringLiteral("Parseado -> dominio=skyrimspecialedition mod=266 file=999 key=true expires=true"),
            QStringLiteral("Perfil encontrado: %1 -> %2").arg(skyrim.name, skyrimMods),
            QStringLiteral("Resolviendo URL de descarga..."),
            QStringLiteral("URL de descarga resuelta: ") + downloadUrl,
            QStringLiteral("INSTALACIÓN OK: ") + status,
        };
        QString missing;
        const bool traced = inOrder(log, expected, &missing);
        QVERIFY2(
            traced,
            qPrintable(QStringLiteral("not in the log, in order: %1\n%2").arg(missing, log.join(u'\n'))));
        QVERIFY(log.contains(QStringLiteral("Enlace reenviado correctamente.")));
        QFile raw(Journey::logPath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains(secret.toUtf8()));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyNxm)
#include "tst_journey_nxm.moc"
