#pragma once

#include "base/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace zentrova {

using ordered_json = nlohmann::ordered_json;

// What names one installation among the mods of a profile: two installations may share a mod name
// (a main and an optional file, the same mod from two catalogues) but never a name and a time.
struct InstallationKey {
    QString name;
    LocalTimestamp installedAt;

    bool operator==(const InstallationKey& other) const = default;
    // One text for the key, as QML and models carry it.
    QString toString() const;
};

// One mod that an installation placed into a profile's mods folder.
struct InstalledMod {
    QString name;
    QString sourceUrl;
    QStringList entries;
    LocalTimestamp installedAt;
    std::optional<QString> pictureUrl;
    bool isEnabled = true;
    std::optional<qint64> nexusModId;
    std::optional<QString> nexusGameDomain;
    // The identity of the manifest written when it was installed. Records made before manifests
    // existed have none; the stored key is left out when absent, so older readers are unaffected.
    std::optional<QString> installationId;

    InstallationKey key() const { return {name, installedAt}; }
    bool hasKey(const InstallationKey& other) const {
        return name == other.name && installedAt == other.installedAt;
    }

    // Throws zentrova::Error when a required key is missing or a value has the wrong type.
    static InstalledMod fromJson(const ordered_json& json);
    ordered_json toJson() const;
    InstalledMod copyWith(std::optional<bool> isEnabled = std::nullopt) const;

    bool operator==(const InstalledMod& other) const = default;
};

struct GameProfileChanges {
    std::optional<QString> name;
    std::optional<QString> exePath;
    std::optional<QString> gameVersion;
    std::optional<bool> isPirated;
    std::optional<QList<InstalledMod>> mods;
    std::optional<QString> nexusGameDomain;
};

// The user's record of one game. Identified by its exact name.
struct GameProfile {
    QString name;
    QString modsPath;
    std::optional<QString> nexusGameDomain;
    std::optional<QString> exePath;
    std::optional<QString> gameVersion;
    bool isPirated = false;
    QList<InstalledMod> mods;

    static GameProfile fromJson(const ordered_json& json);
    ordered_json toJson() const;
    // A value that is not given keeps the old one; modsPath never changes. The Nexus domain is
    // given once the user links the profile to its game (or corrects a wrong link).
    GameProfile copyWith(const GameProfileChanges& changes) const;

    bool operator==(const GameProfile& other) const = default;
};

// UTF-8 conversions between QString and the JSON library's std::string.
inline std::string toStd(const QString& text) {
    return text.toStdString();
}
inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace zentrova
