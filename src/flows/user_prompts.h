#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtCore/qobjectdefs.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What each dialog shows. A call on the port carries exactly the data the dialog puts on screen,
// so the flows can be checked word for word without a window.
//
// Each struct is also the value its QML dialog reads, by property name: a field the dialog reads
// is a property here, a field that may be absent reads as "" (or null for a chip), and the dialogs
// that several kinds share find the names they read on each of them. The structs stay aggregates,
// so the flows build them with braces.

struct ConfirmDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString cancelLabel MEMBER cancelLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel CONSTANT)
    // The question dialog names its buttons by role.
    Q_PROPERTY(QString rejectLabel MEMBER cancelLabel CONSTANT)
    Q_PROPERTY(bool destructive MEMBER destructive CONSTANT)

public:
    QString title;
    QString text;
    QString cancelLabel;
    QString acceptLabel;
    // The yes deletes or drops something: its button is drawn in the danger colour.
    bool destructive = false;
};

struct TextDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString fieldLabel MEMBER fieldLabel CONSTANT)
    Q_PROPERTY(QString initialText MEMBER initialText CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)
    Q_PROPERTY(QString cancelLabel MEMBER cancelLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel CONSTANT)
    // The text dialog also draws the pasted modpack code: a plain text field has no explanation
    // above it and one line.
    Q_PROPERTY(QString text READ noText CONSTANT)
    Q_PROPERTY(int maxLines READ oneLine CONSTANT)

public:
    QString title;
    QString fieldLabel;
    QString initialText;
    QString hint; // empty when the field has none
    QString cancelLabel;
    QString acceptLabel;

    QString noText() const { return {}; }
    int oneLine() const { return 1; }
};

struct ChoiceDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QStringList options MEMBER options CONSTANT)

public:
    QString title;
    QStringList options;
};

struct NoticeDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString buttonLabel MEMBER buttonLabel CONSTANT)

public:
    QString title;
    QString text;
    QString buttonLabel;
};

struct FilePickDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QStringList extensions MEMBER extensions CONSTANT)

public:
    QString title;
    QStringList extensions; // without dots; empty means any file
};

struct FolderPickDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString startFolder MEMBER startFolder CONSTANT)

public:
    QString title;
    QString startFolder; // where the picker opens (the game's folder); empty: the home folder
};

struct VerificationRow {
    Q_GADGET
    Q_PROPERTY(QString modName MEMBER modName CONSTANT)
    Q_PROPERTY(bool ok MEMBER ok CONSTANT)
    Q_PROPERTY(QString statusLine MEMBER statusLine CONSTANT)

public:
    QString modName;
    bool ok = true;     // nothing missing: a green tick; otherwise a red error outline
    QString statusLine; // the line under the mod's name
};

struct VerificationReport {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString folderLine MEMBER folderLine CONSTANT)
    Q_PROPERTY(QString missingFolderChip READ missingFolderChipOrEmpty CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyTextOrEmpty CONSTANT)
    Q_PROPERTY(QList<VerificationRow> rows MEMBER rows CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)

public:
    QString title;                            // "Verificación de mods"
    QString folderLine;                       // "Carpeta de mods: {modsPath}"
    std::optional<QString> missingFolderChip; // the danger chip, when the folder is gone
    std::optional<QString> emptyText;         // when the profile has no installed mods
    QList<VerificationRow> rows;
    QString closeLabel; // "Cerrar"

    QString missingFolderChipOrEmpty() const { return missingFolderChip.value_or(QString()); }
    QString emptyTextOrEmpty() const { return emptyText.value_or(QString()); }
};

struct BepInExErrorCard {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString source READ sourceOrEmpty CONSTANT)

public:
    QString message;
    std::optional<QString> source; // the badge above the message

    QString sourceOrEmpty() const { return source.value_or(QString()); }
};

struct BepInExErrorsDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QList<BepInExErrorCard> errors MEMBER errors CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyTextOrEmpty CONSTANT)

public:
    QString title;                    // "Errores en {profileName}"
    QList<BepInExErrorCard> errors;   // only entries of level error, in file order
    std::optional<QString> emptyText; // "Sin errores — todo parece correcto." when there are none

    QString emptyTextOrEmpty() const { return emptyText.value_or(QString()); }
};

