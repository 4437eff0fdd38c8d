#include "desktop/nxm_protocol.h"

#include "base/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace zentrova {

namespace {

std::optional<qint64> wholeNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) {
        return std::nullopt; // out of range
    }
    return value;
}

std::optional<QString> queryValue(const QUrlQuery& query, const QString& name) {
    if (!query.hasQueryItem(name)) {
        return std::nullopt;
    }
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

QString registrationError(const QString& detail) {
    return QStringLiteral("No se pudo registrar el protocolo nxm:// (%1)").arg(detail);
}

} // namespace

std::optional<NxmLink> NxmLink::tryParse(const QString& text) {
    // A URI holds no white space, double quote or control character; a lenient reading would
    // take them into the key, past where the diagnostic log's mask stops.
    for (const QChar c : text) {
        if (c.isSpace() || c == u'"' || c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("nxm")) {
        return std::nullopt;
    }
    // Segments are split on the encoded path so that an encoded slash stays inside its segment;
    // a leading slash does not start an empty segment.
    QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    if (!segments.isEmpty() && segments.first().isEmpty()) {
        segments.removeFirst();
    }
    if (segments.size() < 4) {
        return std::nullopt;
    }
    for (QString& segment : segments) {
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    }
    if (segments[0] != QLatin1String("mods") || segments[2] != QLatin1String("files")) {
        return std::nullopt;
    }
    const auto modId = wholeNumber(segments[1]);
    const auto fileId = wholeNumber(segments[3]);
    if (!modId || !fileId) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    NxmLink link;
    link.domain = url.host();
    link.modId = *modId;
    link.fileId = *fileId;
    link.key = queryValue(query, QStringLiteral("key"));
    link.expires = queryValue(query, QStringLiteral("expires"));
    return link;
}

NxmProtocolRegistrar::NxmProtocolRegistrar() : NxmProtocolRegistrar(Options{}) {}

NxmProtocolRegistrar::NxmProtocolRegistrar(Options options) : options(std::move(options)) {}

QString NxmProtocolRegistrar::executable() const {
    QString path =
        options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : options.executable;
    if (options.style == Style::Windows) {
        path.replace(u'/', u'\\'); // Qt reports the program's path with forward slashes
    }
    return path;
}

QString NxmProtocolRegistrar::applicationsFolder() const {
    if (!options.applicationsFolder.isEmpty()) {
        return options.applicationsFolder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications");
}

QString NxmProtocolRegistrar::launcherFolder() const {
    if (!options.launcherFolder.isEmpty()) {
        return options.launcherFolder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/launcher");
}

QString NxmProtocolRegistrar::launchablePath(const QString& executable, const QString& launcherFolder) {
    if (!executable.contains(u'%')) {
        return executable;
    }
    // A symbolic link rather than a wrapper script: no shell and no second layer of quoting, the
    // link hands the arguments on untouched, and the program still sees its own real path.
    if (launcherFolder.isEmpty() || launcherFolder.contains(u'%')) {
        throw Error(registrationError(QStringLiteral(
            "la ruta del programa contiene \"%\" y no hay carpeta propia sin \"%\" para un enlace")));
    }
    if (!QDir().mkpath(launcherFolder)) {
        throw Error(registrationError(QStringLiteral("no se pudo crear %1").arg(launcherFolder)));
    }
    const QString link = launcherFolder + QStringLiteral("/zentrova");
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) {
        QFile::remove(link);
    }
    QFile target(QFileInfo(executable).absoluteFilePath());
    if (!target.link(link)) {
        throw Error(registrationError(target.errorString()));
    }
    return link;
}

bool NxmProtocolRegistrar::ownEntryLaunchable() const {
    QFile entry(applicationsFolder() + u'/' + QString::fromLatin1(desktopFileName));
    if (!entry.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            QByteArray exec = line.mid(5).trimmed();
            if (exec.endsWith(" %u")) {
                exec.chop(3);
            }
            return !exec.isEmpty() && !exec.contains('%');
        }
    }
    return false;
}

QList<QStringList> NxmProtocolRegistrar::windowsRegistrySteps(const QString& executable) {
    const QString root = QStringLiteral("HKCU\\Software\\Classes\\nxm");
    const QString command = u'"' + executable + QStringLiteral("\" \"%1\"");
    return {
        {QStringLiteral("add"), root, QStringLiteral("/ve"), QStringLiteral("/d"),
         QStringLiteral("URL:NXM Protocol"), QStringLiteral("/f")},
        {QStringLiteral("add"), root, QStringLiteral("/v"), QStringLiteral("URL Protocol"),
         QStringLiteral("/d"), QStringLiteral(""), QStringLiteral("/f")},
        {QStringLiteral("add"), root + QStringLiteral("\\DefaultIcon"), QStringLiteral("/ve"),
         QStringLiteral("/d"), executable + QStringLiteral(",1"), QStringLiteral("/f")},
        {QStringLiteral("add"), QString::fromLatin1(commandKey), QStringLiteral("/ve"), QStringLiteral("/d"),
         command, QStringLiteral("/f")},
    };
}

QString NxmProtocolRegistrar::desktopExecArgument(const QString& executable) {
    // Inside a quoted Exec argument the characters " ` $ \ take a backslash, and a literal %
    // is written %% since field codes are expanded before the line is split into arguments.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        } else if (c == u'%') {
            quoted += u'%';
        }
        quoted += c;
    }
    quoted += u'"';
    // The value as a whole is then a desktop-entry string, whose own escapes are undone first by
    // every reader: so each backslash of the quoted form is written twice.
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case u'\\':
            value += QStringLiteral("\\\\");
            break;
        case u'\n':
            value += QStringLiteral("\\n");
            break;
        case u'\t':
            value += QStringLiteral("\\t");
            break;
        case u'\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString NxmProtocolRegistrar::desktopEntry(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zentrova\n"
                          "Comment=Instala mods desde enlaces nxm://\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/nxm;\n")
        .arg(desktopExecArgument(executable));
}

