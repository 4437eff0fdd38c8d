#pragma once

#include "base/error.h"

#include <QString>
#include <optional>

namespace zentrova {

// A stored value that is there but is not text (an unquoted INI value with commas reads as a
// list; a registry value may be a number or binary).
class PreferenceTypeError : public Error {
public:
    using Error::Error;
};

// The platform's key-value preference store (registry on Windows, an INI file under the XDG
// config folder on Linux), for plain string values. Errors are raised as zentrova::Error; a value
// that is not text is a PreferenceTypeError, never read as some other text.
class Preferences {
public:
    static std::optional<QString> read(const QString& key);
    static void write(const QString& key, const QString& value);
    static void remove(const QString& key);
    static bool contains(const QString& key);
};

} // namespace zentrova
