/*
 * Turns the text of a BepInEx log into entries: splitLogLines cuts it into lines, detectLevel
 * picks the lines that open an entry, and parseBepInExLog gathers each opening line with the lines
 * after it. message and source then read an entry back from its stored lines, the opening line
 * first.
 */
#include "game/bepinex_log.h"

#include <QRegularExpression>

namespace zentrova {

QString logLevelText(LogLevel level) {
    switch (level) {
    case LogLevel::error:
        return QStringLiteral("_LogLevel.error");
    case LogLevel::warning:
        return QStringLiteral("_LogLevel.warning");
    case LogLevel::info:
        break;
    }
    return QStringLiteral("_LogLevel.info");
}

std::optional<LogLevel> LogEntry::detectLevel(const QString& line) {
    // Checked in this order: a line can carry several markers and the first listed wins.
    static const std::pair<const char16_t*, LogLevel> markers[] = {
        {u"[Error", LogLevel::error},  {u"[Fatal", LogLevel::error}, {u"[Warning", LogLevel::warning},
        {u"[Warn", LogLevel::warning}, {u"[Info", LogLevel::info},   {u"[Debug", LogLevel::info},
        {u"[Message", LogLevel::info},
    };
    for (const auto& [marker, level] : markers) {
        // The marker may stand anywhere in the line, not only at its start; "[Warn" also matches
        // "[Warning", and both give a warning.
        if (line.contains(QStringView(marker), Qt::CaseSensitive)) {
            return level;
        }
    }
    return std::nullopt;
}

QString LogEntry::message() const {
    if (lines.isEmpty()) {
        return {};
    }
    const QString& first = lines.first();
    const qsizetype bracket = first.indexOf(u']');
    // For "[Info   : BepInEx] Loading" this gives "Loading"; a first line with no "]" is kept
    // whole and untrimmed.
    QString text = bracket >= 0 ? first.mid(bracket + 1).trimmed() : first;
    const QString rest = lines.mid(1).join(u'\n');
    if (!rest.isEmpty()) {
        text += u'\n' + rest;
    }
    return text;
}

std::optional<QString> LogEntry::source() const {
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[(?:Error|Fatal|Warning|Warn|Info|Debug|Message)[^\]]*:\s*(.+?)\])"));
    const auto match = pattern.match(lines.first());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString group = match.captured(1).trimmed();
    // For "[Warning:  MyMod] text" the capture is "MyMod"; the comparison is in lower case, so
    // "Unity Log" in any case gives none.
    if (group.isEmpty() || group.toLower() == QStringLiteral("unity log")) {
        return std::nullopt;
    }
    return group;
}

QStringList splitLogLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A CR directly followed by LF counts as one break, so "a\r\nb\rc\n" gives a, b and c; a
        // final break adds no empty line, but two breaks in a row keep an empty line between them.
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < n) {
        lines.append(text.mid(start));
    }
    return lines;
}

QList<LogEntry> parseBepInExLog(const QString& text) {
    QList<LogEntry> entries;
    std::optional<LogEntry> current;
    for (const QString& line : splitLogLines(text)) {
        if (const auto level = LogEntry::detectLevel(line)) {
            if (current) {
                entries.append(std::move(*current));
            }
            // A new opening line closes the entry in progress; lines met while no entry is open
            // are dropped.
            current = LogEntry{*level, {line}};
        } else if (current) {
            current->lines.append(line);
        }
    }
    if (current) {
        entries.append(std::move(*current));
    }
    return entries;
}

} // namespace zentrova
