#pragma once

#include <QString>
#include <QUrl>

namespace zentrova {

// Hosts and ports of the outside services. Each is read from the process environment first,
// then from the .env file, then falls back to the production default, so tests can point every
// client at a local server.
class AppConfig {
public:
    static QString nexusApiUrl();    // ZENTROVA_NEXUS_API_URL
    static QString nexusWebUrl();    // ZENTROVA_NEXUS_WEB_URL
    static QString thunderstoreUrl(); // ZENTROVA_THUNDERSTORE_URL
    static QString ollamaUrl();      // ZENTROVA_OLLAMA_URL
    static QString translateUrl();   // ZENTROVA_TRANSLATE_URL
    static QString versionUrl();     // ZENTROVA_VERSION_URL
    static quint16 relayPort();      // ZENTROVA_RELAY_PORT

    // Joins a base URL and a path that starts with "/" without doubling the slash.
    static QString join(const QString& base, const QString& path);

    static QString setting(const char* variable, const QString& fallback);
};

} // namespace zentrova
