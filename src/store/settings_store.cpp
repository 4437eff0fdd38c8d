/*
 * Supplies the API keys and the Ollama model name. Keys live in the credential store, and a key
 * still held as clear text in preferences is copied into the credential store on first read, then
 * dropped from preferences. The Ollama key and model fall back to the environment file, and the
 * model finally to a built-in default. A new Nexus key is announced by a process-wide signal once
 * it is stored.
 */
#include "store/settings_store.h"

#include "base/dotenv.h"
#include "store/credentials.h"
#include "store/preferences.h"

namespace zentrova {

SettingsNotices& SettingsNotices::instance() {
    static SettingsNotices notices;
    return notices;
}

QCoro::Task<std::optional<QString>> SettingsStore::readSecret(QString entry) {
    if (auto stored = co_await Credentials::read(entry)) {
        co_return stored;
    }
    const auto clearText = Preferences::read(entry);
    if (!clearText) {
        co_return std::nullopt;
    }
    co_await Credentials::write(entry, *clearText);
    Preferences::remove(entry);
    co_return clearText;
}

QCoro::Task<std::optional<QString>> SettingsStore::getNexusApiKey() {
    co_return co_await readSecret(QString::fromLatin1(nexusKeyEntry));
}

QCoro::Task<> SettingsStore::setNexusApiKey(QString key) {
    co_await Credentials::write(QString::fromLatin1(nexusKeyEntry), key);
    Preferences::remove(QString::fromLatin1(nexusKeyEntry));
    Q_EMIT SettingsNotices::instance().nexusKeyChanged();
}

QCoro::Task<std::optional<QString>> SettingsStore::getOllamaApiKey() {
    const auto stored = co_await readSecret(QString::fromLatin1(ollamaKeyEntry));
    // An empty stored key counts as none, so the environment file's key is used instead.
    if (stored && !stored->isEmpty()) {
        co_return stored;
    }
    const auto fromEnv = DotEnv::value(QStringLiteral("OLLAMA_API_KEY"));
    if (fromEnv && !fromEnv->isEmpty()) {
        co_return fromEnv;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> SettingsStore::getOllamaModel() {
    const auto stored = Preferences::read(QString::fromLatin1(ollamaModelKey));
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    if (const auto fromEnv = DotEnv::value(QStringLiteral("OLLAMA_MODEL"))) {
        co_return *fromEnv;
    }
    co_return QString::fromLatin1(defaultOllamaModel);
}

} // namespace zentrova
