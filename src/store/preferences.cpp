/*
 * Reads and writes plain text values through a default-constructed QSettings, opening a fresh one
 * for each call. Its status is checked before use and, for changes, again after sync, so a failed
 * save is reported rather than lost. A stored value that is not a string is raised as
 * PreferenceTypeError.
 */
#include "store/preferences.h"

#include "base/error.h"

#include <QSettings>

namespace zentrova {
namespace {

void check(const QSettings& settings, bool writing) {
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw Error(writing ? QStringLiteral("No se pudieron guardar las preferencias (sin acceso a %1).")
                                  .arg(settings.fileName())
                            : QStringLiteral("No se pudieron leer las preferencias (sin acceso a %1).")
                                  .arg(settings.fileName()));
    case QSettings::FormatError:
        throw Error(QStringLiteral("El archivo de preferencias está dañado: %1").arg(settings.fileName()));
    }
}

} // namespace

std::optional<QString> Preferences::read(const QString& key) {
    QSettings settings;
    check(settings, false);
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // Only a true string passes. A list, number or byte array is refused rather than turned into
    // text with toString.
    if (value.typeId() != QMetaType::QString) {
        throw PreferenceTypeError(QStringLiteral("El valor de \"%1\" en %2 no es un texto (%3).")
                                      .arg(key, settings.fileName(), QString::fromLatin1(value.typeName())));
    }
    return value.toString();
}

bool Preferences::contains(const QString& key) {
    QSettings settings;
    check(settings, false);
    return settings.contains(key);
}

void Preferences::write(const QString& key, const QString& value) {
    QSettings settings;
    check(settings, false);
    settings.setValue(key, value);
    settings.sync();
    check(settings, true);
}

void Preferences::remove(const QString& key) {
    QSettings settings;
    check(settings, false);
    // A missing key returns without a sync, so removing nothing never touches the store.
    if (!settings.contains(key)) {
        return;
    }
    settings.remove(key);
    settings.sync();
    check(settings, true);
}

} // namespace zentrova
