#pragma once

#include "base/error.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zentrova {

// The Nexus client's refusal, with its Spanish message as the text.
class NexusApiException : public Error {
public:
    using Error::Error;
};

// The readers below throw JsonError when a value has the wrong JSON type; an absent key or null
// gives the field's default.

struct NexusGame {
    QString name;
    QString domainName;

    // "id" must be an integer (not kept).
    static NexusGame fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusGame&) const = default;
};

// One mod as the lists and the search show it.
struct NexusMod {
    qint64 modId = 0;
    QString name;
    QString summary;
    QString pictureUrl; // "" when there is none
    QString gameDomain;

    NexusMod() = default;
    NexusMod(qint64 modId, QString name, QString summary, QString pictureUrl, QString gameDomain);

    // A REST list entry; gameDomain is the domain the request named. "mod_id" is required.
    static NexusMod fromJson(const nlohmann::ordered_json& json, const QString& gameDomain);
    bool operator==(const NexusMod&) const = default;
};

struct NexusModDetails {
    QString description; // BBCode
    QString pictureUrl;
    QString author;
    QString version;

    // The answer must be an object with an integer "mod_id" and a string-or-null "name" and
    // "summary" (none of them kept).
    static NexusModDetails fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusModDetails&) const = default;
};

// One downloadable file of a mod.
struct NexusModFile {
    qint64 fileId = 0;
    QString name;
    QString version;
    QString fileName;
    QString categoryName; // as the API spells it; archived versions say "OLD_VERSION"
    bool isPrimary = false;
    QString description; // BBCode
    std::optional<qint64> uploadedAt; // "uploaded_timestamp": seconds since 1970, UTC

    bool isOldVersion() const;
    // The store edition the file is made for ("Game Pass", "Steam", "Epic Games"), going by its
    // title and file name; the texts equal the install-platform names of game detection.
    std::optional<QString> platformHint() const;

    static NexusModFile fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusModFile&) const = default;
};

// One link of a mod's file-update chain: the author marked newFileId as replacing oldFileId.
struct NexusFileUpdate {
    qint64 oldFileId = 0;
    qint64 newFileId = 0;
    std::optional<qint64> uploadedAt;

    static NexusFileUpdate fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusFileUpdate&) const = default;
};

// A mod's files with the chain that says which file replaces which ("files.json").
struct NexusModFiles {
    QList<NexusModFile> files;
    QList<NexusFileUpdate> updates;
};

// One entry of a game's list of recently updated mods ("updated.json").
struct NexusUpdatedMod {
    qint64 modId = 0;
    qint64 latestFileUpdate = 0;  // seconds since 1970, UTC
    qint64 latestModActivity = 0; // seconds since 1970, UTC

    static NexusUpdatedMod fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusUpdatedMod&) const = default;
};

enum class ModSearchSort { relevance, downloads, endorsements, updatedAt, createdAt };

// The field name the API sorts by.
QString sortField(ModSearchSort sort);
// "ModSearchSort.downloads" and so on.
QString toString(ModSearchSort sort);

// One page of search results.
struct ModSearchPage {
    QList<NexusMod> nodes;
    qint64 totalCount = 0;
};

} // namespace zentrova
