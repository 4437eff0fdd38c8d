#include "app/debug_log.h"

#include "app/timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zentrova {

QString DebugLog::maskKeys(const QString& message) {
    // The value runs to the next "&", white space, double quote or the end of the message.
    static const QRegularExpression keyValue(QStringLiteral(R"(([?&]key=)[^&\s"]*)"));
    QString masked = message;
    masked.replace(keyValue, QStringLiteral("\\1***"));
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
