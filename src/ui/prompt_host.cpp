/*
 * Shows dialogs for coroutine flows through a list model that QML renders. ask posts a
 * PromptRequest into PromptRequestModel, and the flow then suspends on the request's shared
 * Outcome until reply or dismiss fills it. finish sets the outcome once, queues the waiting flow's
 * resume on the event loop and emits finished; a queued handler then drops the row and deletes the
 * request later. The typed PromptHost methods wrap ask and turn the raw QVariant answer into a
 * bool, index, text, path or result, treating a dismissal or a malformed answer as no answer. The
 * host registers itself with a HomePageState and, while being destroyed, detaches and dismisses
 * every open request.
 */
#include "ui/prompt_host.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QUrl>

namespace zentrova {

namespace {

// Waits for a request's answer without holding the request: the request may be gone (its host
// destroyed) by the time the flow resumes.
struct AnswerAwaiter {
    // Shared with the request, so it stays valid after the request is deleted.
    std::shared_ptr<PromptRequest::Outcome> outcome;

    // An outcome already finished before the wait begins resumes at once, without suspending.
    bool await_ready() const noexcept { return outcome->done; }
    // Only one waiter is kept; finish takes it out and queues the resume.
    void await_suspend(std::coroutine_handle<> waiter) noexcept { outcome->waiter = waiter; }
    // nullopt here means the request was dismissed rather than answered.
    std::optional<QVariant> await_resume() const { return outcome->answer; }
};

std::optional<QString> trimmedText(const std::optional<QVariant>& answer) {
    // An answer that cannot become text counts as none. For example, "  Mods  " gives "Mods",
    // while an all-space answer gives an empty string, not nullopt.
    if (!answer || !answer->canConvert<QString>()) {
        return std::nullopt;
    }
    return answer->toString().trimmed();
}

std::optional<int> chosenIndex(const std::optional<QVariant>& answer) {
    bool ok = false;
    // A missing answer leaves ok false. For example, QVariant("2") gives 2, while QVariant("abc")
    // gives nullopt.
    const int value = answer ? answer->toInt(&ok) : 0;
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> choice(const std::optional<QVariant>& answer) {
    // Only a real Bool counts: a string "true" or the number 1 gives nullopt.
    if (!answer || answer->typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return answer->toBool();
}

bool yes(const std::optional<QVariant>& answer) {
    // A dismissal or a non-Bool answer counts as no.
    return choice(answer).value_or(false);
}

} // namespace

// --- PromptRequest -----------------------------------------------------------------------------

PromptRequest::PromptRequest(Kind kind, QVariant content, QObject* parent)
    : QObject(parent), requestKind(kind), requestContent(std::move(content)),
      outcome(std::make_shared<Outcome>()) {}

QString PromptRequest::kindName(Kind kind) {
    // Uses the enumerator's own name with its first letter lowered, so Kind::AskText gives
    // "askText". A value with no key gives an empty string, which is returned as is.
    QString name = QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(int(kind)));
    if (!name.isEmpty()) {
        name[0] = name[0].toLower();
    }
    return name;
}

QString PromptRequest::dialogFile(Kind kind) {
    // Several kinds share one QML file. A value that no case matches falls through to
    // Q_UNREACHABLE.
    switch (kind) {
    case Kind::Confirm:
    case Kind::DownloadSource:
    case Kind::Dependencies:
        return QStringLiteral("QuestionDialog.qml");
    case Kind::AskText:
    case Kind::ModpackCode:
        return QStringLiteral("TextDialog.qml");
    case Kind::Choose:
        return QStringLiteral("ChoiceDialog.qml");
    case Kind::Notify:
        return QStringLiteral("NoticeDialog.qml");
    case Kind::PickFile:
        return QStringLiteral("FilePicker.qml");
    case Kind::PickFolder:
        return QStringLiteral("FolderPicker.qml");
    case Kind::Verification:
        return QStringLiteral("VerificationReportDialog.qml");
    case Kind::BepInExErrors:
        return QStringLiteral("BepInExErrorsDialog.qml");
    case Kind::NewProfile:
    case Kind::LinkGame:
        return QStringLiteral("NewProfileDialog.qml");
    case Kind::LocateGame:
        return QStringLiteral("LocateGameDialog.qml");
    case Kind::AiThinking:
        return QStringLiteral("AiThinkingDialog.qml");
    case Kind::FileChooser:
        return QStringLiteral("FileChooserSheet.qml");
    case Kind::FileDescription:
    case Kind::NexusDescription:
    case Kind::ThunderstoreDescription:
        return QStringLiteral("DescriptionDialog.qml");
    case Kind::ShareCode:
        return QStringLiteral("ShareCodeDialog.qml");
    case Kind::InstalledModCard:
        return QStringLiteral("InstalledModCard.qml");
    case Kind::Conflicts:
        return QStringLiteral("ConflictsDialog.qml");
    }
    Q_UNREACHABLE();
    return {};
}

PromptRequest::~PromptRequest() {
    // Destroying an unanswered request dismisses it, so its waiting flow resumes with no answer
    // instead of staying suspended forever.
    dismiss();
}

bool PromptRequest::reply(const QVariant& value) {
    // Returns false if the request already finished, so only the first answer counts.
    return finish(value);
}

bool PromptRequest::dismiss() {
    return finish(std::nullopt);
}

bool PromptRequest::finish(std::optional<QVariant> value) {
    // A second reply or dismiss changes nothing and emits nothing.
    if (outcome->done) {
        return false;
    }
    outcome->done = true;
    outcome->answer = std::move(value);
    // The exchange clears the stored handle, so the flow can never be resumed twice.
    if (std::coroutine_handle<> waiter = std::exchange(outcome->waiter, {})) {
        // The flow resumes from the event loop, never inside the dialog's own signal handler or a
        // destructor, and the application outlives every window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    // Emitted even when no flow waits, for example after the wait has been abandoned.
    Q_EMIT finished();
    return true;
}

void PromptRequest::openDescription(int index) {
    // Taps are ignored once the request has finished, or when no opener was installed.
    if (!outcome->done && descriptionOpener) {
        descriptionOpener(index);
    }
}

bool PromptRequest::acceptNewProfile(NewProfileDialogModel* dialogModel) {
    if (!dialogModel || outcome->done) {
        return false;
    }
    const std::optional<NewProfileResult> result = dialogModel->result();
    // An empty trimmed name gives no result: the request stays open and the dialog with it.
    if (!result) {
        return false;
    }
    // Linking needs a game of the catalogue: a typed name alone names no domain.
    if (requestKind == Kind::LinkGame && !result->nexusGameDomain) {
        return false;
    }
    // These keys are the ones showNewProfileDialog and linkNexusGame read back. The domain key is
    // left out when no game was picked.
    QVariantMap map{{QStringLiteral("name"), result->name}, {QStringLiteral("isPirated"), result->isPirated}};
    if (result->nexusGameDomain) {
        map.insert(QStringLiteral("nexusGameDomain"), *result->nexusGameDomain);
    }
    return reply(map);
}

// --- PromptRequestModel ------------------------------------------------------------------------

int PromptRequestModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(requests.size());
}

QVariant PromptRequestModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes from another model, out-of-range rows and child indexes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    PromptRequest* request = requests.at(index.row());
    switch (role) {
    case RequestRole:
        return QVariant::fromValue(request);
    case KindRole:
        return request->kind();
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptRequestModel::roleNames() const {
    return {{RequestRole, "request"}, {KindRole, "kind"}};
}

void PromptRequestModel::append(PromptRequest* request) {
    // New requests always go to the end, so QML lists them in the order they were posted.
    const int row = int(requests.size());
    beginInsertRows({}, row, row);
    requests.append(request);
    endInsertRows();
    Q_EMIT countChanged();
}

void PromptRequestModel::remove(PromptRequest* request) {
    const int row = int(requests.indexOf(request));
    // A request that is not in the list is ignored, so a repeated removal is harmless.
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, row, row);
    requests.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

// --- PromptHost --------------------------------------------------------------------------------

PromptHost::PromptHost(QObject* parent) : QObject(parent), model(new PromptRequestModel(this)) {}

PromptHost::~PromptHost() {
    // From here on, ask and openAiThinking refuse to post, so a flow resumed by the dismissals
    // below cannot add new rows.
    closing = true;
    // Detach first: a flow that resumes from the dismissals below and asks again must reach the
    // state's own fallback, not this host.
    if (homeState) {
        homeState->setPrompts(nullptr);
    }
    const QList<PromptRequest*> open = model->all();
    for (PromptRequest* request : open) {
        // Each dismissal only queues its flow's resume; the flows run after this destructor has
        // finished.
        request->dismiss();
    }
}

void PromptHost::setHome(HomePageState* value) {
    if (homeState == value) {
        return;
    }
    // The old state loses this host before the new one gets it, so at most one state points here
    // at a time.
    if (homeState) {
        homeState->setPrompts(nullptr);
    }
    homeState = value;
    if (homeState) {
        homeState->setPrompts(this);
    }
    Q_EMIT homeChanged();
}

PromptRequest* PromptHost::post(PromptRequest::Kind kind, const QVariant& content) {
    // The host is the QObject parent, so requests still open when the host goes away are deleted
    // with it, after the destructor has dismissed them.
    auto* request = new PromptRequest(kind, content, this);
    // Removed from the event loop: the dialog that answered may still be inside its own handler.
    connect(
        request, &PromptRequest::finished, this,
        [this, request] {
            model->remove(request);
            request->deleteLater();
        },
        Qt::QueuedConnection);
    // Appended after the connection, so a finish can never leave its row behind.
    model->append(request);
    return request;
}

QCoro::Task<std::optional<QVariant>> PromptHost::ask(PromptRequest::Kind kind, QVariant content,
                                                     std::function<void(PromptRequest*)> prepare) {
    if (closing) {
        // Refused while closing, which the caller sees exactly as a dismissal.
        co_return std::nullopt;
    }
    PromptRequest* request = post(kind, content);
    if (prepare) {
        // prepare runs before the wait, so whatever it installs on the request is in place while
        // the dialog is open.
        prepare(request);
    }
    // The awaiter holds only the shared outcome, never the request itself.
    AnswerAwaiter awaiter{request->sharedOutcome()};
    // Nothing of this host is touched after the wait: it may be gone by then.
    co_return co_await awaiter;
}

std::optional<QString> PromptHost::localPath(const std::optional<QVariant>& answer) {
    if (!answer) {
        return std::nullopt;
    }
    const QUrl url = answer->typeId() == QMetaType::QUrl ? answer->toUrl() : QUrl(answer->toString());
    const QString path = url.isLocalFile() ? url.toLocalFile() : answer->toString();
    // An empty path counts as no answer.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QCoro::Task<bool> PromptHost::confirm(ConfirmDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::Confirm, QVariant::fromValue(dialog));
    co_return yes(answer);
}

QCoro::Task<std::optional<QString>> PromptHost::askText(TextDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::AskText, QVariant::fromValue(dialog));
    co_return trimmedText(answer);
}

QCoro::Task<std::optional<int>> PromptHost::choose(ChoiceDialog dialog) {
    const int options = int(dialog.options.size());
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::Choose, QVariant::fromValue(dialog));
    const std::optional<int> chosen = chosenIndex(answer);
    // The index must fall inside the options: with three options, 3 or -1 gives nullopt.
    if (!chosen || *chosen < 0 || *chosen >= options) {
        co_return std::nullopt;
    }
    co_return chosen;
}

QCoro::Task<> PromptHost::notify(NoticeDialog dialog) {
    // The answer is ignored; the call returns once the notice is closed or dismissed.
    co_await ask(PromptRequest::Kind::Notify, QVariant::fromValue(dialog));
}

QCoro::Task<std::optional<QString>> PromptHost::pickFile(FilePickDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::PickFile, QVariant::fromValue(dialog));
    co_return localPath(answer);
}

