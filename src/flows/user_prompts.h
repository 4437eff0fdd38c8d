#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What each dialog shows. A call on the port carries exactly the data the dialog puts on screen,
// so the flows can be checked word for word without a window.

struct ConfirmDialog {
    QString title;
    QString text;
    QString cancelLabel;
    QString acceptLabel;
};

struct TextDialog {
    QString title;
    QString fieldLabel;
    QString initialText;
    QString hint; // empty when the field has none
    QString cancelLabel;
    QString acceptLabel;
};

struct ChoiceDialog {
    QString title;
    QStringList options;
};

struct NoticeDialog {
    QString title;
    QString text;
    QString buttonLabel;
};

struct FilePickDialog {
    QString title;
    QStringList extensions; // without dots; empty means any file
};

struct FolderPickDialog {
    QString title;
};

struct VerificationRow {
    QString modName;
    bool ok = true;     // nothing missing: a green tick; otherwise a red error outline
    QString statusLine; // the line under the mod's name
};

struct VerificationReport {
    QString title;                            // "Verificación de mods"
    QString folderLine;                       // "Carpeta de mods: {modsPath}"
    std::optional<QString> missingFolderChip; // the danger chip, when the folder is gone
    std::optional<QString> emptyText;         // when the profile has no installed mods
    QList<VerificationRow> rows;
    QString closeLabel; // "Cerrar"
};

struct BepInExErrorCard {
    QString message;
    std::optional<QString> source; // the badge above the message
};

struct BepInExErrorsDialog {
    QString title;                    // "Errores en {profileName}"
    QList<BepInExErrorCard> errors;   // only entries of level error, in file order
    std::optional<QString> emptyText; // "Sin errores — todo parece correcto." when there are none
};

struct LocateGameDialog {
    QString title; // "Localiza {gameName}"
    QString text;
    QString buttonLabel; // "Elegir .exe"
};

struct NewProfileResult {
    QString name;
    std::optional<QString> nexusGameDomain;
    bool isPirated = false;
    bool operator==(const NewProfileResult&) const = default;
};

// --- catalogue flows ------------------------------------------------------------------------------

// "¿De dónde quieres descargarlo?": answers true for Thunderstore, false for Nexus Mods, none when
// closed beside it.
struct DownloadSourceDialog {
    QString title;
    QString text;
    QString nexusLabel;        // "Nexus Mods"
    QString thunderstoreLabel; // "Thunderstore", the filled one
};

// The small label chip of dialogs. Red when danger, else the accent colour when accent, else muted.
struct MiniChip {
    QString text;
    bool accent = false;
    bool danger = false;
    bool operator==(const MiniChip&) const = default;
};

// One file card of the file chooser.
struct FileChoiceCard {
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
struct FileChooserSheet {
    QString modName;
    QString note;
    QString chooseLabel;                  // "Elige el archivo a instalar:"
    std::optional<MiniChip> platformChip; // "Tu juego: {platform}", when the platform is known
    QList<FileChoiceCard> files;
    // A tap on files[i]'s card: opens that file's description over the sheet, which stays open.
    std::function<void(int index)> openDescription;
};

// One file's description. Answered true for "Descargar", false for "Cerrar" or a tap beside it.
struct FileDescriptionDialog {
    QString title;      // the file's name
    QString pictureUrl; // the mod's picture for the header band; "" shows the plain band
    QList<MiniChip> chips;
    QString text; // cleaned and translated
    QString closeLabel;
    QString downloadLabel;
};

// "Este mod necesita otros mods": true for "Instalar todo", false for "Solo este mod", none when
// closed beside it.
struct DependencyDialog {
    QString title;
    QString text;
    QString onlyThisLabel;   // "Solo este mod"
    QString installAllLabel; // "Instalar todo", the filled one
};

// The share dialog of a profile's modpack. Its copy button and its two-second "¡Copiado!" label
// live in ShareCodeDialogState (ui/modpack_code.h).
struct ShareCodeDialog {
    QString title; // "Modpack — {profileName}"
    QString profileName;
    int modCount = 0;
    QString text;
    QString code;
    QString closeLabel;  // "Cerrar"
    QString copyLabel;   // "Copiar código"
    QString copiedLabel; // "¡Copiado!"
};

// The text dialog into which a share code is pasted. Answered with the field's text trimmed at
// both ends, or none for "Cancelar" and any other way of closing it.
struct ModpackCodeDialog {
    QString title;
    QString text;
    QString hint;
    int maxLines = 4;
    QString cancelLabel;
    QString acceptLabel;
};

// A catalogue mod's description. Answered true for "Instalar", false for "Cerrar" or a tap beside it.
struct ModDescriptionDialog {
    QString title;                 // the mod's or package's name
    QString pictureUrl;            // "" shows the plain band
    std::optional<QString> byline; // the dimmed line under the title
    QString text;                  // the translated description
    QString closeLabel;            // "Cerrar"
    QString installLabel;          // "Instalar"
};

// The card of an installed mod that has no Nexus identity.
struct InstalledModCardDialog {
    QString title;
    QString pictureUrl;    // "" leaves out the picture
    QString installedLine; // "Instalado: {date}"
    QString note;          // the tinted box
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
};

} // namespace zentrova
