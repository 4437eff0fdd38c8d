/*
 * Converts installed-mod records and game profiles to and from nlohmann ordered_json. Every key is
 * checked on the way in, and anything missing or of the wrong type throws zentrova::Error with a
 * Spanish message naming the key. A JSON null counts the same as an absent member, so optional
 * values read back as none and flags as their defaults. Writing emits the keys in a fixed order
 * with absent optionals as null, except installationId. The copyWith methods return edited copies
 * and leave the original untouched.
 */
#include "store/profile.h"

#include "base/error.h"

namespace zentrova {
namespace {

// Returns null when the member is absent or JSON null. The pointer refers into object, so it is
// valid only while object lives unchanged.
const ordered_json* member(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// key is read as Latin-1 and expected as UTF-8, since the expected phrases carry accented letters,
// as in "un número entero".
[[noreturn]] void typeError(const char* key, const char* expected) {
    throw Error(QStringLiteral("Perfil guardado no válido: \"%1\" debería ser %2.")
                    .arg(QString::fromLatin1(key), QString::fromUtf8(expected)));
}

void requireObject(const ordered_json& json, const char* what) {
    if (!json.is_object()) {
        throw Error(QStringLiteral("Perfil guardado no válido: se esperaba un objeto para %1.")
                        .arg(QString::fromUtf8(what)));
    }
}

// A present null is reported as missing, just like an absent key.
QString requiredString(const ordered_json& object, const char* key) {
    const ordered_json* value = member(object, key);
    if (value == nullptr) {
        throw Error(QStringLiteral("Perfil guardado no válido: falta \"%1\".").arg(QString::fromLatin1(key)));
    }
    if (!value->is_string()) {
        typeError(key, "un texto");
    }
    return fromStd(value->get_ref<const std::string&>());
}

std::optional<QString> optionalString(const ordered_json& object, const char* key) {
    const ordered_json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        typeError(key, "un texto");
    }
    return fromStd(value->get_ref<const std::string&>());
}

// fallback covers absent and null. A number such as 1 is refused rather than read as true.
bool optionalBool(const ordered_json& object, const char* key, bool fallback) {
    const ordered_json* value = member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        typeError(key, "verdadero o falso");
    }
    return value->get<bool>();
}

ordered_json optionalToJson(const std::optional<QString>& value) {
    return value ? ordered_json(toStd(*value)) : ordered_json(nullptr);
}

} // namespace

InstalledMod InstalledMod::fromJson(const ordered_json& json) {
    requireObject(json, "un mod");
    InstalledMod mod;
    mod.name = requiredString(json, "name");
    mod.sourceUrl = requiredString(json, "sourceUrl");

    // Unlike mods in a profile, entries is required here; an empty array is accepted.
    const ordered_json* entries = member(json, "entries");
    if (entries == nullptr) {
        throw Error(QStringLiteral("Perfil guardado no válido: falta \"entries\"."));
    }
    if (!entries->is_array()) {
        typeError("entries", "una lista de textos");
    }
    // One non-string element fails the whole record, so no partial list is kept.
    for (const auto& entry : *entries) {
        if (!entry.is_string()) {
            typeError("entries", "una lista de textos");
        }
        mod.entries.append(fromStd(entry.get_ref<const std::string&>()));
    }

    const QString installedAt = requiredString(json, "installedAt");
    // installedAt is half of the installation key, so text that does not parse as a timestamp is
    // refused rather than defaulted.
    const auto parsed = LocalTimestamp::parse(installedAt);
    if (!parsed) {
        typeError("installedAt", "una fecha ISO 8601");
    }
    mod.installedAt = *parsed;

    mod.pictureUrl = optionalString(json, "pictureUrl");
    mod.isEnabled = optionalBool(json, "isEnabled", true);
    if (const ordered_json* id = member(json, "nexusModId")) {
        // A number with a fraction, such as 12.5, is refused; only integers reach get<qint64>.
        if (!id->is_number_integer()) {
            typeError("nexusModId", "un número entero");
        }
        mod.nexusModId = id->get<qint64>();
    }
    mod.nexusGameDomain = optionalString(json, "nexusGameDomain");
    mod.installationId = optionalString(json, "installationId");
    return mod;
}

