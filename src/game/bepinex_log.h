#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zentrova {

enum class LogLevel { error, warning, info };

// "_LogLevel.error" and so on.
QString logLevelText(LogLevel level);

// One entry of a BepInEx log: the line that opened it and the lines that continue it.
struct LogEntry {
    LogLevel level = LogLevel::info;
    QStringList lines;

    // The level a line opens, or none for a continuation line.
    static std::optional<LogLevel> detectLevel(const QString& line);

    // The first line after its first "]", trimmed, then the continuation lines.
    QString message() const;
    // The plug-in named in the opening bracket, or none ("Unity Log" names no plug-in).
    std::optional<QString> source() const;
};

// Splits at line feeds, CR LF pairs and lone carriage returns.
QStringList splitLogLines(const QString& text);

// Cuts the lines into entries; lines before the first levelled line are dropped.
QList<LogEntry> parseBepInExLog(const QString& text);

} // namespace zentrova
