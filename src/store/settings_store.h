#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The Nexus and Ollama API keys (credential store) and the Ollama model name (preferences).
// Every call reads the stores afresh.
class SettingsStore {
public:
    static constexpr const char* nexusKeyEntry = "zentrova_nexus_api_key";
    static constexpr const char* ollamaKeyEntry = "zentrova_ollama_api_key";
    static constexpr const char* ollamaModelKey = "zentrova_ollama_model";
    static constexpr const char* defaultOllamaModel = "gpt-oss:20b-cloud";

    QCoro::Task<std::optional<QString>> getNexusApiKey();
    QCoro::Task<> setNexusApiKey(QString key);
    QCoro::Task<std::optional<QString>> getOllamaApiKey();
    QCoro::Task<QString> getOllamaModel();

private:
    // The credential entry, after moving a clear-text value left by older versions out of the
    // preference store.
    static QCoro::Task<std::optional<QString>> readSecret(QString entry);
};

} // namespace zentrova
