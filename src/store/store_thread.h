#pragma once

#include <QFuture>
#include <QPromise>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcorofuture.h>
#include <qcorotask.h>
#include <type_traits>

namespace zentrova {

// The one thread on which the preference store's profile document is read and written. Jobs run
// one at a time, in the order in which they were posted, so a read posted after a write sees it.
// The thread is started on first use and, when the application object goes away, finishes the
// jobs already posted before it ends: a change that was asked for is never dropped at exit.
class StoreThread {
public:
    // Queues a job and gives its place in the queue, counted from 1 since the start. Once the
    // thread has ended (after the application object is gone) the job runs at once on the
    // caller's thread.
    static quint64 post(std::function<void()> job);

    // The place of the job posted last, 0 before the first. Work that may join a job it queued
    // earlier (ProfileStore's changes) does so only while that job is still the last one, so
    // nothing posted after it is overtaken.
    static quint64 lastPosted();

    // Runs work on the store's thread, after every job posted before it, and resumes the calling
    // coroutine on its own thread with the result or the exception the work ended with. The job
    // is queued before this returns, so call order is queue order.
    template <typename F> static auto run(F work) -> QCoro::Task<std::invoke_result_t<F>>;

    // Waits until every job posted so far has run (for tests and benchmarks that read the
    // preference store directly).
    static void drain();
};

template <typename F> auto StoreThread::run(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The value and the exception travel together so that the future itself never carries an
    // exception: what the work threw is rethrown on the caller's thread.
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    post([promise, work = std::move(work)]() mutable {
        promise->start();
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace zentrova
