/*
 * Turns Nexus REST answers into the records declared in nexus_records.h and derives a few values
 * from them. Each fromJson reads through the json_read helpers. requiredInt and the checks whose
 * results are thrown away make an answer of the wrong shape fail. stringOr, intOr and boolOr give
 * the stated default instead.
 */
#include "catalogues/nexus_records.h"

#include "catalogues/json_read.h"

namespace zentrova {

using namespace json_read;

NexusGame NexusGame::fromJson(const Json& json) {
    // The id is read only so that an entry without an integer id is rejected. Its value is not
    // kept.
    requiredInt(json, "id");
    return {stringOr(json, "name", {}), stringOr(json, "domain_name", {})};
}

NexusMod::NexusMod(qint64 modId, QString name, QString summary, QString pictureUrl, QString gameDomain)
    : modId(modId), name(std::move(name)), summary(std::move(summary)), pictureUrl(std::move(pictureUrl)),
      gameDomain(std::move(gameDomain)) {}

NexusMod NexusMod::fromJson(const Json& json, const QString& gameDomain) {
    const qint64 id = requiredInt(json, "mod_id");
    return {id, stringOr(json, "name", QStringLiteral("Mod sin nombre")), stringOr(json, "summary", {}),
            stringOr(json, "picture_url", {}), gameDomain};
}

NexusModDetails NexusModDetails::fromJson(const Json& json) {
    // These calls only check the answer's shape and the types of mod_id, name and summary. Their
    // values are discarded; only the four returned fields are stored.
    expectObject(json, "mod");
    requiredInt(json, "mod_id");
    optionalString(json, "name");
    optionalString(json, "summary");
    return {stringOr(json, "description", {}), stringOr(json, "picture_url", {}),
            stringOr(json, "author", {}), stringOr(json, "version", {})};
}

NexusModFile NexusModFile::fromJson(const Json& json) {
    NexusModFile file;
    file.fileId = requiredInt(json, "file_id");
    file.name = stringOr(json, "name", QStringLiteral("Archivo"));
    file.version = stringOr(json, "version", {});
    file.fileName = stringOr(json, "file_name", {});
    file.categoryName = stringOr(json, "category_name", {});
    file.isPrimary = boolOr(json, "is_primary", false);
    file.description = stringOr(json, "description", {});
    // A timestamp that is absent or not an integer leaves uploadedAt empty rather than throwing.
    if (const Json* uploaded = member(json, "uploaded_timestamp"); uploaded && uploaded->is_number_integer()) {
        file.uploadedAt = uploaded->get<qint64>();
    }
    return file;
}

NexusFileUpdate NexusFileUpdate::fromJson(const Json& json) {
    NexusFileUpdate update;
    update.oldFileId = requiredInt(json, "old_file_id");
    update.newFileId = requiredInt(json, "new_file_id");
    if (const Json* uploaded = member(json, "uploaded_timestamp"); uploaded && uploaded->is_number_integer()) {
        update.uploadedAt = uploaded->get<qint64>();
    }
    return update;
}

NexusUpdatedMod NexusUpdatedMod::fromJson(const Json& json) {
    NexusUpdatedMod mod;
    mod.modId = requiredInt(json, "mod_id");
    mod.latestFileUpdate = intOr(json, "latest_file_update", 0);
    mod.latestModActivity = intOr(json, "latest_mod_activity", 0);
    return mod;
}

bool NexusModFile::isOldVersion() const {
    // Upper-casing first makes the match case-insensitive, so "old_version" counts as well.
    return categoryName.toUpper() == u"OLD_VERSION";
}

std::optional<QString> NexusModFile::platformHint() const {
    // Title and file name are joined by a space and lower-cased, so "GamePass" matches. The checks
    // run in a fixed order and the first match wins: "Steam and Xbox" gives "Game Pass".
    const QString text = (name + u' ' + fileName).toLower();
    if (text.contains(u"gamepass") || text.contains(u"game pass") || text.contains(u"xbox")) {
        return QStringLiteral("Game Pass");
    }
    if (text.contains(u"steam")) {
        return QStringLiteral("Steam");
    }
    if (text.contains(u"epic")) {
        return QStringLiteral("Epic Games");
    }
    return std::nullopt;
}

QString sortField(ModSearchSort sort) {
    switch (sort) {
    case ModSearchSort::relevance:
        return QStringLiteral("relevance");
    case ModSearchSort::downloads:
        return QStringLiteral("downloads");
    case ModSearchSort::endorsements:
        return QStringLiteral("endorsements");
    case ModSearchSort::updatedAt:
        return QStringLiteral("updatedAt");
    case ModSearchSort::createdAt:
        return QStringLiteral("createdAt");
    }
    // Reached only for a value outside the five enumerators, giving "".
    return {};
}

QString toString(ModSearchSort sort) {
    // For ModSearchSort::downloads this gives "ModSearchSort.downloads".
    return QStringLiteral("ModSearchSort.") + sortField(sort);
}

} // namespace zentrova
