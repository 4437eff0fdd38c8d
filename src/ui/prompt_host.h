#pragma once

#include "flows/user_prompts.h"
#include "ui/home_page_state.h"
#include "ui/new_profile_dialog.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova {

// What the thinking dialog shows while the AI looks for a game's mods folder.
struct AiThinkingNote {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    QString message;
};

// One question on screen: its kind (which dialog draws it), what it shows, and the answer. The
// answer is given once: the first reply() or dismiss() wins and every later one is ignored, so a
// button pressed while the dialog is already closing by Escape cannot answer twice.
class PromptRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Requests are made by PromptHost")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(zentrova::PromptRequest::Kind kindId READ kindId CONSTANT)
    Q_PROPERTY(QString dialogFile READ dialogFile CONSTANT)
    Q_PROPERTY(QVariant content READ content CONSTANT)
    Q_PROPERTY(bool done READ isDone NOTIFY finished)

public:
    // Every kind of question the host shows; the only list of them. A kind's name, as kind()
    // gives it, is its key with the first letter in lower case ("confirm", "askText", …).
    enum class Kind {
        Confirm,
        AskText,
        Choose,
        Notify,
        PickFile,
        PickFolder,
        Verification,
        BepInExErrors,
        NewProfile,
        LinkGame,
        LocateGame,
        AiThinking,
        DownloadSource,
        FileChooser,
        FileDescription,
        Dependencies,
        ShareCode,
        ModpackCode,
        NexusDescription,
        ThunderstoreDescription,
        InstalledModCard,
        Conflicts,
    };
    Q_ENUM(Kind)

    static QString kindName(Kind kind);
    // The file beside DialogHost.qml that draws a kind; kinds that look alike share one.
    static QString dialogFile(Kind kind);

    // Shared with the coroutine that waits for the answer, so that the wait outlives the request.
    struct Outcome {
        bool done = false;
        std::optional<QVariant> answer;
        std::coroutine_handle<> waiter;
    };

    // content is the value the dialog reads: the port's struct for that dialog.
    PromptRequest(Kind kind, QVariant content, QObject* parent = nullptr);
    // A request that goes away unanswered counts as dismissed.
    ~PromptRequest() override;

    QString kind() const { return kindName(requestKind); }
    Kind kindId() const { return requestKind; }
    QString dialogFile() const { return dialogFile(requestKind); }
    QVariant content() const { return requestContent; }
    bool isDone() const { return outcome->done; }
    std::optional<QVariant> answer() const { return outcome->answer; }
    std::shared_ptr<Outcome> sharedOutcome() const { return outcome; }

    // False when the request had already been answered.
    Q_INVOKABLE bool reply(const QVariant& value);
    Q_INVOKABLE bool dismiss();

    // The file chooser's tap on a card: opens that file's description over the sheet.
    Q_INVOKABLE void openDescription(int index);
    void setDescriptionOpener(std::function<void(int)> opener) { descriptionOpener = std::move(opener); }

    // The new-profile dialog's "Continuar": answers with the dialog's result, or does nothing and
    // gives false while the name is empty.
    Q_INVOKABLE bool acceptNewProfile(zentrova::NewProfileDialogModel* model);

Q_SIGNALS:
    void finished();

private:
    bool finish(std::optional<QVariant> value);

    Kind requestKind;
    QVariant requestContent;
    std::shared_ptr<Outcome> outcome;
    std::function<void(int)> descriptionOpener;
};

// The open requests in the order they were asked; the last one is drawn on top.
class PromptRequestModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by PromptHost")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { RequestRole = Qt::UserRole + 1, KindRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(PromptRequest* request);
    void remove(PromptRequest* request);
    PromptRequest* at(int row) const { return requests.value(row); }
    const QList<PromptRequest*>& all() const { return requests; }

Q_SIGNALS:
    void countChanged();

private:
    QList<PromptRequest*> requests;
};

// The program's dialog port: every question a flow asks becomes a PromptRequest in `requests`,
// which DialogHost.qml draws, and the flow resumes with the answer given on screen. Browser and
// clipboard need no dialog and are served here directly.
class PromptHost : public QObject, public UserPrompts {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zentrova::PromptRequestModel* requests READ requests CONSTANT)
    Q_PROPERTY(zentrova::HomePageState* home READ home WRITE setHome NOTIFY homeChanged)

public:
    explicit PromptHost(QObject* parent = nullptr);
    // Detaches from the home state and dismisses what is still open, so no flow waits for ever.
    ~PromptHost() override;

    PromptRequestModel* requests() const { return model; }
    HomePageState* home() const { return homeState; }
    // The state whose flows ask through this host.
    void setHome(HomePageState* value);

    QCoro::Task<bool> confirm(ConfirmDialog dialog) override;
    QCoro::Task<std::optional<QString>> askText(TextDialog dialog) override;
    QCoro::Task<std::optional<int>> choose(ChoiceDialog dialog) override;
    QCoro::Task<> notify(NoticeDialog dialog) override;
    QCoro::Task<std::optional<QString>> pickFile(FilePickDialog dialog) override;
    QCoro::Task<std::optional<QString>> pickFolder(FolderPickDialog dialog) override;
    QCoro::Task<> openUrl(QString url) override;
    void copyToClipboard(QString text) override;
    QCoro::Task<> showVerificationReport(VerificationReport report) override;
    QCoro::Task<> showBepInExErrors(BepInExErrorsDialog dialog) override;
    QCoro::Task<std::optional<NewProfileResult>> showNewProfileDialog() override;
    QCoro::Task<std::optional<NewProfileResult>> linkNexusGame(LinkGameDialog dialog) override;
    QCoro::Task<> showConflicts(ConflictsDialog dialog) override;
    QCoro::Task<> showLocateGameDialog(LocateGameDialog dialog) override;
    void openAiThinking(QString message) override;
    void closeAiThinking() override;
    QCoro::Task<std::optional<bool>> askDownloadSource(DownloadSourceDialog dialog) override;
    QCoro::Task<std::optional<int>> showFileChooser(FileChooserSheet sheet) override;
    QCoro::Task<bool> showFileDescription(FileDescriptionDialog dialog) override;
    QCoro::Task<std::optional<bool>> askInstallDependencies(DependencyDialog dialog) override;
    QCoro::Task<> showShareCode(ShareCodeDialog dialog) override;
    QCoro::Task<std::optional<QString>> askModpackCode(ModpackCodeDialog dialog) override;
    QCoro::Task<bool> showNexusDescription(ModDescriptionDialog dialog) override;
    QCoro::Task<bool> showThunderstoreDescription(ModDescriptionDialog dialog) override;
    QCoro::Task<> showInstalledModCard(InstalledModCardDialog dialog) override;

    // A picker's answer as a local path: file URLs are converted, plain paths kept.
    static std::optional<QString> localPath(const std::optional<QVariant>& answer);

Q_SIGNALS:
    void homeChanged();

private:
    // Shows a request and waits for its answer; none when it was dismissed.
    // prepare, when given, sees the request before anything waits for it.
    QCoro::Task<std::optional<QVariant>> ask(PromptRequest::Kind kind, QVariant content,
                                             std::function<void(PromptRequest*)> prepare = {});
    PromptRequest* post(PromptRequest::Kind kind, const QVariant& content);

    PromptRequestModel* model;
    QPointer<HomePageState> homeState;
    QPointer<PromptRequest> thinking;
    bool closing = false;
};

} // namespace zentrova
