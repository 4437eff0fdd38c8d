/*
 * Reads JSON answers into plain values and reports problems with messages in Spanish. parse first
 * rewrites lone surrogate escapes through SurrogateMender so the JSON library accepts the text.
 * When the library still fails, parse logs the library's own error and throws JsonError with a
 * short message. The typed readers all look members up through member, which throws when the
 * container is not an object. They then check the value's type and throw JsonError naming the key,
 * the type found and the type wanted. Optional readers treat absent and null alike, while the
 * required ones throw on absence.
 */
#include "catalogues/json_read.h"

#include "base/debug_log.h"

#include <cstdint>
#include <limits>

namespace zentrova::json_read {

namespace {

// The expected type, in the words of the messages.
QString expectedName(const char* expected) {
    // Maps the internal type names that callers pass to the same article-and-noun wording typeName
    // uses, so both halves of a message read alike. An unknown name is shown as given.
    const QLatin1StringView name(expected);
    if (name == QLatin1StringView("string")) {
        return QStringLiteral("un texto");
    }
    if (name == QLatin1StringView("bool")) {
        return QStringLiteral("un booleano");
    }
    if (name == QLatin1StringView("int")) {
        return QStringLiteral("un entero");
    }
    if (name == QLatin1StringView("array")) {
        return QStringLiteral("una lista");
    }
    if (name == QLatin1StringView("object")) {
        return QStringLiteral("un objeto");
    }
    return QString::fromLatin1(expected);
}

// The message names the key, the type actually found and the type wanted; for example, key modId
// holding a string gives a text where an integer was expected.
[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value) {
    throw JsonError(QStringLiteral("JSON inesperado: \"%1\" es %2, se esperaba %3")
                        .arg(QString::fromUtf8(key), typeName(value), expectedName(expected)));
}

// Absent and null both come back as nullptr, which is how every optional reader reaches its
// fallback.
const Json* present(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

namespace {

// The code unit of "\uXXXX" at text[at], or -1 when it is not such an escape.
int escapedUnit(const char* text, qsizetype size, qsizetype at) {
    // Needs six bytes from at: the backslash, the u and four hex digits. A truncated or different
    // escape gives -1.
    if (at + 6 > size || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    return hexCodeUnit(std::string_view(text, size_t(size)), size_t(at + 2));
}

// Overwrites only the four hex digits and keeps the backslash and the u. The escape therefore
// keeps its six-byte length, and nothing after it moves.
void replaceWithReplacementCharacter(char* text, qsizetype at) {
    text[at + 2] = 'f';
    text[at + 3] = 'f';
    text[at + 4] = 'f';
    text[at + 5] = 'd';
}

} // namespace

// Example: the digits d83d give ((13*16+8)*16+3)*16+13 = 0xD83D. Any byte that is not a hex digit,
// in either case, gives -1.
int hexCodeUnit(std::string_view text, size_t at) {
    if (at + 4 > text.size()) {
        return -1;
    }
    int unit = 0;
    for (size_t k = 0; k < 4; ++k) {
        const char c = text[at + k];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

// Tracks whether the scan is inside a string, and inString persists across calls, so a piece may
// begin in the middle of a string. Escapes are judged only inside strings, and each escape is
// skipped whole, so an escaped quote or backslash never flips the string state.
qsizetype SurrogateMender::mend(char* text, qsizetype size, bool last) {
    qsizetype i = 0;
    while (i < size) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        // An escape: a high half with its low half takes 12 bytes; judge it only when all are here.
        if (!last && size - i < 12) {
            return i;
        }
        // A backslash as the very last byte of the final piece has nothing after it, so the scan
        // ends there.
        if (i + 1 >= size) {
            return size;
        }
        // Any other escape, such as \" or \\, is two bytes long.
        if (text[i + 1] != 'u') {
            i += 2;
            continue;
        }
        const int unit = escapedUnit(text, size, i);
        if (unit < 0) {
            i += 2; // malformed: the parser reports it
            continue;
        }
        // A high half (D800 to DBFF) is kept only when a low-half escape (DC00 to DFFF) follows at
        // once; both escapes, 12 bytes, are then skipped together.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escapedUnit(text, size, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;
                continue;
            }
            replaceWithReplacementCharacter(text, i);
            ++replacements;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            replaceWithReplacementCharacter(text, i);
            ++replacements;
        }
        i += 6;
    }
    return size;
}

qsizetype mendLoneSurrogates(QByteArray& text) {
    // Most answers hold no surrogate escape at all: leave them untouched (and unshared).
    if (!text.contains("\\ud") && !text.contains("\\uD")) {
        return 0;
    }
    SurrogateMender mender;
    // With last set, every byte is judged, so the returned size is not needed here.
    mender.mend(text.data(), text.size(), true);
    return mender.replaced();
}

Json parse(const QByteArray& body) {
    try {
        QByteArray mended = body; // shared: copied only if something is mended
        mendLoneSurrogates(mended);
        return Json::parse(mended.constBegin(), mended.constEnd());
    } catch (const nlohmann::json::exception& e) {
        // The parser's words are English and technical: the diagnostic log keeps them, the user
        // reads Spanish.
        DebugLog::writeNow(QStringLiteral("JSON no válido: %1").arg(QString::fromUtf8(e.what())));
        throw JsonError(QStringLiteral("La respuesta del servidor no es JSON válido."));
    }
}

// Signed and unsigned integers read alike. The default branch covers the remaining value kinds of
// the library.
QString typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("un objeto");
    case Json::value_t::array:
        return QStringLiteral("una lista");
    case Json::value_t::string:
        return QStringLiteral("un texto");
    case Json::value_t::boolean:
        return QStringLiteral("un booleano");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("un entero");
    case Json::value_t::number_float:
        return QStringLiteral("un decimal");
    default:
        return QStringLiteral("datos binarios");
    }
}

const Json* member(const Json& object, const char* key) {
    // A container that is not an object throws here before any lookup, so every reader built on
    // member checks the container as well.
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("JSON inesperado: se buscaba \"%1\" en %2, se esperaba un objeto")
                            .arg(QString::fromUtf8(key), typeName(object)));
    }
    const auto it = object.find(key);
    // The pointer points into the document and is valid only while that document lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

