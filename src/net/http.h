#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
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
    QString errorString;   // the network layer's own text (or ours, in Spanish), empty on success
    bool timedOut = false; // ended by one of our time-outs (silence or whole exchange)
    bool tooLarge = false; // ended because the body passed its bound
    QUrl finalUrl;         // after redirects

    // An answer arrived (any status). False for refused, dropped, timed-out or oversized requests.
    bool answered() const { return status != 0 && !timedOut && !tooLarge; }
    // The request failed on the way: no answer, a time-out, or a connection that broke before the
    // whole body arrived (the status line may have come). HTTP error statuses are not failures here.
    bool failedInTransit() const;
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// How long and how much one exchange may take. Built from a duration, it is that duration for the
// whole exchange with the other limits at their defaults.
struct HttpLimits {
    // Answers meant to be small (records, search pages, documents, translations) stay below this.
    static constexpr qint64 smallAnswerBytes = qint64{16} << 20;

    // The whole exchange, redirects included; none: Http::totalTimeout() for answers with a bound
    // (a trickling server must not hold a small request for ever), no limit for unbounded ones;
    // 0: none.
    std::optional<std::chrono::milliseconds> total;
    // Longest wait without receiving anything; none: Http::silenceTimeout(); 0: none.
    std::optional<std::chrono::milliseconds> silence;
    qint64 maxBodyBytes = smallAnswerBytes; // 0: no bound (the caller streams or expects a lot)

    HttpLimits() = default;
    HttpLimits(std::chrono::milliseconds wholeExchange)
        : total(wholeExchange) {} // NOLINT: implicit on purpose

    HttpLimits& withSilence(std::chrono::milliseconds limit) {
        silence = limit;
        return *this;
    }
    HttpLimits& withMaxBody(qint64 bytes) {
        maxBodyBytes = bytes;
        return *this;
    }
};

// Ends a reply that has received nothing for too long: every sign of life (headers, bytes down or
// up) restarts the count, and when it runs out the reply is aborted. Usable on any reply,
// including ones a client streams itself.
class SilenceWatchdog : public QObject {
    Q_OBJECT
public:
    // A limit of 0 watches nothing.
    SilenceWatchdog(QNetworkReply* reply, std::chrono::milliseconds limit);
    bool fired() const { return m_fired; }
    std::chrono::milliseconds limit() const { return m_limit; }
    // The Spanish message for a request ended this way.
    static QString message(std::chrono::milliseconds limit);

private:
    QTimer m_timer;
    std::chrono::milliseconds m_limit;
    bool m_fired = false;
};

// The process's one QNetworkAccessManager and the plain request forms the clients use.
// Redirects: at most 5, never from https to http, and credentials never follow one to another
// origin.
class Http {
public:
    static constexpr int maxRedirects = 5;
    static constexpr qsizetype bodyPadding = 64;
    static constexpr qint64 readAheadBytes = 4 << 20;
    // Never reserved up front beyond this, whatever length an answer announces.
    static constexpr qint64 maxReserveBytes = 4 << 20;

    // Created on first use on the calling (UI) thread. It is deleted before the application
    // object (by NetworkScope, or when the application object goes), and every reply still running
    // is aborted first, so that no awaiting coroutine is left suspended.
    static QNetworkAccessManager& manager();

    // Aborts every running reply of the manager; their awaiting coroutines resume with a failure.
    static void abortAll();
    // abortAll, then deletes the manager. Requests made while it runs fail at once.
    static void shutdown();

    // The longest wait without data, for requests that name none. 30 s; tests shorten it.
    static std::chrono::milliseconds silenceTimeout();
    static void setSilenceTimeout(std::chrono::milliseconds limit);

    // The longest whole exchange for bounded requests that name none. 60 s; tests shorten it.
    static std::chrono::milliseconds totalTimeout();
    static void setTotalTimeout(std::chrono::milliseconds limit);
    // The Spanish message for a request ended by that limit.
    static QString totalTimeoutMessage(std::chrono::milliseconds limit);

    // A request for callers that drive a reply themselves (downloads): redirect policy, user agent,
    // the given headers. Qt follows the redirects of such a request with every header, so it must
    // not carry credentials; get and post follow redirects themselves.
    static QNetworkRequest request(const QUrl& url, const HttpHeaders& headers = {});

    static QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}, HttpLimits limits = {});
    static QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers = {},
                                          HttpLimits limits = {});

    // Runs a reply to its end (or to a limit) and collects it. Takes ownership of the reply.
    // The body is taken from the reply as it arrives, so a large answer is held once, not twice;
    // its buffer keeps a little spare room at the end (parsers that read ahead need it).
    static QCoro::Task<HttpResponse> collect(QNetworkReply* reply, HttpLimits limits);

    // The request headers with the credentials (apikey, Authorization, Proxy-Authorization) removed.
    static HttpHeaders withoutCredentials(const HttpHeaders& headers);
    static bool sameOrigin(const QUrl& a, const QUrl& b);

private:
    // collect with the whole-exchange limit already settled: `total` (0: none) and its message.
    static QCoro::Task<HttpResponse> collectWithin(QNetworkReply* reply, HttpLimits limits,
                                                   std::chrono::milliseconds total, QString totalMessage);
    static QCoro::Task<HttpResponse> exchange(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                              HttpLimits limits);
};

// Owns the network manager for main(): declared right after the application object, so that the
// manager and its replies are gone before the application object is destroyed. Replies still
// running when the event loop ends are aborted then.
class NetworkScope {
public:
    NetworkScope();
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;
};

} // namespace zentrova
