#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcorotask.h>

class QNetworkAccessManager;

namespace zentrova {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// What came back from one request. Transport failures are reported here, not thrown, so that
// each client decides what a failure means for its callers.
struct HttpResponse {
    int status = 0; // 0 when no HTTP answer arrived
    QByteArray body;
    HttpHeaders headers; // as received (raw header pairs)
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;   // the network layer's own text, empty on success
    bool timedOut = false; // the whole request took longer than its time-out
    QUrl finalUrl;         // after redirects

    // An answer arrived (any status). False for refused, dropped or timed-out requests.
    bool answered() const { return status != 0 && !timedOut; }
    // The request failed on the way: no answer, a time-out, or a connection that broke before the
    // whole body arrived (the status line may have come). HTTP error statuses are not failures here.
    bool failedInTransit() const;
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The process's one QNetworkAccessManager and the plain request forms the clients use.
// Redirects: at most 5, never from https to http.
class Http {
public:
    static constexpr int maxRedirects = 5;
    static constexpr qsizetype bodyPadding = 64;
    static constexpr qint64 readAheadBytes = 4 << 20;

    // Created on first use on the calling (UI) thread, owned by the application object.
    static QNetworkAccessManager& manager();

    // The request every client starts from: redirect policy, user agent, the given headers.
    static QNetworkRequest request(const QUrl& url, const HttpHeaders& headers = {});

    // timeout 0 means none of our own. A time-out aborts the request and sets timedOut.
    static QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {},
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds{0});
    static QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers = {},
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

    // Runs a reply to its end (or to the time-out) and collects it. Takes ownership of the reply.
    // The body is taken from the reply as it arrives, so a large answer is held once, not twice;
    // its buffer keeps a little spare room at the end (parsers that read ahead need it).
    static QCoro::Task<HttpResponse> collect(QNetworkReply* reply, std::chrono::milliseconds timeout);
};

} // namespace zentrova
