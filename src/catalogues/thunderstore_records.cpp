/*
 * Turns one parsed package object from a community's list into a ThunderstoreMod, reading identity
 * and rating from the package and everything else from its first version. ThunderstoreDependencies
 * packs all items into one UTF-8 byte block plus a list of end offsets. append encodes a QString
 * and hands it to appendUtf8, and at() and toList() slice the block back into strings. fromJson
 * passes JSON string bytes straight to appendUtf8, which avoids a round trip through QString.
 */
#include "catalogues/thunderstore_records.h"

#include "catalogues/json_read.h"

#include <string>

namespace zentrova {

using namespace json_read;

QString thunderstoreDependencyPlaceholder(const char* type) {
    return u'<' + QString::fromLatin1(type) + u'>';
}

ThunderstoreDependencies::ThunderstoreDependencies(const QStringList& items) {
    for (const QString& item : items) {
        append(item);
    }
}

void ThunderstoreDependencies::append(const QString& item) {
    const QByteArray utf8 = item.toUtf8();
    appendUtf8(utf8.constData(), utf8.size());
}

void ThunderstoreDependencies::appendUtf8(const char* data, qsizetype size) {
    m_text.append(data, size);
    // Records where this item ends. For example, "A-b-1" and then "C-d-2" give ends [5, 10].
    m_ends.append(quint32(m_text.size()));
}

QString ThunderstoreDependencies::at(qsizetype index) const {
    // Item i runs from the previous end to its own. With ends [5, 10], at(1) decodes bytes 5 to
    // 10.
    const qsizetype begin = index == 0 ? 0 : m_ends.at(index - 1);
    return QString::fromUtf8(m_text.constData() + begin, m_ends.at(index) - begin);
}

QStringList ThunderstoreDependencies::toList() const {
    QStringList items;
    items.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        items.append(at(i));
    }
    return items;
}

ThunderstoreMod ThunderstoreMod::fromJson(const Json& package, const QString& community) {
    ThunderstoreMod mod;
    mod.name = requiredString(package, "name");
    mod.owner = requiredString(package, "owner");
    // "full_name" is only type-checked and not kept, so a package without it still throws.
    requiredString(package, "full_name");
    const Json& versions = requiredArray(package, "versions");
    if (versions.empty()) {
        throw JsonError(QStringLiteral("JSON inesperado: \"versions\" está vacío"));
    }
    const Json& current = expectObject(versions.front(), "versions");
    mod.description = stringOr(current, "description", {});
    mod.icon = stringOr(current, "icon", {});
    mod.versionNumber = stringOr(current, "version_number", {});
    mod.downloadUrl = stringOr(current, "download_url", {});
    mod.ratingScore = intOr(package, "rating_score", 0);
    // A missing or null member leaves the list empty and dependenciesAreStrings true.
    if (const Json* dependencies = member(current, "dependencies");
        dependencies && !dependencies->is_null()) {
        for (const Json& item : expectArray(*dependencies, "dependencies")) {
            if (item.is_string()) {
                const std::string& text = item.get_ref<const std::string&>();
                mod.dependencies.appendUtf8(text.data(), qsizetype(text.size()));
            } else {
                const char* type = item.is_null()      ? "null"
                                   : item.is_boolean() ? "boolean"
                                   : item.is_number()  ? "number"
                                   : item.is_object()  ? "object"
                                                       : "array";
                // The placeholder keeps the item's position, so indexes still match the JSON
                // array.
                mod.dependencies.append(thunderstoreDependencyPlaceholder(type));
                mod.dependenciesAreStrings = false;
            }
        }
    }
    mod.community = community;
    return mod;
}

} // namespace zentrova
