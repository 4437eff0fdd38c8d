/*
 * Stands in for the program's dialog interface in tests. Each override records its kind in `calls`
 * and runs the `onCall` hook, yields once to the event loop, then stores the dialog it was given
 * and returns the next scripted answer from the matching queue. Queues are consumed front first.
 * An empty queue gives the dismissed answer: false for yes/no calls, nullopt for optional ones.
 * The file chooser is the one call that talks back: it plays scripted taps, lets the flow under
 * test answer the sheet through its pending handle, and keeps which side answered. Clipboard and
 * thinking-overlay calls return at once without yielding.
 */
#pragma once

#include "flows/user_prompts.h"

#include <QQueue>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcorotimer.h>

namespace zentrova::test {

// Answers the main window's dialogs from queues and records every call with the data the dialog
// would show. A call whose queue is empty is answered as dismissed (none / no).
class ScriptedPrompts : public UserPrompts {
public:
    // Answers, consumed in order.
    QQueue<bool> confirmAnswers;
    // A scripted nullopt and an empty queue both answer as a cancelled dialog. The scripted
    // nullopt is consumed, so the next entry goes to the next call.
    QQueue<std::optional<QString>> textAnswers;
    QQueue<std::optional<int>> choiceAnswers;
    QQueue<std::optional<QString>> fileAnswers;
    QQueue<std::optional<QString>> folderAnswers;
    // Consumed by showNewProfileDialog, while linkAnswers is consumed by linkNexusGame.
    QQueue<std::optional<NewProfileResult>> newProfileAnswers;
    QQueue<std::optional<NewProfileResult>> linkAnswers;
    // These two are records, not answers: linkNexusGame and showConflicts append the dialog they
    // were shown here.
    QList<LinkGameDialog> linkDialogs;
    QList<ConflictsDialog> conflictDialogs;

    // What was asked, in order of the calls.
    QStringList calls; // the kind of every call: "confirm", "askText", …
    QList<ConfirmDialog> confirms;
    QList<TextDialog> texts;
    QList<ChoiceDialog> choices;
    QList<NoticeDialog> notices;
    QList<FilePickDialog> filePicks;
    QList<FolderPickDialog> folderPicks;
    QStringList openedUrls;
    QStringList clipboard;
    QList<VerificationReport> verificationReports;
    QList<BepInExErrorsDialog> bepInExDialogs;
    QList<LocateGameDialog> locateDialogs;
    QStringList thinkingOpened;
    // Counts closeAiThinking calls. Compare it with thinkingOpened.size() to tell whether the
    // overlay was closed as often as it was opened.
    int thinkingClosed = 0;

    // The catalogue flows' dialogs. A file chooser script taps the listed cards first (each tap
    // opens that file's description while the sheet stays open), then presses "Descargar" on the
    // file at `download`, or closes the sheet when it is none.
    // With waitForFlow, the sheet stays open after the taps until the flow answers it itself (as
    // "Descargar" in a description does), for up to five seconds.
    struct FileChooserScript {
        // Row indexes of sheet.files, each handed to sheet.openDescription in order.
        QList<int> taps;
        // The sheet's result when the flow does not answer it. nullopt means the sheet was closed.
        std::optional<int> download;
        bool waitForFlow = false;
    };
    // nullopt scripts a dismissed source dialog; true and false are the two choices.
    QQueue<std::optional<bool>> downloadSourceAnswers;
    QQueue<FileChooserScript> fileChooserAnswers;
    QQueue<bool> fileDescriptionAnswers;
    QQueue<std::optional<bool>> dependencyAnswers;
    QQueue<std::optional<QString>> modpackCodeAnswers;
    QQueue<bool> nexusDescriptionAnswers;
    QQueue<bool> thunderstoreDescriptionAnswers;

    QList<DownloadSourceDialog> downloadSources;
    QList<FileChooserSheet> fileChoosers;
    // What each sheet ended with, and whether the flow answered it rather than the script.
    QList<std::optional<int>> fileChooserResults;
    QList<bool> fileChoosersAnsweredByFlow;
    QList<FileDescriptionDialog> fileDescriptions;
    QList<DependencyDialog> dependencyDialogs;
    QList<ShareCodeDialog> shareCodes;
    QList<ModpackCodeDialog> modpackCodeDialogs;
    QList<ModDescriptionDialog> nexusDescriptions;
    QList<ModDescriptionDialog> thunderstoreDescriptions;
    QList<InstalledModCardDialog> installedModCards;

