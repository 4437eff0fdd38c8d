/*
 * Turns a profile's mod list into a one-line share code and back, and sorts a mod's recorded
 * address by whether a code can carry it. encodeModpackCode writes compact JSON and wraps it in
 * URL-safe Base64. decodeModpackCode peels the layers in reverse order: Base64 text normalised by
 * standardBase64, then bytes, then UTF-8, then JSON, then members. It stops with Unreadable at the
 * first layer that fails.
 */
#include "flows/modpack_codes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

namespace zentrova {

namespace {

// The standard alphabet's text for a code in either alphabet, or none when it holds anything
// but Base64 characters and correct padding. Qt's own decoder is lenient about padding and
// white space, and a code cut short must not pass for a shorter one.
std::optional<QByteArray> standardBase64(const QString& code) {
    // Four characters encode three bytes, so a code of any other length is cut short or padded
    // wrong; an empty code is refused as well.
    if (code.isEmpty() || code.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(code.size());
    qsizetype padding = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code.at(i).unicode();
        // Padding is copied and counted, and once one '=' is seen only more '=' may follow, so
        // "QQ=A" is refused while "QQ==" passes.
        if (c == u'=') {
            ++padding;
            out.append('=');
            continue;
        }
        if (padding > 0) {
            return std::nullopt; // data after padding
        }
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
            c == u'/') {
            out.append(char(c));
        } else if (c == u'-') {
            out.append('+');
        } else if (c == u'_') {
            out.append('/');
        } else {
            return std::nullopt;
        }
    }
    // A group of four can end in at most two '=', so "Q===" has the right length but is refused
    // here.
    if (padding > 2) {
        return std::nullopt;
    }
    return out;
}

// Thrown only in this file to mark a member of the wrong type; decodeModpackCode catches it and
// reports WrongMembers.
struct WrongMembers {};

// A member that is missing or null gives none; any type other than a string is refused.
std::optional<QString> optionalString(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw WrongMembers{};
    }
    return fromStd(it->get<std::string>());
}

} // namespace

ModTravel modTravel(const QString& sourceUrl) {
    const QString text = sourceUrl.trimmed();
    if (text.isEmpty()) {
        return ModTravel::NoAddress;
    }
    // Strict parsing, the lowercased scheme check and the non-empty host together turn anything
    // but an absolute http or https address into NoAddress, such as a bare file name or an ftp
    // link.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return ModTravel::NoAddress;
    }
    const QString host = url.host().toLower();
    if (host == QLatin1String("nexusmods.com") || host == QLatin1String("www.nexusmods.com")) {
        return ModTravel::NexusPage;
    }
    // Matched against the path alone, so "/game/mods/123/" is a mod page on any host, while
    // "/game/mods/123/files" falls through to Direct.
    static const QRegularExpression modPage(QStringLiteral("^/[^/]+/mods/[0-9]+/?$"));
    if (modPage.match(url.path()).hasMatch()) {
        return ModTravel::NexusPage;
    }
    return ModTravel::Direct;
}

QString encodeModpackCode(const GameProfile& profile) {
    ordered_json mods = ordered_json::array();
    for (const InstalledMod& mod : profile.mods) {
        ordered_json entry = ordered_json::object();
        entry["name"] = toStd(mod.name);
        entry["url"] = toStd(mod.sourceUrl);
        // A mod without a picture travels as an empty string, which decodes as a present but empty
        // pic rather than none.
        entry["pic"] = toStd(mod.pictureUrl.value_or(QString()));
        mods.push_back(std::move(entry));
    }
    ordered_json document = ordered_json::object();
    document["v"] = 1;
    document["game"] = toStd(profile.name);
    document["mods"] = std::move(mods);
    // dump() without indent is compact and writes every character but the quotation mark, the
    // backslash and control characters as it is.
    const std::string text = document.dump();
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    // URL encoding without the omit flag keeps the trailing '=', which standardBase64 requires
    // when the code is read back.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

ModpackDecoding decodeModpackCode(const QString& code) {
    ModpackDecoding result;
    // Each early return keeps the default status, Unreadable.
    const std::optional<QByteArray> base64 = standardBase64(code.trimmed());
    if (!base64) {
        return result;
    }
    // After standardBase64 the text is in the standard alphabet, so the plain encoding applies;
    // the abort flag turns any remaining error into a false result instead of partial bytes.
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(*base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        return result;
    }
    // Stateless decoding, checked below, refuses bytes that are not valid UTF-8 instead of letting
    // replacement characters through.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) {
        return result;
    }
    ordered_json document;
    try {
        document = ordered_json::parse(text.toStdString());
    } catch (const std::exception&) {
        return result;
    }
    // Valid JSON that is not an object, such as [] or 5, is Unreadable too.
    if (!document.is_object()) {
        return result;
    }
    try {
        Modpack modpack;
        // The document {} decodes as Ok with game "?" and no mods, while {"game":5} or a "mods"
        // member that is not an array gives WrongMembers.
        modpack.game = optionalString(document, "game").value_or(QStringLiteral("?"));
        const auto mods = document.find("mods");
        if (mods != document.end() && !mods->is_null()) {
            if (!mods->is_array()) {
                throw WrongMembers{};
            }
            for (const ordered_json& item : *mods) {
                if (!item.is_object()) {
                    throw WrongMembers{};
                }
                ModpackEntry entry;
                entry.name = optionalString(item, "name").value_or(QStringLiteral("Mod"));
                entry.url = optionalString(item, "url").value_or(QString());
                entry.pic = optionalString(item, "pic");
                modpack.mods.append(std::move(entry));
            }
        }
        result.status = ModpackDecoding::Status::Ok;
        result.modpack = std::move(modpack);
    } catch (const WrongMembers&) {
        result.status = ModpackDecoding::Status::WrongMembers;
    }
    return result;
}

} // namespace zentrova
