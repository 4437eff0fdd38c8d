#include "flows/installation_texts.h"

#include "base/app_config.h"

#include <QUrl>

namespace zentrova {

QString localTimeText(const LocalTimestamp& moment) {
    // The stored stamp is already the local wall-clock time; only the fraction is left out.
    return moment.date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           moment.time.toString(QStringLiteral("HH:mm:ss"));
}

QString installedLine(bool enabled, const LocalTimestamp& installedAt) {
    const QString time = localTimeText(installedAt);
    return enabled ? QStringLiteral("Instalado: %1").arg(time) : QStringLiteral("Desactivado · %1").arg(time);
}

QString installedLine(bool enabled, const LocalTimestamp& installedAt, const QString& source) {
    const QString line = installedLine(enabled, installedAt);
    return source.isEmpty() ? line : line + QStringLiteral(" · ") + source;
}

namespace {

bool sameServer(const QUrl& a, const QUrl& b) {
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

bool onDomain(const QString& host, QLatin1String domain) {
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

} // namespace

QString installationSource(const InstalledMod& mod) {
    const QUrl url(mod.sourceUrl);
    const QString host = url.host();
    // The download's server comes first: a Nexus mod that the user chose to take from Thunderstore
    // keeps its Nexus identity, yet its files are Thunderstore's, and that is what tells it apart
    // from the same mod downloaded from Nexus.
    if (!host.isEmpty() && (onDomain(host, QLatin1String("thunderstore.io")) ||
                            sameServer(url, QUrl(AppConfig::thunderstoreUrl())))) {
        return QStringLiteral("Thunderstore");
    }
    if (mod.nexusModId || mod.nexusGameDomain || onDomain(host, QLatin1String("nexusmods.com"))) {
        return QStringLiteral("Nexus Mods");
    }
    return host.isEmpty() ? QStringLiteral("Modpack/enlace") : host.toLower();
}

} // namespace zentrova
