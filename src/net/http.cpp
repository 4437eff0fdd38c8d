#include "net/http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <qcoronetworkreply.h>

namespace zentrova {

namespace {

struct NetworkState {
    QNetworkAccessManager* manager = nullptr;
    // The application object whose end we are hooked to; a test may replace it.
    QPointer<QCoreApplication> hookedApp;
    bool closing = false;
    std::chrono::milliseconds silence{30000};
    std::chrono::milliseconds total{60000};
};

NetworkState& state() {
    static NetworkState shared;
    return shared;
}

// Seconds as a Spanish text: "30", "0,25".
QString seconds(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return QString::number(duration.count() / 1000);
    }
    return QString::number(duration.count() / 1000.0, 'g', 6).replace(u'.', u',');
}

// For a limit the caller chose for its request.
QString chosenTimeoutMessage(std::chrono::milliseconds limit) {
    return QStringLiteral("El servidor no respondió a tiempo (%1 segundos).").arg(seconds(limit));
}

// The whole-exchange limit of one request: its own, or the common one for answers with a bound.
std::chrono::milliseconds wholeLimit(const HttpLimits& limits) {
    if (limits.total) {
        return *limits.total;
    }
    return limits.maxBodyBytes > 0 ? Http::totalTimeout() : std::chrono::milliseconds(0);
}

QString wholeLimitMessage(const HttpLimits& limits, std::chrono::milliseconds limit) {
    return limits.total ? chosenTimeoutMessage(limit) : Http::totalTimeoutMessage(limit);
}

QString tooLargeMessage(qint64 maxBytes) {
    return QStringLiteral("La respuesta del servidor es demasiado grande (más de %1 MB).")
        .arg(QString::number(maxBytes / double(1 << 20), 'g', 6).replace(u'.', u','));
}

HttpResponse failedBeforeSending(const QUrl& url, QNetworkReply::NetworkError error, const QString& message) {
    HttpResponse response;
    response.error = error;
    response.errorString = message;
    response.finalUrl = url;
    return response;
}

std::optional<QUrl> redirectTarget(const HttpResponse& response, const QUrl& from) {
    switch (response.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        break;
    default:
        return std::nullopt;
    }
    const auto location = response.header("Location");
    if (!location || location->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return from.resolved(QUrl::fromEncoded(location->trimmed()));
}

int defaultPort(const QString& scheme) {
    return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
}

} // namespace

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool HttpResponse::failedInTransit() const {
    if (timedOut || tooLarge || status == 0) {
        return true;
    }
    // Connection and proxy errors sit below 200; a broken chunked or compressed stream is a
    // protocol failure. The codes from 200 up otherwise mirror the HTTP status.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

SilenceWatchdog::SilenceWatchdog(QNetworkReply* reply, std::chrono::milliseconds limit) : m_limit(limit) {
    if (limit.count() <= 0 || !reply) {
        return;
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(limit);
    // The abort comes from the timer, never from inside one of the reply's own signals.
    connect(&m_timer, &QTimer::timeout, reply, [this, reply] {
        if (reply->isRunning()) {
            m_fired = true;
            reply->abort();
        }
    });
    const auto alive = [this] { m_timer.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, alive);
    connect(reply, &QNetworkReply::readyRead, this, alive);
    connect(reply, &QNetworkReply::downloadProgress, this, alive);
    connect(reply, &QNetworkReply::uploadProgress, this, alive);
    connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
    if (!reply->isFinished()) {
        m_timer.start();
    }
}

QString SilenceWatchdog::message(std::chrono::milliseconds limit) {
    return QStringLiteral("El servidor dejó de responder: %1 segundos sin recibir datos.")
        .arg(seconds(limit));
}

std::chrono::milliseconds Http::silenceTimeout() {
    return state().silence;
}

void Http::setSilenceTimeout(std::chrono::milliseconds limit) {
    state().silence = limit;
}

std::chrono::milliseconds Http::totalTimeout() {
    return state().total;
}

void Http::setTotalTimeout(std::chrono::milliseconds limit) {
    state().total = limit;
}

QString Http::totalTimeoutMessage(std::chrono::milliseconds limit) {
    return QStringLiteral("El servidor tardó demasiado en responder: más de %1 segundos en total.")
        .arg(seconds(limit));
}

QNetworkAccessManager& Http::manager() {
    NetworkState& s = state();
    if (!s.manager) {
        s.manager = new QNetworkAccessManager;
        s.manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && s.hookedApp != app) {
        s.hookedApp = app;
        // When the event loop ends, nothing more will be read: end the waits now, while every
        // object the resumed coroutines may touch still exists.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { abortAll(); });
        // Runs at the very start of the application object's destructor, before its children and
        // the network layer's thread go: the manager must not outlive them (a test program has no
        // NetworkScope, and quits without aboutToQuit).
        qAddPostRoutine([] { shutdown(); });
    }
    return *s.manager;
}

void Http::abortAll() {
    QNetworkAccessManager* manager = state().manager;
    if (!manager) {
        return;
    }
    // An aborted reply resumes its coroutine through a queued call: deliver those now, while the
    // replies still exist (an event loop may never run again). A resumed coroutine may start
    // another request: go round until none runs.
    for (int round = 0; round < 16; ++round) {
        QList<QPointer<QNetworkReply>> running;
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
            if (reply->isRunning()) {
                running.append(reply);
            }
        }
        for (const QPointer<QNetworkReply>& reply : running) {
            if (reply && reply->isRunning()) {
                reply->abort();
            }
        }
        QCoreApplication::sendPostedEvents();
        if (running.isEmpty()) {
            return;
        }
    }
}

void Http::shutdown() {
    NetworkState& s = state();
    if (!s.manager || s.closing) {
        return;
    }
    s.closing = true;
    abortAll();
    delete s.manager; // takes the finished replies with it
    s.manager = nullptr;
    s.closing = false;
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

HttpHeaders Http::withoutCredentials(const HttpHeaders& headers) {
    HttpHeaders kept;
    for (const auto& header : headers) {
        const QByteArray name = header.first.trimmed().toLower();
        if (name != "apikey" && name != "authorization" && name != "proxy-authorization") {
            kept.append(header);
        }
    }
    return kept;
}

bool Http::sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

QCoro::Task<HttpResponse> Http::collect(QNetworkReply* reply, HttpLimits limits) {
    const std::chrono::milliseconds total = wholeLimit(limits);
    co_return co_await collectWithin(reply, limits, total, wholeLimitMessage(limits, total));
}

QCoro::Task<HttpResponse> Http::collectWithin(QNetworkReply* rawReply, HttpLimits limits,
                                              std::chrono::milliseconds total, QString totalMessage) {
    // The coroutine resumes from the reply's finished signal: the reply must outlive that emission.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        rawReply, [](QNetworkReply* r) { r->deleteLater(); });
    // The network thread stops reading ahead once this much waits for us, so a fast sender
    // cannot pile up a second copy of a large body in transit.
    reply->setReadBufferSize(readAheadBytes);
    QNetworkReply* const r = reply.get();

    bool totalExpired = false;
    std::unique_ptr<QTimer> timer;
    if (total.count() > 0) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, r, [&totalExpired, r] {
            totalExpired = true;
            r->abort();
        });
        timer->start(total);
    }
    SilenceWatchdog watchdog(r, limits.silence.value_or(silenceTimeout()));

    HttpResponse response;
    bool oversized = false;
    const auto refuse = [&oversized, r] {
        if (oversized) {
            return;
        }
        oversized = true;
        // Not from inside the reply's own signal: aborting there re-enters the network layer.
        QTimer::singleShot(0, r, [r] { r->abort(); });
    };
    const auto announced = [r]() -> qint64 {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    };
    const auto take = [&] {
        if (!r->isOpen() || oversized) {
            return;
        }
        const qint64 available = r->bytesAvailable();
        if (limits.maxBodyBytes > 0 && response.body.size() + available > limits.maxBodyBytes) {
            refuse();
            return;
        }
        if (response.body.isEmpty() && available > 0) {
            // An announced length sizes the first allocation only within reason: a server may
            // announce gigabytes and send a few bytes.
            const qint64 expected =
                std::clamp<qint64>(announced(), available, std::max(available, maxReserveBytes));
            response.body.reserve(expected + bodyPadding);
        }
        response.body.append(r->readAll());
    };
    const auto checkAnnounced = [&] {
        if (limits.maxBodyBytes > 0 && announced() > limits.maxBodyBytes) {
            refuse();
        }
    };
    {
        // Disconnected before the frame (and the body it fills) goes away.
        const QMetaObject::Connection reading = QObject::connect(r, &QNetworkReply::readyRead, take);
        const QMetaObject::Connection headers =
            QObject::connect(r, &QNetworkReply::metaDataChanged, checkAnnounced);
        const auto disconnect = qScopeGuard([&reading, &headers] {
            QObject::disconnect(reading);
            QObject::disconnect(headers);
        });
        if (!r->isFinished()) {
            co_await qCoro(r).waitForFinished(std::chrono::milliseconds{-1});
        }
    }
    if (timer) {
        timer->stop();
    }
    take();
    response.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = r->rawHeaderPairs();
    response.error = r->error();
    response.errorString = r->error() == QNetworkReply::NoError ? QString() : r->errorString();
    response.finalUrl = r->url();
    if (oversized) {
        response.tooLarge = true;
        response.errorString = tooLargeMessage(limits.maxBodyBytes);
    } else if (watchdog.fired()) {
        response.timedOut = true;
        response.errorString = SilenceWatchdog::message(watchdog.limit());
    } else if (totalExpired) {
        response.timedOut = true;
        response.errorString = totalMessage;
    }
    if (response.timedOut || response.tooLarge) {
        response.status = 0;
        response.body.clear();
        if (response.error == QNetworkReply::NoError) {
            response.error = QNetworkReply::OperationCanceledError;
        }
    }
    co_return response;
}

QCoro::Task<HttpResponse> Http::exchange(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                         HttpLimits limits) {
    const QUrl origin = url;
    // One limit for the whole exchange, redirects included; each hop gets what is left of it.
    const std::chrono::milliseconds total = wholeLimit(limits);
    const QString totalMessage = wholeLimitMessage(limits, total);
    QElapsedTimer clock;
    clock.start();
    for (int hop = 0;; ++hop) {
        if (state().closing || !QCoreApplication::instance()) {
            co_return failedBeforeSending(url, QNetworkReply::OperationCanceledError,
                                          QStringLiteral("La aplicación se está cerrando."));
        }
        std::chrono::milliseconds left{0};
        if (total.count() > 0) {
            left = total - std::chrono::milliseconds(clock.elapsed());
            if (left.count() <= 0) {
                HttpResponse late =
                    failedBeforeSending(url, QNetworkReply::OperationCanceledError, totalMessage);
                late.timedOut = true;
                co_return late;
            }
        }
        QNetworkRequest req = request(url, headers);
        // Redirects are followed here, so that credentials can be left behind when one leaves
        // the origin of the request (Qt would send every header on).
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nullptr;
        if (verb == "GET") {
            reply = manager().get(req);
        } else {
            if (req.header(QNetworkRequest::ContentTypeHeader).isNull()) {
                req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            }
            reply = manager().post(req, body);
        }
        HttpResponse response = co_await collectWithin(reply, limits, left, totalMessage);
        const std::optional<QUrl> target = redirectTarget(response, url);
        if (!target) {
            co_return response;
        }
        const QString scheme = target->scheme().toLower();
        if (!target->isValid() || (scheme != u"http" && scheme != u"https")) {
            co_return failedBeforeSending(
                url, QNetworkReply::ProtocolUnknownError,
                QStringLiteral("Redirección no válida: %1").arg(target->toDisplayString()));
        }
        if (url.scheme().toLower() == u"https" && scheme == u"http") {
            co_return failedBeforeSending(
                url, QNetworkReply::InsecureRedirectError,
                QStringLiteral("Redirección insegura rechazada (de https a http)."));
        }
        if (hop == maxRedirects) {
            co_return failedBeforeSending(
                url, QNetworkReply::TooManyRedirectsError,
                QStringLiteral("Demasiadas redirecciones (más de %1).").arg(maxRedirects));
        }
        if (!sameOrigin(origin, *target)) {
            headers = withoutCredentials(headers);
        }
        // As browsers do: 303 always, and 301/302 after a POST, go on as a GET without the body.
        if (response.status == 303 || (verb != "GET" && (response.status == 301 || response.status == 302))) {
            verb = "GET";
            body.clear();
            headers.removeIf(
                [](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        url = *target;
    }
}

QCoro::Task<HttpResponse> Http::get(QUrl url, HttpHeaders headers, HttpLimits limits) {
    co_return co_await exchange(QByteArrayLiteral("GET"), std::move(url), {}, std::move(headers), limits);
}

QCoro::Task<HttpResponse> Http::post(QUrl url, QByteArray body, HttpHeaders headers, HttpLimits limits) {
    co_return co_await exchange(QByteArrayLiteral("POST"), std::move(url), std::move(body),
                                std::move(headers), limits);
}

// The manager itself is made on first use: a second start that only relays a link never needs one.
NetworkScope::NetworkScope() = default;

NetworkScope::~NetworkScope() {
    Http::shutdown();
}

} // namespace zentrova
