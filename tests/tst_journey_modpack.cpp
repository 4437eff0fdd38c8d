#include "store/profile.h"
#include "support/install_fixtures.h"
#include "support/journey.h"
#include "ui/home_page_state.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// A modpack handed from one profile to another through the real window: "Compartir modpack" in
// the first profile's menu, the share dialog's copy button, then in the second profile the import
// button, the code pasted from the clipboard, the confirmation, and the mods downloaded from the
// local download server into that profile.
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

// True once no dialog of that name is drawn any more (closing ones fade out first, and their
// shade takes the clicks meanwhile).
bool dialogGone(const QmlHarness& qml, const QString& objectName) {
    QQuickItem* host = qml.item(QStringLiteral("dialogHost"));
    for (QQuickItem* loader : host ? host->childItems() : QList<QQuickItem*>()) {
        auto* dialog = loader->property("item").value<QObject*>();
        if (dialog && dialog->objectName() == objectName && dialog->property("visible").toBool()) {
            return false;
        }
    }
    return true;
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

QQuickItem* childNamed(QQuickItem* root, const QString& objectName) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (item->objectName() == objectName) {
            return item;
        }
    }
    return nullptr;
}

QQuickItem* tileOf(const QmlHarness& qml, const QString& name) {
    for (QQuickItem* tile : qml.items(QStringLiteral("profileTile"))) {
        if (tile->property("name").toString() == name) {
            return tile;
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

QString text(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

QStringList entriesOf(const nlohmann::json& mod) {
    QStringList out;
    for (const auto& entry : mod["entries"]) {
        out << QString::fromStdString(entry.get<std::string>());
    }
    out.sort();
    return out;
}

InstalledMod recorded(const QString& name, const QString& url, std::optional<QString> picture, bool enabled,
                      const QStringList& entries) {
    InstalledMod mod;
    mod.name = name;
    mod.sourceUrl = url;
    mod.entries = entries;
    mod.installedAt = LocalTimestamp::now();
    mod.pictureUrl = std::move(picture);
    mod.isEnabled = enabled;
    return mod;
}

} // namespace

class TestJourneyModpack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sharedFromOneProfileAndImportedIntoAnother() {
        Journey j;
        QmlHarness& qml = j.qml();
        const QString server = j.home() + QStringLiteral("/Games/Valheim dedicated");
        const QString serverExe = server + QStringLiteral("/valheim_server.exe");
        const QString serverMods = server + QStringLiteral("/BepInEx/plugins");
        Journey::writeFile(serverExe, "MZ");
        QVERIFY(QDir().mkpath(serverMods));
        Journey::writeFile(serverMods + QStringLiteral("/Jotunn.dll"), "jotunn");

        // The archives of the friend's mods on the download server; the pack is slow, so the
        // status bar can be read while it arrives.
        QTemporaryDir archives;
        const QString pack = archives.filePath(QStringLiteral("pack.zip"));
        const QString plants = archives.filePath(QStringLiteral("plants.zip"));
        QVERIFY(test::makeZips({
            {pack, R"([{"name":"BepInExPack_Valheim/winhttp.dll","size":90000,"method":"stored"},
                       {"name":"BepInExPack_Valheim/BepInEx/core/BepInEx.dll","text":"core"}])"},
            {plants, R"([{"name":"manifest.json","text":"{}"},{"name":"icon.png","text":"png"},
                         {"name":"README.md","text":"plants"},{"name":"PlantEverything.dll","text":"dll"}])"},
        }));
        test::DownloadServer::Reply slow = test::DownloadServer::ok(test::readFile(pack));
        slow.pieceSize = 9000;
        slow.pieceDelayMs = 120;
        j.downloads().on(QStringLiteral("/pkg/BepInExPack_Valheim.zip"), slow);
        j.downloads().on(QStringLiteral("/pkg/PlantEverything.zip"),
                         test::DownloadServer::ok(test::readFile(plants)));
        const QString packUrl = j.downloads().url(QStringLiteral("/pkg/BepInExPack_Valheim.zip")).toString();
        const QString jotunnUrl = j.downloads().url(QStringLiteral("/pkg/Jotunn.zip")).toString();
        const QString plantsUrl = j.downloads().url(QStringLiteral("/pkg/PlantEverything.zip")).toString();
        // Gone from the server since the friend installed it.
        const QString brokenUrl = j.downloads().url(QStringLiteral("/pkg/BrokenMod.zip")).toString();

        // The friend's profile, as an earlier session left it: five mods, one of them disabled, one
        // installed from Nexus's web page (it cannot travel in a code) and one whose address no
        // longer serves it.
        GameProfile friendProfile;
        friendProfile.name = QStringLiteral("Valheim");
        friendProfile.modsPath = j.home() + QStringLiteral("/Games/Valheim/BepInEx/plugins");
        friendProfile.nexusGameDomain = QStringLiteral("valheim");
        friendProfile.mods = {
            recorded(QStringLiteral("BepInExPack_Valheim"), packUrl, j.pictureUrl(QStringLiteral("pack")),
                     true, {"BepInEx", "winhttp.dll"}),
            recorded(QStringLiteral("Jotunn"), jotunnUrl, j.pictureUrl(QStringLiteral("jotunn")), true,
                     {"Jotunn.dll"}),
            recorded(QStringLiteral("PlantEverything"), plantsUrl, std::nullopt, false,
                     {"PlantEverything.dll"}),
            recorded(QStringLiteral("BrokenMod"), brokenUrl, std::nullopt, true, {"BrokenMod.dll"}),
            recorded(QStringLiteral("FarmGrid"), QStringLiteral("https://www.nexusmods.com/valheim/mods/1234"),
                     std::nullopt, true, {"FarmGrid.dll"}),
        };
        j.storeProfile(friendProfile);
        // The profile that receives them already has one of the mods.
        GameProfile target;
        target.name = QStringLiteral("Valheim (servidor)");
        target.modsPath = serverMods;
        target.nexusGameDomain = QStringLiteral("valheim");
        target.exePath = serverExe;
        target.mods = {recorded(QStringLiteral("Jotunn"), jotunnUrl, j.pictureUrl(QStringLiteral("jotunn")),
                                true, {"Jotunn.dll"})};
        j.storeProfile(target);
        const nlohmann::json friendBefore = j.profileDocument()[0];

        QVERIFY(j.openWindow());
        QVERIFY(qml.dismissEarlyAccessNotice());
        QVERIFY(
            qml.waitFor([&] { return tileOf(qml, friendProfile.name) && tileOf(qml, target.name); }, 10000));

        // Share: the tile's menu, the dialog with the code, the copy button.
        QQuickItem* friendTile = tileOf(qml, friendProfile.name);
        QVERIFY(qml.waitFor([&] { return QmlHarness::isShown(friendTile); }));
        qml.settle(300);
        qml.click(friendTile, Qt::RightButton);
        QVERIFY(j.clickItem(QStringLiteral("shareModpackItem")));
        QQuickItem* share = openedDialog(qml, QStringLiteral("shareCodeDialog"));
        QVERIFY2(share, qPrintable(j.drawnTexts()));
        QCOMPARE(textIn(share, QStringLiteral("dialogTitle")), QStringLiteral("Modpack — Valheim"));
        QCOMPARE(textIn(share, QStringLiteral("dialogText")),
                 QStringLiteral(
                     "Comparte este código con tus amigos. Contiene 4 mod(s). Para importarlo, pulsa el "
                     "botón ↓ del sidebar y pega el código."));
        // What cannot travel is said before the code is copied, and left out of it.
        QCOMPARE(textIn(share, QStringLiteral("untravelableHeading")), QStringLiteral("No viajan en el código (1):"));
        QCOMPARE(textIn(share, QStringLiteral("untravelableList")), QStringLiteral("• FarmGrid"));
        const QString code = textIn(share, QStringLiteral("codeText"));
        QVERIFY2(code.startsWith(QStringLiteral("eyJ2IjoxLCJnYW1lIjoi")), qPrintable(code));
        const QByteArray json = QByteArray::fromBase64(
            code.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        const QString expectedJson =
            QStringLiteral(
                R"({"v":1,"game":"Valheim","mods":[{"name":"BepInExPack_Valheim","url":"%1","pic":"%2"},)"
                R"({"name":"Jotunn","url":"%3","pic":"%4"},{"name":"PlantEverything","url":"%5","pic":""},)"
                R"({"name":"BrokenMod","url":"%6","pic":""}]})")
                .arg(packUrl, j.pictureUrl(QStringLiteral("pack")), jotunnUrl,
                     j.pictureUrl(QStringLiteral("jotunn")), plantsUrl, brokenUrl);
        QCOMPARE(QString::fromUtf8(json), expectedJson);

        QGuiApplication::clipboard()->clear();
        QVERIFY(j.clickButton(QStringLiteral("Copiar código")));
        QVERIFY(qml.waitFor([&] { return QGuiApplication::clipboard()->text() == code; }));
        QVERIFY(j.button(QStringLiteral("¡Copiado!")));
        qml.settle(200);
        j.screenshot(QStringLiteral("modpack_share"));
        QVERIFY(j.clickButton(QStringLiteral("Cerrar")));
        QVERIFY(qml.waitFor([&] { return dialogGone(qml, QStringLiteral("shareCodeDialog")); }));

        // Import into the other profile: select it, press the import button, paste, confirm.
        qml.click(tileOf(qml, target.name));
        QVERIFY(qml.waitFor(
            [&] { return j.state()->property("selectedProfileName").toString() == target.name; }));
        QVERIFY(j.clickItem(QStringLiteral("importModpackButton")));
        QQuickItem* ask = openedDialog(qml, QStringLiteral("textDialog"));
        QVERIFY2(ask, qPrintable(j.drawnTexts()));
        QCOMPARE(textIn(ask, QStringLiteral("dialogTitle")), QStringLiteral("Importar modpack"));
        QCOMPARE(textIn(ask, QStringLiteral("dialogText")),
                 QStringLiteral("Pega el código que te compartió tu amigo:"));
        QQuickItem* field = childNamed(ask, QStringLiteral("textArea"));
        QVERIFY(field && QmlHarness::isShown(field));
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("eyJ2IjoxLCJnYW1lIjoi..."));
        QVERIFY(qml.waitFor([&] { return field->hasActiveFocus(); }));
        qml.key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(qml.waitFor([&] { return field->property("text").toString() == code; }));
        qml.settle(200);
        j.screenshot(QStringLiteral("modpack_paste"));
        QVERIFY(j.clickButton(QStringLiteral("Continuar")));

        QQuickItem* confirm = openedDialog(qml, QStringLiteral("questionDialog"));
        QVERIFY2(confirm, qPrintable(j.drawnTexts()));
        QCOMPARE(textIn(confirm, QStringLiteral("dialogTitle")), QStringLiteral("Modpack de Valheim"));
        QCOMPARE(textIn(confirm, QStringLiteral("dialogText")),
                 QStringLiteral("Se instalarán 4 mod(s) en el perfil \"Valheim (servidor)\":\n\n"
                                "• BepInExPack_Valheim\n• Jotunn\n• PlantEverything\n• BrokenMod"));
        QVERIFY(j.clickButton(QStringLiteral("Instalar todo")));

        // While the pack arrives, the status bar names it.
        QVERIFY(qml.waitFor(
            [&] {
                QQuickItem* label = j.waitShown(QStringLiteral("statusText"), 0);
                return label &&
                       label->property("text").toString() == u"Instalando \"BepInExPack_Valheim\"...";
            },
            10000));
        QVERIFY(
            qml.waitFor([&] { return j.waitShown(QStringLiteral("statusPercent"), 0) != nullptr; }, 10000));
        j.screenshot(QStringLiteral("modpack_installing"));

        // The end counts honestly: three of four are there (one was already), one could not be.
        const QString summary =
            QStringLiteral("Modpack instalado: 3 de 4 mods. No se pudo instalar: BrokenMod.");
        QVERIFY2(j.waitForSnack(summary, 20000), qPrintable(j.snacks().join(u'|')));
        QVERIFY(!j.state()->busy());
        QVERIFY(j.snacks().contains(QStringLiteral("\"Jotunn\" ya está instalado, lo salto.")));

        // Only the two missing mods were downloaded.
        QStringList fetched;
        for (const test::DownloadServer::Request& request : j.downloads().requests()) {
            fetched << QString::fromUtf8(request.target);
        }
        QCOMPARE(fetched, (QStringList{"/pkg/BepInExPack_Valheim.zip", "/pkg/PlantEverything.zip",
                                       "/pkg/BrokenMod.zip"}));

        // The document: the friend's profile untouched; the target's new mods after its own, enabled.
        const nlohmann::json doc = j.profileDocument();
        QCOMPARE(doc[0], friendBefore);
        const nlohmann::json& mods = doc[1]["mods"];
        QCOMPARE(mods.size(), std::size_t(3));
        QCOMPARE(text(mods[0]["name"]), QStringLiteral("Jotunn"));
        QCOMPARE(text(mods[1]["name"]), QStringLiteral("BepInExPack_Valheim"));
        QCOMPARE(text(mods[1]["sourceUrl"]), packUrl);
        QCOMPARE(text(mods[1]["pictureUrl"]), j.pictureUrl(QStringLiteral("pack")));
        QCOMPARE(entriesOf(mods[1]), (QStringList{"BepInEx", "winhttp.dll"}));
        QCOMPARE(text(mods[2]["name"]), QStringLiteral("PlantEverything"));
        QCOMPARE(text(mods[2]["sourceUrl"]), plantsUrl);
        QCOMPARE(entriesOf(mods[2]), QStringList{"PlantEverything.dll"});
        for (std::size_t i = 1; i < 3; ++i) {
            QVERIFY(mods[i]["isEnabled"].get<bool>());
            QVERIFY(mods[i]["nexusModId"].is_null());
            QVERIFY(mods[i]["nexusGameDomain"].is_null());
        }

        // The files: the pack (flattened out of its one folder) beside the server's executable,
        // the plugin in the mods folder without the archive's site files.
        QCOMPARE(gameFiles(server),
                 (QStringList{"BepInEx/", "BepInEx/core/", "BepInEx/core/BepInEx.dll", "BepInEx/plugins/",
                              "BepInEx/plugins/Jotunn.dll", "BepInEx/plugins/PlantEverything.dll",
                              "valheim_server.exe", "winhttp.dll"}));
        QCOMPARE(QFileInfo(server + QStringLiteral("/winhttp.dll")).size(), 90000);

        // The window: the three rows of the target profile; the status bar keeps the count, marked
        // as an error.
        const QStringList rows{"Jotunn", "BepInExPack_Valheim", "PlantEverything"};
        qml.waitFor([&] { return rowTitles(qml) == rows; });
        QCOMPARE(rowTitles(qml), rows);
        QVERIFY(qml.waitFor([&] { return QmlHarness::isShown(qml.item(QStringLiteral("statusError"))); }));
        QCOMPARE(qml.item(QStringLiteral("statusText"))->property("text").toString(), summary);
        QCOMPARE(
            childNamed(tileOf(qml, target.name), QStringLiteral("tileSubtitle"))->property("text").toString(),
            QStringLiteral("3 mods"));
        qml.settle(400);
        j.screenshot(QStringLiteral("modpack_imported"));

        bool brokenLogged = false;
        for (const QString& line : j.logLines()) {
            brokenLogged = brokenLogged || line.startsWith(QStringLiteral("Modpack: no se pudo instalar \"BrokenMod\": "));
            QVERIFY2(!line.contains(QStringLiteral("ERROR")), qPrintable(line));
        }
        QVERIFY(brokenLogged);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyModpack)
#include "tst_journey_modpack.moc"