struct LocateGameDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString buttonLabel MEMBER buttonLabel CONSTANT)

public:
    QString title; // "Localiza {gameName}"
    QString text;
    QString buttonLabel; // "Elegir .exe"
};

struct NewProfileResult {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString nexusGameDomain READ nexusGameDomainOrEmpty CONSTANT)
    Q_PROPERTY(bool isPirated MEMBER isPirated CONSTANT)

public:
    QString name;
    std::optional<QString> nexusGameDomain;
    bool isPirated = false;
    bool operator==(const NewProfileResult&) const = default;

    QString nexusGameDomainOrEmpty() const { return nexusGameDomain.value_or(QString()); }
};

// "Vincular a Nexus": the new-profile dialog's game search alone, for a profile that exists. The
// answer names the game picked from the suggestions (name and domain); a typed name that is no
// game of the catalogue is not an answer. The new-profile dialog reads the same fields.
struct LinkGameDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString query MEMBER query CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel CONSTANT)

public:
    QString title;
    QString text;
    QString query; // the field's first text: the profile's name
    QString acceptLabel;
};

// --- catalogue flows ------------------------------------------------------------------------------

// "¿De dónde quieres descargarlo?": answers true for Thunderstore, false for Nexus Mods, none when
// closed beside it.
struct DownloadSourceDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString nexusLabel MEMBER nexusLabel CONSTANT)
    Q_PROPERTY(QString thunderstoreLabel MEMBER thunderstoreLabel CONSTANT)
    // The question dialog names its buttons by role: Nexus answers no, Thunderstore yes.
    Q_PROPERTY(QString rejectLabel MEMBER nexusLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER thunderstoreLabel CONSTANT)
    Q_PROPERTY(bool destructive READ destructive CONSTANT)

public:
    QString title;
    QString text;
    QString nexusLabel;        // "Nexus Mods"
    QString thunderstoreLabel; // "Thunderstore", the filled one
    bool destructive() const { return false; }
};

// The small label chip of dialogs. Red when danger, else the accent colour when accent, else muted.
struct MiniChip {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool accent MEMBER accent CONSTANT)
    Q_PROPERTY(bool danger MEMBER danger CONSTANT)

public:
    QString text;
    bool accent = false;
    bool danger = false;
    bool operator==(const MiniChip&) const = default;
};

// One file card of the file chooser.
struct FileChoiceCard {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString fileNameStem MEMBER fileNameStem CONSTANT)
    Q_PROPERTY(bool oldVersion MEMBER oldVersion CONSTANT)
    Q_PROPERTY(bool platformMismatch MEMBER platformMismatch CONSTANT)
    Q_PROPERTY(QList<MiniChip> chips MEMBER chips CONSTANT)
    Q_PROPERTY(QString downloadLabel MEMBER downloadLabel CONSTANT)
    Q_PROPERTY(bool opensDescription MEMBER opensDescription CONSTANT)

public:
    QString name;                  // the file's title, semi-bold
    QString fileNameStem;          // its file name without the last extension, on one line
    bool oldVersion = false;       // red card, warning icon, dark red button
    bool platformMismatch = false; // orange card (unless it is an old version)
    QList<MiniChip> chips;
    QString downloadLabel;        // "Descargar"
    bool opensDescription = true; // a tap on an old version's card does nothing
};

// The sheet that lists a Nexus mod's files. Answered with the index of the file whose
// "Descargar" was pressed (the sheet closes), or none when it was closed otherwise.
// Lets a flow answer its own file chooser while the sheet is still open, as if that file had been
// picked there: "Descargar" in a file's description, opened over the sheet, hands the download to
// the browser, and the sheet has nothing more to ask. The dialog port binds it while the sheet is
// open and unbinds it when the sheet ends.
struct FileChooserAnswer {
    // False when no sheet is open to answer (already answered or closed) or the index is not one
    // of its files.
    bool choose(int index) const { return answer && answer(index); }
    std::function<bool(int index)> answer;
};

