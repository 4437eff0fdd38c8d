/*
 * Holds the process-wide .env variables in one mutex-guarded state. load reads a file, parse turns
 * its text into a key/value map, and set replaces the map and marks it loaded. value answers
 * absent for every name until set or load has run, and clear returns to that state.
 */
#include "base/dotenv.h"

#include "base/error.h"

#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace zentrova {
namespace {

struct State {
    QMutex mutex;
    bool loaded = false;
    QHash<QString, QString> values;
};

State& state() {
    // A function-local static is built on first use, so the mutex exists before any thread locks
    // it.
    static State s;
    return s;
}

QString unquote(QString value) {
    // A value wrapped in matching quotes loses them, keeps its inner spaces and skips the
    // inline-comment rule. Only double quotes expand \n and \", so "a\"b" reads a"b while 'a\nb'
    // keeps its backslash.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) {
            value = value.mid(1, value.size() - 2);
            if (first == u'"') {
                value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            }
            return value;
        }
    }
    // An unquoted value ends at an inline comment introduced by " #".
    const qsizetype hash = value.indexOf(QStringLiteral(" #"));
    // "abc #note" gives "abc", while "abc#note" stays whole because the marker needs a space
    // before "#".
    if (hash >= 0) {
        value = value.left(hash);
    }
    return value.trimmed();
}

} // namespace

QHash<QString, QString> DotEnv::parse(const QString& text) {
    QHash<QString, QString> result;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        // Lines are trimmed first, so indented comments and an indented "export " prefix are still
        // recognised.
        QString line = raw.trimmed().toString();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(QStringLiteral("export "))) {
            line = line.mid(7).trimmed();
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line with no "=", or one that starts with "=", is skipped. A later duplicate key
        // replaces the earlier one.
        if (eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) {
            continue;
        }
        result.insert(key, unquote(line.mid(eq + 1).trimmed()));
    }
    return result;
}

void DotEnv::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // A file of only white space throws before set, so the variables loaded earlier stay in place.
    if (bytes.trimmed().isEmpty()) {
        throw Error(QStringLiteral("El archivo .env está vacío."));
    }
    set(parse(QString::fromUtf8(bytes)));
}

std::optional<QString> DotEnv::value(const QString& name) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.loaded) {
        return std::nullopt;
    }
    const auto it = s.values.constFind(name);
    if (it == s.values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

bool DotEnv::isLoaded() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.loaded;
}

void DotEnv::clear() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.loaded = false;
    s.values.clear();
}

void DotEnv::set(const QHash<QString, QString>& values) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    // An empty map still counts as loaded: each lookup then answers absent because the name is
    // missing.
    s.loaded = true;
    s.values = values;
}

QString DotEnv::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/.env");
}

} // namespace zentrova
