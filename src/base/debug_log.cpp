#include "base/debug_log.h"

#include "base/timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace zentrova {

QString DebugLog::maskKeys(const QString& message) {
    // Every query parameter whose name reads "key" once percent-decoded: the link parser decodes
    // names, so "k%65y=" carries the key as surely as "key=". The value runs to the next "&",
    // white space, double quote or the end of the message; the parser takes no link with white
    // space or a double quote in it, so the value it reads never reaches past the mask.
    static const QRegularExpression parameter(QStringLiteral(R"([?&]([^=&\s"#]+)=([^&\s"]*))"));
    QString masked;
    qsizetype from = 0;
    for (auto it = parameter.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
        if (name.compare(QLatin1String("key"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        masked += QStringView(message).mid(from, m.capturedStart(2) - from);
        masked += QStringLiteral("***");
        from = m.capturedEnd(2);
    }
    masked += QStringView(message).mid(from);
    return masked;
}

QString DebugLog::formatLine(const QString& timestamp, const QString& message) {
    return timestamp + QStringLiteral("  ") + maskKeys(message) + u'\n';
}

QString DebugLog::logFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        return {};
    }
    return folder + QStringLiteral("/nxm_log.txt");
}

void DebugLog::writeNow(const QString& message) {
    try {
        const QString path = logFilePath();
        if (path.isEmpty()) {
            return;
        }
        const QByteArray line = formatLine(LocalTimestamp::now().toIsoString(), message).toUtf8();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            // The folder may not exist yet on a first start.
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                return;
            }
        }
        file.write(line);
        file.close();
    } catch (...) {
        // Losing a diagnostic line must never disturb the operation being logged.
    }
}

QCoro::Task<> DebugLog::write(QString message) {
    writeNow(message);
    co_return;
}

} // namespace zentrova
