#include "install/download.h"

#include "base/error.h"
#include "install/fs_helpers.h"
#include "install/safe_names.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <exception>
#include <memory>
#include <qcoronetworkreply.h>
#include <vector>

namespace zentrova::download {

namespace {

const QString fallbackName = QStringLiteral("downloaded_mod");

// Header bytes are usually UTF-8 when they are not ASCII; anything else is read as Latin-1.
QString decodeHeader(const QByteArray& value) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(value);
    if (decoder.hasError()) {
        return QString::fromLatin1(value);
    }
    return text;
}

// Everything up to the last slash or backslash goes, so that a server cannot steer the file
// out of the temporary folder. What is left must be a plain name on Windows too: "C:evil.exe"
// has no separator but names a place on drive C, "a.zip:x" a hidden stream, "CON.zip" a device.
std::optional<QString> lastComponent(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(cut + 1);
    if (!names::isSafeName(last)) {
        return std::nullopt;
    }
    return last;
}

// A web page where an archive was expected: a mod's page instead of its file, a login or an
// error page answered with status 200.
bool isWebPage(QNetworkReply* reply) {
    const QByteArray type = reply->rawHeader("Content-Type").split(';').constFirst().trimmed().toLower();
    return type == "text/html" || type == "application/xhtml+xml";
}

QString nameFromUrl(const QUrl& url) {
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    const QString last = QUrl::fromPercentEncoding(segments.constLast().toUtf8());
    return lastComponent(last).value_or(fallbackName);
}

std::optional<QString> nameFromDisposition(const HttpHeaders& headers) {
    std::optional<QString> value;
    for (const auto& [key, raw] : headers) {
        if (key.toLower() == "content-disposition") {
            value = decodeHeader(raw);
            break;
        }
    }
    if (!value || !value->contains(QLatin1String("filename="))) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\"]+)\"?"));
    const QRegularExpressionMatch match = pattern.match(*value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString name = match.captured(1);
    const bool quoted = value->at(match.capturedStart(0) + 9) == QLatin1Char('"');
    if (!quoted) {
        // An unquoted name ends where the next parameter begins.
        const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
        if (semicolon >= 0) {
            name.truncate(semicolon);
        }
    }
    return name.trimmed();
}

std::optional<qint64> announcedLength(QNetworkReply* reply) {
    // The network layer unpacks gzip bodies itself; their announced length is not what arrives.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        return std::nullopt;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) {
        return std::nullopt;
    }
    return length.toLongLong();
}

} // namespace

QString guessFileName(const QUrl& url, const HttpHeaders& headers) {
    if (const auto given = nameFromDisposition(headers)) {
        if (const auto name = lastComponent(*given)) {
            return *name;
        }
    }
    return nameFromUrl(url);
}

QCoro::Task<QString> downloadInto(QUrl url, QString folder, ProgressCallback onProgress,
                                  std::chrono::milliseconds idleTimeout) {
    // The coroutine resumes from the reply's finished signal: the reply must outlive that emission.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        Http::manager().get(Http::request(url)), [](QNetworkReply* r) {
            r->disconnect();
            r->abort();
            r->deleteLater();
        });
    // Lets the network thread pause when the disk falls behind instead of buffering the body.
    reply->setReadBufferSize(qint64{4} << 20);

    struct State {
        QFile file;
        QString fileName;
        qint64 received = 0;
        std::optional<qint64> total;
        bool started = false;
        bool stopped = false;
        bool idle = false;
        std::exception_ptr failure;
        std::vector<char> buffer = std::vector<char>(std::size_t{1} << 20);
    } state;

    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(idleTimeout);

    QNetworkReply* const r = reply.get();
    const auto stop = [&state, r] {
        state.stopped = true;
        // Not from inside the reply's own signal: aborting there re-enters the network layer.
        QTimer::singleShot(0, r, [r] { r->abort(); });
    };
    const auto begin = [&]() -> bool {
        if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            return false;
        }
        if (isWebPage(r)) {
            // The address itself stays out of the message: download addresses carry one-time keys.
            throw Error(QStringLiteral("La descarga devolvió una página web en lugar de un archivo; no se ha "
                                       "instalado nada."));
        }
        state.fileName = guessFileName(url, r->rawHeaderPairs());
        state.total = announcedLength(r);
        state.file.setFileName(QDir(folder).filePath(state.fileName));
        if (!state.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fs::raiseFileError(state.file, fs::FileStep::Create);
        }
        state.started = true;
        return true;
    };
    const auto drain = [&] {
        if (state.stopped) {
            return;
        }
        try {
            if (!state.started && !begin()) {
                stop();
                return;
            }
            while (r->bytesAvailable() > 0) {
                const qint64 n = r->read(state.buffer.data(), static_cast<qint64>(state.buffer.size()));
                if (n <= 0) {
                    break;
                }
                if (state.file.write(state.buffer.data(), n) != n) {
                    fs::raiseFileError(state.file, fs::FileStep::Write);
                }
                state.received += n;
                if (onProgress) {
                    onProgress(state.received, state.total);
                }
            }
            idleTimer.start();
        } catch (...) {
            state.failure = std::current_exception();
            stop();
        }
    };

    QObject::connect(&idleTimer, &QTimer::timeout, r, [&state, r] {
        state.idle = true;
        state.stopped = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, drain);
    QObject::connect(r, &QNetworkReply::redirected, r, [&idleTimer] { idleTimer.start(); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&idleTimer] { idleTimer.start(); });
    idleTimer.start();

    if (!r->isFinished()) {
        co_await qCoro(r).waitForFinished(std::chrono::milliseconds{-1});
    }
    idleTimer.stop();
    if (!state.stopped) {
        drain(); // the last block may arrive together with the end
    }
    state.file.close();

    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    if (state.idle) {
        throw Error(QStringLiteral("La descarga se detuvo: el servidor dejó de enviar datos."));
    }
    const QNetworkReply::NetworkError error = r->error();
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError) {
        throw Error(r->errorString());
    }
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200) {
        throw Error(QStringLiteral("Error al descargar (HTTP %1)").arg(status));
    }
    if (error != QNetworkReply::NoError || status == 0) {
        throw Error(r->errorString());
    }
    if (state.file.error() != QFileDevice::NoError) {
        fs::raiseFileError(state.file, fs::FileStep::Write);
    }
    co_return state.fileName;
}

} // namespace zentrova::download
