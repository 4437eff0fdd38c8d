#include "base/process_runner.h"

#include "base/error.h"

#include <QProcess>
#include <memory>
#include <optional>
#include <qcorosignal.h>

namespace zentrova {

namespace {

// Fires once when the process has either ended or failed to start, or its owner went; QProcess
// itself has no single signal for "nothing more will happen". Once only: the awaiting coroutine
// is resumed through a queued call, and a second firing before that call arrives would queue a
// second resumption of a coroutine that has finished by then.
class ProcessEnd : public QObject {
    Q_OBJECT
public:
    explicit ProcessEnd(QProcess* process) {
        connect(process, &QProcess::finished, this, &ProcessEnd::fire);
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                fire();
            }
        });
    }
    void fire() {
        if (!fired) {
            fired = true;
            Q_EMIT ended();
        }
    }
Q_SIGNALS:
    void ended();

private:
    bool fired = false;
};

QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::optional<QPointer<QObject>> owner) {
    // The coroutine resumes from the process's own signals, so the process may only be deleted
    // once control is back in the event loop.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> process(new QProcess, [](QProcess* p) {
        p->disconnect();
        p->deleteLater();
    });
    const std::unique_ptr<ProcessEnd, void (*)(ProcessEnd*)> end(new ProcessEnd(process.get()),
                                                                 [](ProcessEnd* e) { e->deleteLater(); });
    if (owner) {
        if (owner->isNull()) {
            throw Error(QStringLiteral("cancelado"));
        }
        // The owner's destruction ends the wait as the process's end does; the run then kills the
        // program and throws.
        QObject::connect(owner->data(), &QObject::destroyed, end.get(), &ProcessEnd::fire);
    }
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadOnly);
    if (process->error() != QProcess::FailedToStart || process->state() != QProcess::NotRunning) {
        co_await qCoro(end.get(), &ProcessEnd::ended);
    }
    if (owner && owner->isNull()) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        throw Error(QStringLiteral("cancelado"));
    }
    if (process->error() == QProcess::FailedToStart) {
        throw Error(process->errorString());
    }
    ProcessResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

} // namespace

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments) {
    return run(std::move(program), std::move(arguments), std::nullopt);
}

QCoro::Task<ProcessResult> runProcessWhile(QPointer<QObject> owner, QString program, QStringList arguments) {
    return run(std::move(program), std::move(arguments), std::move(owner));
}

} // namespace zentrova

#include "process_runner.moc"
