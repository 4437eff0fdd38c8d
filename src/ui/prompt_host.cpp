#include "ui/prompt_host.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace zentrova {

namespace {

// Waits for a request's answer without holding the request: the request may be gone (its host
// destroyed) by the time the flow resumes.
struct AnswerAwaiter {
    std::shared_ptr<PromptRequest::Outcome> outcome;

    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { outcome->waiter = waiter; }
    std::optional<QVariant> await_resume() const { return outcome->answer; }
};

QVariantList toVariantList(const QStringList& values) {
    QVariantList list;
    for (const QString& value : values) {
        list.append(value);
    }
    return list;
}

QVariantList chipList(const QList<MiniChip>& chips) {
    QVariantList list;
    for (const MiniChip& chip : chips) {
        list.append(toVariant(chip));
    }
    return list;
}

// The two-button questions share one look; their buttons are named by role.
QVariantMap question(const QString& title, const QString& text, const QString& rejectLabel,
                     const QString& acceptLabel) {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("text"), text},
            {QStringLiteral("rejectLabel"), rejectLabel},
            {QStringLiteral("acceptLabel"), acceptLabel}};
}

std::optional<QString> trimmedText(const std::optional<QVariant>& answer) {
    if (!answer || !answer->canConvert<QString>()) {
        return std::nullopt;
    }
    return answer->toString().trimmed();
}

std::optional<int> chosenIndex(const std::optional<QVariant>& answer) {
    bool ok = false;
    const int value = answer ? answer->toInt(&ok) : 0;
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> choice(const std::optional<QVariant>& answer) {
    if (!answer || answer->typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return answer->toBool();
}

bool yes(const std::optional<QVariant>& answer) {
    return choice(answer).value_or(false);
}

} // namespace

// --- PromptRequest -----------------------------------------------------------------------------

PromptRequest::PromptRequest(QString kind, QVariantMap content, QObject* parent)
    : QObject(parent), requestKind(std::move(kind)), requestContent(std::move(content)),
      outcome(std::make_shared<Outcome>()) {}

PromptRequest::~PromptRequest() {
    dismiss();
}

bool PromptRequest::reply(const QVariant& value) {
    return finish(value);
}

bool PromptRequest::dismiss() {
    return finish(std::nullopt);
}

bool PromptRequest::finish(std::optional<QVariant> value) {
    if (outcome->done) {
        return false;
    }
    outcome->done = true;
    outcome->answer = std::move(value);
    if (std::coroutine_handle<> waiter = std::exchange(outcome->waiter, {})) {
        // The flow resumes from the event loop, never inside the dialog's own signal handler or a
        // destructor, and the application outlives every window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    Q_EMIT finished();
    return true;
}

void PromptRequest::openDescription(int index) {
    if (!outcome->done && descriptionOpener) {
        descriptionOpener(index);
    }
}

bool PromptRequest::acceptNewProfile(NewProfileDialogModel* dialogModel) {
    if (!dialogModel || outcome->done) {
        return false;
    }
    const std::optional<NewProfileResult> result = dialogModel->result();
    if (!result) {
        return false;
    }
    QVariantMap map{{QStringLiteral("name"), result->name}, {QStringLiteral("isPirated"), result->isPirated}};
    if (result->nexusGameDomain) {
        map.insert(QStringLiteral("nexusGameDomain"), *result->nexusGameDomain);
    }
    return reply(map);
}

// --- PromptRequestModel ------------------------------------------------------------------------

int PromptRequestModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(requests.size());
}

QVariant PromptRequestModel::data(const QModelIndex& index, int role) const {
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
    const int row = int(requests.size());
    beginInsertRows({}, row, row);
    requests.append(request);
    endInsertRows();
    Q_EMIT countChanged();
}

void PromptRequestModel::remove(PromptRequest* request) {
    const int row = int(requests.indexOf(request));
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
    closing = true;
    // Detach first: a flow that resumes from the dismissals below and asks again must reach the
    // state's own fallback, not this host.
    if (homeState) {
        homeState->setPrompts(nullptr);
    }
    const QList<PromptRequest*> open = model->all();
    for (PromptRequest* request : open) {
        request->dismiss();
    }
}

void PromptHost::setHome(HomePageState* value) {
    if (homeState == value) {
        return;
    }
    if (homeState) {
        homeState->setPrompts(nullptr);
    }
    homeState = value;
    if (homeState) {
        homeState->setPrompts(this);
    }
    Q_EMIT homeChanged();
}

PromptRequest* PromptHost::post(const QString& kind, const QVariantMap& content) {
    auto* request = new PromptRequest(kind, content, this);
    // Removed from the event loop: the dialog that answered may still be inside its own handler.
    connect(
        request, &PromptRequest::finished, this,
        [this, request] {
            model->remove(request);
            request->deleteLater();
        },
        Qt::QueuedConnection);
    model->append(request);
    return request;
}

QCoro::Task<std::optional<QVariant>> PromptHost::ask(QString kind, QVariantMap content,
                                                     std::function<void(int)> descriptionOpener) {
    if (closing) {
        co_return std::nullopt;
    }
    PromptRequest* request = post(kind, content);
    request->setDescriptionOpener(std::move(descriptionOpener));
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
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QCoro::Task<bool> PromptHost::confirm(ConfirmDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("confirm"), toVariant(dialog));
    co_return yes(answer);
}

QCoro::Task<std::optional<QString>> PromptHost::askText(TextDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("askText"), toVariant(dialog));
    co_return trimmedText(answer);
}