struct FileChooserSheet {
    Q_GADGET
    Q_PROPERTY(QString modName MEMBER modName CONSTANT)
    Q_PROPERTY(QString note MEMBER note CONSTANT)
    Q_PROPERTY(QString chooseLabel MEMBER chooseLabel CONSTANT)
    Q_PROPERTY(QVariant platformChip READ platformChipOrNull CONSTANT)
    Q_PROPERTY(QList<FileChoiceCard> files MEMBER files CONSTANT)

public:
    QString modName;
    QString note;
    QString chooseLabel;                  // "Elige el archivo a instalar:"
    std::optional<MiniChip> platformChip; // "Tu juego: {platform}", when the platform is known
    QList<FileChoiceCard> files;
    // A tap on files[i]'s card: opens that file's description over the sheet, which stays open.
    // Called from C++ only; the sheet reaches it through its request.
    std::function<void(int index)> openDescription;
    // Shared with the flow that asks; see FileChooserAnswer. Called from C++ only.
    std::shared_ptr<FileChooserAnswer> pending = std::make_shared<FileChooserAnswer>();

    QVariant platformChipOrNull() const {
        return platformChip ? QVariant::fromValue(*platformChip) : QVariant();
    }
};

// One file's description. Answered true for "Descargar", false for "Cerrar" or a tap beside it.
struct FileDescriptionDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QList<MiniChip> chips MEMBER chips CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)
    Q_PROPERTY(QString downloadLabel MEMBER downloadLabel CONSTANT)
    // The description dialog also draws a mod's description: a file has no dimmed line under its
    // name, and its filled button is "Descargar".
    Q_PROPERTY(QString byline READ noByline CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER downloadLabel CONSTANT)

public:
    QString title;      // the file's name
    QString pictureUrl; // the mod's picture for the header band; "" shows the plain band
    QList<MiniChip> chips;
    QString text; // cleaned and translated
    QString closeLabel;
    QString downloadLabel;

    QString noByline() const { return {}; }
};

// "Este mod necesita otros mods": true for "Instalar todo", false for "Solo este mod", none when
// closed beside it.
struct DependencyDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString onlyThisLabel MEMBER onlyThisLabel CONSTANT)
    Q_PROPERTY(QString installAllLabel MEMBER installAllLabel CONSTANT)
    // The question dialog names its buttons by role: this mod alone answers no, all of them yes.
    Q_PROPERTY(QString rejectLabel MEMBER onlyThisLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER installAllLabel CONSTANT)
    Q_PROPERTY(bool destructive READ destructive CONSTANT)

public:
    QString title;
    QString text;
    QString onlyThisLabel;   // "Solo este mod"
    QString installAllLabel; // "Instalar todo", the filled one
    bool destructive() const { return false; }
};

// The share dialog of a profile's modpack. Its copy button and its two-second "¡Copiado!" label
// live in ShareCodeDialogState (ui/modpack_code.h).
struct ShareCodeDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString profileName MEMBER profileName CONSTANT)
    Q_PROPERTY(int modCount MEMBER modCount CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString code MEMBER code CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)
    Q_PROPERTY(QString copyLabel MEMBER copyLabel CONSTANT)
    Q_PROPERTY(QString copiedLabel MEMBER copiedLabel CONSTANT)
    Q_PROPERTY(QString untravelableHeading MEMBER untravelableHeading CONSTANT)
    Q_PROPERTY(QStringList untravelable MEMBER untravelable CONSTANT)
    Q_PROPERTY(QString untravelableReason MEMBER untravelableReason CONSTANT)

public:
    QString title; // "Modpack — {profileName}"
    QString profileName;
    int modCount = 0; // the mods in the code
    QString text;
    QString code;
    QString closeLabel;  // "Cerrar"
    QString copyLabel;   // "Copiar código"
    QString copiedLabel; // "¡Copiado!"
    // The installed mods left out of the code, which cannot be downloaded from what was recorded;
    // all three are empty when every mod travels.
    QString untravelableHeading; // "No viajan en el código ({n}):"
    QStringList untravelable;    // their names, in the profile's order
    QString untravelableReason;  // why, and what the friend must do
};

