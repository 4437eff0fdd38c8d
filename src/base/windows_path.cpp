/*
 * Splits and rebuilds paths by Windows rules on every platform. rootLength measures the root at
 * the start: a UNC server and share, a drive letter with or without its separator, or a single
 * leading separator. folder and components both start from that length, so the root is never cut
 * or split. join puts components back together with a given separator, and separatorFor picks that
 * separator from the platform or from the path itself.
 */
#include "base/windows_path.h"

namespace zentrova::WindowsPath {

namespace {

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

bool isDriveLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

qsizetype rootLength(const QString& path) {
    // For \\srv\sh\x the loop passes srv and its separator (at 6), then sh and its separator (at
    // 9), so the root is the first 9 characters, \\srv\sh\. With no share, as in \\srv, it stops
    // at the end of the text.
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\ : the server and share names belong to the root.
        qsizetype at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !isSeparator(path[at])) {
                ++at;
            }
            if (at < path.size()) {
                ++at;
            }
        }
        return at;
    }
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':') {
        // C:\x gives 3, while C:x gives 2: a drive-relative path keeps the bare drive as its root.
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    }
    if (!path.isEmpty() && isSeparator(path[0])) {
        return 1;
    }
    return 0;
}

QString folder(const QString& path) {
    const qsizetype root = rootLength(path);
    qsizetype last = path.size() - 1;
    while (last >= root && !isSeparator(path[last])) {
        --last;
    }
    if (last < root) {
        return path.left(root);
    }
    // Runs of separators before the file name belong to neither side.
    while (last > root && isSeparator(path[last - 1])) {
        --last;
    }
    return path.left(std::max(last, root));
}

QStringList components(const QString& path) {
    const qsizetype root = rootLength(path);
    QStringList out;
    if (root > 0) {
        out << path.left(root);
    }
    QString current;
    // Runs of separators yield no empty components, so a\\b gives a and b. The root keeps its own
    // trailing separator.
    for (qsizetype i = root; i < path.size(); ++i) {
        if (isSeparator(path[i])) {
            if (!current.isEmpty()) {
                out << current;
                current.clear();
            }
        } else {
            current += path[i];
        }
    }
    if (!current.isEmpty()) {
        out << current;
    }
    return out;
}

QString join(const QStringList& components, QChar separator) {
    QString out;
    for (const QString& c : components) {
        if (!out.isEmpty() && !isSeparator(out.back())) {
            out += separator;
        }
        out += c;
    }
    return out;
}

QChar separatorFor(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return u'\\';
#else
    // Off Windows, a path that already uses backslashes keeps them in every path derived from it.
    for (const QChar c : path) {
        if (isSeparator(c)) {
            return c;
        }
    }
    return u'/';
#endif
}

} // namespace zentrova::WindowsPath
