/*
 * Drives the program's dialog host through PromptHost with a table of scenarios. Each scenario
 * holds a coroutine that makes one request and renders the answer as text with shown, the texts
 * expected on screen, how to answer, and what the caller should receive when answered or
 * dismissed. Each table test starts the coroutine, waits until the host lists the request and the
 * dialog has finished opening, interacts through QmlHarness, then compares the rendered outcome
 * and waits for the request list to empty. One dialog host window is shared by the table rows, and
 * a scope guard dismisses any request left open by a failed row. The later tests load the whole
 * main window over a stored profile and check disk files and ProfileStore after complete flows.
 */
#include "catalogues/nexus_api.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/download_server.h"
#include "support/fake_catalogue_server.h"
#include "support/install_fixtures.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"
#include "ui/modpack_code.h"
#include "ui/prompt_host.h"
#include "ui/qt_spanish.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSequentialIterable>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Every dialog of the program drawn by the real QML dialog host: what it shows, how it is
// answered with the mouse and the keyboard, what reaches the flow that asked, and a screenshot of
// each for a person to look at.
using namespace zentrova;
using test::QmlHarness;

namespace {

// A call through the port, with its completion written out: "none", "true", "false", a number, a
// text in brackets, or "closed" for the calls that answer nothing.
using Call = std::function<QCoro::Task<QString>(PromptHost&)>;

// The shown overloads turn every kind of answer into one string so scenarios can compare outcomes
// uniformly: an empty optional is "none", a bool is "true"/"false", a number is its digits and a
// text goes in brackets.
QString shown(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString shown(const std::optional<bool>& value) {
    return value ? shown(*value) : QStringLiteral("none");
}
QString shown(const std::optional<int>& value) {
    return value ? QString::number(*value) : QStringLiteral("none");
}
QString shown(const std::optional<QString>& value) {
    return value ? QStringLiteral("[") + *value + QStringLiteral("]") : QStringLiteral("none");
}
// Example: name "Mi juego", no game domain, not pirated gives "[Mi juego|-|comprado]"; a missing
// domain prints as "-".
QString shown(const std::optional<NewProfileResult>& value) {
    if (!value) {
        return QStringLiteral("none");
    }
    return QStringLiteral("[%1|%2|%3]")
        .arg(value->name, value->nexusGameDomain.value_or(QStringLiteral("-")),
             value->isPirated ? QStringLiteral("pirata") : QStringLiteral("comprado"));
}

// Read when a dialog struct is built, so it must be set in initTestCase before any scenario runs;
// until then it is empty.
QString pictureUrl; // a picture served by the local server, set in initTestCase

// Carries line breaks, bullet lines and an HTML-looking tag, so a screenshot shows how the dialogs
// render literal text.
const QString descriptionText = QStringLiteral(
    "Este mod añade a la nave una terminal ampliada con más comandos y un registro de lo que compraste.\n\n"
    "Características:\n• Comandos nuevos para la tienda\n• Historial de compras\n• Compatible con "
    "MoreCompany\n\n"
    "Instalación: descomprime el archivo en la carpeta BepInEx/plugins. Si usas otro gestor de mods, "
    "desactívalo antes para evitar archivos duplicados. <b>Esto no es HTML</b> y se muestra tal cual.");

// The card order matters to the tests. Index 0 is the normal file, index 1 is marked
// platformMismatch, and index 2 is old with opensDescription false. file_chooser answers with
// downloadButton#1 and expects "1". fileDescriptionStacksOverTheChooser clicks card 2 expecting
// nothing and card 0 expecting a description.
FileChooserSheet chooserSheet() {
    FileChooserSheet sheet;
    sheet.modName = QStringLiteral("Better Terminal");
    sheet.note = QStringLiteral("Se abrirá Nexus. Pulsa \"Manual download\" y luego el botón gris \"Slow "
                                "download\" (es gratis) y espera "
                                "el contador. Zentrova detectará el archivo en tu carpeta Descargas y lo "
                                "instalará solo aquí. Ese clic es "
                                "obligatorio: Nexus no deja descargar directo sin cuenta Premium.");
    sheet.chooseLabel = QStringLiteral("Elige el archivo a instalar:");
    sheet.platformChip = MiniChip{QStringLiteral("Tu juego: Steam"), true, false};
    FileChoiceCard main;
    main.name = QStringLiteral("Better Terminal - Main");
    main.fileNameStem = QStringLiteral("BetterTerminal-1234-2-1-0-1700000000");
    main.chips = {MiniChip{QStringLiteral("v2.1.0"), false, false},
                  MiniChip{QStringLiteral("Steam"), true, false}};
    main.downloadLabel = QStringLiteral("Descargar");
    FileChoiceCard gamePass;
    gamePass.name = QStringLiteral("Better Terminal - Game Pass");
    gamePass.fileNameStem = QStringLiteral("BetterTerminal-GamePass-1234-2-1-0-1700000001");
    gamePass.platformMismatch = true;
    gamePass.chips = {MiniChip{QStringLiteral("v2.1.0"), false, false},
                      MiniChip{QStringLiteral("Game Pass"), false, true},
                      MiniChip{QStringLiteral("No es tu plataforma"), false, true}};
    gamePass.downloadLabel = QStringLiteral("Descargar");
    FileChoiceCard old;
    old.name = QStringLiteral("Better Terminal - Old");
    old.fileNameStem = QStringLiteral("BetterTerminal-1234-1-0-0-1600000000");
    old.oldVersion = true;
    old.opensDescription = false;
    old.chips = {MiniChip{QStringLiteral("v1.0.0"), false, false},
                 MiniChip{QStringLiteral("Versión antigua"), false, true}};
    old.downloadLabel = QStringLiteral("Descargar");
    sheet.files = {main, gamePass, old};
    return sheet;
}

// Answering with the accept button gives true and a dismissal gives false, per the
// file_description scenario.
FileDescriptionDialog fileDescription() {
    FileDescriptionDialog dialog;
    dialog.title = QStringLiteral("Better Terminal - Main");
    dialog.pictureUrl = pictureUrl;
    dialog.chips = {MiniChip{QStringLiteral("v2.1.0"), false, false},
                    MiniChip{QStringLiteral("Steam"), true, false}};
    dialog.text = descriptionText;
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.downloadLabel = QStringLiteral("Descargar");
    return dialog;
}

ModDescriptionDialog nexusDescription() {
    ModDescriptionDialog dialog;
    dialog.title = QStringLiteral("Better Terminal");
    dialog.pictureUrl = pictureUrl;
    dialog.byline = QStringLiteral("por Kaelvor · v2.1.0");
    // The description text repeated three times with blank lines between, to give the dialog a
    // long body.
    dialog.text =
        descriptionText + QStringLiteral("\n\n") + descriptionText + QStringLiteral("\n\n") + descriptionText;
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.installLabel = QStringLiteral("Instalar");
    return dialog;
}

ModDescriptionDialog thunderstoreDescription() {
    ModDescriptionDialog dialog;
    dialog.title = QStringLiteral("MoreCompany");
    dialog.pictureUrl = QString(); // the plain band
    dialog.byline = QStringLiteral("por notnotnotswipez · v1.9.1 · Thunderstore");
    dialog.text = QStringLiteral("Aumenta el número máximo de jugadores de la partida hasta 32.");
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.installLabel = QStringLiteral("Instalar");
    return dialog;
}

// Two rows pass and two fail, one of each among enabled and disabled mods, alongside the
// missing-folder chip; the verification scenario looks for these texts on screen.
VerificationReport verificationReport() {
    VerificationReport report;
    report.title = QStringLiteral("Verificación de mods");
    report.folderLine = QStringLiteral("Carpeta de mods: /home/ana/Juegos/Lethal Company/BepInEx/plugins");
    report.missingFolderChip = QStringLiteral("⚠ La carpeta de mods no existe en disco");
    report.rows = {
        VerificationRow{QStringLiteral("MoreCompany"), true,
                        QStringLiteral("En la carpeta de mods correctamente")},
        VerificationRow{QStringLiteral("LateCompany"), false,
                        QStringLiteral("Faltan 2 archivo(s)/carpeta(s): LateCompany.dll, LateCompany")},
        VerificationRow{QStringLiteral("ShipLoot"), true,
                        QStringLiteral("Desactivado — guardado correctamente")},
        VerificationRow{QStringLiteral("Better Terminal"), false,
                        QStringLiteral("Desactivado — faltan archivos")},
    };
    report.closeLabel = QStringLiteral("Cerrar");
    return report;
}

// One card names a mod and one has no mod (nullopt); the scenario expects the first card's mod
// name and the second card's message on screen.
BepInExErrorsDialog bepInExErrors() {
    BepInExErrorsDialog dialog;
    dialog.title = QStringLiteral("Errores en Lethal Company");
    dialog.errors = {
        BepInExErrorCard{
            QStringLiteral("NullReferenceException: Object reference not set to an instance of an object\n"
                           "  at MoreCompany.Patches.Start () [0x00000]\n  at GameNetworkManager.Awake ()"),
            QStringLiteral("MoreCompany")},
        BepInExErrorCard{
            QStringLiteral("Could not load [LateCompany 1.0.0] because it has missing dependencies"),
            std::nullopt},
    };
    return dialog;
}

// One row of the dialog tables. kind must equal what PromptRequest::kind() reports for the request
// the call makes. The host resolves answerButton with target, so the "name#i" form works.
// answerKey is used only when answerButton is empty.
struct Scenario {
    QString kind;
    Call call;
    QStringList texts;    // shown while the dialog is open
    QString answerButton; // clicked to answer; empty when a key answers
    QString typed;        // typed into the focused field before answering
    Qt::Key answerKey = Qt::Key_unknown;
    QString expected;  // what the caller receives
    QString dismissed; // what the caller receives after Escape or a click beside
};

// Builds the table afresh on each call; the keys are the row names. The lambdas capture nothing
// and read pictureUrl when they run, so building the table earlier is harmless.
QHash<QString, Scenario> scenarios() {
    QHash<QString, Scenario> all;
    all.insert(
        QStringLiteral("confirm_uninstall"),
        {QStringLiteral("confirm"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const ConfirmDialog request0{
                 QStringLiteral("Desinstalar mod"),
                 QStringLiteral(
                     "¿Eliminar \"MoreCompany\" de /home/ana/Juegos/Lethal Company/BepInEx/plugins?"),
                 QStringLiteral("Cancelar"), QStringLiteral("Desinstalar")};
             co_return shown(co_await h.confirm(request0));
         },
         {QStringLiteral("Desinstalar mod"),
          QStringLiteral("¿Eliminar \"MoreCompany\" de /home/ana/Juegos/Lethal Company/BepInEx/plugins?"),
          QStringLiteral("Cancelar"), QStringLiteral("Desinstalar")},
         QStringLiteral("acceptButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("true"),
         QStringLiteral("false")});
    // Answered with the reject button: a refusal gives false, the same as a dismissal.
    all.insert(
        QStringLiteral("confirm_delete_profile"),
        {QStringLiteral("confirm"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const ConfirmDialog request1{
                 QStringLiteral("Eliminar perfil"),
                 QStringLiteral(
                     "¿Eliminar el perfil 'Skyrim'? (los mods ya instalados no se borrarán del disco)"),
                 QStringLiteral("Cancelar"), QStringLiteral("Eliminar")};
             co_return shown(co_await h.confirm(request1));
         },
         {QStringLiteral("Eliminar perfil"), QStringLiteral("Cancelar"), QStringLiteral("Eliminar")},
         QStringLiteral("rejectButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("false"),
         QStringLiteral("false")});
    // The typed text has spaces around it and the caller gets "[Lethal Co.]", so the answer is
    // trimmed before it reaches the flow.
    all.insert(QStringLiteral("text_rename"),
               {QStringLiteral("askText"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    TextDialog d{QStringLiteral("Renombrar perfil"), QStringLiteral("Nombre del perfil"),
                                 QStringLiteral("Lethal Company"),   QString(),
                                 QStringLiteral("Cancelar"),         QStringLiteral("Guardar")};
                    co_return shown(co_await h.askText(d));
                },
                {QStringLiteral("Renombrar perfil"), QStringLiteral("Nombre del perfil"),
                 QStringLiteral("Lethal Company"), QStringLiteral("Cancelar"), QStringLiteral("Guardar")},
                // The current name is selected, so typing replaces it.
                QStringLiteral("acceptButton"),
                QStringLiteral("  Lethal Co. "),
                Qt::Key_unknown,
                QStringLiteral("[Lethal Co.]"),
                QStringLiteral("none")});
    // No answer button: typing fills the empty field and Return submits. The table test then waits
    // for the title, because there is no button to wait for.
    all.insert(
        QStringLiteral("text_version"),
        {QStringLiteral("askText"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             TextDialog d{
                 QStringLiteral("Versión del juego"),  QStringLiteral("Versión"),  QString(),
                 QStringLiteral("p. ej. 0.7.3.90464"), QStringLiteral("Cancelar"), QStringLiteral("Guardar")};
             co_return shown(co_await h.askText(d));
         },
         {QStringLiteral("Versión del juego"), QStringLiteral("Versión"),
          QStringLiteral("p. ej. 0.7.3.90464")},
         QString(),
         QStringLiteral("0.7.3.90464"),
         Qt::Key_Return,
         QStringLiteral("[0.7.3.90464]"),
         QStringLiteral("none")});
    // choiceOption#1 is the second option shown, and its zero-based index 1 is what the caller
    // receives.
    all.insert(
        QStringLiteral("choice_version"),
        {QStringLiteral("choose"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             ChoiceDialog d{QStringLiteral("Versión del juego"),
                            {QStringLiteral("Volver a leer la versión (mismo ejecutable)"),
                             QStringLiteral("Cambiar el ejecutable")}};
             co_return shown(co_await h.choose(d));
         },
         {QStringLiteral("Versión del juego"), QStringLiteral("Volver a leer la versión (mismo ejecutable)"),
          QStringLiteral("Cambiar el ejecutable")},
         QStringLiteral("choiceOption#1"),
         {},
         Qt::Key_unknown,
         QStringLiteral("1"),
         QStringLiteral("none")});
    // notify returns nothing, so both answering and dismissing end as "closed" once the awaited
    // call resumes.
    all.insert(
        QStringLiteral("notice_mods_folder"),
        {QStringLiteral("notify"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const NoticeDialog request2{
                 QStringLiteral("¿Dónde van los mods de este juego?"),
                 QStringLiteral(
                     "No se ha podido detectar la carpeta de mods automáticamente. Búscala en la wiki del "
                     "juego, en Nexus (pestaña \"Posts\"/\"Articles\" suele explicarlo) o en su carpeta de "
                     "instalación buscando una carpeta llamada \"mods\", \"Data\", \"plugins\" o similar: "
                     "selecciona directamente ESA carpeta de mods a continuación (no la del juego)."),
                 QStringLiteral("Entendido")};
             co_await h.notify(request2);
             co_return QStringLiteral("closed");
         },
         {QStringLiteral("¿Dónde van los mods de este juego?"), QStringLiteral("Entendido")},
         QStringLiteral("acceptButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("closed"),
         QStringLiteral("closed")});
    all.insert(QStringLiteral("verification"),
               {QStringLiteral("verification"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_await h.showVerificationReport(verificationReport());
                    co_return QStringLiteral("closed");
                },
                {QStringLiteral("Verificación de mods"),
                 QStringLiteral("Carpeta de mods: /home/ana/Juegos/Lethal Company/BepInEx/plugins"),
                 QStringLiteral("⚠ La carpeta de mods no existe en disco"), QStringLiteral("MoreCompany"),
                 QStringLiteral("En la carpeta de mods correctamente"),
                 QStringLiteral("Faltan 2 archivo(s)/carpeta(s): LateCompany.dll, LateCompany"),
                 QStringLiteral("Desactivado — faltan archivos"), QStringLiteral("Cerrar")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("closed"),
                QStringLiteral("closed")});
    // A report with no rows and an emptyText, so the empty state is drawn instead of the list.
    all.insert(QStringLiteral("verification_no_mods"),
               {QStringLiteral("verification"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    VerificationReport r;
                    r.title = QStringLiteral("Verificación de mods");
                    r.folderLine = QStringLiteral("Carpeta de mods: /juegos/vacio");
                    r.emptyText = QStringLiteral("Este perfil no tiene mods instalados todavía.");
                    r.closeLabel = QStringLiteral("Cerrar");
                    co_await h.showVerificationReport(r);
                    co_return QStringLiteral("closed");
                },
                {QStringLiteral("Verificación de mods"), QStringLiteral("Carpeta de mods: /juegos/vacio"),
                 QStringLiteral("Este perfil no tiene mods instalados todavía.")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("closed"),
                QStringLiteral("closed")});
    // These dialogs answer through closeButton, not acceptButton; the insideWindow check includes
    // both names.
    all.insert(QStringLiteral("bepinex_errors"),
               {QStringLiteral("bepInExErrors"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_await h.showBepInExErrors(bepInExErrors());
                    co_return QStringLiteral("closed");
                },
                {QStringLiteral("Errores en Lethal Company"), QStringLiteral("MoreCompany"),
                 QStringLiteral("Could not load [LateCompany 1.0.0] because it has missing dependencies")},
                QStringLiteral("closeButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("closed"),
                QStringLiteral("closed")});
    all.insert(QStringLiteral("bepinex_no_errors"),
               {QStringLiteral("bepInExErrors"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    BepInExErrorsDialog d;
                    d.title = QStringLiteral("Errores en Valheim");
                    d.emptyText = QStringLiteral("Sin errores — todo parece correcto.");
                    co_await h.showBepInExErrors(d);
                    co_return QStringLiteral("closed");
                },
                {QStringLiteral("Errores en Valheim"), QStringLiteral("Sin errores — todo parece correcto.")},
                QStringLiteral("closeButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("closed"),
                QStringLiteral("closed")});
    all.insert(QStringLiteral("locate_game"),
               {QStringLiteral("locateGame"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    const LocateGameDialog request3{
                        QStringLiteral("Localiza Valheim"),
                        QStringLiteral(
                            "Pulsa \"Elegir .exe\" y selecciona el ejecutable principal (el que usas para "
                            "abrir el juego). Zentrova intentará detectar la carpeta de mods solo desde "
                            "ahí — no hace falta que busques ninguna subcarpeta."),
                        QStringLiteral("Elegir .exe")};
                    co_await h.showLocateGameDialog(request3);
                    co_return QStringLiteral("closed");
                },
                {QStringLiteral("Localiza Valheim"), QStringLiteral("Elegir .exe")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("closed"),
                QStringLiteral("closed")});
    // Pressing the reject button is a choice (false), while a dismissal gives no choice at all
    // (none), so the flow can tell them apart.
    all.insert(
        QStringLiteral("download_source"),
        {QStringLiteral("downloadSource"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const DownloadSourceDialog request4{
                 QStringLiteral("¿De dónde quieres descargarlo?"),
                 QStringLiteral("\"MoreCompany\" está disponible tanto en Nexus Mods como en Thunderstore "
                                "(v1.9.1). Thunderstore descarga directa, sin pasos manuales; Nexus requiere "
                                "pulsar \"Slow download\" en su web."),
                 QStringLiteral("Nexus Mods"), QStringLiteral("Thunderstore")};
             co_return shown(co_await h.askDownloadSource(request4));
         },
         {QStringLiteral("¿De dónde quieres descargarlo?"), QStringLiteral("Nexus Mods"),
          QStringLiteral("Thunderstore")},
         QStringLiteral("rejectButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("false"),
         QStringLiteral("none")});
    // Accepting gives true; a dismissal gives none rather than false, unlike a refusal.
    all.insert(QStringLiteral("dependencies"),
               {QStringLiteral("dependencies"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    const DependencyDialog request5{
                        QStringLiteral("Este mod necesita otros mods"),
                        QStringLiteral("\"LateCompany\" necesita estas dependencias para funcionar:\n\n"
                                       "• BepInExPack (v5.4.2100)\n• LethalLib (v0.16.0)\n\n"
                                       "¿Quieres instalarlas también?"),
                        QStringLiteral("Solo este mod"), QStringLiteral("Instalar todo")};
                    co_return shown(co_await h.askInstallDependencies(request5));
                },
                {QStringLiteral("Este mod necesita otros mods"), QStringLiteral("Solo este mod"),
                 QStringLiteral("Instalar todo")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("true"),
                QStringLiteral("none")});
    // The expected texts include the old card's file name stem, so the third card is checked to be
    // drawn as well as the first two.
    all.insert(QStringLiteral("file_chooser"),
               {QStringLiteral("fileChooser"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_return shown(co_await h.showFileChooser(chooserSheet()));
                },
                {QStringLiteral("Better Terminal"), QStringLiteral("Elige el archivo a instalar:"),
                 QStringLiteral("Tu juego: Steam"), QStringLiteral("Better Terminal - Game Pass"),
                 QStringLiteral("No es tu plataforma"), QStringLiteral("Versión antigua"),
                 QStringLiteral("BetterTerminal-1234-1-0-0-1600000000")},
                QStringLiteral("downloadButton#1"),
                {},
                Qt::Key_unknown,
                QStringLiteral("1"),
                QStringLiteral("none")});
    all.insert(QStringLiteral("file_description"),
               {QStringLiteral("fileDescription"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_return shown(co_await h.showFileDescription(fileDescription()));
                },
                {QStringLiteral("Better Terminal - Main"), QStringLiteral("v2.1.0"), QStringLiteral("Steam"),
                 descriptionText, QStringLiteral("Cerrar"), QStringLiteral("Descargar")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("true"),
                QStringLiteral("false")});
    // The encoded code is only displayed; rejectButton closes the dialog and the call answers
    // nothing.
    all.insert(
        QStringLiteral("share_code"),
        {QStringLiteral("shareCode"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const ShareCodeDialog request6{
                 QStringLiteral("Modpack — Lethal Company"),
                 QStringLiteral("Lethal Company"),
                 3,
                 QStringLiteral("Comparte este código con tus amigos. Contiene 3 mod(s). Para importarlo, "
                                "pulsa el botón ↓ del sidebar y pega el código."),
                 QStringLiteral(
                     "eyJ2IjoxLCJnYW1lIjoiTGV0aGFsIENvbXBhbnkiLCJtb2RzIjpbeyJuYW1lIjoiTW9yZUNvbXBhbnki"
                     "LCJ1cmwiOiJodHRwczovL2V4YW1wbGUub3JnL00uemlwIiwicGljIjoiIn1dfQ=="),
                 QStringLiteral("Cerrar"),
                 QStringLiteral("Copiar código"),
                 QStringLiteral("¡Copiado!")};
             co_await h.showShareCode(request6);
             co_return QStringLiteral("closed");
         },
         {QStringLiteral("Modpack — Lethal Company"), QStringLiteral("Cerrar")},
         QStringLiteral("rejectButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("closed"),
         QStringLiteral("closed")});
    // The untravelable names are expected on screen as one text of bullet lines joined by a line
    // feed, under the heading.
    all.insert(
        QStringLiteral("share_untravelable"),
        {QStringLiteral("shareCode"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             ShareCodeDialog request{
                 QStringLiteral("Modpack — Lethal Company"),
                 QStringLiteral("Lethal Company"),
                 1,
                 QStringLiteral("Comparte este código con tus amigos. Contiene 1 mod(s). Para importarlo, "
                                "pulsa el botón ↓ del sidebar y pega el código."),
                 QStringLiteral(
                     "eyJ2IjoxLCJnYW1lIjoiTGV0aGFsIENvbXBhbnkiLCJtb2RzIjpbeyJuYW1lIjoiTW9yZUNvbXBhbnki"
                     "LCJ1cmwiOiJodHRwczovL2V4YW1wbGUub3JnL00uemlwIiwicGljIjoiIn1dfQ=="),
                 QStringLiteral("Cerrar"),
                 QStringLiteral("Copiar código"),
                 QStringLiteral("¡Copiado!")};
             request.untravelableHeading = QStringLiteral("No viajan en el código (2):");
             request.untravelable = {QStringLiteral("LethalThings"), QStringLiteral("Skinwalkers")};
             request.untravelableReason =
                 QStringLiteral("Se instalaron desde la web de Nexus (descarga manual); quien use el código "
                                "tendrá que instalarlos a mano.");
             co_await h.showShareCode(request);
             co_return QStringLiteral("closed");
         },
         {QStringLiteral("Modpack — Lethal Company"), QStringLiteral("No viajan en el código (2):"),
          QStringLiteral("• LethalThings\n• Skinwalkers"),
          QStringLiteral("Se instalaron desde la web de Nexus (descarga manual); quien use el código tendrá que "
                         "instalarlos a mano."),
          QStringLiteral("Cerrar")},
         QStringLiteral("rejectButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("closed"),
         QStringLiteral("closed")});
    // The pasted code has spaces on both sides and comes back trimmed in brackets; the placeholder
    // text is among the expected texts.
    all.insert(
        QStringLiteral("modpack_code"),
        {QStringLiteral("modpackCode"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const ModpackCodeDialog request7{QStringLiteral("Importar modpack"),
                                              QStringLiteral("Pega el código que te compartió tu amigo:"),
                                              QStringLiteral("eyJ2IjoxLCJnYW1lIjoi..."),
                                              4,
                                              QStringLiteral("Cancelar"),
                                              QStringLiteral("Continuar")};
             co_return shown(co_await h.askModpackCode(request7));
         },
         {QStringLiteral("Importar modpack"), QStringLiteral("Pega el código que te compartió tu amigo:"),
          QStringLiteral("eyJ2IjoxLCJnYW1lIjoi..."), QStringLiteral("Cancelar"), QStringLiteral("Continuar")},
         QStringLiteral("acceptButton"),
         QStringLiteral("  eyJ2IjoxfQ==  "),
         Qt::Key_unknown,
         QStringLiteral("[eyJ2IjoxfQ==]"),
         QStringLiteral("none")});
    // Closing with the reject button gives false, the same as a dismissal, so only the install
    // button answers true.
    all.insert(QStringLiteral("nexus_description"),
               {QStringLiteral("nexusDescription"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_return shown(co_await h.showNexusDescription(nexusDescription()));
                },
                {QStringLiteral("Better Terminal"), QStringLiteral("por Kaelvor · v2.1.0"),
                 QStringLiteral("Cerrar"), QStringLiteral("Instalar")},
                QStringLiteral("rejectButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("false"),
                QStringLiteral("false")});
    all.insert(QStringLiteral("thunderstore_description"),
               {QStringLiteral("thunderstoreDescription"),
                [](PromptHost& h) -> QCoro::Task<QString> {
                    co_return shown(co_await h.showThunderstoreDescription(thunderstoreDescription()));
                },
                {QStringLiteral("MoreCompany"), QStringLiteral("por notnotnotswipez · v1.9.1 · Thunderstore"),
                 QStringLiteral("Aumenta el número máximo de jugadores de la partida hasta 32."),
                 QStringLiteral("Instalar")},
                QStringLiteral("acceptButton"),
                {},
                Qt::Key_unknown,
                QStringLiteral("true"),
                QStringLiteral("false")});
    all.insert(
        QStringLiteral("installed_mod_card"),
        {QStringLiteral("installedModCard"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             const InstalledModCardDialog request8{
                 QStringLiteral("ShipLoot"), pictureUrl, QStringLiteral("Instalado: 2026-03-14 09:05:07"),
                 QStringLiteral(
                     "Este mod se instaló antes de que Zentrova guardara su ficha de Nexus, así que no "
                     "puedo mostrarte la descripción original. Archivos instalados: ShipLoot.dll, "
                     "ShipLoot"),
                 QStringLiteral("Cerrar")};
             co_await h.showInstalledModCard(request8);
             co_return QStringLiteral("closed");
         },
         {QStringLiteral("ShipLoot"), QStringLiteral("Instalado: 2026-03-14 09:05:07"),
          QStringLiteral("Cerrar")},
         QStringLiteral("acceptButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("closed"),
         QStringLiteral("closed")});
    // The files of one group appear as a single text with one path per line.
    all.insert(
        QStringLiteral("conflicts"),
        {QStringLiteral("conflicts"),
         [](PromptHost& h) -> QCoro::Task<QString> {
             ConflictsDialog request11;
             request11.title = QStringLiteral("Conflictos de \"BetterTextures\"");
             request11.text = QStringLiteral("Otros mods de este perfil escriben también estos archivos.");
             request11.groups = {
                 {QStringLiteral("Sobrescribe a BaseTextures"),
                  {QStringLiteral("Data/textures/rock.dds"), QStringLiteral("Data/textures/tree.dds")}, true},
                 {QStringLiteral("Sobrescrito por HDPatch"), {QStringLiteral("Data/textures/sky.dds")}, false}};
             request11.closeLabel = QStringLiteral("Cerrar");
             co_await h.showConflicts(request11);
             co_return QStringLiteral("closed");
         },
         {QStringLiteral("Conflictos de \"BetterTextures\""), QStringLiteral("Sobrescribe a BaseTextures"),
          QStringLiteral("Data/textures/rock.dds\nData/textures/tree.dds"),
          QStringLiteral("Sobrescrito por HDPatch"), QStringLiteral("Cerrar")},
         QStringLiteral("acceptButton"),
         {},
         Qt::Key_unknown,
         QStringLiteral("closed"),
         QStringLiteral("closed")});
    // init clears the API key, so this dialog is a plain name field: " Mi juego " comes back
    // trimmed, with no domain ("-") and not pirated.
    all.insert(
        QStringLiteral("new_profile"),
        {QStringLiteral("newProfile"),
         [](PromptHost& h) -> QCoro::Task<QString> { co_return shown(co_await h.showNewProfileDialog()); },
         {QStringLiteral("Nuevo perfil"), QStringLiteral("Nombre del juego"), QStringLiteral("Cancelar"),
          QStringLiteral("Continuar")},
         QStringLiteral("acceptButton"),
         QStringLiteral(" Mi juego "),
         Qt::Key_unknown,
         QStringLiteral("[Mi juego|-|comprado]"),
         QStringLiteral("none")});
    return all;
}

// One request of every kind as a flow asks it: the first scenario of that kind by name (the ones
// whose lists are filled), the pickers and the thinking dialog. Empty for a kind without one.
Call sampleCall(const QString& kind) {
    // Names are sorted because QHash order is not stable, so the same scenario is picked for a
    // kind on every run.
    const QHash<QString, Scenario> all = scenarios();
    QStringList names = all.keys();
    names.sort();
    for (const QString& name : names) {
        if (all.value(name).kind == kind) {
            return all.value(name).call;
        }
    }
    // Kinds with no scenario in the table get a built-in request here.
    if (kind == QLatin1String("pickFile")) {
        return [](PromptHost& h) -> QCoro::Task<QString> {
            const FilePickDialog dialog{QStringLiteral("Selecciona el ejecutable principal de Valheim"),
                                        {QStringLiteral("exe")}};
            co_return shown(co_await h.pickFile(dialog));
        };
    }
    if (kind == QLatin1String("pickFolder")) {
        return [](PromptHost& h) -> QCoro::Task<QString> {
            const FolderPickDialog dialog{
                QStringLiteral("Selecciona la carpeta de MODS de Valheim (no la del juego)")};
            co_return shown(co_await h.pickFolder(dialog));
        };
    }
    if (kind == QLatin1String("linkGame")) {
        return [](PromptHost& h) -> QCoro::Task<QString> {
            const LinkGameDialog dialog{QStringLiteral("Vincular \"Valheim\" a Nexus"),
                                        QStringLiteral("Elige el juego en la lista de Nexus."),
                                        QStringLiteral("Valheim"), QStringLiteral("Vincular")};
            co_return shown(co_await h.linkNexusGame(dialog));
        };
    }
    // openAiThinking does not wait for an answer, so the call returns "opened" at once.
    if (kind == QLatin1String("aiThinking")) {
        return [](PromptHost& h) -> QCoro::Task<QString> {
            h.openAiThinking(QStringLiteral("Pensando dónde van los mods de Valheim"));
            co_return QStringLiteral("opened");
        };
    }
    // An empty Call makes the caller's QVERIFY2 fail with the kind's name.
    return {};
}

// The names a dialog's QML reads after "word.": of its content ("content.title") or of the row of
// a list its delegate draws ("modelData.modName").
QSet<QString> namesRead(const QString& qml, const QString& word) {
    QSet<QString> names;
    // The word must start at a word boundary, so "content.title" yields "title" and "mycontent.x"
    // yields nothing. Reads in QML comments or strings match as well.
    const QRegularExpression pattern(QStringLiteral("\\b%1\\.(\\w+)").arg(word));
    for (const QRegularExpressionMatch& match : pattern.globalMatch(qml)) {
        names.insert(match.captured(1));
    }
    return names;
}

// The property names of a gadget type into own, and those of the gadgets its lists hold (a
// delegate's modelData), at every depth, into rows.
void gadgetProperties(const QMetaObject* type, QSet<QString>& own, QSet<QString>& rows) {
    // Starts at propertyOffset, so only the type's own properties are taken, not those of a base
    // meta-object.
    for (int i = type->propertyOffset(); i < type->propertyCount(); ++i) {
        const QMetaProperty property = type->property(i);
        own.insert(QString::fromLatin1(property.name()));
        // A default value of the property's type shows whether it is a sequence; if it is not, the
        // property is a plain field.
        QVariant empty(property.metaType());
        if (!empty.canView<QSequentialIterable>()) {
            continue;
        }
        const QMetaType rowType = empty.view<QSequentialIterable>().metaContainer().valueMetaType();
        if (rowType.metaObject()) {
            // A list's element type recurses with rows as both targets, so properties of rows, and
            // of rows nested inside rows at any depth, all land in rows.
            gadgetProperties(rowType.metaObject(), rows, rows);
        }
    }
}

// Types text into the window's focused field, one key at a time, as a keyboard does.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        // Qt::Key codes for A–Z and 0–9 equal the upper-case ASCII codes, so 'v' is sent as
        // Qt::Key_V with the text "v". Other characters go as Key_unknown with their text, which a
        // text field still inserts.
        const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                            : c == u' '                               ? Qt::Key_Space
                                                                      : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
    }
}

// Every text item under root (popups included), shown or not.
void collectItems(QQuickItem* root, QList<QQuickItem*>& out) {
    // Depth-first with each parent before its children; this is the "tree order" that target's
    // index counts in.
    out.append(root);
    for (QQuickItem* child : root->childItems()) {
        collectItems(child, out);
    }
}

QList<QQuickItem*> shownItemsNamed(QQuickWindow* window, const QString& name) {
    QList<QQuickItem*> all;
    collectItems(window->contentItem(), all);
    QList<QQuickItem*> found;
    for (QQuickItem* item : all) {
        // Hidden items with the same name are skipped, so "#i" counts only items a person could
        // see.
        if (item->objectName() == name && QmlHarness::isShown(item)) {
            found.append(item);
        }
    }
    return found;
}

// "name" or "name#i" (the i-th shown item of that name, in tree order).
QQuickItem* target(QQuickWindow* window, const QString& spec) {
    // "downloadButton#1" gives the name "downloadButton" and index 1; a name without '#' gives
    // index 0.
    const QStringList parts = spec.split(u'#');
    const QList<QQuickItem*> found = shownItemsNamed(window, parts[0]);
    const int index = parts.size() > 1 ? parts[1].toInt() : 0;
    // An index past the shown items gives nullptr, which the waiting loops read as "not shown
    // yet".
    return index < found.size() ? found[index] : nullptr;
}

// Buttons carry an icon glyph before their label; the label is what is compared.
bool showsText(const QStringList& visible, const QString& text) {
    for (const QString& shown : visible) {
        // Example: a shown "<glyph>  Cancelar" matches the expected "Cancelar"; with only one
        // space it would not.
        if (shown == text || shown.endsWith(QStringLiteral("  ") + text)) {
            return true;
        }
    }
    return false;
}

// The rectangle of an item in window coordinates.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A 640×360 PNG made in memory, so the picture server needs no file. The diagonal lines start
// every 60 px from x = −360 up to 600, 17 lines in all.
QByteArray pictureBytes() {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, QColor(0x3B, 0x0F, 0x6B));
    gradient.setColorAt(1, QColor(0x0E, 0x74, 0x90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 6));
    for (int x = -360; x < 640; x += 60) {
        painter.drawLine(x, 360, x + 360, 0);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
    test::DownloadServer pictures;
    // Every service address points here, so that no dialog ever reaches the internet.
    test::FakeCatalogueServer catalogue;
    std::unique_ptr<test::CatalogueEnvironment> env;

    // The host inside a window of the program's minimum size.
    struct Fixture {
        QmlHarness qml;
        QQuickItem* hostItem = nullptr;
        PromptHost* host = nullptr;
    };

    // The default 900×600 is the size the table tests return to after each resize. It fails when
    // the QML does not load or contains no PromptHost.
    static bool open(Fixture& f, const QSize& size = QSize(900, 600)) {
        f.hostItem = f.qml.loadComponent(QStringLiteral("dialogs/DialogHost.qml"), {}, size);
        if (!f.hostItem) {
            return false;
        }
        f.host = f.hostItem->findChild<PromptHost*>();
        return f.host != nullptr;
    }

    // Waits until the dialog's entrance has ended: its requests are listed, the item is shown and
    // every dialog that is a popup reports itself opened.
    static bool waitForDialog(Fixture& f, int requests, const QString& shownItem) {
        // The request count must match exactly, so a leftover request from an earlier row keeps
        // the wait false.
        const bool ok = f.qml.waitFor([&] {
            if (f.host->requests()->rowCount() != requests || target(f.qml.window(), shownItem) == nullptr) {
                return false;
            }
            for (QQuickItem* child : f.hostItem->childItems()) {
                auto* dialog = child->property("item").value<QObject*>();
                // Only dialogs that have an "opened" property are waited on; a loaded object
                // without it counts as ready.
                if (dialog && dialog->property("opened").isValid() && !dialog->property("opened").toBool()) {
                    return false;
                }
            }
            return true;
        });
        // Settles briefly even after a timeout, and returns the wait's result for the caller to
        // check.
        f.qml.settle(30);
        return ok;
    }

    // The object a request's loader made (the pickers are not items), by its objectName.
    static QObject* loaded(Fixture& f, const QString& name) {
        // Only the loaders directly under the host are searched, by the objectName of the object
        // each one made.
        for (QQuickItem* child : f.hostItem->childItems()) {
            auto* object = child->property("item").value<QObject*>();
            if (object && object->objectName() == name) {
                return object;
            }
        }
        return nullptr;
    }

    // One window serves every row of the tables: a fresh engine per row costs more than the rows.
    std::unique_ptr<Fixture> shared;

    // The program's window over one profile with a game, a BepInEx log, a version and one installed
    // mod, so that every dialog of the window can be opened from its own control.
    struct WindowFixture {
        QTemporaryDir dir;
        QString mods;
        // The profiles as read back after saving; each window row compares the store to this to
        // prove nothing changed.
        QList<GameProfile> stored;
        QmlHarness qml;
        HomePageState* home = nullptr;
    };
    std::unique_ptr<WindowFixture> windowFixture;

    // Built on the first call and reused after that. If any step fails it returns nullptr and
    // keeps nothing, so the next row tries again from scratch.
    WindowFixture* sharedWindow() {
        if (windowFixture) {
            return windowFixture.get();
        }
        auto w = std::make_unique<WindowFixture>();
        if (!w->dir.isValid()) {
            return nullptr;
        }
        const QString game = w->dir.filePath(QStringLiteral("Lethal Company"));
        w->mods = game + QStringLiteral("/BepInEx/plugins");
        // A stub executable, a BepInEx log with one error line and one installed file, so the
        // version, log, verification and mod card controls each have something to open.
        test::writeFile(game + QStringLiteral("/Lethal Company.exe"), "MZ");
        test::writeFile(game + QStringLiteral("/BepInEx/LogOutput.log"),
                        "[Error  :MoreCompany] NullReferenceException\n  at MoreCompany.Start ()\n");
        test::writeFile(w->mods + QStringLiteral("/MoreCompany/MoreCompany.dll"), "dll");
        QSettings().clear();
        GameProfile profile;
        profile.name = QStringLiteral("Lethal Company");
        profile.modsPath = w->mods;
        profile.exePath = game + QStringLiteral("/Lethal Company.exe");
        profile.gameVersion = QStringLiteral("1.0.0");
        InstalledMod mod;
        mod.name = QStringLiteral("MoreCompany");
        mod.sourceUrl = QStringLiteral("http://127.0.0.1:9/MoreCompany.zip");
        mod.entries = {QStringLiteral("MoreCompany")};
        mod.installedAt = LocalTimestamp::now();
        mod.isEnabled = true;
        profile.mods = {mod};
        ProfileStore store;
        test::await(store.saveProfiles({profile}));
        // Kept as loaded rather than as built, so later comparisons use the same form that
        // loadProfiles returns.
        w->stored = test::await(store.loadProfiles());

        // The smallest window: every dialog must fit it, and it draws fastest.
        QQuickWindow* window = w->qml.loadMain();
        // The early-access notice must be gone within 2000 ms or the fixture is abandoned.
        if (!window || !w->qml.dismissEarlyAccessNotice(2000)) {
            return nullptr;
        }
        window->resize(QSize(900, 600));
        w->home = qobject_cast<HomePageState*>(w->qml.homeState());
        // Waits for the stored profile to become the selected one, so the per-row controls belong
        // to it.
        if (!w->home || !w->qml.waitFor([&] { return w->home->selectedProfileName() == profile.name; })) {
            return nullptr;
        }
        windowFixture = std::move(w);
        return windowFixture.get();
    }

    Fixture& sharedFixture() {
        if (!shared) {
            shared = std::make_unique<Fixture>();
            if (!open(*shared)) {
                shared.reset();
                // Aborts the whole run, since every later row would need the same host.
                qFatal("the dialog host did not load");
            }
        }
        return *shared;
    }

    // A row that failed half-way leaves its dialog open: dismiss it while the row's caller still
    // exists, so that the caller resumes into live variables and the next row starts clean.
    static void dismissLeftovers(Fixture& f) {
        // A row may fail while the window is at 1280×800, so the size is set back before the next
        // row starts.
        f.qml.window()->resize(QSize(900, 600));
        const QList<PromptRequest*> open = f.host->requests()->all();
        for (PromptRequest* request : open) {
            request->dismiss();
        }
        // Settles after the list empties so closing animations end before the next row looks for
        // items.
        f.qml.waitFor([&] { return f.host->requests()->rowCount() == 0; });
        f.qml.settle(50);
    }

    static void clickBeside(Fixture& f) {
        // Clicks a point 6 px from the window's top-left corner, a spot these tests treat as
        // outside every dialog.
        f.qml.click(f.qml.window()->contentItem(), Qt::LeftButton, QPointF(6, 6));
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaDialogsTest"));
        // Harness process setup comes before any QML loads. The Spanish translations make the file
        // picker show "Abrir" and "Cancelar".
        QmlHarness::setUpProcess();
        installQtSpanishTranslations(*QCoreApplication::instance());
        QVERIFY(pictures.listen());
        pictures.on(QStringLiteral("/picture.png"), test::DownloadServer::ok(pictureBytes()));
        // Set only once the server is listening and the route exists, because the scenarios read
        // it when they build their dialogs.
        pictureUrl = pictures.url(QStringLiteral("/picture.png")).toString();
        env = std::make_unique<test::CatalogueEnvironment>(catalogue);
    }

    void cleanupTestCase() {
        // Releases the shared main window first, then the shared dialog host, at the end of the
        // run.
        windowFixture.reset();
        shared.reset();
    }

    void init() {
        // Cleared before each row, so ZENTROVA_VERIFY_NO_QML_WARNINGS reports only warnings from
        // that row.
        QmlHarness::clearQmlWarnings();
        catalogue.reset();
        // Cleared caches make newProfileSuggestsAndPicks fetch the game list again, and it expects
        // exactly one request.
        NexusApi::clearCaches();
        // Without a key the new-profile dialog is a plain name field.
        test::await(SettingsStore().setNexusApiKey(QString()));
    }

    // Each kind of dialog: its texts on screen, answered with the mouse or the keyboard, and what
    // the flow that asked receives.
    void dialogShowsAndAnswers_data() {
        QTest::addColumn<QString>("name");
        const QHash<QString, Scenario> all = scenarios();
        QStringList names = all.keys();
        // Sorted for a stable row order; QHash key order may differ between runs.
        names.sort();
        for (const QString& name : names) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void dialogShowsAndAnswers() {
        QFETCH(QString, name);
        const Scenario s = scenarios().value(name);
        Fixture& f = sharedFixture();
        QCOMPARE(f.host->requests()->rowCount(), 0);
        std::optional<QString> outcome;
        // A lambda without captures whose state comes in as parameters, which a coroutine copies
        // into its frame. out refers to outcome, which outlives the coroutine because the guard
        // below dismisses the dialog first.
        auto run = [](Call call, PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await call(h);
        };
        auto task = run(s.call, *f.host, outcome);
        // Declared after task, so it is destroyed first: the dismissal runs while task and outcome
        // still exist.
        const auto leftovers = qScopeGuard([&] { dismissLeftovers(f); });

        // A key-answered scenario has no button to wait for, so it waits for the dialog's title.
        const QString firstText = s.answerButton.isEmpty() ? QStringLiteral("dialogTitle") : s.answerButton;
        QVERIFY2(waitForDialog(f, 1, firstText), qPrintable(f.qml.visibleTexts().join(u'|')));
        QCOMPARE(f.host->requests()->at(0)->kind(), s.kind);
        const QStringList visible = f.qml.visibleTexts();
        for (const QString& text : s.texts) {
            QVERIFY2(showsText(visible, text),
                     qPrintable(text + QStringLiteral(" not in ") + visible.join(u'|')));
        }
        // Nothing is cut off, in the smallest window and in the usual one: the title and every
        // button lie inside the window.
        const auto insideWindow = [&] {
            const QRectF windowRect(0, 0, f.qml.window()->width(), f.qml.window()->height());
            for (const QString& part : {QStringLiteral("dialogTitle"), QStringLiteral("acceptButton"),
                                        QStringLiteral("rejectButton"), QStringLiteral("closeButton")}) {
                for (QQuickItem* item : shownItemsNamed(f.qml.window(), part)) {
                    if (!windowRect.contains(sceneRect(item))) {
                        return part;
                    }
                }
            }
            return QString();
        };
        QCOMPARE(insideWindow(), QString());
        f.qml.screenshot(QStringLiteral("dialog_") + name);
        // Waits until the window really has the new size, then settles so the layout has followed.
        const auto resize = [&](QSize size) {
            f.qml.window()->resize(size);
            const bool resized = f.qml.waitFor([&] { return f.qml.window()->size() == size; });
            f.qml.settle(60);
            return resized;
        };
        QVERIFY(resize(QSize(1280, 800)));
        QCOMPARE(insideWindow(), QString());
        f.qml.screenshot(QStringLiteral("dialog_") + name + QStringLiteral("_1280x800"));
        // Goes back to the small window before answering, so clicks land on the layout checked
        // first.
        QVERIFY(resize(QSize(900, 600)));

        if (!s.typed.isEmpty()) {
            // Relies on the dialog giving the focus to its field when it opens.
            typeText(f.qml.window(), s.typed);
        }
        if (!s.answerButton.isEmpty()) {
            QQuickItem* button = target(f.qml.window(), s.answerButton);
            QVERIFY(button);
            f.qml.click(button);
        } else {
            f.qml.key(s.answerKey);
        }
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        QCOMPARE(*outcome, s.expected);
        // Waits for the host to drop the request as well, so the next row starts with an empty
        // list.
        QVERIFY(f.qml.waitFor([&] { return f.host->requests()->rowCount() == 0; }));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Escape, a click beside and "Cancelar" (where the dialog has one) close every dialog but the
    // thinking one, and answer none (or no).
    void escapeAndClickBesideDismiss_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("way");
        const QHash<QString, Scenario> all = scenarios();
        QStringList names = all.keys();
        names.sort();
        // The scenarios whose reject button is labelled "Cancelar"; the cancel rows check that
        // label before clicking. This gives 23 scenarios × 2 rows plus 6 cancel rows, 52 rows in
        // all.
        const QSet<QString> withCancel{
            QStringLiteral("confirm_uninstall"), QStringLiteral("confirm_delete_profile"),
            QStringLiteral("text_rename"),       QStringLiteral("text_version"),
            QStringLiteral("modpack_code"),      QStringLiteral("new_profile")};
        for (const QString& name : names) {
            QTest::newRow(qPrintable(name + QStringLiteral(" escape"))) << name << QStringLiteral("escape");
            QTest::newRow(qPrintable(name + QStringLiteral(" beside"))) << name << QStringLiteral("beside");
            if (withCancel.contains(name)) {
                QTest::newRow(qPrintable(name + QStringLiteral(" cancel")))
                    << name << QStringLiteral("cancel");
            }
        }
    }

    void escapeAndClickBesideDismiss() {
        QFETCH(QString, name);
        QFETCH(QString, way);
        const Scenario s = scenarios().value(name);
        Fixture& f = sharedFixture();
        QCOMPARE(f.host->requests()->rowCount(), 0);
        std::optional<QString> outcome;
        auto run = [](Call call, PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await call(h);
        };
        auto task = run(s.call, *f.host, outcome);
        const auto leftovers = qScopeGuard([&] { dismissLeftovers(f); });
        // Every dismissal row waits for the title, whatever the scenario's own answer button is.
        QVERIFY(waitForDialog(f, 1, QStringLiteral("dialogTitle")));

        if (way == QStringLiteral("escape")) {
            f.qml.key(Qt::Key_Escape);
        } else if (way == QStringLiteral("beside")) {
            clickBeside(f);
        } else {
            QQuickItem* cancel = target(f.qml.window(), QStringLiteral("rejectButton"));
            QVERIFY(cancel);
            QCOMPARE(cancel->property("text").toString(), QStringLiteral("Cancelar"));
            f.qml.click(cancel);
        }
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        // Each way of dismissing must give the scenario's dismissed value, e.g. "none" for
        // text_rename and "false" for confirm_uninstall.
        QCOMPARE(*outcome, s.dismissed);
        QVERIFY(f.qml.waitFor([&] { return f.host->requests()->rowCount() == 0; }));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Every kind of request is drawn by the file its request names, which loads without a QML
    // warning, and every name that file reads of the content (content.x, and modelData.x in the
    // rows of the content's lists) is a property of the struct the port was called with: a field
    // renamed on one side fails here instead of reaching the screen as undefined.
    void everyKindIsDrawnByADialogThatFindsWhatItReads_data() {
        QTest::addColumn<int>("kind");
        // One row per key of PromptRequest::Kind; kindName gives the same string that
        // Scenario::kind and sampleCall use.
        const QMetaEnum kinds = QMetaEnum::fromType<PromptRequest::Kind>();
        for (int i = 0; i < kinds.keyCount(); ++i) {
            const QString name = PromptRequest::kindName(PromptRequest::Kind(kinds.value(i)));
            QTest::newRow(qPrintable(name)) << kinds.value(i);
        }
    }

    void everyKindIsDrawnByADialogThatFindsWhatItReads() {
        QFETCH(int, kind);
        const QString name = PromptRequest::kindName(PromptRequest::Kind(kind));
        const Call call = sampleCall(name);
        QVERIFY2(call, qPrintable(QStringLiteral("no sample request of the kind ") + name));
        Fixture& f = sharedFixture();
        QCOMPARE(f.host->requests()->rowCount(), 0);
        std::optional<QString> outcome;
        auto run = [](Call c, PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await c(h);
        };
        auto task = run(call, *f.host, outcome);
        const auto leftovers = qScopeGuard([&] { dismissLeftovers(f); });

        // The loader that drew it, once its dialog has finished opening.
        QQuickItem* loader = nullptr;
        // Takes the first loader child that has made an object and waits for its "opened", where
        // it has one; objects without that property count as ready at once.
        QVERIFY(f.qml.waitFor([&] {
            for (QQuickItem* child : f.hostItem->childItems()) {
                auto* dialog = child->property("item").value<QObject*>();
                if (dialog) {
                    loader = child;
                    return !dialog->property("opened").isValid() || dialog->property("opened").toBool();
                }
            }
            return false;
        }));
        f.qml.settle(100);
        QCOMPARE(f.host->requests()->rowCount(), 1);
        PromptRequest* request = f.host->requests()->at(0);
        QCOMPARE(request->kind(), name);
        const QUrl source = loader->property("source").toUrl();
        // The loader's file name must equal the request's dialogFile.
        QCOMPARE(source.fileName(), request->dialogFile());
        // The source path with ':' in front opens it through Qt's resource system: a path
        // /dialogs/X.qml becomes :/dialogs/X.qml.
        QFile file(QLatin1Char(':') + source.path());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(source.toString()));
        const QString qml = QString::fromUtf8(file.readAll());

        // A request whose content type has no meta-object leaves own empty and is named "no
        // content", so any content.x read by its QML fails the check below.
        const QMetaObject* contentType = request->content().metaType().metaObject();
        const QString typeName = QString::fromLatin1(contentType ? contentType->className() : "no content");
        QSet<QString> own;
        QSet<QString> rows;
        if (contentType) {
            gadgetProperties(contentType, own, rows);
        }
        for (const QString& read : namesRead(qml, QStringLiteral("content"))) {
            QVERIFY2(own.contains(read), qPrintable(QStringLiteral("%1 reads content.%2, which %3 lacks")
                                                        .arg(request->dialogFile(), read, typeName)));
        }
        // A dialog whose content lists no rows draws its lists from elsewhere (the new-profile
        // suggestions come from their own model).
        if (!rows.isEmpty()) {
            for (const QString& read : namesRead(qml, QStringLiteral("modelData"))) {
                QVERIFY2(rows.contains(read),
                         qPrintable(QStringLiteral("%1 reads modelData.%2, which no row of %3 has")
                                        .arg(request->dialogFile(), read, typeName)));
            }
        }
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // A tap on a file card opens its description over the sheet; closing the description leaves
    // the sheet open and answerable; an old version's card opens nothing.
    void fileDescriptionStacksOverTheChooser() {
        // Uses its own host, not the shared one, and the test stacks two requests on it.
        Fixture f;
        QVERIFY(open(f));
        std::optional<QString> chosen;
        QStringList descriptions;
        auto chooser = [](PromptHost& h, QStringList& opened, std::optional<QString>& out) -> QCoro::Task<> {
            FileChooserSheet sheet = chooserSheet();
            PromptHost* host = &h;
            // Each tap on a card starts a separate coroutine that awaits the description and
            // records "index:answer" in opened, so the test can see each description's answer
            // apart from the sheet's.
            sheet.openDescription = [host, &opened](int index) {
                [](PromptHost* p, QStringList& log, int i) -> QCoro::Task<> {
                    const bool download = co_await p->showFileDescription(fileDescription());
                    log << QStringLiteral("%1:%2").arg(i).arg(shown(download));
                }(host, opened, index);
            };
            out = shown(co_await h.showFileChooser(sheet));
        };
        auto task = chooser(*f.host, descriptions, chosen);
        QVERIFY(waitForDialog(f, 1, QStringLiteral("fileCard")));

        QQuickItem* oldCard = target(f.qml.window(), QStringLiteral("fileCardArea#2"));
        QVERIFY(oldCard);
        // The old card (index 2, opensDescription false) is clicked 12 px below its top edge; the
        // request count stays 1.
        f.qml.click(oldCard, Qt::LeftButton, QPointF(oldCard->width() / 2, 12));
        f.qml.settle(100);
        QCOMPARE(f.host->requests()->rowCount(), 1);

        QQuickItem* card = target(f.qml.window(), QStringLiteral("fileCardArea#0"));
        f.qml.click(card, Qt::LeftButton, QPointF(card->width() / 2, 12));
        // The description is now a second request over the sheet, and its header band must be
        // shown.
        QVERIFY(waitForDialog(f, 2, QStringLiteral("headerBand")));
        QCOMPARE(f.host->requests()->at(1)->kind(), QStringLiteral("fileDescription"));
        f.qml.screenshot(QStringLiteral("dialog_file_description_over_chooser"));

        // Escape closes only the top description: the log gets "0:false", one request remains and
        // the sheet has not answered.
        f.qml.key(Qt::Key_Escape);
        QVERIFY(f.qml.waitFor([&] { return descriptions.size() == 1; }));
        QCOMPARE(descriptions, QStringList{QStringLiteral("0:false")});
        QVERIFY(f.qml.waitFor([&] { return f.host->requests()->rowCount() == 1; }));
        QVERIFY(!chosen);

        // The sheet has the keyboard again, and still answers by its own button.
        f.qml.settle(200);
        QQuickItem* download = target(f.qml.window(), QStringLiteral("downloadButton#0"));
        QVERIFY(download);
        f.qml.click(download);
        QVERIFY(f.qml.waitFor([&] { return chosen.has_value(); }));
        // The sheet answers with the index of the card whose button was pressed, here 0.
        QCOMPARE(*chosen, QStringLiteral("0"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The thinking dialog ignores Escape and clicks beside it and closes when the flow says so;
    // its dots run from one to four.
    void thinkingDialogClosesOnlyFromTheFlow() {
        Fixture f;
        QVERIFY(open(f));
        f.host->openAiThinking(QStringLiteral("Pensando dónde van los mods de Valheim"));
        QVERIFY(waitForDialog(f, 1, QStringLiteral("thinkingIcon")));
        QSet<QString> seen;
        // Collects every distinct text shown by the dots, for up to 4000 ms, until four have been
        // seen.
        QVERIFY(f.qml.waitFor(
            [&] {
                for (QQuickItem* text : shownItemsNamed(f.qml.window(), QStringLiteral("dialogText"))) {
                    seen.insert(text->property("text").toString());
                }
                return seen.size() == 4;
            },
            4000));
        QCOMPARE(seen, (QSet<QString>{QStringLiteral("Pensando dónde van los mods de Valheim."),
                                      QStringLiteral("Pensando dónde van los mods de Valheim.."),
                                      QStringLiteral("Pensando dónde van los mods de Valheim..."),
                                      QStringLiteral("Pensando dónde van los mods de Valheim....")}));
        f.qml.screenshot(QStringLiteral("dialog_ai_thinking"));

        // Neither Escape nor a click beside may close it: one request is still listed and the icon
        // still shows.
        f.qml.key(Qt::Key_Escape);
        clickBeside(f);
        f.qml.settle(200);
        QCOMPARE(f.host->requests()->rowCount(), 1);
        QVERIFY(target(f.qml.window(), QStringLiteral("thinkingIcon")));

        // Only this call ends the request; the icon must then disappear as well.
        f.host->closeAiThinking();
        QVERIFY(f.qml.waitFor([&] { return f.host->requests()->rowCount() == 0; }));
        QVERIFY(f.qml.waitFor([&] { return !target(f.qml.window(), QStringLiteral("thinkingIcon")); }));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The share dialog's copy button puts the code on the clipboard and says "¡Copiado!" for two
    // seconds.
    void shareCodeCopies() {
        Fixture f;
        QVERIFY(open(f));
        // Cleared first, so a value left on the clipboard cannot satisfy the comparison below.
        QGuiApplication::clipboard()->clear();
        bool closed = false;
        const Scenario s = scenarios().value(QStringLiteral("share_code"));
        auto run = [](Call call, PromptHost& h, bool& done) -> QCoro::Task<> {
            co_await call(h);
            done = true;
        };
        auto task = run(s.call, *f.host, closed);
        QVERIFY(waitForDialog(f, 1, QStringLiteral("copyButton")));
        QQuickItem* copy = target(f.qml.window(), QStringLiteral("copyButton"));
        QVERIFY(copy->property("text").toString().endsWith(QStringLiteral("Copiar código")));
        // The code is read back from the dialog rather than the scenario, so the comparison uses
        // exactly what was shown.
        const QString code = target(f.qml.window(), QStringLiteral("codeText"))->property("text").toString();
        QVERIFY(code.startsWith(QStringLiteral("eyJ2IjoxLCJnYW1lIjoi")));

        f.qml.click(copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        QVERIFY(copy->property("text").toString().endsWith(QStringLiteral("¡Copiado!")));
        f.qml.settle(250);
        f.qml.screenshot(QStringLiteral("dialog_share_code_copied"));
        // Waits up to 3000 ms for the label to return, longer than the two seconds it should stay.
        QVERIFY(f.qml.waitFor(
            [&] { return copy->property("text").toString().endsWith(QStringLiteral("Copiar código")); },
            3000));
        // Copying does not answer the request: the caller is still waiting.
        QVERIFY(!closed);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The new-profile dialog over the Nexus catalogue: suggestions with names, domains and
    // pictures; a pick gives the domain; the pirated chip switches; a blank name keeps it open.
    void newProfileSuggestsAndPicks() {
        test::FakeCatalogueServer& server = catalogue;
        // Three games; typing "va" should list two of them. Only valheim's page names a picture,
        // so exactly one suggestion picture is expected.
        server.on(
            "GET", "/v1/games.json",
            test::FakeResponse::json(
                R"([{"id":1,"name":"Valheim","domain_name":"valheim","nexusmods_url":"x","genre":"Survival","file_count":1,"downloads":1,"mods":1},
                          {"id":2,"name":"Vampire Survivors","domain_name":"vampiresurvivors","nexusmods_url":"x","genre":"Action","file_count":1,"downloads":1,"mods":1},
                          {"id":3,"name":"Skyrim","domain_name":"skyrim","nexusmods_url":"x","genre":"RPG","file_count":1,"downloads":1,"mods":1}])"));
        // The game pages name a picture on the local picture server, never on the internet.
        const QByteArray page =
            "<html><head><meta property=\"og:image\" content=\"" + pictureUrl.toUtf8() + "\"></head></html>";
        server.on("GET", "/web/valheim", test::FakeResponse::html(page));
        server.on("GET", "/web/vampiresurvivors", test::FakeResponse::html("<html><head></head></html>"));
        // With a key set, the dialog queries the fake catalogue for suggestions instead of showing
        // a plain field.
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server.nexusApiKey())));

        Fixture f;
        QVERIFY(open(f));
        std::optional<QString> outcome;
        const Scenario s = scenarios().value(QStringLiteral("new_profile"));
        auto run = [](Call call, PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await call(h);
        };
        auto task = run(s.call, *f.host, outcome);
        QVERIFY(waitForDialog(f, 1, QStringLiteral("gameNameField")));
        // The game list is fetched exactly once when the dialog opens.
        QVERIFY(
            f.qml.waitFor([&] { return server.requestsTo(QStringLiteral("/v1/games.json")).size() == 1; }));
        f.qml.settle(100);

        // A blank name: "Continuar" does nothing.
        f.qml.click(target(f.qml.window(), QStringLiteral("acceptButton")));
        f.qml.settle(100);
        QCOMPARE(f.host->requests()->rowCount(), 1);
        QVERIFY(!outcome);

        typeText(f.qml.window(), QStringLiteral("va"));
        const bool listed = f.qml.waitFor(
            [&] { return shownItemsNamed(f.qml.window(), QStringLiteral("suggestionRow")).size() == 2; });
        QVERIFY(listed);
        QVERIFY(f.qml.waitFor([&] {
            const QList<QQuickItem*> shownPictures =
                shownItemsNamed(f.qml.window(), QStringLiteral("suggestionPicture"));
            return shownPictures.size() == 1;
        }));
        const QStringList visible = f.qml.visibleTexts();
        for (const QString& text :
             {QStringLiteral("Valheim"), QStringLiteral("valheim"), QStringLiteral("Vampire Survivors"),
              QStringLiteral("vampiresurvivors")}) {
            QVERIFY2(visible.contains(text), qPrintable(text));
        }
        f.qml.screenshot(QStringLiteral("dialog_new_profile_suggestions"));

        // Picking the first suggestion fills the field with its name and closes the list.
        f.qml.click(target(f.qml.window(), QStringLiteral("suggestionRow#0")));
        QVERIFY(f.qml.waitFor(
            [&] { return shownItemsNamed(f.qml.window(), QStringLiteral("suggestionRow")).isEmpty(); }));
        QCOMPARE(target(f.qml.window(), QStringLiteral("gameNameField"))->property("text").toString(),
                 QStringLiteral("Valheim"));
        QQuickItem* chip = target(f.qml.window(), QStringLiteral("piratedChip"));
        QVERIFY(chip->property("text").toString().endsWith(QStringLiteral("Comprado")));
        // At once: the list is gone with the pick, and the chip it covered takes the click.
        f.qml.click(chip);
        QVERIFY(f.qml.waitFor(
            [&] { return chip->property("text").toString().endsWith(QStringLiteral("Pirata")); }, 2000));
        f.qml.screenshot(QStringLiteral("dialog_new_profile_picked_pirated"));

        f.qml.click(target(f.qml.window(), QStringLiteral("acceptButton")));
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        // The answer carries the typed name, the picked domain and the pirated choice.
        QCOMPARE(*outcome, QStringLiteral("[Valheim|valheim|pirata]"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The file picker is Qt's own dialog, in Spanish: a file of the asked extension is chosen with
    // the mouse, and Escape cancels. The folder picker is Zentrova's: it opens where it is told and
    // takes the folder it stands in.
    void pickersAnswerWithLocalPaths() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An executable, a text file and a folder: the file picker should list only the
        // executable, and the folder picker only the folder.
        test::writeFile(dir.filePath(QStringLiteral("Valheim.exe")), "MZ");
        test::writeFile(dir.filePath(QStringLiteral("notas.txt")), "x");
        QDir(dir.path()).mkdir(QStringLiteral("BepInEx"));

        Fixture f;
        QVERIFY(open(f));
        std::optional<QString> outcome;
        auto pickExe = [](PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            const QStringList exe{QStringLiteral("exe")};
            const FilePickDialog request9{QStringLiteral("Selecciona el ejecutable principal de Valheim"),
                                          exe};
            out = shown(co_await h.pickFile(request9));
        };
        auto task = pickExe(*f.host, outcome);
        QVERIFY(f.qml.waitFor([&] { return loaded(f, QStringLiteral("filePicker")) != nullptr; }));
        QObject* picker = loaded(f, QStringLiteral("filePicker"));
        // The picker is not an item, so its starting folder is set as a property of the loaded
        // object.
        picker->setProperty("currentFolder", QUrl::fromLocalFile(dir.path()));
        QVERIFY(f.qml.waitFor(
            [&] { return target(f.qml.window(), QStringLiteral("fileDialogDelegate1")) != nullptr; }));
        f.qml.settle(300);
        QStringList visible = f.qml.visibleTexts();
        QVERIFY2(visible.contains(QStringLiteral("Selecciona el ejecutable principal de Valheim")),
                 qPrintable(visible.join(u'|')));
        QVERIFY2(visible.contains(QStringLiteral("Valheim.exe")) &&
                     !visible.contains(QStringLiteral("notas.txt")),
                 qPrintable(visible.join(u'|')));
        // None of these English labels may show, since initTestCase installed the Spanish
        // translations.
        for (const QString& english : {QStringLiteral("Open"), QStringLiteral("Cancel"),
                                       QStringLiteral("Filter"), QStringLiteral("File name")}) {
            QVERIFY2(!visible.contains(english), qPrintable(visible.join(u'|')));
        }
        QVERIFY2(visible.contains(QStringLiteral("Abrir")) && visible.contains(QStringLiteral("Cancelar")),
                 qPrintable(visible.join(u'|')));
        f.qml.screenshot(QStringLiteral("dialog_file_picker"));

        // Folders come first: the second row is the executable.
        f.qml.click(target(f.qml.window(), QStringLiteral("fileDialogDelegate1")));
        f.qml.settle(100);
        QQuickItem* openButton = nullptr;
        QList<QQuickItem*> all;
        collectItems(f.qml.window()->contentItem(), all);
        // No break: the last shown button labelled "Abrir" in tree order is taken.
        for (QQuickItem* item : all) {
            if (item->inherits("QQuickAbstractButton") &&
                item->property("text").toString() == QStringLiteral("Abrir") && QmlHarness::isShown(item)) {
                openButton = item;
            }
        }
        QVERIFY(openButton);
        f.qml.click(openButton);
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        // The answer is the chosen file's full local path.
        QCOMPARE(*outcome,
                 QStringLiteral("[") + dir.filePath(QStringLiteral("Valheim.exe")) + QStringLiteral("]"));
        QVERIFY(f.qml.waitFor([&] { return f.host->requests()->rowCount() == 0; }));

        // The folder picker, cancelled with Escape.
        outcome.reset();
        // start is taken by value, so the coroutine keeps its own copy of the folder path.
        auto pickFolder = [](PromptHost& h, std::optional<QString>& out, QString start) -> QCoro::Task<> {
            const FolderPickDialog request10{
                QStringLiteral("Selecciona la carpeta de MODS de Valheim (no la del juego)"), start};
            out = shown(co_await h.pickFolder(request10));
        };
        auto folderTask = pickFolder(*f.host, outcome, dir.path());
        QVERIFY(f.qml.waitFor([&] { return loaded(f, QStringLiteral("folderPicker")) != nullptr; }));
        f.qml.settle(400);
        visible = f.qml.visibleTexts();
        QVERIFY2(
            visible.contains(QStringLiteral("Selecciona la carpeta de MODS de Valheim (no la del juego)")),
            qPrintable(visible.join(u'|')));
        // It opens where it was told, with the folders there (files are not listed).
        QVERIFY2(visible.contains(QStringLiteral("BepInEx")) && !visible.contains(QStringLiteral("notas.txt")),
                 qPrintable(visible.join(u'|')));
        f.qml.screenshot(QStringLiteral("dialog_folder_picker"));
        // Escape cancels the folder picker, and the caller gets none.
        f.qml.key(Qt::Key_Escape);
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        QCOMPARE(*outcome, QStringLiteral("none"));

        // The folder it stands in is taken as it is, even with nothing inside.
        outcome.reset();
        const QString empty = dir.filePath(QStringLiteral("BepInEx"));
        auto emptyTask = pickFolder(*f.host, outcome, empty);
        QVERIFY(f.qml.waitFor([&] { return loaded(f, QStringLiteral("folderPicker")) != nullptr; }));
        QQuickItem* choose = nullptr;
        // Waits until the button can be pressed, because an empty folder must still be selectable.
        QVERIFY(f.qml.waitFor([&] {
            choose = target(f.qml.window(), QStringLiteral("chooseFolderButton"));
            return choose && choose->isEnabled();
        }));
        f.qml.settle(300);
        f.qml.click(choose);
        QVERIFY(f.qml.waitFor([&] { return outcome.has_value(); }));
        QCOMPARE(*outcome, QStringLiteral("[") + empty + QStringLiteral("]"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // --- whole flows through the program's window ------------------------------------------------

    // "Desinstalar" on a mod, confirmed in the real dialog: its files leave the mods folder and the
    // profile forgets it.
    void uninstallConfirmedInTheWindow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Two of the three files belong to the mod's entries; Otro.dll is not an entry and must
        // survive the uninstall.
        const QString mods = dir.filePath(QStringLiteral("BepInEx/plugins"));
        test::writeFile(mods + QStringLiteral("/MoreCompany/MoreCompany.dll"), "dll");
        test::writeFile(mods + QStringLiteral("/MoreCompany.cfg"), "cfg");
        test::writeFile(mods + QStringLiteral("/Otro.dll"), "otro");
        // Starts from empty application settings before saving the one profile.
        QSettings().clear();
        GameProfile profile;
        profile.name = QStringLiteral("Lethal Company");
        profile.modsPath = mods;
        InstalledMod mod;
        mod.name = QStringLiteral("MoreCompany");
        mod.sourceUrl =
            QStringLiteral("https://thunderstore.io/package/download/notnotnotswipez/MoreCompany/1.9.1/");
        mod.entries = {QStringLiteral("MoreCompany"), QStringLiteral("MoreCompany.cfg")};
        mod.installedAt = LocalTimestamp::now();
        mod.isEnabled = true;
        profile.mods = {mod};
        ProfileStore store;
        test::await(store.saveProfiles({profile}));

        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        qml.dismissEarlyAccessNotice(2000);
        auto* home = qobject_cast<HomePageState*>(qml.homeState());
        QVERIFY(home);
        QVERIFY(qml.waitFor([&] { return home->selectedProfileName() == profile.name; }));

        // Starts the flow as the window's control would; it must stop at the confirmation dialog.
        home->uninstallModByKey(mod.key().toString());
        QVERIFY(qml.waitFor([&] { return target(window, QStringLiteral("acceptButton")) != nullptr; }));
        qml.settle(350);
        const QStringList visible = qml.visibleTexts();
        QVERIFY(visible.contains(QStringLiteral("Desinstalar mod")));
        // The message names the profile's real mods folder.
        QVERIFY2(
            visible.contains(QStringLiteral("¿Eliminar \"MoreCompany\" de ") + mods + QStringLiteral("?")),
            qPrintable(visible.join(u'|')));
        qml.screenshot(QStringLiteral("flow_uninstall_confirm"));
        QCOMPARE(target(window, QStringLiteral("acceptButton"))->property("text").toString(),
                 QStringLiteral("Desinstalar"));
        qml.click(target(window, QStringLiteral("acceptButton")));

        // Waits for the profile in memory to lose the mod, then checks the disk and the store
        // reloaded from disk.
        QVERIFY(
            qml.waitFor([&] { return home->selectedProfile() && home->selectedProfile()->mods.isEmpty(); }));
        QVERIFY(!QFileInfo::exists(mods + QStringLiteral("/MoreCompany")));
        QVERIFY(!QFileInfo::exists(mods + QStringLiteral("/MoreCompany.cfg")));
        QVERIFY(QFileInfo::exists(mods + QStringLiteral("/Otro.dll")));
        QVERIFY(test::await(store.loadProfiles()).first().mods.isEmpty());
        QVERIFY(!home->busy());
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // A friend's code pasted into the import dialog, the list confirmed, and the mod downloaded from
    // the local server into the selected profile.
    void modpackCodePastedAndInstalled() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        test::DownloadServer downloads;
        QVERIFY(downloads.listen());
        const QString archive = dir.filePath(QStringLiteral("MoreCompany.zip"));
        // The archive holds a top folder with a manifest and a BepInEx/plugins dll.
        QVERIFY(test::makeZip(
            archive, "[{\"name\":\"MoreCompany/manifest.json\",\"text\":\"{}\"},"
                     "{\"name\":\"MoreCompany/BepInEx/plugins/MoreCompany.dll\",\"text\":\"dll\"}]"));
        downloads.on(QStringLiteral("/MoreCompany.zip"), test::DownloadServer::ok(test::readFile(archive)));

        GameProfile friendProfile;
        friendProfile.name = QStringLiteral("Lethal Company");
        InstalledMod shared;
        shared.name = QStringLiteral("MoreCompany");
        shared.sourceUrl = downloads.url(QStringLiteral("/MoreCompany.zip")).toString();
        shared.installedAt = LocalTimestamp::now();
        friendProfile.mods = {shared};
        // The code is built from a friend's profile whose only mod points at the local download
        // server.
        const QString code = encodeModpackCode(friendProfile);

        QSettings().clear();
        GameProfile mine;
        mine.name = QStringLiteral("Mi Lethal");
        mine.modsPath = dir.filePath(QStringLiteral("game"));
        QDir().mkpath(mine.modsPath);
        ProfileStore store;
        test::await(store.saveProfiles({mine}));

        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        qml.dismissEarlyAccessNotice(2000);
        auto* home = qobject_cast<HomePageState*>(qml.homeState());
        QVERIFY(home);
        QVERIFY(qml.waitFor([&] { return home->selectedProfileName() == mine.name; }));

        // The code goes on the clipboard first, so the Ctrl+V below pastes it into the focused
        // field.
        QGuiApplication::clipboard()->setText(code);
        home->importModpackCode();
        QVERIFY(qml.waitFor([&] { return target(window, QStringLiteral("textArea")) != nullptr; }));
        qml.settle(350);
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Pega el código que te compartió tu amigo:")));
        // Pasted as a user does, with the field holding the focus.
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(qml.waitFor(
            [&] { return target(window, QStringLiteral("textArea"))->property("text").toString() == code; }));
        qml.screenshot(QStringLiteral("flow_modpack_code_pasted"));
        qml.click(target(window, QStringLiteral("acceptButton")));

        // Accepting the code opens a second dialog that lists what will be installed into the
        // selected profile.
        QVERIFY(qml.waitFor([&] {
            QQuickItem* title = target(window, QStringLiteral("dialogTitle"));
            return title && title->property("text").toString() == QStringLiteral("Modpack de Lethal Company");
        }));
        qml.settle(350);
        QVERIFY(qml.visibleTexts().contains(
            QStringLiteral("Se instalarán 1 mod(s) en el perfil \"Mi Lethal\":\n\n• MoreCompany")));
        qml.screenshot(QStringLiteral("flow_modpack_confirm"));
        QCOMPARE(target(window, QStringLiteral("acceptButton"))->property("text").toString(),
                 QStringLiteral("Instalar todo"));
        qml.click(target(window, QStringLiteral("acceptButton")));

        // Up to 15000 ms for the download and the install.
        QVERIFY(qml.waitFor(
            [&] { return home->selectedProfile() && home->selectedProfile()->mods.size() == 1; }, 15000));
        QVERIFY(qml.waitFor([&] { return !home->busy(); }));
        // The dll lands under the mods folder at BepInEx/plugins, and no manifest.json is left at
        // the folder's root.
        QCOMPARE(test::readFile(mine.modsPath + QStringLiteral("/BepInEx/plugins/MoreCompany.dll")),
                 QByteArray("dll"));
        QVERIFY(!QFileInfo::exists(mine.modsPath + QStringLiteral("/manifest.json")));
        QCOMPARE(home->selectedProfile()->mods.first().name, QStringLiteral("MoreCompany"));
        // Exactly one download from the local server.
        QCOMPARE(downloads.requests().size(), 1);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Every dialog the window opens from its own controls, dismissed: nothing is changed, nothing
    // stays busy, no shade is left over the window, and the next row's click on a control of the
    // window reaches it. That each way of dismissing answers none is the table above's business;
    // here the ways take turns, so that each is seen ending a real flow.
    void windowDialogsDismissedLeaveItUsable_data() {
        QTest::addColumn<QString>("control");  // clicked to open the dialog ("name:right" for a right click)
        QTest::addColumn<QString>("menuItem"); // then chosen from the menu it opened, if any
        QTest::addColumn<QString>("opened");   // shown once the dialog is open
        QTest::addColumn<QString>("way");      // "escape", "beside", or the objectName of the button
        QTest::addColumn<QString>("label");    // that button's label
        const QString escape = QStringLiteral("escape");
        const QString beside = QStringLiteral("beside");
        // The rows take turns between Cancelar, a click beside and Escape. "profileTile:right"
        // opens a context menu whose share item opens the dialog.
        QTest::newRow("rename, Cancelar")
            << QStringLiteral("renameButton") << QString() << QStringLiteral("textField")
            << QStringLiteral("rejectButton") << QStringLiteral("Cancelar");
        QTest::newRow("delete profile, beside") << QStringLiteral("deleteProfileButton") << QString()
                                                << QStringLiteral("dialogText") << beside << QString();
        QTest::newRow("edit version, escape") << QStringLiteral("editVersionChip") << QString()
                                              << QStringLiteral("textField") << escape << QString();
        QTest::newRow("detect version, beside") << QStringLiteral("versionChip") << QString()
                                                << QStringLiteral("choiceOption") << beside << QString();
        QTest::newRow("uninstall, beside") << QStringLiteral("rowUninstall") << QString()
                                           << QStringLiteral("dialogText") << beside << QString();
        QTest::newRow("uninstall, Cancelar")
            << QStringLiteral("rowUninstall") << QString() << QStringLiteral("dialogText")
            << QStringLiteral("rejectButton") << QStringLiteral("Cancelar");
        QTest::newRow("import modpack, Cancelar")
            << QStringLiteral("importModpackButton") << QString() << QStringLiteral("textArea")
            << QStringLiteral("rejectButton") << QStringLiteral("Cancelar");
        QTest::newRow("new profile, escape") << QStringLiteral("newProfileButton") << QString()
                                             << QStringLiteral("gameNameField") << escape << QString();
        QTest::newRow("verify, beside") << QStringLiteral("verifyModsButton") << QString()
                                        << QStringLiteral("verificationRows") << beside << QString();
        QTest::newRow("bepinex log, escape") << QStringLiteral("bepinexLogsButton") << QString()
                                             << QStringLiteral("errorCards") << escape << QString();
        QTest::newRow("installed mod, Cerrar")
            << QStringLiteral("rowTitle") << QString() << QStringLiteral("installedLine")
            << QStringLiteral("acceptButton") << QStringLiteral("Cerrar");
        QTest::newRow("share, escape")
            << QStringLiteral("profileTile:right") << QStringLiteral("shareModpackItem")
            << QStringLiteral("codeText") << escape << QString();
    }

    void windowDialogsDismissedLeaveItUsable() {
        QFETCH(QString, control);
        QFETCH(QString, menuItem);
        QFETCH(QString, opened);
        QFETCH(QString, way);
        QFETCH(QString, label);
        WindowFixture* w = sharedWindow();
        QVERIFY(w);
        QQuickWindow* window = w->qml.window();
        QQuickItem* dialogHost = w->qml.item(QStringLiteral("dialogHost"));
        QVERIFY(dialogHost);
        auto* host = dialogHost->findChild<PromptHost*>();
        QVERIFY(host);
        // Dismisses every request left open when the row ends, so the shared window serves the
        // next row. Unlike dismissLeftovers it does not resize or settle.
        const auto leftovers = qScopeGuard([&] {
            for (PromptRequest* request : host->requests()->all()) {
                request->dismiss();
            }
            w->qml.waitFor([&] { return host->requests()->rowCount() == 0; });
        });

        const QStringList parts = control.split(u':');
        QQuickItem* start = target(window, parts[0]);
        QVERIFY2(start, qPrintable(parts[0]));
        // Any text after ':' in the control column selects the right button.
        w->qml.click(start, parts.size() > 1 ? Qt::RightButton : Qt::LeftButton);
        if (!menuItem.isEmpty()) {
            QVERIFY(w->qml.waitFor([&] { return target(window, menuItem) != nullptr; }));
            w->qml.settle(150);
            w->qml.click(target(window, menuItem));
        }
        // The dialog's entrance ends before it is dismissed, as a person would see it.
        QVERIFY(w->qml.waitFor([&] {
            if (host->requests()->rowCount() != 1 || target(window, opened) == nullptr) {
                return false;
            }
            for (QQuickItem* child : dialogHost->childItems()) {
                auto* dialog = child->property("item").value<QObject*>();
                if (dialog && dialog->property("opened").isValid() && !dialog->property("opened").toBool()) {
                    return false;
                }
            }
            return true;
        }));

        if (way == QStringLiteral("escape")) {
            w->qml.key(Qt::Key_Escape);
        } else if (way == QStringLiteral("beside")) {
            w->qml.click(window->contentItem(), Qt::LeftButton, QPointF(6, 6));
        } else {
            QQuickItem* button = target(window, way);
            QVERIFY(button);
            if (!label.isEmpty()) {
                QCOMPARE(button->property("text").toString(), label);
            }
            w->qml.click(button);
        }

        // After the dismissal the window must be as it was: no request and no shade. Nothing is
        // busy and the status is empty. The store equals stored, the mod file exists and the same
        // profile is selected.
        QVERIFY(w->qml.waitFor([&] { return host->requests()->rowCount() == 0; }));
        QVERIFY(
            w->qml.waitFor([&] { return shownItemsNamed(window, QStringLiteral("dialogShade")).isEmpty(); }));
        QVERIFY(!w->home->busy());
        QCOMPARE(w->home->statusText(), QString());
        QCOMPARE(test::await(ProfileStore().loadProfiles()), w->stored);
        QVERIFY(QFileInfo::exists(w->mods + QStringLiteral("/MoreCompany/MoreCompany.dll")));
        QCOMPARE(w->home->selectedProfileName(), QStringLiteral("Lethal Company"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

// Creates a GUI application object, which the QML windows and the clipboard need.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