QCoro::Task<QString> NxmProtocolRegistrar::defaultHandler() {
    const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"),
                                QString::fromLatin1(mimeType)};
    const ProcessResult result = co_await options.runner(QStringLiteral("xdg-mime"), arguments);
    if (result.exitCode != 0) {
        co_return QString();
    }
    co_return QString::fromLocal8Bit(result.standardOutput).trimmed();
}

QCoro::Task<bool> NxmProtocolRegistrar::handlerLaunchable(QString handler) {
    // xdg-mime only reads the association; GLib, which browsers use to follow the link, also
    // loads the entry and skips one it cannot start. Its own list tells whether the handler is
    // usable.
    std::optional<ProcessResult> glib;
    try {
        const QStringList query{QStringLiteral("mime"), QString::fromLatin1(mimeType)};
        glib = co_await options.runner(QStringLiteral("gio"), query);
    } catch (const std::exception&) {
        // No gio on this desktop: judge our own entry ourselves, trust another program's.
    }
    if (glib && glib->exitCode == 0) {
        const QRegularExpression listed(
            QStringLiteral("(^|[\\s:])%1(\\s|$)").arg(QRegularExpression::escape(handler)));
        co_return listed.match(QString::fromLocal8Bit(glib->standardOutput)).hasMatch();
    }
    co_return handler != QLatin1String(desktopFileName) || ownEntryLaunchable();
}

QCoro::Task<bool> NxmProtocolRegistrar::isRegistered() {
    if (options.style == Style::Windows) {
        const QStringList arguments{QStringLiteral("query"), QString::fromLatin1(commandKey)};
        const ProcessResult result = co_await options.runner(QStringLiteral("reg"), arguments);
        co_return result.exitCode == 0;
    }
    const QString handler = co_await defaultHandler();
    if (handler.isEmpty()) {
        co_return false;
    }
    co_return co_await handlerLaunchable(handler);
}

std::optional<QString> NxmProtocolRegistrar::currentProgramPath() const {
    const QString program = executable();
    if (!program.contains(u'%')) {
        return program;
    }
    // The link registerScheme makes, when it is there and still leads to this program.
    const QString folder = launcherFolder();
    if (folder.isEmpty() || folder.contains(u'%')) {
        return std::nullopt;
    }
    const QString link = folder + QStringLiteral("/zentrova");
    const QFileInfo info(link);
    if (!info.isSymLink() || info.symLinkTarget() != QFileInfo(program).absoluteFilePath()) {
        return std::nullopt;
    }
    return link;
}

bool NxmProtocolRegistrar::ownEntryCurrent() const {
    const std::optional<QString> program = currentProgramPath();
    if (!program) {
        return false;
    }
    QFile entry(applicationsFolder() + u'/' + QString::fromLatin1(desktopFileName));
    if (!entry.open(QIODevice::ReadOnly)) {
        return false;
    }
    return entry.readAll() == desktopEntry(*program).toUtf8();
}

QCoro::Task<bool> NxmProtocolRegistrar::ensureRegistered() {
    if (options.style == Style::Windows) {
        if (co_await isRegistered()) {
            co_return false;
        }
        co_await registerScheme();
        co_return true;
    }
    const QString handler = co_await defaultHandler();
    if (handler == QLatin1String(desktopFileName)) {
        // Our own entry, word for word what we would write: writing it again cannot make GLib
        // think better of it, so nothing is run, not even gio. Any other content (the program
        // moved, an older entry) is replaced.
        if (ownEntryCurrent()) {
            co_return false;
        }
    } else if (!handler.isEmpty() && co_await handlerLaunchable(handler)) {
        co_return false; // another program's, which the desktop can start: left alone
    }
    co_await registerScheme();
    co_return true;
}

QCoro::Task<> NxmProtocolRegistrar::registerScheme() {
    if (options.style == Style::Windows) {
        const QList<QStringList> steps = windowsRegistrySteps(executable());
        for (const QStringList& arguments : steps) {
            const ProcessResult result = co_await options.runner(QStringLiteral("reg"), arguments);
            if (result.exitCode != 0) {
                throw Error(registrationError(QString::fromLocal8Bit(result.standardError).trimmed()));
            }
        }
        co_return;
    }

    const QString folder = applicationsFolder();
    QDir().mkpath(folder);
    QSaveFile file(folder + u'/' + QString::fromLatin1(desktopFileName));
    const QString program = launchablePath(executable(), launcherFolder());
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(program).toUtf8()) < 0 ||
        !file.commit()) {
        throw Error(registrationError(file.errorString()));
    }
    const QStringList arguments{QStringLiteral("default"), QString::fromLatin1(desktopFileName),
                                QString::fromLatin1(mimeType)};
    const ProcessResult result = co_await options.runner(QStringLiteral("xdg-mime"), arguments);
    if (result.exitCode != 0) {
        throw Error(registrationError(QString::fromLocal8Bit(result.standardError).trimmed()));
    }
}

} // namespace zentrova
