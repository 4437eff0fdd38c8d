/*
 * Wraps a coroutine task in a handle that the JavaScript engine owns and QML can wait on. start
 * runs the task inside a wrapper coroutine that catches every exception and reports the outcome to
 * finish through a guarded pointer. then queues callback pairs; if the flow is still running, it
 * pins the object in the engine until finish releases it. notify empties the queue, so each pair
 * is called at most once.
 */
#include "ui/pending_flow.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace zentrova {

PendingFlow* PendingFlow::start(QCoro::Task<> task) {
    auto* handle = new PendingFlow();
    QQmlEngine::setObjectOwnership(handle, QQmlEngine::JavaScriptOwnership);
    // The task and the guard are parameters of the lambda coroutine, so they live in its frame
    // rather than in start's locals, which are gone once start returns.
    [](QCoro::Task<> flow, QPointer<PendingFlow> guard) -> QCoro::Task<> {
        bool succeeded = true;
        QString message;
        try {
            co_await std::move(flow);
        } catch (const std::exception& e) {
            succeeded = false;
            message = QString::fromUtf8(e.what());
        } catch (...) {
            succeeded = false;
        }
        if (guard) {
            guard->finish(succeeded, message);
        }
    }(std::move(task), QPointer<PendingFlow>(handle));
    return handle;
}

PendingFlow* PendingFlow::done() {
    auto* handle = new PendingFlow();
    QQmlEngine::setObjectOwnership(handle, QQmlEngine::JavaScriptOwnership);
    // Ended with success and an empty error, so the first then call runs onDone at once.
    handle->ended = true;
    handle->ok = true;
    return handle;
}

void PendingFlow::then(const QJSValue& onDone, const QJSValue& onFailed) {
    // Queued before the ended check, so the notify below, which drains the whole list, calls this
    // pair as well.
    waiting.append({onDone, onFailed});
    if (ended) {
        notify();
        return;
    }
    // Owned by the JavaScript engine, the object would be deleted by a garbage collection once
    // the caller's own reference is gone, and its waiters never told. Held until it has ended.
    if (keepAlive.isUndefined()) {
        // With no engine tied to this object yet, nothing pins it.
        if (QJSEngine* engine = qjsEngine(this)) {
            keepAlive = engine->newQObject(this);
        }
    }
}

void PendingFlow::finish(bool succeeded, const QString& message) {
    ended = true;
    ok = succeeded;
    error = message;
    Q_EMIT finishedChanged();
    notify();
    // Released only after the callbacks ran; from then on the engine may collect the object once
    // nothing else refers to it.
    keepAlive = QJSValue();
}

void PendingFlow::notify() {
    // Taking the list out first means a callback that calls then again appends to a fresh list,
    // which is served by that call's own notify, instead of growing the list being walked.
    const auto callbacks = std::exchange(waiting, {});
    for (const auto& [onDone, onFailed] : callbacks) {
        QJSValue call = ok ? onDone : onFailed;
        if (call.isCallable()) {
            QJSValue result = ok ? call.call() : call.call({QJSValue(error)});
            if (result.isError()) {
                // A callback that throws in JavaScript is only logged; the remaining callbacks
                // still run.
                qWarning("Zentrova: %s", qPrintable(result.toString()));
            }
        }
    }
}

} // namespace zentrova
