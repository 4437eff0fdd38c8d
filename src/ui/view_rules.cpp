/*
 * Plain static rules for screen numbers and texts, each mirrored by a QML-callable wrapper that
 * forwards to it. Several texts are passed on to free functions of the same name in the zentrova
 * namespace, and the animation helpers turn an animation value t into glow strengths, colours,
 * gradient stops and opacities.
 */
#include "ui/view_rules.h"

#include "flows/installation_texts.h"

#include <QUrl>
#include <QtMath>
#include <cmath>

namespace zentrova {

QString ViewRules::percentText(double progress) {
    // The value is not clamped, so 1.5 gives "150%" and -0.2 gives "-20%".
    return QString::number(qRound64(progress * 100.0)) + QLatin1Char('%');
}

QString ViewRules::localTimeText(const LocalTimestamp& moment) {
    return zentrova::localTimeText(moment);
}

QString ViewRules::installedLine(bool enabled, const LocalTimestamp& installedAt) {
    return zentrova::installedLine(enabled, installedAt);
}

QString ViewRules::installedLine(bool enabled, const LocalTimestamp& installedAt, const QString& source) {
    return zentrova::installedLine(enabled, installedAt, source);
}

QString ViewRules::installationSource(const InstalledMod& mod) {
    return zentrova::installationSource(mod);
}

QString ViewRules::modCountText(int count) {
    return count == 1 ? QStringLiteral("1 mod") : QStringLiteral("%1 mods").arg(count);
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
    // The base is 1.0 when hovered and 0.5 otherwise. The sine ripple added to it fades linearly
    // as t nears 1: t = 0 gives the base plus 0.5, and t = 1 gives the base alone.
    return (hovered ? 1.0 : 0.5) + (1.0 - t) * (0.5 * std::sin(50.0 * t) + 0.5);
}

QColor ViewRules::neonGlowColor(double t, const QColor& primary) {
    if (t <= 0.0 || t >= 1.0) {
        return primary;
    }
    // The hue runs from 0 to 300 degrees over the animation, so t = 0.5 gives 150° at saturation
    // 0.55 and full value.
    const double hue = std::fmod(300.0 * t, 360.0);
    return QColor::fromHsvF(float(hue / 360.0), 0.55f, 1.0f, 1.0f);
}

QList<double> ViewRules::badgeSweepStops(double t) {
    // There are three stops, 0.35 apart, around s. Because s runs from -0.3 to 1.3, the band fully
    // enters and leaves: t = 0 gives 0, 0, 0.05 and t = 0.5 gives 0.15, 0.5, 0.85.
    const double s = 1.6 * t - 0.3;
    return {std::clamp(s - 0.35, 0.0, 1.0), std::clamp(s, 0.0, 1.0), std::clamp(s + 0.35, 0.0, 1.0)};
}

double ViewRules::badgePulseOpacity(double t) {
    // The opacity is zero at t = 0 and t = 1 and peaks at 0.65 at t = 0.5.
    return 0.65 * std::sin(M_PI * t);
}

QString ViewRules::installedText(bool enabled, const QString& installedAtIso) const {
    const std::optional<LocalTimestamp> stamp = LocalTimestamp::parse(installedAtIso);
    // An ISO text that LocalTimestamp::parse rejects shows as an empty line.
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
