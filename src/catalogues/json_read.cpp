#include "catalogues/json_read.h"

#include <cstdint>
#include <limits>

namespace zentrova::json_read {

namespace {

[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value) {
    throw JsonError(QStringLiteral("JSON inesperado: \"%1\" es %2, se esperaba %3")
                        .arg(QString::fromUtf8(key), typeName(value), QString::fromLatin1(expected)));
}

const Json* present(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

Json parse(const QByteArray& body) {
    try {
        return Json::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(QStringLiteral("JSON no válido: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("object");
    case Json::value_t::array:
        return QStringLiteral("array");
    case Json::value_t::string:
        return QStringLiteral("string");
    case Json::value_t::boolean:
        return QStringLiteral("boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    default:
        return QStringLiteral("binary");
    }
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("JSON inesperado: se buscaba \"%1\" en %2, se esperaba object")
                            .arg(QString::fromUtf8(key), typeName(object)));
    }
    const auto it = object.find(key);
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
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            wrongType(key, "int", value);
        }
        return static_cast<qint64>(u);
    }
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
