#pragma once

#include <QString>
#include <optional>

namespace zentrova {

// The platform's key-value preference store (registry on Windows, an INI file under the XDG
// config folder on Linux), for plain string values. Errors are raised as zentrova::Error.
class Preferences {
public:
    static std::optional<QString> read(const QString& key);
    static void write(const QString& key, const QString& value);
    static void remove(const QString& key);
    static bool contains(const QString& key);
};

} // namespace zentrova
