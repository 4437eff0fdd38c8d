/*
 * Reads, writes and removes one text secret per entry name under the fixed service name. Each call
 * runs one QtKeychain job and awaits its finished signal. Any job error other than a missing entry
 * is thrown as zentrova::Error carrying the store's own message.
 */
#include "store/credentials.h"

#include "base/error.h"

#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace zentrova {
namespace {

[[noreturn]] void fail(const QKeychain::Job& job) {
    throw Error(QStringLiteral("No se pudo acceder al almacén de credenciales del sistema: %1")
                    .arg(job.errorString()));
}

} // namespace

QCoro::Task<std::optional<QString>> Credentials::read(QString entry) {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(service));
    // The job lives in the coroutine frame, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(entry);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        fail(job);
    }
    co_return job.textData();
}

QCoro::Task<> Credentials::write(QString entry, QString value) {
    QKeychain::WritePasswordJob job(QString::fromLatin1(service));
    job.setAutoDelete(false);
    job.setKey(entry);
    job.setTextData(value);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError) {
        fail(job);
    }
}

QCoro::Task<> Credentials::remove(QString entry) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(service));
    job.setAutoDelete(false);
    job.setKey(entry);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    // Removing an entry that is not there counts as done.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        fail(job);
    }
}

} // namespace zentrova
