#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace zentrova {

// The variables of the optional .env file that start-up loads. Process-wide; every lookup
// answers "absent" until a file was loaded.
class DotEnv {
public:
    // Parses KEY=VALUE lines. Throws zentrova::Error when the file is missing, empty or unreadable.
    static void load(const QString& path);
    // Parses text already in memory (used by load and by tests).
    static QHash<QString, QString> parse(const QString& text);
    static std::optional<QString> value(const QString& name);
    static bool isLoaded();
    static void clear();
    // Replaces the loaded variables (tests).
    static void set(const QHash<QString, QString>& values);
    // The folder in which start-up looks for the file: the per-user application-support folder.
    static QString defaultPath();
};

} // namespace zentrova
