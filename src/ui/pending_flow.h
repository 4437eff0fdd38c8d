#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace zentrova {

// A flow started from QML that QML can wait for, shaped like a promise: then(onDone, onFailed).
// A mod card stays busy until its action's flow has ended. The flow's exception never crosses
// into QML: it ends the flow as a failure whose message is handed to onFailed.
//
// The object belongs to the JavaScript engine; the flow keeps only a guarded pointer, so a flow
// that outlives its card (or the window) finishes without touching anything.
class PendingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Returned by the operations that QML waits for")
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
    Q_PROPERTY(bool succeeded READ hasSucceeded NOTIFY finishedChanged)

public:
    // Runs the task and returns its handle, owned by QML's engine once handed over.
    static PendingFlow* start(QCoro::Task<> task);
    // A flow that has already ended (nothing to run).
    static PendingFlow* done();

    bool isFinished() const { return ended; }
    bool hasSucceeded() const { return ended && ok; }
    QString errorText() const { return error; }

    // Calls onDone() after success or onFailed(message) after a failure; at once when the flow
    // has already ended. Either function may be left out.
    Q_INVOKABLE void then(const QJSValue& onDone, const QJSValue& onFailed = QJSValue());

Q_SIGNALS:
    void finishedChanged();

private:
    explicit PendingFlow(QObject* parent = nullptr) : QObject(parent) {}
    void finish(bool succeeded, const QString& message);
    void notify();

    bool ended = false;
    bool ok = false;
    QString error;
    QList<QPair<QJSValue, QJSValue>> waiting;
    // This object's own JavaScript value while someone waits for it: the engine may collect
    // garbage at any moment, and the caller (a card) keeps no reference of its own to the flow.
    QJSValue keepAlive;
};

} // namespace zentrova
