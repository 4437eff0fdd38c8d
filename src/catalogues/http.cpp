#include "catalogues/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <qcoronetworkreply.h>
#include <qcorotimer.h>

namespace zentrova {

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool HttpResponse::failedInTransit() const {
    if (timedOut || status == 0) {
        return true;
    }
    // Connection and proxy errors sit below 200; a broken chunked or compressed stream is a
    // protocol failure. The codes from 200 up otherwise mirror the HTTP status.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

QNetworkAccessManager& Http::manager() {
    // One per process, kept for the process's life; recreated only if a test replaced the
    // application object.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *shared;
}

QNetworkRequest Http::request(const QUrl& url, const HttpHeaders& headers) {
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(maxRedirects);
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Zentrova/0.1"));
    for (const auto& [name, value] : headers) {
        req.setRawHeader(name, value);
    }
    return req;
}

QCoro::Task<HttpResponse> Http::collect(QNetworkReply* rawReply, std::chrono::milliseconds timeout) {
    // The coroutine resumes from the reply's finished signal: the reply must outlive that emission.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        rawReply, [](QNetworkReply* r) { r->deleteLater(); });
    // The network thread stops reading ahead once this much waits for us, so a fast sender
    // cannot pile up a second copy of a large body in transit.
    reply->setReadBufferSize(readAheadBytes);
    bool timedOut = false;
    std::unique_ptr<QTimer> timer;
    if (timeout.count() > 0) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
            timedOut = true;
            r->abort();
        });
        timer->start(timeout);
    }
    HttpResponse response;
    const auto take = [&response, r = reply.get()] {
        if (!r->isOpen()) {
            return;
        }
        if (response.body.isEmpty()) {
            const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            const qint64 available = r->bytesAvailable();
            // Trust the announced length only within reason: it sizes one allocation.
            const qint64 expected = std::max(available, std::min<qint64>(announced, qint64(1) << 31));
            response.body.reserve(expected + bodyPadding);
        }
        response.body.append(r->readAll());
    };
    {
        // Disconnected before the frame (and the body it fills) goes away.
        const QMetaObject::Connection reading =
            QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
        const auto disconnect = qScopeGuard([&reading] { QObject::disconnect(reading); });
        if (!reply->isFinished()) {
            co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds{-1});
        }
    }
    if (timer) {
        timer->stop();
    }
    take();
    response.timedOut = timedOut;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.error = reply->error();
    response.errorString = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    response.finalUrl = reply->url();
    if (timedOut) {
        response.status = 0;
    }
    co_return response;
}

QCoro::Task<HttpResponse> Http::get(QUrl url, HttpHeaders headers, std::chrono::milliseconds timeout) {
    co_return co_await collect(manager().get(request(url, headers)), timeout);
}

QCoro::Task<HttpResponse> Http::post(QUrl url, QByteArray body, HttpHeaders headers,
                                     std::chrono::milliseconds timeout) {
    QNetworkRequest req = request(url, headers);
    if (req.header(QNetworkRequest::ContentTypeHeader).isNull()) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    co_return co_await collect(manager().post(req, body), timeout);
}

} // namespace zentrova
