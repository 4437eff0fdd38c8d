#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QString>
#include <QTest>
#include <exception>
#include <optional>
#include <qcorotask.h>
#include <variant>

#include "base/debug_log.h"

namespace zentrova::test {

// Runs a task to completion on the test's event loop. QCoro::waitFor hangs when the awaited
// coroutine throws, so the exception is caught inside a wrapper and rethrown here.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = 30000) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& err,
                      bool& finished) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), value, error, done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!done) {
        qFatal("task did not finish within %d ms", timeoutMs);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

inline void await(QCoro::Task<>&& task, int timeoutMs = 30000) {
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr& err, bool& finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), error, done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!done) {
        qFatal("task did not finish within %d ms", timeoutMs);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// The message of the exception a task ends with, or an empty string when it succeeds.
template <typename Task>
QString errorOf(Task&& task) {
    try {
        await(std::forward<Task>(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The diagnostic log's messages, without their time stamps.
inline QStringList logLines() {
    QFile f(DebugLog::logFilePath());
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        lines << line.section(QStringLiteral("  "), 1);
    }
    return lines;
}

} // namespace zentrova::test