QCoro::Task<std::optional<QString>> PromptHost::pickFolder(FolderPickDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::PickFolder, QVariant::fromValue(dialog));
    co_return localPath(answer);
}

QCoro::Task<> PromptHost::openUrl(QString url) {
    // Only web pages: a page address is built from catalogue data, and handing any other scheme
    // to the desktop could start a program.
    const QUrl page(url, QUrl::StrictMode);
    // Lowered so that "HTTPS" and "Http" pass; the URL is parsed in strict mode before the check.
    const QString scheme = page.scheme().toLower();
    if (page.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        QDesktopServices::openUrl(page);
    } else {
        // A rejected address is only logged; the caller gets no error.
        qWarning("Zentrova: not opening %s", qPrintable(url));
    }
    co_return;
}

void PromptHost::copyToClipboard(QString text) {
    // Without a clipboard, for example with no GUI application, the text is dropped.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

QCoro::Task<> PromptHost::showVerificationReport(VerificationReport report) {
    co_await ask(PromptRequest::Kind::Verification, QVariant::fromValue(report));
}

QCoro::Task<> PromptHost::showBepInExErrors(BepInExErrorsDialog dialog) {
    co_await ask(PromptRequest::Kind::BepInExErrors, QVariant::fromValue(dialog));
}

QCoro::Task<std::optional<NewProfileResult>> PromptHost::showNewProfileDialog() {
    // The same dialog links a profile to its game; here it creates one.
    LinkGameDialog dialog{QStringLiteral("Nuevo perfil"), QString(), QString(), QStringLiteral("Continuar")};
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::NewProfile, QVariant::fromValue(dialog));
    if (!answer) {
        co_return std::nullopt;
    }
    const QVariantMap map = answer->toMap();
    NewProfileResult result;
    // Trimmed again here, so a name that is empty after trimming gives no result even if the
    // dialog accepted it.
    result.name = map.value(QStringLiteral("name")).toString().trimmed();
    if (result.name.isEmpty()) {
        co_return std::nullopt;
    }
    const QString domain = map.value(QStringLiteral("nexusGameDomain")).toString();
    // An empty domain counts as no game picked.
    if (!domain.isEmpty()) {
        result.nexusGameDomain = domain;
    }
    result.isPirated = map.value(QStringLiteral("isPirated")).toBool();
    co_return result;
}

