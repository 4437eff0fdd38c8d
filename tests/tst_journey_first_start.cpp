#include "desktop/nxm_protocol.h"
#include "support/journey.h"
#include "ui/home_page_state.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QtTest>

// A newcomer's first start, through the program's own window: the early-access notice closed with
// its button, the Nexus key saved in "Ajustes", a profile created through the new-profile dialog
// (the game's whole name typed, with the suggestions and their pictures shown; the executable chosen
// in the file picker, the mods folder made and chosen in Zentrova's folder picker) and the game's version read from a real Windows executable.
using namespace zentrova;
using test::Journey;
using test::QmlHarness;

namespace {

const QString nexusKey = QStringLiteral("journey-key-0001");

QString peFixture(const QString& name) {
    return QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/pe/") + name;
}

} // namespace

class TestJourneyFirstStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesAProfile() {
        Journey j;
        j.catalogue().setNexusApiKey(nexusKey.toUtf8());

        // The game as installed: a real executable with a version resource, the Steam library
        // beside it, and the folder its mods go into.
        const QString gameDir = j.home() + QStringLiteral("/Juegos/steamapps/common/Lethal Company");
        const QString exe = gameDir + QStringLiteral("/Lethal Company.exe");
        // The loader's folder is there; the folder its mods go into is not yet.
        const QString modsDir = gameDir + QStringLiteral("/BepInEx/plugins");
        QVERIFY(QDir().mkpath(gameDir + QStringLiteral("/BepInEx")));
        QVERIFY(QFile::copy(peFixture(QStringLiteral("winsw.exe")), exe));
        Journey::writeFile(gameDir + QStringLiteral("/steam_api64.dll"), "MZ");
        const QStringList gameFilesBefore = Journey::listTree(gameDir);

        // The program first takes the relay port, then opens its window.
        QVERIFY(j.becomePrimary());
        QVERIFY(j.openWindow());

        // --- the notice, closed with its button -------------------------------------------------
        QVERIFY(j.waitShown(QStringLiteral("earlyAccessButton")));
        j.screenshot(QStringLiteral("first_start_notice"));
        QVERIFY(j.qml().dismissEarlyAccessNotice());
        QVERIFY2(j.waitForText(QStringLiteral("Crea tu primer perfil de juego para empezar.")),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.showsText(QStringLiteral("Bienvenido a Zentrova")));
        QVERIFY(!j.waitShown(QStringLiteral("deleteProfileButton"), 0));
        j.screenshot(QStringLiteral("first_start_welcome"));

        // --- the key, saved in "Ajustes" ---------------------------------------------------------
        QVERIFY(j.clickItem(QStringLiteral("settingsButton")));
        QQuickItem* keyField = j.waitShown(QStringLiteral("apiKeyField"));
        // The page fills in as its answers arrive (the release and its notes above the field): the
        // field is clicked once it stands still.
        QVERIFY(j.waitShown(QStringLiteral("versionLine"), 10000));
        QVERIFY(keyField);
        QVERIFY2(j.waitForText(QStringLiteral("Zentrova v1.4.0")), qPrintable(j.drawnTexts()));
        j.click(keyField);
        QTRY_VERIFY(keyField->hasActiveFocus());
        j.type(QStringLiteral("  ") + nexusKey + QStringLiteral(" "));
        // Drawn as bullets only.
        QCOMPARE(keyField->property("displayText").toString(), QString(nexusKey.size() + 3, QChar(0x2022)));
        QVERIFY(j.clickButton(QStringLiteral("Guardar API key")));
        // Saved, then checked with Nexus: the catalogue takes the key and names its user.
        QVERIFY2(j.waitForText(QStringLiteral("API key guardada. Nexus la acepta (usuario Ñandú_Modder).")),
                 qPrintable(j.drawnTexts()));
        QCOMPARE(j.storedNexusKey().value_or(QString()), nexusKey);
        j.screenshot(QStringLiteral("first_start_key_saved"));
        QVERIFY(j.clickItem(QStringLiteral("backButton")));
        QVERIFY(j.qml().waitFor([&] { return j.qml().window()->property("pageDepth").toInt() == 1; }));
        QVERIFY(j.waitGone(QStringLiteral("settingsPage")));

