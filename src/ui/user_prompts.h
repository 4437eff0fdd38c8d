#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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
    QString title;             // "Verificación de mods"
    QString folderLine;        // "Carpeta de mods: {modsPath}"
    std::optional<QString> missingFolderChip; // the danger chip, when the folder is gone
    std::optional<QString> emptyText;         // when the profile has no installed mods
    QList<VerificationRow> rows;
    QString closeLabel;        // "Cerrar"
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
    QString title;       // "Localiza {gameName}"
    QString text;
    QString buttonLabel; // "Elegir .exe"
};

struct NewProfileResult {
    QString name;
    std::optional<QString> nexusGameDomain;
    bool isPirated = false;
    bool operator==(const NewProfileResult&) const = default;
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
};

} // namespace zentrova