QCoro::Task<std::optional<int>> PromptHost::choose(ChoiceDialog dialog) {
    const int options = int(dialog.options.size());
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("choose"), toVariant(dialog));
    const std::optional<int> chosen = chosenIndex(answer);
    if (!chosen || *chosen < 0 || *chosen >= options) {
        co_return std::nullopt;
    }
    co_return chosen;
}

QCoro::Task<> PromptHost::notify(NoticeDialog dialog) {
    co_await ask(QStringLiteral("notify"), toVariant(dialog));
}

QCoro::Task<std::optional<QString>> PromptHost::pickFile(FilePickDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("pickFile"), toVariant(dialog));
    co_return localPath(answer);
}

QCoro::Task<std::optional<QString>> PromptHost::pickFolder(FolderPickDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("pickFolder"), toVariant(dialog));
    co_return localPath(answer);
}

QCoro::Task<> PromptHost::openUrl(QString url) {
    // Only web pages: a page address is built from catalogue data, and handing any other scheme
    // to the desktop could start a program.
    const QUrl page(url, QUrl::StrictMode);
    const QString scheme = page.scheme().toLower();
    if (page.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        QDesktopServices::openUrl(page);
    } else {
        qWarning("Zentrova: not opening %s", qPrintable(url));
    }
    co_return;
}

void PromptHost::copyToClipboard(QString text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

QCoro::Task<> PromptHost::showVerificationReport(VerificationReport report) {
    co_await ask(QStringLiteral("verification"), toVariant(report));
}

QCoro::Task<> PromptHost::showBepInExErrors(BepInExErrorsDialog dialog) {
    co_await ask(QStringLiteral("bepInExErrors"), toVariant(dialog));
}

QCoro::Task<std::optional<NewProfileResult>> PromptHost::showNewProfileDialog() {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("newProfile"), QVariantMap{});
    if (!answer) {
        co_return std::nullopt;
    }
    const QVariantMap map = answer->toMap();
    NewProfileResult result;
    result.name = map.value(QStringLiteral("name")).toString().trimmed();
    if (result.name.isEmpty()) {
        co_return std::nullopt;
    }
    const QString domain = map.value(QStringLiteral("nexusGameDomain")).toString();
    if (!domain.isEmpty()) {
        result.nexusGameDomain = domain;
    }
    result.isPirated = map.value(QStringLiteral("isPirated")).toBool();
    co_return result;
}

QCoro::Task<> PromptHost::showLocateGameDialog(LocateGameDialog dialog) {
    co_await ask(QStringLiteral("locateGame"), toVariant(dialog));
}

void PromptHost::openAiThinking(QString message) {
    if (closing) {
        return;
    }
    if (thinking) {
        thinking->dismiss();
    }
    thinking = post(QStringLiteral("aiThinking"), QVariantMap{{QStringLiteral("message"), message}});
}

void PromptHost::closeAiThinking() {
    if (thinking) {
        thinking->dismiss();
    }
    thinking = nullptr;
}

