#pragma once

#include "base/timestamp.h"
#include "store/profile.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

// The rules of the screens that carry a number or a text, kept out of QML so that a test can call
// them. QML reaches them through the ViewRules singleton.
class ViewRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewRules(QObject* parent = nullptr) : QObject(parent) {}

    // progress × 100 rounded to no decimals, followed by "%": 0.456 → "46%".
    static QString percentText(double progress);
    // "Instalado: {time}" for an enabled mod, "Desactivado · {time}" for a disabled one; {time} is
    // the local date and time as "yyyy-MM-dd HH:mm:ss".
    static QString installedLine(bool enabled, const LocalTimestamp& installedAt);
    // The same line followed by " · {source}" when source is not empty: rows of one mod name need
    // it to be told apart.
    static QString installedLine(bool enabled, const LocalTimestamp& installedAt, const QString& source);
    // Where an installation came from: "Thunderstore" for a download from Thunderstore, "Nexus
    // Mods" for a Nexus mod, otherwise the download's host, "Modpack/enlace" without one.
    static QString installationSource(const InstalledMod& mod);
    // The local time without fractional seconds, "yyyy-MM-dd HH:mm:ss".
    static QString localTimeText(const LocalTimestamp& moment);
    // "1 mod", "{n} mods".
    static QString modCountText(int count);
    // The first character of the name in upper case, "?" when the name is empty.
    static QString avatarLetter(const QString& name);
    // The tone of a label chip: "danger" wins over "accent"; otherwise "muted".
    static QString chipTone(bool accent, bool danger);
    // A path with every backslash turned into a forward slash.
    static QString displayPath(const QString& path);
    // The neon title's glow strength at animation value t.
    static double neonGlowStrength(double t, bool hovered);
    // The neon title's glow colour at animation value t: primary at rest, a hue sweep meanwhile.
    static QColor neonGlowColor(double t, const QColor& primary);
    // The early-access badge's highlight stops at animation value t (each within 0 to 1).
    static QList<double> badgeSweepStops(double t);
    // The early-access badge's glow opacity at animation value t.
    static double badgePulseOpacity(double t);

    Q_INVOKABLE QString percent(double progress) const { return percentText(progress); }
    // installedAt as the stored ISO text.
    Q_INVOKABLE QString installedText(bool enabled, const QString& installedAtIso) const;
    Q_INVOKABLE QString avatar(const QString& name) const { return avatarLetter(name); }
    Q_INVOKABLE QString modCount(int count) const { return modCountText(count); }
    Q_INVOKABLE QString tone(bool accent, bool danger) const { return chipTone(accent, danger); }
    Q_INVOKABLE QString path(const QString& value) const { return displayPath(value); }
    Q_INVOKABLE double neonK(double t, bool hovered) const { return neonGlowStrength(t, hovered); }
    Q_INVOKABLE QColor neonColor(double t, const QColor& primary) const { return neonGlowColor(t, primary); }
    Q_INVOKABLE QVariantList sweepStops(double t) const;
    Q_INVOKABLE double pulseOpacity(double t) const { return badgePulseOpacity(t); }
};

} // namespace zentrova
