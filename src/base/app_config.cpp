/*
 * Resolves each service address and the relay port through setting(). setting() prefers a
 * non-empty environment variable, then a non-empty .env value, then the built-in default. join
 * glues a base URL to a path.
 */
#include "base/app_config.h"

#include "base/dotenv.h"

namespace zentrova {

QString AppConfig::setting(const char* variable, const QString& fallback) {
    const QByteArray fromEnv = qgetenv(variable);
    // A variable that is set but empty counts as unset and falls through to the .env file.
    if (!fromEnv.isEmpty()) {
        return QString::fromUtf8(fromEnv);
    }
    if (const auto fromFile = DotEnv::value(QString::fromLatin1(variable)); fromFile && !fromFile->isEmpty()) {
        return *fromFile;
    }
    return fallback;
}

QString AppConfig::nexusApiUrl() {
    return setting("ZENTROVA_NEXUS_API_URL", QStringLiteral("https://api.nexusmods.com"));
}

QString AppConfig::nexusWebUrl() {
    return setting("ZENTROVA_NEXUS_WEB_URL", QStringLiteral("https://www.nexusmods.com/"));
}

QString AppConfig::thunderstoreUrl() {
    return setting("ZENTROVA_THUNDERSTORE_URL", QStringLiteral("https://thunderstore.io"));
}

QString AppConfig::ollamaUrl() {
    return setting("ZENTROVA_OLLAMA_URL", QStringLiteral("https://ollama.com"));
}

QString AppConfig::translateUrl() {
    return setting("ZENTROVA_TRANSLATE_URL", QStringLiteral("https://translate.googleapis.com"));
}

QString AppConfig::versionUrl() {
    return setting("ZENTROVA_VERSION_URL", QStringLiteral("http://updates.zentrova.app"));
}

quint16 AppConfig::relayPort() {
    bool ok = false;
    const uint port = setting("ZENTROVA_RELAY_PORT", QStringLiteral("47821")).toUInt(&ok);
    // A value that is not a number, or is 0 or above 65535 such as "70000", falls back to the
    // default port.
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(47821);
}

QString AppConfig::join(const QString& base, const QString& path) {
    QString b = base;
    // Every trailing slash is dropped, so "host//" joined with either "api" or "/api" gives
    // "host/api".
    while (b.endsWith(u'/')) {
        b.chop(1);
    }
    return path.startsWith(u'/') ? b + path : b + u'/' + path;
}

} // namespace zentrova
