#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_api.h"
#include "store/profile.h"
#include "ui/user_prompts.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What the three description dialogs show: a Nexus mod's description (fetched, cleaned of BBCode,
// translated), a Thunderstore package's description (translated) and the card of an installed mod.

// The text a Nexus mod's dialog starts from: the details' description, else the mod's summary,
// else "Sin descripción disponible.".
QString nexusDescriptionSource(const NexusMod& mod, const std::optional<NexusModDetails>& details);

// "por {author} · v{version}", each part only when not empty; none without details or when both
// are empty.
std::optional<QString> nexusAuthorLine(const std::optional<NexusModDetails>& details);

// "por {owner} · v{versionNumber} · Thunderstore".
QString thunderstoreByline(const ThunderstoreMod& package);

// installedAt in local time as "yyyy-MM-dd HH:mm:ss".
QString installedAtText(const LocalTimestamp& installedAt);

// The Nexus mod an installed mod came from, when it carries both a Nexus id and domain.
std::optional<NexusMod> nexusIdentityOf(const InstalledMod& mod);

// Fetches the details with the key (a failure leaves them out), then cleans and translates the text.
QCoro::Task<ModDescriptionDialog> buildNexusDescription(NexusMod mod, QString apiKey);
// Translates the package's description, or the placeholder when it has none.
QCoro::Task<ModDescriptionDialog> buildThunderstoreDescription(ThunderstoreMod package);
// The card's words before the list of installed files, for a mod from this source (as
// ViewRules::installationSource names it).
QString installedModCardLead(const QString& source);
InstalledModCardDialog buildInstalledModCard(const InstalledMod& mod);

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