    // Runs at every call, before it is answered (for example to close the window mid-flow).
    std::function<void(const QString& kind)> onCall;

    // `calls` grows before the yield, `confirms` after it, so an `onCall` hook sees the call
    // counted before the dialog is stored.
    QCoro::Task<bool> confirm(ConfirmDialog dialog) override {
        record(QStringLiteral("confirm"));
        co_await settle();
        confirms.append(dialog);
        co_return confirmAnswers.isEmpty() ? false : confirmAnswers.dequeue();
    }
    QCoro::Task<std::optional<QString>> askText(TextDialog dialog) override {
        record(QStringLiteral("askText"));
        co_await settle();
        texts.append(dialog);
        co_return next(textAnswers);
    }
    QCoro::Task<std::optional<int>> choose(ChoiceDialog dialog) override {
        record(QStringLiteral("choose"));
        co_await settle();
        choices.append(dialog);
        co_return next(choiceAnswers);
    }
    QCoro::Task<> notify(NoticeDialog dialog) override {
        record(QStringLiteral("notify"));
        co_await settle();
        notices.append(dialog);
        co_return;
    }
    QCoro::Task<std::optional<QString>> pickFile(FilePickDialog dialog) override {
        record(QStringLiteral("pickFile"));
        co_await settle();
        filePicks.append(dialog);
        co_return next(fileAnswers);
    }
    QCoro::Task<std::optional<QString>> pickFolder(FolderPickDialog dialog) override {
        record(QStringLiteral("pickFolder"));
        co_await settle();
        folderPicks.append(dialog);
        co_return next(folderAnswers);
    }
    QCoro::Task<> openUrl(QString url) override {
        record(QStringLiteral("openUrl"));
        co_await settle();
        openedUrls.append(url);
        co_return;
    }
    // Synchronous, with no settle: the flow continues without returning to the event loop.
    void copyToClipboard(QString text) override {
        record(QStringLiteral("copyToClipboard"));
        clipboard.append(text);
    }
    QCoro::Task<> showVerificationReport(VerificationReport report) override {
        record(QStringLiteral("showVerificationReport"));
        co_await settle();
        verificationReports.append(report);
        co_return;
    }
    QCoro::Task<> showBepInExErrors(BepInExErrorsDialog dialog) override {
        record(QStringLiteral("showBepInExErrors"));
        co_await settle();
        bepInExDialogs.append(dialog);
        co_return;
    }
    QCoro::Task<> showConflicts(ConflictsDialog dialog) override {
        record(QStringLiteral("showConflicts"));
        co_await settle();
        conflictDialogs.append(dialog);
    }
    QCoro::Task<std::optional<NewProfileResult>> linkNexusGame(LinkGameDialog dialog) override {
        record(QStringLiteral("linkNexusGame"));
        co_await settle();
        linkDialogs.append(dialog);
        co_return next(linkAnswers);
    }
    // Takes no dialog, so only `calls` and the consumed answer show that it ran.
    QCoro::Task<std::optional<NewProfileResult>> showNewProfileDialog() override {
        record(QStringLiteral("showNewProfileDialog"));
        co_await settle();
        co_return next(newProfileAnswers);
    }
    QCoro::Task<> showLocateGameDialog(LocateGameDialog dialog) override {
        record(QStringLiteral("showLocateGameDialog"));
        co_await settle();
        locateDialogs.append(dialog);
        co_return;
    }
    // Synchronous like closeAiThinking. Neither yields, and together they only bracket work that
    // the flow does in between.
    void openAiThinking(QString message) override {
        record(QStringLiteral("openAiThinking"));
        thinkingOpened.append(message);
    }
    void closeAiThinking() override {
        record(QStringLiteral("closeAiThinking"));
        ++thinkingClosed;
    }
    QCoro::Task<std::optional<bool>> askDownloadSource(DownloadSourceDialog dialog) override {
        record(QStringLiteral("askDownloadSource"));
        co_await settle();
        downloadSources.append(dialog);
        co_return next(downloadSourceAnswers);
    }
    // Plays one scripted sheet. The script's taps open descriptions, during which the flow may
    // answer the sheet itself through `pending->answer`. With waitForFlow it then polls for that
    // answer. The callback is removed before returning, and the flow's answer takes precedence
    // over the script's download.
    QCoro::Task<std::optional<int>> showFileChooser(FileChooserSheet sheet) override {
        record(QStringLiteral("showFileChooser"));
        co_await settle();
        fileChoosers.append(sheet);
        // An empty queue gives a default script: no taps, no download and no wait, so the sheet
        // ends as closed.
        const FileChooserScript script = fileChooserAnswers.isEmpty() ? FileChooserScript{} : fileChooserAnswers.dequeue();
        // The flow's own answer while the sheet is open, as the program's dialog host takes it.
        auto byFlow = std::make_shared<std::optional<int>>();
        // Copied into the callback so it can check indexes without touching the sheet.
        const qsizetype files = sheet.files.size();
        if (sheet.pending) {
            sheet.pending->answer = [byFlow, files](int index) {
                // Only the first in-range answer counts. With 3 files, answer(3) or answer(-1)
                // returns false, and a second answer(0) after answer(1) also returns false.
                if (byFlow->has_value() || index < 0 || index >= files) {
                    return false;
                }
                *byFlow = index;
                return true;
            };
        }
        // Taps after the flow has answered open nothing, but each tap still yields, so the event
        // loop turns once per listed tap.
        for (int index : script.taps) {
            if (sheet.openDescription && !byFlow->has_value()) {
                sheet.openDescription(index);
            }
            co_await settle();
        }
        // At most 500 polls of 10 ms each, about five seconds. It stops as soon as the flow
        // answers and is skipped when waitForFlow is false.
        for (int waited = 0; script.waitForFlow && !byFlow->has_value() && waited < 500; ++waited) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        // From here on the flow can no longer answer a sheet that has already returned its result.
        if (sheet.pending) {
            sheet.pending->answer = nullptr;
        }
        // Example: taps {0}, download 2, and the flow answers 1 during the tap, so the result is 1
        // and answeredByFlow is true.
        const std::optional<int> result = byFlow->has_value() ? *byFlow : script.download;
        fileChooserResults.append(result);
        fileChoosersAnsweredByFlow.append(byFlow->has_value());
        co_return result;
    }
    QCoro::Task<bool> showFileDescription(FileDescriptionDialog dialog) override {
        record(QStringLiteral("showFileDescription"));
        co_await settle();
        fileDescriptions.append(dialog);
        co_return fileDescriptionAnswers.isEmpty() ? false : fileDescriptionAnswers.dequeue();
    }
    QCoro::Task<std::optional<bool>> askInstallDependencies(DependencyDialog dialog) override {
        record(QStringLiteral("askInstallDependencies"));
        co_await settle();
        dependencyDialogs.append(dialog);
        co_return next(dependencyAnswers);
    }
    QCoro::Task<> showShareCode(ShareCodeDialog dialog) override {
        record(QStringLiteral("showShareCode"));
        co_await settle();
        shareCodes.append(dialog);
        co_return;
    }
    QCoro::Task<std::optional<QString>> askModpackCode(ModpackCodeDialog dialog) override {
        record(QStringLiteral("askModpackCode"));
        co_await settle();
        modpackCodeDialogs.append(dialog);
        co_return next(modpackCodeAnswers);
    }
    QCoro::Task<bool> showNexusDescription(ModDescriptionDialog dialog) override {
        record(QStringLiteral("showNexusDescription"));
        co_await settle();
        nexusDescriptions.append(dialog);
        co_return nexusDescriptionAnswers.isEmpty() ? false : nexusDescriptionAnswers.dequeue();
    }
    QCoro::Task<bool> showThunderstoreDescription(ModDescriptionDialog dialog) override {
        record(QStringLiteral("showThunderstoreDescription"));
        co_await settle();
        thunderstoreDescriptions.append(dialog);
        co_return thunderstoreDescriptionAnswers.isEmpty() ? false : thunderstoreDescriptionAnswers.dequeue();
    }
    QCoro::Task<> showInstalledModCard(InstalledModCardDialog dialog) override {
        record(QStringLiteral("showInstalledModCard"));
        co_await settle();
        installedModCards.append(dialog);
        co_return;
    }

private:
    // A real dialog always returns to the event loop before it is answered.
    static QCoro::Task<> settle() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

    // Runs the hook after appending, so a hook may read `calls` including this one.
    void record(const QString& kind) {
        calls.append(kind);
        if (onCall) {
            onCall(kind);
        }
    }
    // Shared by every optional-answer queue: empty gives nullopt, the same as a scripted
    // dismissal.
    template <typename T>
    static std::optional<T> next(QQueue<std::optional<T>>& queue) {
        return queue.isEmpty() ? std::nullopt : queue.dequeue();
    }
};

} // namespace zentrova::test
