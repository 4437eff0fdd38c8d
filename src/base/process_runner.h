#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcorotask.h>

namespace zentrova {

// How one run of an outside program ended.
struct ProcessResult {
    int exitCode = 0; // a crashed program counts as a failure: -1
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts a program with an argument list (no command shell in between), waits for it to end and
// collects its output. Throws zentrova::Error with the platform's text when the program cannot be
// started. Replaceable so that code which drives system tools can be checked without them.
using ProcessRunner = std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments)>;

// The real runner: a QProcess awaited without blocking the event loop. Standard input is closed.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments);

// The same for work that belongs to an object (a window's check): when the object goes first, the
// program is killed and the run throws zentrova::Error, so nothing waits on for ever behind it.
QCoro::Task<ProcessResult> runProcessWhile(QPointer<QObject> owner, QString program, QStringList arguments);

} // namespace zentrova
