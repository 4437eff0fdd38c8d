#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zentrova {

// An answer that is not JSON, or JSON of another shape than the client reads: a missing member,
// a value of the wrong type. The text names the member, for the diagnostic that shows it.
class JsonError : public Error {
public:
    using Error::Error;
};

namespace json_read {

using Json = nlohmann::ordered_json;

// The code unit that the four hex digits at `at` spell (the digits of a "\uXXXX" escape), or -1
// when there are fewer than four or one is not a hex digit.
int hexCodeUnit(std::string_view text, size_t at);

// Decodes a whole body; throws JsonError when it is not JSON. Lone surrogate escapes are read as
// U+FFFD (see SurrogateMender).
Json parse(const QByteArray& body);

// A "\ud83d" escape without its low half, or a stray low half, is valid JSON text that names no
// character; the JSON library refuses the whole document for it. This rewrites each such escape in
// place as "\ufffd" (the same length), so one odd string in a description does not cost a whole
// answer. Pairs, escaped backslashes and text outside strings are left alone.
class SurrogateMender {
public:
    // Mends text[0, size) and returns how many bytes it has judged. The bytes after that (at most
    // 11: an escape cut by the end of the piece) must come again at the front of the next piece.
    // With `last` set, everything is judged.
    qsizetype mend(char* text, qsizetype size, bool last);
    // How many escapes it has rewritten so far.
    qsizetype replaced() const { return replacements; }

private:
    bool inString = false;
    qsizetype replacements = 0;
};

// The whole-document form; answers how many escapes it replaced.
qsizetype mendLoneSurrogates(QByteArray& text);

// The name of a JSON value's type, as the messages use it.
QString typeName(const Json& value);

// The member, or nullptr when the key is absent or the value is not an object. Throws when
// `object` itself is not an object.
const Json* member(const Json& object, const char* key);

// The readers below share one rule: an absent key and JSON null give the fallback, a value of
// another type throws JsonError.
QString stringOr(const Json& object, const char* key, const QString& fallback);
std::optional<QString> optionalString(const Json& object, const char* key);
bool boolOr(const Json& object, const char* key, bool fallback);
qint64 intOr(const Json& object, const char* key, qint64 fallback);

// Required values: absent and null throw as well (requiredMember lets null through).
const Json& requiredMember(const Json& object, const char* key);
qint64 requiredInt(const Json& object, const char* key);
QString requiredString(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);

// Throws unless the value is an object (or an array); `what` names it in the message.
const Json& expectObject(const Json& value, const char* what);
const Json& expectArray(const Json& value, const char* what);

} // namespace json_read
} // namespace zentrova
