/*
 * Finds which installed record came from a given catalogue entry. A Nexus mod is matched by mod id
 * and game, both compared case-insensitively, with the profile's game standing in for records that
 * lack one; older records without an id are matched through their Nexus page address. A
 * Thunderstore package is matched by its exact download address or by the owner and name parsed
 * from a record's download path. installAgainDialog builds the non-destructive question asked
 * before installing a second copy.
 */
#include "flows/installed_copies.h"

#include <QUrl>

namespace zentrova {

namespace {

bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The game and mod id of a Nexus mod page address ("https://www.nexusmods.com/{game}/mods/{id}",
// with or without a query); what the oldest records kept instead of the id.
std::optional<std::pair<QString, qint64>> nexusPageOf(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts[1] != u"mods") {
        return std::nullopt;
    }
    bool isNumber = false;
    const qint64 id = parts[2].toLongLong(&isNumber);
    if (!isNumber) {
        return std::nullopt;
    }
    return std::make_pair(parts[0], id);
}

} // namespace

std::optional<ThunderstorePackageName> thunderstorePackageOfUrl(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    // Sites may serve the API under a prefix: the address ends with the five known parts.
    const qsizetype at = parts.size() - 5;
    if (at < 0 || parts[at] != u"package" || parts[at + 1] != u"download") {
        return std::nullopt;
    }
    return ThunderstorePackageName{parts[at + 2], parts[at + 3]};
}

const InstalledMod* installedCopyOf(const QList<InstalledMod>& mods, const NexusMod& mod,
                                    const std::optional<QString>& profileDomain) {
    for (const InstalledMod& record : mods) {
        // A record with an id is matched by id only; the continue means it is never tried against
        // its page address.
        if (record.nexusModId) {
            // An empty stored domain counts as missing, so the profile's domain is used instead.
            const std::optional<QString> domain = record.nexusGameDomain && !record.nexusGameDomain->isEmpty()
                                                      ? record.nexusGameDomain
                                                      : profileDomain;
            // With neither a stored domain nor a profileDomain, the record cannot match.
            if (*record.nexusModId == mod.modId && domain && sameText(*domain, mod.gameDomain)) {
                return &record;
            }
            continue;
        }
        if (const auto page = nexusPageOf(record.sourceUrl)) {
            if (page->second == mod.modId && sameText(page->first, mod.gameDomain)) {
                return &record;
            }
        }
    }
    // Records are checked in list order, so the first match wins when several records qualify.
    return nullptr;
}

const InstalledMod* installedCopyOf(const QList<InstalledMod>& mods, const ThunderstoreMod& package) {
    for (const InstalledMod& record : mods) {
        // An empty download address is skipped, so records with an empty sourceUrl do not match on
        // it.
        if (!package.downloadUrl.isEmpty() && record.sourceUrl == package.downloadUrl) {
            return &record;
        }
        const std::optional<ThunderstorePackageName> from = thunderstorePackageOfUrl(record.sourceUrl);
        if (from && sameText(from->owner, package.owner) && sameText(from->name, package.name)) {
            return &record;
        }
    }
    return nullptr;
}

ConfirmDialog installAgainDialog(const QString& modName, const QString& profileName) {
    ConfirmDialog dialog;
    dialog.title = QStringLiteral("Ya instalado");
    dialog.text =
        QStringLiteral("\"%1\" ya está instalado en \"%2\". ¿Instalarlo otra vez?").arg(modName, profileName);
    dialog.cancelLabel = QStringLiteral("Cancelar");
    dialog.acceptLabel = QStringLiteral("Instalar otra vez");
    // The accept button re-installs the mod and does not remove anything.
    dialog.destructive = false;
    return dialog;
}

} // namespace zentrova
