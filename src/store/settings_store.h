#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Tells whoever shows something fetched with the Nexus key that the stored key has changed, so
// that it asks again with the new one instead of waiting for the user to. One per process; its
// signals reach receivers on their own threads.
class SettingsNotices : public QObject {
    Q_OBJECT

public:
    static SettingsNotices& instance();

Q_SIGNALS:
    // After a new Nexus key (possibly empty) is in the credential store.
    void nexusKeyChanged();

private:
    SettingsNotices() = default;
};

// The Nexus and Ollama API keys (credential store) and the Ollama model name (preferences).
// Every call reads the stores afresh.
class SettingsStore {
public:
    static constexpr const char* nexusKeyEntry = "zentrova_nexus_api_key";
    static constexpr const char* ollamaKeyEntry = "zentrova_ollama_api_key";
    static constexpr const char* ollamaModelKey = "zentrova_ollama_model";
    static constexpr const char* defaultOllamaModel = "gpt-oss:20b-cloud";

    QCoro::Task<std::optional<QString>> getNexusApiKey();
    // Stores the key, then announces it through notices().nexusKeyChanged, also when it is the
    // same key again: saving is how the user asks for another try.
    QCoro::Task<> setNexusApiKey(QString key);
    QCoro::Task<std::optional<QString>> getOllamaApiKey();
    QCoro::Task<QString> getOllamaModel();

    static SettingsNotices& notices() { return SettingsNotices::instance(); }

private:
    // The credential entry, after moving a clear-text value left by older versions out of the
    // preference store.
    static QCoro::Task<std::optional<QString>> readSecret(QString entry);
};

} // namespace zentrova