QString stringOr(const Json& object, const char* key, const QString& fallback) {
    return optionalString(object, key).value_or(fallback);
}

std::optional<QString> optionalString(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "string", *value);
    }
    // Reads the library's string in place, without a copy, before converting it.
    return QString::fromStdString(value->get_ref<const std::string&>());
}

bool boolOr(const Json& object, const char* key, bool fallback) {
    const Json* value = present(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key, "bool", *value);
    }
    return value->get<bool>();
}

namespace {
qint64 asInt(const char* key, const Json& value) {
    // The library keeps non-negative integers as unsigned. A value above qint64's maximum, such as
    // 2^63, is refused as the wrong type instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            wrongType(key, "int", value);
        }
        return static_cast<qint64>(u);
    }
    // Floating values are refused too, even whole ones such as 3.0.
    if (!value.is_number_integer()) {
        wrongType(key, "int", value);
    }
    return value.get<qint64>();
}
} // namespace

qint64 intOr(const Json& object, const char* key, qint64 fallback) {
    const Json* value = present(object, key);
    return value ? asInt(key, *value) : fallback;
}

// Unlike the other required readers, this one lets a null value through and returns it as it is.
const Json& requiredMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw JsonError(QStringLiteral("JSON inesperado: falta \"%1\"").arg(QString::fromUtf8(key)));
    }
    return *value;
}

qint64 requiredInt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw JsonError(QStringLiteral("JSON inesperado: falta \"%1\"").arg(QString::fromUtf8(key)));
    }
    return asInt(key, *value);
}

QString requiredString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw JsonError(QStringLiteral("JSON inesperado: falta \"%1\"").arg(QString::fromUtf8(key)));
    }
    if (!value->is_string()) {
        wrongType(key, "string", *value);
    }
    return QString::fromStdString(value->get_ref<const std::string&>());
}

const Json& requiredArray(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw JsonError(QStringLiteral("JSON inesperado: falta \"%1\"").arg(QString::fromUtf8(key)));
    }
    if (!value->is_array()) {
        wrongType(key, "array", *value);
    }
    return *value;
}

// what takes the place of a key in the message.
const Json& expectObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        wrongType(what, "object", value);
    }
    return value;
}

const Json& expectArray(const Json& value, const char* what) {
    if (!value.is_array()) {
        wrongType(what, "array", value);
    }
    return value;
}

} // namespace zentrova::json_read