QCoro::Task<std::optional<bool>> PromptHost::askDownloadSource(DownloadSourceDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("downloadSource"), toVariant(dialog));
    co_return choice(answer);
}

QCoro::Task<std::optional<int>> PromptHost::showFileChooser(FileChooserSheet sheet) {
    const int files = int(sheet.files.size());
    std::function<void(int)> opener = sheet.openDescription;
    const std::optional<QVariant> answer =
        co_await ask(QStringLiteral("fileChooser"), toVariant(sheet), std::move(opener));
    const std::optional<int> chosen = chosenIndex(answer);
    if (!chosen || *chosen < 0 || *chosen >= files) {
        co_return std::nullopt;
    }
    co_return chosen;
}

QCoro::Task<bool> PromptHost::showFileDescription(FileDescriptionDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("fileDescription"), toVariant(dialog));
    co_return yes(answer);
}

QCoro::Task<std::optional<bool>> PromptHost::askInstallDependencies(DependencyDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("dependencies"), toVariant(dialog));
    co_return choice(answer);
}

QCoro::Task<> PromptHost::showShareCode(ShareCodeDialog dialog) {
    co_await ask(QStringLiteral("shareCode"), toVariant(dialog));
}

QCoro::Task<std::optional<QString>> PromptHost::askModpackCode(ModpackCodeDialog dialog) {
    const std::optional<QVariant> answer = co_await ask(QStringLiteral("modpackCode"), toVariant(dialog));
    co_return trimmedText(answer);
}

QCoro::Task<bool> PromptHost::showNexusDescription(ModDescriptionDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(QStringLiteral("nexusDescription"), toVariant(dialog));
    co_return yes(answer);
}

QCoro::Task<bool> PromptHost::showThunderstoreDescription(ModDescriptionDialog dialog) {
    const std::optional<QVariant> answer =
        co_await ask(QStringLiteral("thunderstoreDescription"), toVariant(dialog));
    co_return yes(answer);
}

QCoro::Task<> PromptHost::showInstalledModCard(InstalledModCardDialog dialog) {
    co_await ask(QStringLiteral("installedModCard"), toVariant(dialog));
}

// --- contents ----------------------------------------------------------------------------------

QVariantMap toVariant(const MiniChip& chip) {
    return {{QStringLiteral("text"), chip.text},
            {QStringLiteral("accent"), chip.accent},
            {QStringLiteral("danger"), chip.danger}};
}

QVariantMap toVariant(const ConfirmDialog& dialog) {
    return question(dialog.title, dialog.text, dialog.cancelLabel, dialog.acceptLabel);
}

QVariantMap toVariant(const TextDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("fieldLabel"), dialog.fieldLabel},
            {QStringLiteral("initialText"), dialog.initialText},
            {QStringLiteral("hint"), dialog.hint},
            {QStringLiteral("text"), QString()},
            {QStringLiteral("maxLines"), 1},
            {QStringLiteral("cancelLabel"), dialog.cancelLabel},
            {QStringLiteral("acceptLabel"), dialog.acceptLabel}};
}

QVariantMap toVariant(const ChoiceDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("options"), toVariantList(dialog.options)}};
}

QVariantMap toVariant(const NoticeDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("text"), dialog.text},
            {QStringLiteral("buttonLabel"), dialog.buttonLabel}};
}

QVariantMap toVariant(const FilePickDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("extensions"), toVariantList(dialog.extensions)}};
}

QVariantMap toVariant(const FolderPickDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title}};
}

QVariantMap toVariant(const VerificationReport& report) {
    QVariantList rows;
    for (const VerificationRow& row : report.rows) {
        rows.append(QVariantMap{{QStringLiteral("modName"), row.modName},
                                {QStringLiteral("ok"), row.ok},
                                {QStringLiteral("statusLine"), row.statusLine}});
    }
    return {{QStringLiteral("title"), report.title},
            {QStringLiteral("folderLine"), report.folderLine},
            {QStringLiteral("missingFolderChip"), report.missingFolderChip.value_or(QString())},
            {QStringLiteral("emptyText"), report.emptyText.value_or(QString())},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("closeLabel"), report.closeLabel}};
}

