#include "catalogues/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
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
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(rawReply,
                                                                         [](QNetworkReply* r) { r->deleteLater(); });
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
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds{-1});
    }
    if (timer) {
        timer->stop();
    }
    HttpResponse response;
    response.timedOut = timedOut;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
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

QCoro::Task<HttpResponse> Http::post(QUrl url, QByteArray body, HttpHeaders headers, std::chrono::milliseconds timeout) {
    QNetworkRequest req = request(url, headers);
    if (req.header(QNetworkRequest::ContentTypeHeader).isNull()) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    co_return co_await collect(manager().post(req, body), timeout);
}

} // namespace zentrova