// The text dialog into which a share code is pasted. Answered with the field's text trimmed at
// both ends, or none for "Cancelar" and any other way of closing it.
struct ModpackCodeDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)
    Q_PROPERTY(int maxLines MEMBER maxLines CONSTANT)
    Q_PROPERTY(QString cancelLabel MEMBER cancelLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel CONSTANT)
    // Drawn by the text dialog, whose field here has no label and starts empty.
    Q_PROPERTY(QString fieldLabel READ noFieldLabel CONSTANT)
    Q_PROPERTY(QString initialText READ noInitialText CONSTANT)

public:
    QString title;
    QString text;
    QString hint;
    int maxLines = 4;
    QString cancelLabel;
    QString acceptLabel;

    QString noFieldLabel() const { return {}; }
    QString noInitialText() const { return {}; }
};

// A catalogue mod's description. Answered true for "Instalar", false for "Cerrar" or a tap beside it.
struct ModDescriptionDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QString byline READ bylineOrEmpty CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)
    Q_PROPERTY(QString installLabel MEMBER installLabel CONSTANT)
    // The description dialog also draws a file's description: a mod shows no chips, and its filled
    // button is "Instalar".
    Q_PROPERTY(QList<MiniChip> chips READ noChips CONSTANT)
    Q_PROPERTY(QString acceptLabel MEMBER installLabel CONSTANT)

public:
    QString title;                 // the mod's or package's name
    QString pictureUrl;            // "" shows the plain band
    std::optional<QString> byline; // the dimmed line under the title
    QString text;                  // the translated description
    QString closeLabel;            // "Cerrar"
    QString installLabel;          // "Instalar"

    QString bylineOrEmpty() const { return byline.value_or(QString()); }
    QList<MiniChip> noChips() const { return {}; }
};

// The card of an installed mod that has no Nexus identity.
struct InstalledModCardDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QString installedLine MEMBER installedLine CONSTANT)
    Q_PROPERTY(QString note MEMBER note CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)

public:
    QString title;
    QString pictureUrl;    // "" leaves out the picture
    QString installedLine; // "Instalado: {date}"
    QString note;          // the tinted box
    QString closeLabel;
};

// "Conflictos": per other mod of the profile, the files one installation covers and the files that
// cover its own, in install order. Nothing is changed from it.
struct ConflictGroup {
    Q_GADGET
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QStringList files MEMBER files CONSTANT)
    Q_PROPERTY(bool overwrites MEMBER overwrites CONSTANT)

public:
    QString heading; // "Sobrescribe a {mod}" / "Sobrescrito por {mod}"
    QStringList files;
    bool overwrites = false; // this mod's copy is the one in the folder
    bool operator==(const ConflictGroup&) const = default;
};

struct ConflictsDialog {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QList<ConflictGroup> groups MEMBER groups CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)

public:
    QString title;
    QString text;
    QList<ConflictGroup> groups;
    QString closeLabel;
};