QVariantMap toVariant(const BepInExErrorsDialog& dialog) {
    QVariantList errors;
    for (const BepInExErrorCard& card : dialog.errors) {
        errors.append(QVariantMap{{QStringLiteral("message"), card.message},
                                  {QStringLiteral("source"), card.source.value_or(QString())}});
    }
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("errors"), errors},
            {QStringLiteral("emptyText"), dialog.emptyText.value_or(QString())}};
}

QVariantMap toVariant(const LocateGameDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("text"), dialog.text},
            {QStringLiteral("buttonLabel"), dialog.buttonLabel}};
}

QVariantMap toVariant(const DownloadSourceDialog& dialog) {
    return question(dialog.title, dialog.text, dialog.nexusLabel, dialog.thunderstoreLabel);
}

QVariantMap toVariant(const FileChooserSheet& sheet) {
    QVariantList files;
    for (const FileChoiceCard& card : sheet.files) {
        files.append(QVariantMap{{QStringLiteral("name"), card.name},
                                 {QStringLiteral("fileNameStem"), card.fileNameStem},
                                 {QStringLiteral("oldVersion"), card.oldVersion},
                                 {QStringLiteral("platformMismatch"), card.platformMismatch},
                                 {QStringLiteral("chips"), chipList(card.chips)},
                                 {QStringLiteral("downloadLabel"), card.downloadLabel},
                                 {QStringLiteral("opensDescription"), card.opensDescription}});
    }
    return {{QStringLiteral("modName"), sheet.modName},
            {QStringLiteral("note"), sheet.note},
            {QStringLiteral("chooseLabel"), sheet.chooseLabel},
            {QStringLiteral("platformChip"),
             sheet.platformChip ? QVariant(toVariant(*sheet.platformChip)) : QVariant()},
            {QStringLiteral("files"), files}};
}

QVariantMap toVariant(const FileDescriptionDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("pictureUrl"), dialog.pictureUrl},
            {QStringLiteral("chips"), chipList(dialog.chips)},
            {QStringLiteral("byline"), QString()},
            {QStringLiteral("text"), dialog.text},
            {QStringLiteral("closeLabel"), dialog.closeLabel},
            {QStringLiteral("acceptLabel"), dialog.downloadLabel}};
}

QVariantMap toVariant(const DependencyDialog& dialog) {
    return question(dialog.title, dialog.text, dialog.onlyThisLabel, dialog.installAllLabel);
}

QVariantMap toVariant(const ShareCodeDialog& dialog) {
    return {
        {QStringLiteral("title"), dialog.title},         {QStringLiteral("profileName"), dialog.profileName},
        {QStringLiteral("modCount"), dialog.modCount},   {QStringLiteral("text"), dialog.text},
        {QStringLiteral("code"), dialog.code},           {QStringLiteral("closeLabel"), dialog.closeLabel},
        {QStringLiteral("copyLabel"), dialog.copyLabel}, {QStringLiteral("copiedLabel"), dialog.copiedLabel}};
}

QVariantMap toVariant(const ModpackCodeDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("fieldLabel"), QString()},
            {QStringLiteral("initialText"), QString()},
            {QStringLiteral("hint"), dialog.hint},
            {QStringLiteral("text"), dialog.text},
            {QStringLiteral("maxLines"), dialog.maxLines},
            {QStringLiteral("cancelLabel"), dialog.cancelLabel},
            {QStringLiteral("acceptLabel"), dialog.acceptLabel}};
}

QVariantMap toVariant(const ModDescriptionDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("pictureUrl"), dialog.pictureUrl},
            {QStringLiteral("chips"), QVariantList()},
            {QStringLiteral("byline"), dialog.byline.value_or(QString())},
            {QStringLiteral("text"), dialog.text},
            {QStringLiteral("closeLabel"), dialog.closeLabel},
            {QStringLiteral("acceptLabel"), dialog.installLabel}};
}

QVariantMap toVariant(const InstalledModCardDialog& dialog) {
    return {{QStringLiteral("title"), dialog.title},
            {QStringLiteral("pictureUrl"), dialog.pictureUrl},
            {QStringLiteral("installedLine"), dialog.installedLine},
            {QStringLiteral("note"), dialog.note},
            {QStringLiteral("closeLabel"), dialog.closeLabel}};
}

} // namespace zentrova