QCoro::Task<> PromptHost::showConflicts(ConflictsDialog dialog) {
    co_await ask(PromptRequest::Kind::Conflicts, QVariant::fromValue(dialog));
}

QCoro::Task<std::optional<NewProfileResult>> PromptHost::linkNexusGame(LinkGameDialog dialog) {
    // The dialog's pirated flag is not read from the answer.
    const std::optional<QVariant> answer = co_await ask(PromptRequest::Kind::LinkGame, QVariant::fromValue(dialog));
    if (!answer) {
        co_return std::nullopt;
    }
    const QVariantMap map = answer->toMap();
    const QString domain = map.value(QStringLiteral("nexusGameDomain")).toString();
    // Linking is refused without a domain, even if a name came back.
    if (domain.isEmpty()) {
        co_return std::nullopt;
    }
    NewProfileResult result;
    // The name is trimmed but may be empty; only the domain is required.
    result.name = map.value(QStringLiteral("name")).toString().trimmed();
    result.nexusGameDomain = domain;
    co_return result;
}

QCoro::Task<> PromptHost::showLocateGameDialog(LocateGameDialog dialog) {
    co_await ask(PromptRequest::Kind::LocateGame, QVariant::fromValue(dialog));
}

void PromptHost::openAiThinking(QString message) {
    if (closing) {
        return;
    }
    if (thinking) {
        // Only one thinking note is shown at a time: the earlier one is dismissed before the new
        // one is posted.
        thinking->dismiss();
    }
    // Its answer is never awaited; the request is only closed through dismiss.
    thinking = post(PromptRequest::Kind::AiThinking, QVariant::fromValue(AiThinkingNote{message}));
}

