#pragma once

#include <QString>
#include <qcorotask.h>

namespace zentrova {

// nxm_log.txt in the application-support folder: one time-stamped line per step of link
// handling and manual downloads. The program never reads it back.
class DebugLog {
public:
    // Appends one line. Never throws; a failure loses the line and nothing else.
    static QCoro::Task<> write(QString message);

    // The same append, done at once (the awaitable form only wraps it).
    static void writeNow(const QString& message);

    // Replaces the value of every "key" query parameter, however its name is spelled
    // ("k%65y"), with three asterisks.
    static QString maskKeys(const QString& message);

    static QString formatLine(const QString& timestamp, const QString& message);

    static QString logFilePath();
};

} // namespace zentrova