ordered_json InstalledMod::toJson() const {
    ordered_json json = ordered_json::object();
    json["name"] = toStd(name);
    json["sourceUrl"] = toStd(sourceUrl);
    ordered_json list = ordered_json::array();
    for (const QString& entry : entries) {
        list.push_back(toStd(entry));
    }
    json["entries"] = std::move(list);
    json["installedAt"] = toStd(installedAt.toIsoString());
    json["pictureUrl"] = optionalToJson(pictureUrl);
    json["isEnabled"] = isEnabled;
    json["nexusModId"] = nexusModId ? ordered_json(*nexusModId) : ordered_json(nullptr);
    json["nexusGameDomain"] = optionalToJson(nexusGameDomain);
    if (installationId) {
        json["installationId"] = toStd(*installationId);
    }
    return json;
}

// The time comes first and the name last, joined by a bar: a mod named Foo gives the time's ISO
// text, then "|Foo".
QString InstallationKey::toString() const {
    return installedAt.toIsoString() + u'|' + name;
}

// Only the enabled flag can change; without an argument the result equals the original.
InstalledMod InstalledMod::copyWith(std::optional<bool> enabled) const {
    InstalledMod copy = *this;
    if (enabled) {
        copy.isEnabled = *enabled;
    }
    return copy;
}

GameProfile GameProfile::fromJson(const ordered_json& json) {
    requireObject(json, "un perfil");
    GameProfile profile;
    profile.name = requiredString(json, "name");
    profile.modsPath = requiredString(json, "modsPath");
    profile.nexusGameDomain = optionalString(json, "nexusGameDomain");
    profile.exePath = optionalString(json, "exePath");
    profile.gameVersion = optionalString(json, "gameVersion");
    profile.isPirated = optionalBool(json, "isPirated", false);
    // A missing or null list leaves the profile with no mods, and the first invalid mod aborts the
    // whole profile.
    if (const ordered_json* mods = member(json, "mods")) {
        if (!mods->is_array()) {
            typeError("mods", "una lista");
        }
        profile.mods.reserve(static_cast<qsizetype>(mods->size()));
        for (const auto& mod : *mods) {
            profile.mods.append(InstalledMod::fromJson(mod));
        }
    }
    return profile;
}

ordered_json GameProfile::toJson() const {
    ordered_json json = ordered_json::object();
    json["name"] = toStd(name);
    json["modsPath"] = toStd(modsPath);
    json["nexusGameDomain"] = optionalToJson(nexusGameDomain);
    json["exePath"] = optionalToJson(exePath);
    json["gameVersion"] = optionalToJson(gameVersion);
    json["isPirated"] = isPirated;
    ordered_json list = ordered_json::array();
    for (const InstalledMod& mod : mods) {
        list.push_back(mod.toJson());
    }
    json["mods"] = std::move(list);
    return json;
}

// Each field applies only when given. Because each change is a single optional, an optional field
// such as exePath can be replaced here but not cleared, and modsPath has no change at all.
GameProfile GameProfile::copyWith(const GameProfileChanges& changes) const {
    GameProfile copy = *this;
    if (changes.name) {
        copy.name = *changes.name;
    }
    if (changes.nexusGameDomain) {
        copy.nexusGameDomain = *changes.nexusGameDomain;
    }
    if (changes.exePath) {
        copy.exePath = *changes.exePath;
    }
    if (changes.gameVersion) {
        copy.gameVersion = *changes.gameVersion;
    }
    if (changes.isPirated) {
        copy.isPirated = *changes.isPirated;
    }
    if (changes.mods) {
        copy.mods = *changes.mods;
    }
    return copy;
}

} // namespace zentrova