void PromptHost::closeAiThinking() {
    // Dismissing a note that has already finished does nothing; the pointer is cleared either way.
    if (thinking) {
        thinking->dismiss();
    }
    thinking = nullptr;
}

QCoro::Task<std::optional<bool>> PromptHost::askDownloadSource(DownloadSourceDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::DownloadSource, QVariant::fromValue(dialog));
    // true or false when the dialog answered with a Bool, and nullopt on a dismissal.
    co_return choice(answer);
}

QCoro::Task<std::optional<int>> PromptHost::showFileChooser(FileChooserSheet sheet) {
    // The file count is taken while the sheet is still at hand; it bounds both the answer function
    // and the check after the wait.
    const int files = int(sheet.files.size());
    // The tap on a card reaches the flow through the request; what the sheet reads carries none.
    std::function<void(int)> opener = std::exchange(sheet.openDescription, nullptr);
    // Both are taken out of the sheet before it is copied into the QVariant, so the content QML
    // reads holds neither.
    const std::shared_ptr<FileChooserAnswer> pending = std::exchange(sheet.pending, nullptr);
    const QVariant content = QVariant::fromValue(sheet);
    std::function<void(PromptRequest*)> prepare = [opener = std::move(opener), pending,
                                                   files](PromptRequest* request) mutable {
        request->setDescriptionOpener(std::move(opener));
        if (pending) {
            pending->answer = [request = QPointer<PromptRequest>(request), files](int index) {
                // Outside code may answer through this: it returns false when the request is gone,
                // the index is out of range (with four files, 4 fails), or the request has already
                // finished.
                return request && index >= 0 && index < files && request->reply(index);
            };
        }
    };
    QCoro::Task<std::optional<QVariant>> asking =
        ask(PromptRequest::Kind::FileChooser, content, std::move(prepare));
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (pending) {
        // Cleared after the wait, so the answer function no longer refers to the finished request.
        pending->answer = nullptr;
    }
    const std::optional<int> chosen = chosenIndex(answer);
    // Checked again, since the dialog itself can reply with any index without going through the
    // answer function.
    if (!chosen || *chosen < 0 || *chosen >= files) {
        co_return std::nullopt;
    }
    co_return chosen;
}

