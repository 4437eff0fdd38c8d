#pragma once

#include "base/error.h"

#include <QFileDevice>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <filesystem>
#include <optional>
#include <qcorofuture.h>
#include <qcorotask.h>
#include <type_traits>

// Small file-system helpers shared by the install engine. Everything here works on
// std::filesystem because its errors carry the platform's own text and it copies with the
// kernel's fast paths.
namespace zentrova::fs {

// QString <-> std::filesystem::path without going through the locale's narrow encoding.
std::filesystem::path toPath(const QString& path);
QString fromPath(const std::filesystem::path& path);

// What was being done when a file-system call failed, for the user's message.
enum class Action { Unknown, Read, List, CreateFolder, Copy, Move, Remove };

// The Spanish message for a failed file-system call: what could not be done, on which path, and
// why in the user's words ("No se pudo mover \"a\" a \"b\": la carpeta de destino no está
// vacía"). Without an action the operation is read from the error itself where it can be.
QString describeFailure(const std::filesystem::filesystem_error& e, Action action = Action::Unknown);

// Rethrows a std::filesystem error as zentrova::Error with describeFailure's message; the
// platform's own text goes to the diagnostic log only. A zentrova::Error passes unchanged; any
// other exception keeps its text.
[[noreturn]] void raise(const std::exception& e, Action action = Action::Unknown);

// Raises the Spanish message for a QFile that failed while being created, written or read
// ("No se pudo escribir \"…\": no queda espacio en el disco"); Qt's own text goes to the
// diagnostic log only.
enum class FileStep { Create, Write, Read };
[[noreturn]] void raiseFileError(const QFileDevice& file, FileStep step);

// Deletes a folder and everything in it. Links are removed, never followed; folders that were
// unpacked read-only are made writable first so that nothing is left behind.
void removeTree(const std::filesystem::path& path);

// Moves a file or a link: a rename where it can be; across volumes (a folder mounted inside a game
// folder) it is copied and the original removed. Throws filesystem_error.
void moveFileOrLink(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the target file system takes "Config/x.cfg" and "config/x.cfg" for one file: true on
// Windows. Switchable so that the same rules can be exercised on a case-sensitive disk, where
// resolveCase then stands in for what Windows does by itself.
bool caseInsensitivePaths();
void setCaseInsensitivePaths(bool insensitive);
// A relative "/" separated path as the file system compares it: case-folded when insensitive.
QString pathKey(const QString& relative);
// The relative path spelled as the folders and file that already stand under base spell it, the
// missing tail as given. Only does anything while case-insensitive paths are set on a platform
// whose disk is case-sensitive; elsewhere the file system resolves spellings itself.
QString resolveCase(const QString& base, const QString& relative);

// The one thread on which manifests, backups and the files they describe are changed: it never
// takes a thread from the shared pool, so a long placement cannot starve downloads and list
// reading, and the jobs run in the order they were posted.
QThreadPool& manifestPool();

// Runs work on the shared thread pool and resumes the calling coroutine on its own thread with
// the result, or with the exception the work ended with. File and archive work must not stall
// the window.
template <typename F>
auto runOnWorker(F work, QThreadPool* pool = nullptr) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (!pool) {
        pool = QThreadPool::globalInstance();
    }
    if constexpr (std::is_void_v<R>) {
        auto job = [work = std::move(work)]() mutable -> std::exception_ptr {
            try {
                work();
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, std::move(job));
        const std::exception_ptr error = co_await future;
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        auto job = [work = std::move(work)]() mutable -> Outcome {
            Outcome outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        };
        QFuture<Outcome> future = QtConcurrent::run(pool, std::move(job));
        Outcome outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
}

// runOnWorker on the manifest thread.
template <typename F> auto runOnManifestWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    return runOnWorker(std::move(work), &manifestPool());
}

} // namespace zentrova::fs
