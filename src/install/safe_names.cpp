#include "install/safe_names.h"

#include <QRegularExpression>

namespace zentrova::names {

namespace {

bool isSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Windows reads these as devices in any folder, whatever follows the first dot, and with
// blanks before that dot ("NUL .txt"). The superscript digits count as digits there too.
bool isDeviceName(const QString& name) {
    static const QRegularExpression devices(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[0-9\\x{00B9}\\x{00B2}\\x{00B3}])$"),
        QRegularExpression::CaseInsensitiveOption);
    QString stem =
        name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' '))) {
        stem.chop(1);
    }
    return devices.match(stem).hasMatch();
}

} // namespace

bool isSafeName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        // Control characters (a Mac archive's "Icon\r", a tab, a line feed) cannot be file names
        // on Windows, and a recorded entry holding one could not be read back to undo the mod.
        if (isSeparator(c) || c == QLatin1Char(':') || c.unicode() < 0x20) {
            return false;
        }
    }
    const QChar last = name.back();
    if (last == QLatin1Char('.') || last == QLatin1Char(' ')) {
        return false;
    }
    return !isDeviceName(name);
}

std::optional<QStringList> safeRelativeParts(const QString& path) {
    if (path.isEmpty() || isSeparator(path.front())) {
        return std::nullopt;
    }
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path.at(i))) {
            continue;
        }
        const QString part = path.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (parts.isEmpty()) {
                return std::nullopt;
            }
            parts.removeLast();
            continue;
        }
        if (!isSafeName(part)) {
            return std::nullopt;
        }
        parts.append(part);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts;
}

} // namespace zentrova::names
