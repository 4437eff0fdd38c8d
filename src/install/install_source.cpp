/*
 * Converts an installation's catalogue source to and from its manifest JSON, and recovers a source
 * from two kinds of download address. Serialisation writes only the members that are set or
 * non-empty. Reading uses two helpers that treat a missing or wrongly typed member as absent, so a
 * record written by `toJson` reads back equal. The two address parsers return nothing when the
 * address does not fit. A match fills in only the members that the address carries.
 */
#include "install/install_source.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace zentrova {

namespace {

// A missing key and a non-integer value both give nullopt. A float such as 3.0 therefore reads as
// absent rather than as 3.
std::optional<qint64> integerAt(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<qint64>();
}

// An empty string and an absent key both read as an empty QString. This matches `toJson`, which
// leaves empty texts out.
QString textAt(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json InstallSource::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (nexusModId) {
        json["nexusModId"] = *nexusModId;
    }
    if (nexusFileId) {
        json["nexusFileId"] = *nexusFileId;
    }
    if (!nexusGameDomain.isEmpty()) {
        json["nexusGameDomain"] = nexusGameDomain.toStdString();
    }
    if (!thunderstoreFullName.isEmpty()) {
        json["thunderstoreFullName"] = thunderstoreFullName.toStdString();
    }
    if (!version.isEmpty()) {
        json["version"] = version.toStdString();
    }
    if (uploadedAt) {
        json["uploadedAt"] = *uploadedAt;
    }
    return json;
}

// Anything other than an object yields a default source, whose `isEmpty()` is true.
InstallSource InstallSource::fromJson(const nlohmann::ordered_json& json) {
    InstallSource source;
    if (!json.is_object()) {
        return source;
    }
    source.nexusModId = integerAt(json, "nexusModId");
    source.nexusFileId = integerAt(json, "nexusFileId");
    source.nexusGameDomain = textAt(json, "nexusGameDomain");
    source.thunderstoreFullName = textAt(json, "thunderstoreFullName");
    source.version = textAt(json, "version");
    source.uploadedAt = integerAt(json, "uploadedAt");
    return source;
}

// The pattern is anchored only at the end, so any scheme and host may come before it. For example,
// "/package/download/Owner/Name/1.2.3/?x=1" gives full name "Owner-Name" and version "1.2.3".
std::optional<InstallSource> InstallSource::fromThunderstoreDownloadUrl(const QString& url) {
    static const QRegularExpression pattern(
        QStringLiteral("/package/download/([^/?#]+)/([^/?#]+)/([^/?#]+)/?(?:[?#].*)?$"));
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    InstallSource source;
    source.thunderstoreFullName = match.captured(1) + u'-' + match.captured(2);
    source.version = match.captured(3);
    return source;
}

// Only the parsed path is matched, so the host and query do not affect it. For example, path
// "/somegame/mods/123" with query "file_id=456" gives domain "somegame", mod 123 and file 456. A
// file_id that is missing, not a number, or not above zero leaves `nexusFileId` unset.
std::optional<InstallSource> InstallSource::fromNexusFilesPage(const QString& url) {
    // The pattern is not anchored at the start: "/a/b/mods/5" captures "b" as the domain.
    static const QRegularExpression pattern(QStringLiteral("/([^/?#]+)/mods/([0-9]+)(?:[/?#]|$)"));
    const QUrl parsed(url);
    const QRegularExpressionMatch match = pattern.match(parsed.path());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    InstallSource source;
    source.nexusGameDomain = match.captured(1);
    source.nexusModId = match.captured(2).toLongLong();
    bool ok = false;
    const qint64 fileId = QUrlQuery(parsed).queryItemValue(QStringLiteral("file_id")).toLongLong(&ok);
    if (ok && fileId > 0) {
        source.nexusFileId = fileId;
    }
    return source;
}

} // namespace zentrova
