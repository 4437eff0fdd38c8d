#pragma once

#include "store/profile.h"

#include <QList>
#include <QString>
#include <optional>

namespace zentrova {

// One mod of a share code.
struct ModpackEntry {
    QString name;               // "Mod" when the code has none
    QString url;                // "" when the code has none
    std::optional<QString> pic; // none when the code has none
    bool operator==(const ModpackEntry&) const = default;
};

// What a share code carries: the game's profile name and its mods, in the profile's order.
struct Modpack {
    QString game; // "?" when the code has none
    QList<ModpackEntry> mods;
    bool operator==(const Modpack&) const = default;
};

// Whether a recorded mod can travel in a share code, by the address it was installed from.
enum class ModTravel {
    Direct,    // the address downloads the archive itself
    NoAddress, // none recorded, or not a web address
    NexusPage, // a Nexus mod page, as the manual download through the browser records: fetched, it
               // gives a web page and not the mod
};

// The rule for sourceUrl. The Nexus website's own host serves only pages (its files come from
// other hosts), and a path "/{game}/mods/{id}" is a mod page whatever the host, so a Nexus web root
// set elsewhere counts as well.
ModTravel modTravel(const QString& sourceUrl);

// A profile's installed mods, enabled and disabled alike, as one line of text: the compact JSON
// {"v":1,"game":…,"mods":[{"name":…,"url":…,"pic":…},…]} in UTF-8, then URL-safe Base64 with
// padding.
QString encodeModpackCode(const GameProfile& profile);

struct ModpackDecoding {
    enum class Status {
        Ok,
        Unreadable,   // not Base64, not UTF-8, not JSON, or not a JSON object
        WrongMembers, // a JSON object whose members have other types than a code's
    };
    Status status = Status::Unreadable;
    Modpack modpack; // only for Ok
};

// Reads a code in the URL-safe or the standard Base64 alphabet. White space at the two ends is
// ignored; inside the code, and missing padding, make it unreadable. "v" is not looked at; a
// member that is missing or null reads as its default.
ModpackDecoding decodeModpackCode(const QString& code);

} // namespace zentrova
