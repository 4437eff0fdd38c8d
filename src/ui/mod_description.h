#pragma once

#include "flows/descriptions.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Conversions for the screens: the maps carry the records' fields under their own names.
QVariantMap nexusModToVariant(const NexusMod& mod);
NexusMod nexusModFromVariant(const QVariantMap& map);
QVariantMap thunderstoreModToVariant(const ThunderstoreMod& package);

// The content of one description dialog for a screen to bind to. Loading replaces what was
// shown; a load that finishes after a later one started is dropped.
class ModDescription : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    Q_PROPERTY(QString byline READ byline NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString installLabel READ installLabel CONSTANT)

public:
    explicit ModDescription(QObject* parent = nullptr);

    bool loading() const { return isLoading; }
    // False when a Nexus description cannot be shown because no API key is stored.
    bool available() const { return isAvailable; }
    QString title() const { return content.title; }
    QString pictureUrl() const { return content.pictureUrl; }
    QString byline() const { return content.byline.value_or(QString()); }
    QString text() const { return content.text; }
    QString closeLabel() const { return QStringLiteral("Cerrar"); }
    QString installLabel() const { return QStringLiteral("Instalar"); }
    const ModDescriptionDialog& dialog() const { return content; }

    QCoro::Task<> loadNexus(NexusMod mod);
    QCoro::Task<> loadThunderstore(ThunderstoreMod package);

    // Start a load from a screen (maps as nexusModToVariant gives them); never throw.
    Q_INVOKABLE void loadNexusMod(const QVariantMap& mod);

Q_SIGNALS:
    void changed();

private:
    void show(ModDescriptionDialog value, int generation);

    ModDescriptionDialog content;
    bool isLoading = false;
    bool isAvailable = true;
    int generation = 0;
};

} // namespace zentrova
