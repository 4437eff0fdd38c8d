#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zentrova {

// Where an installation's archive came from in a catalogue, as far as the flow that installed it
// knew: what an update check compares with the catalogue's current files. Kept in the
// installation's manifest (never in the profile document, whose readers are older).
struct InstallSource {
    // Nexus Mods: the mod and, when the flow knew the chosen file, that file.
    std::optional<qint64> nexusModId;
    std::optional<qint64> nexusFileId;
    QString nexusGameDomain;
    // Thunderstore: "Owner-Name".
    QString thunderstoreFullName;
    // The file's or package version's own version text, when known.
    QString version;
    // When the catalogue says the file was uploaded (seconds since 1970, UTC), when known.
    std::optional<qint64> uploadedAt;

    bool isNexus() const { return nexusModId.has_value(); }
    bool isThunderstore() const { return !thunderstoreFullName.isEmpty(); }
    bool isEmpty() const { return !isNexus() && !isThunderstore(); }

    // Absent members are left out; an unreadable member reads as absent rather than spoiling the
    // manifest around it.
    nlohmann::ordered_json toJson() const;
    static InstallSource fromJson(const nlohmann::ordered_json& json);

    // The package a Thunderstore download address names
    // ("{host}/package/download/{owner}/{name}/{version}/"), for records older than this source.
    static std::optional<InstallSource> fromThunderstoreDownloadUrl(const QString& url);
    // The mod and file of a Nexus files page ("{host}/{domain}/mods/{id}?tab=files&file_id={fid}"),
    // which the browser's manual download records as its address.
    static std::optional<InstallSource> fromNexusFilesPage(const QString& url);

    bool operator==(const InstallSource&) const = default;
};

} // namespace zentrova
