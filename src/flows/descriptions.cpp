/*
 * Builds what the description dialogs show. Small pure helpers pick the source text, the byline
 * and the card's lead sentence. The two coroutines fetch or translate that text and wrap it with
 * dialogFor. The Nexus path fetches details with the key and falls back when that throws, then
 * strips BBCode before translating. The installed card joins a lead chosen from installationSource
 * with the mod's file entries.
 */
#include "flows/descriptions.h"

#include "catalogues/nexus_api.h"
#include "flows/installation_texts.h"
#include "store/settings_store.h"
#include "text/bbcode_cleaner.h"
#include "text/translator.h"

namespace zentrova {

namespace {

// Shared by the Nexus and Thunderstore paths whenever no text is available, so both dialogs show
// the same placeholder.
const QString noDescription = QStringLiteral("Sin descripción disponible.");

// Every description dialog gets the same fixed close and install labels; only the title, picture,
// byline and text vary.
ModDescriptionDialog dialogFor(const QString& title, const QString& pictureUrl, std::optional<QString> byline,
                               const QString& text) {
    ModDescriptionDialog dialog;
    dialog.title = title;
    dialog.pictureUrl = pictureUrl;
    dialog.byline = std::move(byline);
    dialog.text = text;
    dialog.closeLabel = QStringLiteral("Cerrar");
    dialog.installLabel = QStringLiteral("Instalar");
    return dialog;
}

} // namespace

QString nexusDescriptionSource(const NexusMod& mod, const std::optional<NexusModDetails>& details) {
    // An empty fetched description falls through to the summary, so a mod whose details came back
    // without a description still shows the summary.
    if (details && !details->description.isEmpty()) {
        return details->description;
    }
    if (!mod.summary.isEmpty()) {
        return mod.summary;
    }
    return noDescription;
}

std::optional<QString> nexusAuthorLine(const std::optional<NexusModDetails>& details) {
    if (!details) {
        return std::nullopt;
    }
    // Each part is added only when present: author A with version 1.2 gives "por A · v1.2", author
    // A alone gives "por A", and neither gives no line.
    QStringList parts;
    if (!details->author.isEmpty()) {
        parts << QStringLiteral("por ") + details->author;
    }
    if (!details->version.isEmpty()) {
        parts << QStringLiteral("v") + details->version;
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" · "));
}

QString thunderstoreByline(const ThunderstoreMod& package) {
    // Unlike nexusAuthorLine, empty owner or version fields are not dropped here; all three parts
    // are always joined.
    return QStringLiteral("por %1 · v%2 · Thunderstore").arg(package.owner, package.versionNumber);
}

QString installedAtText(const LocalTimestamp& installedAt) {
    return installedAt.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<NexusMod> nexusIdentityOf(const InstalledMod& mod) {
    if (!mod.nexusModId || !mod.nexusGameDomain) {
        return std::nullopt;
    }
    // The summary is left empty because the record has none, so if fetching the details fails the
    // dialog falls back to the placeholder text.
    return NexusMod(*mod.nexusModId, mod.name, QString(), mod.pictureUrl.value_or(QString()),
                    *mod.nexusGameDomain);
}

QCoro::Task<ModDescriptionDialog> buildNexusDescription(NexusMod mod, QString apiKey) {
    std::optional<NexusModDetails> details;
    try {
        // Built inside the try, so a failure while constructing the client is caught like a failed
        // fetch.
        NexusApi api(apiKey);
        details = co_await api.modDetails(mod.gameDomain, mod.modId);
    } catch (...) {
        // Without details the dialog shows the summary and no author line.
        details.reset();
    }
    // Cleaning happens before translation, so BBCode tags are never sent to the translator.
    const QString cleaned = cleanBBCode(nexusDescriptionSource(mod, details));
    const QString translated = co_await translateToSpanish(cleaned);
    co_return dialogFor(mod.name, mod.pictureUrl, nexusAuthorLine(details), translated);
}

QCoro::Task<ModDescriptionDialog> buildThunderstoreDescription(ThunderstoreMod package) {
    // Thunderstore text skips cleanBBCode and goes to translation as it is.
    const QString source = package.description.isEmpty() ? noDescription : package.description;
    const QString translated = co_await translateToSpanish(source);
    co_return dialogFor(package.name, package.icon, thunderstoreByline(package), translated);
}

QString installedModCardLead(const QString& source) {
    // Only a mod from Nexus had a page Zentrova could have kept; the others never had one to keep.
    if (source == QLatin1String("Nexus Mods")) {
        return QStringLiteral(
            "Este mod se instaló antes de que Zentrova guardara su ficha de Nexus, así que no "
            "puedo mostrarte la descripción original. Archivos instalados: ");
    }
    if (source == QLatin1String("Thunderstore")) {
        return QStringLiteral("Este mod se instaló desde Thunderstore y su descripción está en la página del "
                              "paquete; aquí no puedo mostrarla. Archivos instalados: ");
    }
    if (source == QLatin1String("Modpack/enlace")) {
        return QStringLiteral(
            "Este mod llegó con un modpack o un enlace directo, sin ficha de la que leer su "
            "descripción. Archivos instalados: ");
    }
    return QStringLiteral("Este mod se descargó de %1, que no ofrece una descripción que pueda mostrarte. "
                          "Archivos instalados: ")
        .arg(source);
}

InstalledModCardDialog buildInstalledModCard(const InstalledMod& mod) {
    InstalledModCardDialog card;
    card.title = mod.name;
    card.pictureUrl = mod.pictureUrl.value_or(QString());
    card.installedLine = QStringLiteral("Instalado: ") + installedAtText(mod.installedAt);
    // Entries "a.dll" and "b.cfg" give the lead followed by "a.dll, b.cfg"; with no entries the
    // note ends after "Archivos instalados: ".
    card.note = installedModCardLead(installationSource(mod)) + mod.entries.join(QStringLiteral(", "));
    card.closeLabel = QStringLiteral("Cerrar");
    return card;
}

} // namespace zentrova