// The one port through which the main window's flows talk to the user: every dialog, picker,
// browser opening and clipboard write. Each call completes with the user's answer, or with none
// when the dialog was dismissed. The QML bridge implements it for the program; a scripted
// implementation answers it in tests.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // True only for the explicit positive button.
    virtual QCoro::Task<bool> confirm(ConfirmDialog dialog) = 0;
    // The field's text with white space removed at both ends, or none.
    virtual QCoro::Task<std::optional<QString>> askText(TextDialog dialog) = 0;
    // The chosen option's index, or none.
    virtual QCoro::Task<std::optional<int>> choose(ChoiceDialog dialog) = 0;
    // Completes when the dialog is closed, however it was closed.
    virtual QCoro::Task<> notify(NoticeDialog dialog) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFile(FilePickDialog dialog) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(FolderPickDialog dialog) = 0;
    virtual QCoro::Task<> openUrl(QString url) = 0;
    virtual void copyToClipboard(QString text) = 0;

    virtual QCoro::Task<> showVerificationReport(VerificationReport report) = 0;
    virtual QCoro::Task<> showBepInExErrors(BepInExErrorsDialog dialog) = 0;
    virtual QCoro::Task<std::optional<NewProfileResult>> showNewProfileDialog() = 0;
    // The game picked (its name and Nexus domain; isPirated unused), or none.
    virtual QCoro::Task<std::optional<NewProfileResult>> linkNexusGame(LinkGameDialog dialog) = 0;
    virtual QCoro::Task<> showLocateGameDialog(LocateGameDialog dialog) = 0;
    // The thinking dialog stays open, without blocking the flow, until closeAiThinking.
    virtual void openAiThinking(QString message) = 0;
    virtual void closeAiThinking() = 0;

    virtual QCoro::Task<std::optional<bool>> askDownloadSource(DownloadSourceDialog dialog) = 0;
    virtual QCoro::Task<std::optional<int>> showFileChooser(FileChooserSheet sheet) = 0;
    virtual QCoro::Task<bool> showFileDescription(FileDescriptionDialog dialog) = 0;
    virtual QCoro::Task<std::optional<bool>> askInstallDependencies(DependencyDialog dialog) = 0;
    virtual QCoro::Task<> showShareCode(ShareCodeDialog dialog) = 0;
    virtual QCoro::Task<std::optional<QString>> askModpackCode(ModpackCodeDialog dialog) = 0;
    virtual QCoro::Task<bool> showNexusDescription(ModDescriptionDialog dialog) = 0;
    virtual QCoro::Task<bool> showThunderstoreDescription(ModDescriptionDialog dialog) = 0;
    virtual QCoro::Task<> showInstalledModCard(InstalledModCardDialog dialog) = 0;
    virtual QCoro::Task<> showConflicts(ConflictsDialog dialog) = 0;
};

} // namespace zentrova

namespace zentrova {

// Answers every dialog as dismissed: what flows talk to while no screen is attached.
class DismissingPrompts : public UserPrompts {
public:
    QCoro::Task<bool> confirm(ConfirmDialog) override { co_return false; }
    QCoro::Task<std::optional<QString>> askText(TextDialog) override { co_return std::nullopt; }
    QCoro::Task<std::optional<int>> choose(ChoiceDialog) override { co_return std::nullopt; }
    QCoro::Task<> notify(NoticeDialog) override { co_return; }
    QCoro::Task<std::optional<QString>> pickFile(FilePickDialog) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFolder(FolderPickDialog) override { co_return std::nullopt; }
    QCoro::Task<> openUrl(QString) override { co_return; }
    void copyToClipboard(QString) override {}
    QCoro::Task<> showVerificationReport(VerificationReport) override { co_return; }
    QCoro::Task<> showBepInExErrors(BepInExErrorsDialog) override { co_return; }
    QCoro::Task<std::optional<NewProfileResult>> showNewProfileDialog() override { co_return std::nullopt; }
    QCoro::Task<std::optional<NewProfileResult>> linkNexusGame(LinkGameDialog) override {
        co_return std::nullopt;
    }
    QCoro::Task<> showLocateGameDialog(LocateGameDialog) override { co_return; }
    void openAiThinking(QString) override {}
    void closeAiThinking() override {}
    QCoro::Task<std::optional<bool>> askDownloadSource(DownloadSourceDialog) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<int>> showFileChooser(FileChooserSheet) override { co_return std::nullopt; }
    QCoro::Task<bool> showFileDescription(FileDescriptionDialog) override { co_return false; }
    QCoro::Task<std::optional<bool>> askInstallDependencies(DependencyDialog) override {
        co_return std::nullopt;
    }
    QCoro::Task<> showShareCode(ShareCodeDialog) override { co_return; }
    QCoro::Task<std::optional<QString>> askModpackCode(ModpackCodeDialog) override { co_return std::nullopt; }
    QCoro::Task<bool> showNexusDescription(ModDescriptionDialog) override { co_return false; }
    QCoro::Task<bool> showThunderstoreDescription(ModDescriptionDialog) override { co_return false; }
    QCoro::Task<> showInstalledModCard(InstalledModCardDialog) override { co_return; }
    QCoro::Task<> showConflicts(ConflictsDialog) override { co_return; }
};

} // namespace zentrova