        // --- the new profile ---------------------------------------------------------------------
        QVERIFY(j.clickItem(QStringLiteral("newProfileButton")));
        QQuickItem* nameField = j.waitShown(QStringLiteral("gameNameField"));
        QVERIFY(nameField);
        QVERIFY(j.showsText(QStringLiteral("Nuevo perfil")));
        QTRY_VERIFY(nameField->hasActiveFocus());
        // The catalogue arrives while the dialog opens; the suggestions follow the typed text.
        QVERIFY(j.catalogue().waitForRequest(QStringLiteral("/v1/games.json")) ||
                !j.catalogue().requestsTo(QStringLiteral("/v1/games.json")).isEmpty());
        j.type(QStringLiteral("leth"));
        QQuickItem* suggestion = nullptr;
        QVERIFY2(j.qml().waitFor([&] {
            for (QQuickItem* row : j.qml().items(QStringLiteral("suggestionRow"))) {
                if (QmlHarness::isShown(row) && j.showsText(QStringLiteral("Lethal Company"), row)) {
                    suggestion = row;
                }
            }
            return suggestion != nullptr;
        }),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.showsText(QStringLiteral("lethalcompany"), suggestion));
        // Its picture: the game's cover from the game page, served locally and drawn.
        QQuickItem* picture = nullptr;
        QVERIFY(j.qml().waitFor(
            [&] {
                for (QQuickItem* item : suggestion->findChildren<QQuickItem*>()) {
                    if (item->objectName() == u"suggestionPicture" && item->property("status").toInt() == 1) {
                        picture = item;
                    }
                }
                return picture != nullptr;
            },
            8000));
        const QString cover = picture->property("source").toUrl().toString();
        QVERIFY2(cover.startsWith(j.catalogue().baseUrl() + QStringLiteral("/pictures/")), qPrintable(cover));
        QVERIFY(QmlHarness::isShown(picture));
        QVERIFY(!j.catalogue().requestsTo(QStringLiteral("/web/lethalcompany")).isEmpty());
        j.screenshot(QStringLiteral("first_start_suggestions"));

        // The user types the whole name in small letters and presses Enter without clicking the
        // suggestion: the game is taken as picked, with the catalogue's spelling and its domain.
        j.type(QStringLiteral("al company"));
        QTRY_COMPARE(nameField->property("text").toString(), QStringLiteral("lethal company"));
        QTest::keyClick(j.qml().window(), Qt::Key_Return);

        // Where the game is: the explanation, then the executable in the file picker.
        QVERIFY(j.waitDialog(QStringLiteral("locateGameDialog")));
        QVERIFY(j.waitForText(QStringLiteral("Localiza Lethal Company")));
        j.screenshot(QStringLiteral("first_start_locate"));
        QVERIFY(j.clickButton(QStringLiteral("Elegir .exe")));
        QVERIFY(j.waitForText(QStringLiteral("Selecciona el ejecutable principal de Lethal Company")));
        j.screenshot(QStringLiteral("first_start_exe_picker"));
        QVERIFY(j.chooseFile(exe));

        // Neither the AI (no key) nor the Unreal layout says where mods go: the user is told, then
        // picks the folder.
        QVERIFY2(j.waitForText(QStringLiteral("¿Dónde van los mods de este juego?")),
                 qPrintable(j.drawnTexts()));
        j.screenshot(QStringLiteral("first_start_mods_folder_notice"));
        QVERIFY(j.clickButton(QStringLiteral("Entendido")));
        QVERIFY(j.waitForText(
            QStringLiteral("Selecciona la carpeta de MODS de Lethal Company (no la del juego)")));
        // The picker opens in the game's folder, walks into the loader's folder, makes the mods
        // folder there and takes it although it is empty.
        QVERIFY(j.waitDialog(QStringLiteral("folderPicker")));
        QQuickItem* pathField = j.waitShown(QStringLiteral("folderPathField"));
        QVERIFY(pathField);
        QCOMPARE(pathField->property("text").toString(), QDir::toNativeSeparators(gameDir));
        QQuickItem* loaderRow = nullptr;
        QVERIFY2(j.qml().waitFor([&] {
            for (QQuickItem* row : j.qml().items(QStringLiteral("folderRow"))) {
                if (QmlHarness::isShown(row) && j.showsText(QStringLiteral("BepInEx"), row)) {
                    loaderRow = row;
                }
            }
            return loaderRow != nullptr;
        }),
                 qPrintable(j.drawnTexts()));
        j.screenshot(QStringLiteral("first_start_folder_picker"));
        j.click(loaderRow);
        QTRY_COMPARE(pathField->property("text").toString(),
                     QDir::toNativeSeparators(gameDir + QStringLiteral("/BepInEx")));
        QVERIFY(j.clickButton(QStringLiteral("Nueva carpeta")));
        QQuickItem* newFolderField = j.waitShown(QStringLiteral("newFolderField"));
        QVERIFY(newFolderField);
        QTRY_VERIFY(newFolderField->hasActiveFocus());
        j.type(QStringLiteral("plugins"));
        QVERIFY(j.clickButton(QStringLiteral("Crear")));
        QTRY_COMPARE(pathField->property("text").toString(), QDir::toNativeSeparators(modsDir));
        QVERIFY(QFileInfo(modsDir).isDir());
        QVERIFY(j.waitForText(QStringLiteral(
            "Esta carpeta no tiene subcarpetas. Puedes elegirla tal como está o crear una nueva.")));
        j.screenshot(QStringLiteral("first_start_folder_created"));
        QVERIFY(j.clickButton(QStringLiteral("Elegir esta carpeta")));
        QVERIFY(j.waitDialogGone(QStringLiteral("folderPicker")));

