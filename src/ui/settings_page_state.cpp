#include "ui/settings_page_state.h"

#include "base/app_config.h"
#include "base/error.h"
#include "catalogues/nexus_api.h"
#include "net/http.h"
#include "store/settings_store.h"

#include <QPointer>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace zentrova {

namespace {

// Reads one optional text member. False when the member is there with another type, which
// ends the reading of the document.
bool readText(const nlohmann::json& document, const char* name, std::optional<QString>& out) {
    const auto found = document.find(name);
    if (found == document.end() || found->is_null()) {
        return true;
    }
    if (!found->is_string()) {
        return false;
    }
    out = QString::fromStdString(found->get<std::string>());
    return true;
}

} // namespace

ReleaseInfo ReleaseInfo::fromAnswer(int status, const QByteArray& body) {
    ReleaseInfo info;
    if (status != 200) {
        return info;
    }
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return info;
    }
    if (readText(document, "version", info.version)) {
        readText(document, "changelog", info.changelog);
    }
    return info;
}

SettingsPageState::SettingsPageState(QObject* parent) : QObject(parent) {}

void SettingsPageState::setKeyText(const QString& value) {
    if (key != value) {
        key = value;
        Q_EMIT keyTextChanged();
    }
}

QString SettingsPageState::versionLine() const {
    return QStringLiteral("Zentrova v") + release.version.value_or(QStringLiteral("—"));
}

QString SettingsPageState::hint() const {
    QString domain = QUrl(AppConfig::nexusWebUrl()).host();
    if (domain.startsWith(QStringLiteral("www."))) {
        domain.remove(0, 4);
    }
    return QStringLiteral("Saca tu API key gratuita en ") + domain +
           QStringLiteral(" → tu perfil → API Access.");
}

QCoro::Task<> SettingsPageState::load() {
    QPointer<SettingsPageState> self(this);
    // The credential store can take its time on a first start; what the user typed meanwhile is
    // theirs and must not be replaced by the stored key arriving late.
    const QString before = key;
    SettingsStore store;
    const std::optional<QString> stored = co_await store.getNexusApiKey();
    if (!self || self->closed || self->key != before) {
        co_return;
    }
    self->setKeyText(stored.value_or(QString()));
}

void SettingsPageState::setMessage(const QString& value) {
    savedMessage = value;
    // Saving again shows the same text; the signal still tells the screen it was confirmed.
    Q_EMIT messageChanged();
}

void SettingsPageState::setCheckingKey(bool value) {
    if (isCheckingKey != value) {
        isCheckingKey = value;
        Q_EMIT checkingKeyChanged();
    }
}

QCoro::Task<> SettingsPageState::saveApiKey() {
    QPointer<SettingsPageState> self(this);
    const quint64 round = ++saveRound;
    // True while this save is the page's latest and the page is still open.
    auto speaks = [&self, round] { return self && !self->closed && self->saveRound == round; };
    // QString::trimmed takes line breaks and tabs as well as blanks; what is inside stays.
    const QString trimmed = key.trimmed();
    SettingsStore store;
    co_await store.setNexusApiKey(trimmed);
    if (!speaks()) {
        co_return;
    }
    if (trimmed.isEmpty()) {
        self->setCheckingKey(false);
        self->setMessage(QStringLiteral("API key borrada."));
        co_return;
    }
    self->setCheckingKey(true);
    self->setMessage(QStringLiteral("API key guardada. Comprobando con Nexus..."));

    QString verdict;
    try {
        NexusApi api(trimmed);
        auto check = api.validateKey(HttpLimits(keyCheckTimeout));
        const NexusUser user = co_await std::move(check);
        verdict = user.name.isEmpty()
                      ? QStringLiteral("API key guardada. Nexus la acepta.")
                      : QStringLiteral("API key guardada. Nexus la acepta (usuario %1).").arg(user.name);
    } catch (const NexusKeyRejected& e) {
        verdict = QStringLiteral("API key guardada, pero Nexus la rechaza: ") + errorText(e);
    } catch (const std::exception& e) {
        // A server's error text could in principle repeat what it was sent.
        QString reason = errorText(e);
        reason.replace(trimmed, QStringLiteral("•••"));
        verdict = QStringLiteral("API key guardada. No se pudo comprobar ahora: ") + reason;
    }
    if (!speaks()) {
        co_return;
    }
    self->setCheckingKey(false);
    self->setMessage(verdict);
}

QCoro::Task<> SettingsPageState::fetchRemoteVersion() {
    QPointer<SettingsPageState> self(this);
    const QUrl url(AppConfig::join(AppConfig::versionUrl(), QString::fromLatin1(versionPath)));
    ReleaseInfo info;
    try {
        // Named first: g++ 12 mishandles temporaries inside a co_await expression.
        const HttpHeaders noHeaders;
        auto request = Http::get(url, noHeaders, versionTimeout);
        const HttpResponse response = co_await std::move(request);
        if (response.answered() && !response.failedInTransit()) {
            info = ReleaseInfo::fromAnswer(response.status, response.body);
        }
    } catch (...) {
        // No failure reaches the user: the release box then shows the dash.
    }
    if (!self || self->closed) {
        co_return;
    }
    self->release = std::move(info);
    self->isLoadingVersion = false;
    Q_EMIT self->releaseChanged();
}

void SettingsPageState::run(QCoro::Task<> task, const char* what) {
    [](QCoro::Task<> inner, const char* label) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            // The store's own error text; it never holds the key.
            qWarning("Zentrova: %s failed: %s", label, e.what());
        }
    }(std::move(task), what);
}

void SettingsPageState::start() {
    run(load(), "reading the Nexus API key");
    run(fetchRemoteVersion(), "reading the version document");
}

void SettingsPageState::save() {
    run(saveApiKey(), "saving the Nexus API key");
}

void SettingsPageState::close() {
    closed = true;
}

} // namespace zentrova