QCoro::Task<bool> PromptHost::showFileDescription(FileDescriptionDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::FileDescription, QVariant::fromValue(dialog));
    // Only a Bool true counts; a dismissal gives false.
    co_return yes(answer);
}

QCoro::Task<std::optional<bool>> PromptHost::askInstallDependencies(DependencyDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::Dependencies, QVariant::fromValue(dialog));
    // true, false, or nullopt when the dialog was dismissed, so the caller can tell a no apart
    // from a closed dialog.
    co_return choice(answer);
}

QCoro::Task<> PromptHost::showShareCode(ShareCodeDialog dialog) {
    co_await ask(PromptRequest::Kind::ShareCode, QVariant::fromValue(dialog));
}

QCoro::Task<std::optional<QString>> PromptHost::askModpackCode(ModpackCodeDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::ModpackCode, QVariant::fromValue(dialog));
    // Trimmed like askText; a dismissal gives nullopt, while an all-space code gives an empty
    // string.
    co_return trimmedText(answer);
}

QCoro::Task<bool> PromptHost::showNexusDescription(ModDescriptionDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::NexusDescription, QVariant::fromValue(dialog));
    co_return yes(answer);
}

QCoro::Task<bool> PromptHost::showThunderstoreDescription(ModDescriptionDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(PromptRequest::Kind::ThunderstoreDescription, QVariant::fromValue(dialog));
    co_return yes(answer);
}

QCoro::Task<> PromptHost::showInstalledModCard(InstalledModCardDialog dialog) {
    // Returns once the card's request has finished; its answer is not used.
    co_await ask(PromptRequest::Kind::InstalledModCard, QVariant::fromValue(dialog));
}

} // namespace zentrova
