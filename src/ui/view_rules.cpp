#include "ui/view_rules.h"

#include "app/app_config.h"

#include <QUrl>
#include <QtMath>
#include <cmath>

namespace zentrova {

QString ViewRules::percentText(double progress) {
    return QString::number(qRound64(progress * 100.0)) + QLatin1Char('%');
}

QString ViewRules::localTimeText(const LocalTimestamp& moment) {
    // The stored stamp is already the local wall-clock time; only the fraction is left out.
    return moment.date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           moment.time.toString(QStringLiteral("HH:mm:ss"));
}

QString ViewRules::installedLine(bool enabled, const LocalTimestamp& installedAt) {
    const QString time = localTimeText(installedAt);
    return enabled ? QStringLiteral("Instalado: %1").arg(time) : QStringLiteral("Desactivado · %1").arg(time);
}

QString ViewRules::installedLine(bool enabled, const LocalTimestamp& installedAt, const QString& source) {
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

QString ViewRules::installationSource(const InstalledMod& mod) {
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

QString ViewRules::avatarLetter(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // The first character, not the first UTF-16 unit: a name may start outside the basic plane.
    const char32_t first = name.toUcs4().constFirst();
    return QString::fromUcs4(&first, 1).toUpper();
}

QString ViewRules::chipTone(bool accent, bool danger) {
    if (danger) {
        return QStringLiteral("danger");
    }
    return accent ? QStringLiteral("accent") : QStringLiteral("muted");
}

QString ViewRules::displayPath(const QString& path) {
    QString shown = path;
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

double ViewRules::neonGlowStrength(double t, bool hovered) {
    return (hovered ? 1.0 : 0.5) + (1.0 - t) * (0.5 * std::sin(50.0 * t) + 0.5);
}

QColor ViewRules::neonGlowColor(double t, const QColor& primary) {
    if (t <= 0.0 || t >= 1.0) {
        return primary;
    }
    const double hue = std::fmod(300.0 * t, 360.0);
    return QColor::fromHsvF(float(hue / 360.0), 0.55f, 1.0f, 1.0f);
}

QList<double> ViewRules::badgeSweepStops(double t) {
    const double s = 1.6 * t - 0.3;
    return {std::clamp(s - 0.35, 0.0, 1.0), std::clamp(s, 0.0, 1.0), std::clamp(s + 0.35, 0.0, 1.0)};
}

double ViewRules::badgePulseOpacity(double t) {
    return 0.65 * std::sin(M_PI * t);
}

QString ViewRules::installedText(bool enabled, const QString& installedAtIso) const {
    const std::optional<LocalTimestamp> stamp = LocalTimestamp::parse(installedAtIso);
    return stamp ? installedLine(enabled, *stamp) : QString();
}

QVariantList ViewRules::sweepStops(double t) const {
    QVariantList stops;
    for (double stop : badgeSweepStops(t)) {
        stops << stop;
    }
    return stops;
}

} // namespace zentrova