        // The profile is selected and drawn.
        QVERIFY2(j.qml().waitFor([&] {
            QQuickItem* name = j.qml().item(QStringLiteral("headerName"));
            return name && QmlHarness::isShown(name) &&
                   name->property("text").toString() == u"Lethal Company";
        }),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.waitForText(QStringLiteral("0 mods")));
        QVERIFY(j.showsText(modsDir));
        QVERIFY(j.waitForText(QStringLiteral("Detectar versión")));
        QVERIFY(j.showsText(QStringLiteral("Comprado")));
        QVERIFY(j.showsText(QStringLiteral("Todavía no hay mods instalados en este perfil.")));
        QVERIFY(j.waitShown(QStringLiteral("deleteProfileButton")));

        nlohmann::json document = j.profileDocument();
        QVERIFY2(document.is_array() && document.size() == 1, document.dump().c_str());
        nlohmann::json profile = document[0];
        QCOMPARE(QString::fromStdString(profile.value("name", "")), QStringLiteral("Lethal Company"));
        QCOMPARE(QString::fromStdString(profile.value("modsPath", "")), modsDir);
        QCOMPARE(QString::fromStdString(profile.value("nexusGameDomain", "")),
                 QStringLiteral("lethalcompany"));
        QCOMPARE(QString::fromStdString(profile.value("exePath", "")), exe);
        QCOMPARE(profile.value("isPirated", true), false);
        QVERIFY(!profile.contains("gameVersion") || profile["gameVersion"].is_null());
        QVERIFY(profile["mods"].is_array() && profile["mods"].empty());
        // Choosing changed nothing in the game's folder but the folder the user made.
        QStringList expectedFiles = gameFilesBefore;
        expectedFiles.append(QStringLiteral("BepInEx/plugins/"));
        expectedFiles.sort();
        QCOMPARE(Journey::listTree(gameDir), expectedFiles);

        // --- the version, read from the executable -----------------------------------------------
        QVERIFY(j.clickItem(QStringLiteral("versionChip")));
        QVERIFY(j.waitForText(QStringLiteral("Versión del juego")));
        QVERIFY(j.showsText(QStringLiteral("Cambiar el ejecutable")));
        QVERIFY(j.clickButton(QStringLiteral("Volver a leer la versión (mismo ejecutable)")));
        QVERIFY(j.waitForSnack(QStringLiteral("Versión detectada: 1.17.0.0")));
        QVERIFY(j.waitForText(QStringLiteral("Versión: 1.17.0.0")));
        document = j.profileDocument();
        QCOMPARE(QString::fromStdString(document[0].value("gameVersion", "")), QStringLiteral("1.17.0.0"));
        QCOMPARE(QString::fromStdString(document[0].value("exePath", "")), exe);
        QTRY_VERIFY(!j.state()->loadingMods());
        j.qml().settle(500); // the cards' entry effect
        j.screenshot(QStringLiteral("first_start_profile_ready"));

        // --- what the start left behind ----------------------------------------------------------
        // The nxm:// scheme was registered for this user.
        const QString entry = j.home() + QStringLiteral("/.local/share/applications/") +
                              QString::fromLatin1(NxmProtocolRegistrar::desktopFileName);
        QTRY_VERIFY2(QFile::exists(entry), qPrintable(entry));
        QFile desktop(entry);
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        QVERIFY(desktop.readAll().contains("x-scheme-handler/nxm"));
        // The log tells of the start and of nothing else; the key is nowhere in it.
        const QStringList log = j.logLines();
        QCOMPARE(log,
                 QStringList({QStringLiteral("main() lanzado con args: []"),
                              QStringLiteral("Esta es la instancia PRINCIPAL (canal local %1/run/zentrova-relay abierto).")
                                  .arg(j.home())}));
        QFile logFile(Journey::logPath());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QVERIFY(!logFile.readAll().contains(nexusKey.toUtf8()));
        QVERIFY(!j.catalogue().requestsTo(QStringLiteral("/api/generate")).size());
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyFirstStart)
#include "tst_journey_first_start.moc"
