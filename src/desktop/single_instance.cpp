#include "desktop/single_instance.h"

#include "base/app_config.h"
#include "base/debug_log.h"
#include "base/error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <qcorotimer.h>
#include <utility>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The handshake on the TCP port. Whoever holds the port may be any local program, and whoever
// connects to it too, so neither side says anything secret before the other has proved that it
// can read the user's token file:
//
//   secondary -> "ZENTROVA-RELAY 1 " hex(client nonce) LF
//   primary   -> hex(server nonce) " " hex(HMAC(token, "primary" LF client nonce server nonce)) LF
//   secondary -> hex(HMAC(token, "secondary" LF client nonce server nonce)) LF, then the link lines
//
// A foreign listener learns a random nonce and nothing else; a foreign client gets a proof that
// only opens the primary's side (the labels differ), never one it could replay as a secondary.

namespace zentrova {

namespace {

constexpr qsizetype nonceBytes = 32;
constexpr qsizetype tokenBytes = 32;
constexpr qsizetype maxHandshakeBytes = 256;
const QByteArray helloPrefix = QByteArrayLiteral("ZENTROVA-RELAY 1 ");

struct Later {
    void operator()(QObject* object) const { object->deleteLater(); }
};

std::chrono::milliseconds& relaySilence() {
    static std::chrono::milliseconds limit{5000};
    return limit;
}

std::optional<QString>& channelOverride() {
    static std::optional<QString> name;
    return name;
}

// A secondary waits this long in all for the primary: more than the primary's own silence limit,
// so that a primary busy for a moment still gets the link.
std::chrono::milliseconds forwardDeadline() {
    return 3 * RelayServer::silenceTimeout();
}

// Only a second Zentrova is meant to talk to the relay, and it opens with a link. Anything else
// that reaches a loopback port (a web page's request, which the browser opens with a request
// line such as "POST / HTTP/1.1" and may follow with any body) must not get a single line handled.
bool opensWithLink(const QString& line) {
    return line.startsWith(QStringLiteral("nxm://"), Qt::CaseInsensitive);
}

QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    std::generate(bytes.begin(), bytes.end(), [] { return char(QRandomGenerator::system()->generate()); });
    return bytes;
}

QByteArray proof(const QByteArray& token, const char* side, const QByteArray& client,
                 const QByteArray& server) {
    return QMessageAuthenticationCode::hash(QByteArray(side) + '\n' + client + server, token,
                                            QCryptographicHash::Sha256)
        .toHex();
}

// Compares in a time that does not depend on where the first difference lies.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= char(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::optional<QByteArray> exactHex(const QByteArray& hex, qsizetype bytes) {
    if (hex.size() != 2 * bytes || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

QString untrusted(quint16 port) {
    return QStringLiteral("el programa que escucha en el puerto %1 no ha demostrado ser Zentrova; "
                          "el enlace no se ha enviado.")
        .arg(port);
}

QString tooLate() {
    return QStringLiteral("la otra instancia no respondió a tiempo; el enlace no se ha enviado.");
}

// Empty on success, else why the token could not be saved.
QString saveToken(quint16 port, const QByteArray& token) {
    const QString path = SingleInstance::tokenPath(port);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("no se pudo crear la carpeta %1").arg(QFileInfo(path).absolutePath());
    }
    // A new file, so that it is born with the user's rights only rather than inheriting an old one's.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return file.errorString();
    }
    if (file.write(token.toHex()) != 2 * token.size() || !file.flush()) {
        return file.errorString();
    }
    return {};
}

QByteArray readToken(quint16 port) {
    const QString path = SingleInstance::tokenPath(port);
    const auto fail = [](const QString& why) {
        return Error(
            QStringLiteral("no se pudo leer la clave del canal de enlaces (%1); el enlace no se ha enviado.")
                .arg(why));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw fail(file.errorString());
    }
#ifndef Q_OS_WIN
    // A token another account could have written proves nothing.
    const QFileInfo info(path);
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (info.ownerId() != ::geteuid() || (info.permissions() & others)) {
        throw fail(QStringLiteral("el archivo %1 no es privado").arg(path));
    }
#endif
    const auto token = exactHex(file.read(2 * tokenBytes + 1).trimmed(), tokenBytes);
    if (!token) {
        throw fail(QStringLiteral("el archivo %1 no es válido").arg(path));
    }
    return *token;
}

void abortDevice(QIODevice* device) {
    if (auto* tcp = qobject_cast<QAbstractSocket*>(device)) {
        tcp->abort();
    } else if (auto* local = qobject_cast<QLocalSocket*>(device)) {
        local->abort();
    }
}

// Resumes once something happens on the socket (data, bytes written, a change of state) or the
// deadline passes; the caller looks at the socket again. It resumes from a timer, never from
// inside the socket's own signals.
template <class Socket> QCoro::Task<> nextEvent(Socket& socket, QDeadlineTimer deadline) {
    const std::unique_ptr<QTimer, Later> wake(new QTimer);
    wake->setSingleShot(true);
    QTimer* const timer = wake.get();
    const auto nudge = [timer] { timer->start(0); };
    QObject::connect(&socket, &Socket::readyRead, timer, nudge);
    QObject::connect(&socket, &Socket::bytesWritten, timer, nudge);
    QObject::connect(&socket, &Socket::stateChanged, timer, nudge);
    wake->start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
    co_await *timer;
    QObject::disconnect(&socket, nullptr, timer, nullptr);
}

// Connects to the local channel; the socket is connected on return only when a primary answers.
QCoro::Task<std::unique_ptr<QLocalSocket, Later>> connectLocal(QString name, QDeadlineTimer deadline) {
    std::unique_ptr<QLocalSocket, Later> socket(new QLocalSocket);
    socket->connectToServer(name);
    while (socket->state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
        co_await nextEvent(*socket, deadline);
    }
    co_return std::move(socket);
}

QCoro::Task<> sendLocal(QLocalSocket& socket, QString link, QDeadlineTimer deadline) {
    const QByteArray bytes = (link + u'\n').toUtf8();
    if (socket.write(bytes) != bytes.size()) {
        throw Error(socket.errorString());
    }
    // Closing sends what is still buffered first; the close is complete once the socket is unconnected.
    socket.disconnectFromServer();
    while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
        co_await nextEvent(socket, deadline);
    }
    if (socket.state() != QLocalSocket::UnconnectedState) {
        throw Error(tooLate());
    }
    if (socket.error() != QLocalSocket::UnknownSocketError &&
        socket.error() != QLocalSocket::PeerClosedError) {
        throw Error(socket.errorString());
    }
}

enum class Stage { hello, proof, lines };

// One accepted connection of the primary: its unfinished line, its handshake, its silence limit.
class RelayConnection : public QObject {
public:
    RelayConnection(RelayServer* server, QIODevice* device, QByteArray token)
        : QObject(server), server(server), device(device), token(std::move(token)),
          stage(this->token.isEmpty() ? Stage::lines : Stage::hello) {
        device->setParent(this);
        silence.setSingleShot(true);
        silence.setInterval(RelayServer::silenceTimeout());
        connect(&silence, &QTimer::timeout, this, &RelayConnection::close);
        connect(device, &QIODevice::readyRead, this, [this] {
            silence.start();
            consume(false);
        });
        const auto ended = [this] {
            consume(true);
            close();
        };
        if (auto* tcp = qobject_cast<QAbstractSocket*>(device)) {
            connect(tcp, &QAbstractSocket::disconnected, this, ended);
        } else if (auto* local = qobject_cast<QLocalSocket*>(device)) {
            connect(local, &QLocalSocket::disconnected, this, ended);
        }
        silence.start();
        // Bytes may already be waiting when the connection is handed over.
        if (device->bytesAvailable() > 0) {
            consume(false);
        }
    }

    void close() {
        if (closed) {
            return;
        }
        closed = true;
        silence.stop();
        device->disconnect(this);
        abortDevice(device);
        deleteLater();
    }

private:
    qsizetype lineLimit() const {
        return stage == Stage::lines ? RelayServer::maxLineBytes : maxHandshakeBytes;
    }

    void consume(bool atEnd) {
        if (closed) {
            return;
        }
        buffer += device->readAll();
        qsizetype start = 0;
        while (start < buffer.size()) {
            qsizetype end = start;
            while (end < buffer.size() && buffer[end] != '\n' && buffer[end] != '\r') {
                ++end;
            }
            if (end == buffer.size()) {
                break; // no line end yet
            }
            qsizetype next = end + 1;
            if (buffer[end] == '\r') {
                if (end + 1 == buffer.size() && !atEnd) {
                    break; // a line feed may follow in the next packet
                }
                if (end + 1 < buffer.size() && buffer[end + 1] == '\n') {
                    next = end + 2;
                }
            }
            const QByteArray raw = buffer.mid(start, end - start);
            start = next;
            if (!take(raw)) {
                close();
                return;
            }
        }
        buffer.remove(0, start);
        if (buffer.size() > lineLimit()) {
            close();
            return;
        }
        if (atEnd && !buffer.isEmpty() && stage == Stage::lines) {
            // The last line of a sender that closed without a line end.
            take(std::exchange(buffer, QByteArray()));
        }
    }

    // False when the connection is to be dropped.
    bool take(const QByteArray& raw) {
        if (raw.size() > lineLimit()) {
            return false;
        }
        switch (stage) {
        case Stage::hello:
            return answerHello(raw);
        case Stage::proof:
            if (!sameBytes(raw, proof(token, "secondary", clientNonce, serverNonce))) {
                return false;
            }
            stage = Stage::lines;
            return true;
        case Stage::lines:
            break;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError()) {
            return false;
        }
        const QString line = text.trimmed();
        if (line.isEmpty()) {
            return true;
        }
        if (!opened) {
            if (!opensWithLink(line)) {
                return false;
            }
            opened = true;
        }
        Q_EMIT server->lineReceived(line);
        return true;
    }

    bool answerHello(const QByteArray& raw) {
        if (!raw.startsWith(helloPrefix)) {
            return false;
        }
        const auto nonce = exactHex(raw.mid(helloPrefix.size()), nonceBytes);
        if (!nonce) {
            return false;
        }
        clientNonce = *nonce;
        serverNonce = randomBytes(nonceBytes);
        device->write(serverNonce.toHex() + ' ' + proof(token, "primary", clientNonce, serverNonce) + '\n');
        stage = Stage::proof;
        return true;
    }

    RelayServer* server;
    QIODevice* device;
    const QByteArray token; // empty on the local channel: no handshake there
    Stage stage;
    QByteArray clientNonce;
    QByteArray serverNonce;
    QByteArray buffer;
    QTimer silence;
    bool opened = false;
    bool closed = false;
};

} // namespace

std::chrono::milliseconds RelayServer::silenceTimeout() {
    return relaySilence();
}

void RelayServer::setSilenceTimeout(std::chrono::milliseconds limit) {
    relaySilence() = limit;
}

RelayServer::RelayServer(QObject* parent) : QObject(parent) {}

bool RelayServer::listenLocal(const QString& name) {
    local = new QLocalServer(this);
    local->setSocketOptions(QLocalServer::UserAccessOption);
    connect(local, &QLocalServer::newConnection, this, &RelayServer::onLocalConnection);
    return local->listen(name);
}

bool RelayServer::listenTcp(quint16 port, const QByteArray& key) {
    token = key;
    tcp = new QTcpServer(this);
    connect(tcp, &QTcpServer::newConnection, this, &RelayServer::onTcpConnection);
    return tcp->listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 RelayServer::port() const {
    return tcp ? tcp->serverPort() : quint16(0);
}

QString RelayServer::localName() const {
    return local ? local->fullServerName() : QString();
}

QString RelayServer::errorString() const {
    return tcp ? tcp->errorString() : local ? local->errorString() : QString();
}

void RelayServer::onLocalConnection() {
    while (QLocalSocket* socket = local->nextPendingConnection()) {
        adopt(socket, false);
    }
}

void RelayServer::onTcpConnection() {
    while (QTcpSocket* socket = tcp->nextPendingConnection()) {
        adopt(socket, true);
    }
}

void RelayServer::adopt(QIODevice* device, bool handshake) {
    if (open >= maxConnections) {
        // Whoever holds this many connections open is not a second Zentrova, which sends and goes.
        abortDevice(device);
        device->deleteLater();
        return;
    }
    ++open;
    auto* connection = new RelayConnection(this, device, handshake ? token : QByteArray());
    connect(connection, &QObject::destroyed, this, [this] { --open; });
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance* SingleInstance::instance() {
    // Lives until the process ends; the relay channel stays open with it.
    static SingleInstance* const theInstance = new SingleInstance(QCoreApplication::instance());
    return theInstance;
}

QString SingleInstance::formatArgs(const QStringList& args) {
    return u'[' + args.join(QStringLiteral(", ")) + u']';
}

QString SingleInstance::linkToForward(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.startsWith(QStringLiteral("nxm://"), Qt::CaseSensitive)) {
            return arg;
        }
    }
    return {};
}

QString SingleInstance::localChannelName() {
    if (channelOverride()) {
        return *channelOverride();
    }
#ifdef Q_OS_WIN
    // A pipe of this name made with UserAccessOption admits this user only.
    return QStringLiteral("zentrova-relay-") + qEnvironmentVariable("USERNAME");
#else
    // The runtime folder belongs to the user alone (mode 0700); Qt answers empty when it is not so.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/zentrova-relay");
#endif
}

void SingleInstance::overrideLocalChannelName(std::optional<QString> name) {
    channelOverride() = std::move(name);
}

QString SingleInstance::tokenPath(quint16 port) {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/relay-%1.token").arg(port);
}

QCoro::Task<> SingleInstance::forwardLocal(QString link, QString name) {
    const QDeadlineTimer deadline(forwardDeadline());
    auto connecting = connectLocal(name, deadline);
    const std::unique_ptr<QLocalSocket, Later> socket = co_await std::move(connecting);
    if (socket->state() != QLocalSocket::ConnectedState) {
        throw Error(deadline.hasExpired() ? tooLate() : socket->errorString());
    }
    co_await sendLocal(*socket, link, deadline);
}

QCoro::Task<> SingleInstance::forwardTcp(QString link, quint16 port) {
    const QDeadlineTimer deadline(forwardDeadline());
    const std::unique_ptr<QTcpSocket, Later> owner(new QTcpSocket);
    QTcpSocket& socket = *owner;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    while ((socket.state() == QAbstractSocket::HostLookupState ||
            socket.state() == QAbstractSocket::ConnectingState) &&
           !deadline.hasExpired()) {
        co_await nextEvent(socket, deadline);
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
        throw Error(deadline.hasExpired() ? tooLate() : socket.errorString());
    }

    const QByteArray clientNonce = randomBytes(nonceBytes);
    socket.write(helloPrefix + clientNonce.toHex() + '\n');
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > maxHandshakeBytes) {
            throw Error(untrusted(port));
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            throw Error(untrusted(port));
        }
        if (deadline.hasExpired()) {
            throw Error(tooLate());
        }
        co_await nextEvent(socket, deadline);
    }
    const QList<QByteArray> answer = socket.readLine(maxHandshakeBytes + 1).trimmed().split(' ');
    const auto serverNonce = exactHex(answer.value(0), nonceBytes);
    if (answer.size() != 2 || !serverNonce) {
        throw Error(untrusted(port));
    }
    // Read only now: a primary that has just taken the port writes its token before it answers.
    const QByteArray token = readToken(port);
    if (!sameBytes(answer[1], proof(token, "primary", clientNonce, *serverNonce))) {
        throw Error(untrusted(port));
    }

    const QByteArray bytes =
        proof(token, "secondary", clientNonce, *serverNonce) + '\n' + (link + u'\n').toUtf8();
    if (socket.write(bytes) != bytes.size()) {
        throw Error(socket.errorString());
    }
    // Closing sends what is still buffered first; the close is complete once the socket is unconnected.
    socket.disconnectFromHost();
    while ((socket.state() == QAbstractSocket::ConnectedState ||
            socket.state() == QAbstractSocket::ClosingState) &&
           !deadline.hasExpired()) {
        co_await nextEvent(socket, deadline);
    }
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        throw Error(tooLate());
    }
    if (socket.error() != QAbstractSocket::UnknownSocketError &&
        socket.error() != QAbstractSocket::RemoteHostClosedError) {
        throw Error(socket.errorString());
    }
}

namespace {

void deliverTo(SingleInstance* self, RelayServer* server) {
    QObject::connect(server, &RelayServer::lineReceived, self, [self](const QString& line) {
        DebugLog::writeNow(QStringLiteral("Instancia principal RECIBIÓ enlace reenviado: ") + line);
        Q_EMIT self->incomingLinks(line);
    });
}

QCoro::Task<> logOutcome(QString failure) {
    // Built outside the co_await: g++ 12 destroys temporaries of a conditional inside one twice.
    const QString outcome = failure.isEmpty() ? QStringLiteral("Enlace reenviado correctamente.")
                                              : QStringLiteral("ERROR al reenviar el enlace: ") + failure;
    co_await DebugLog::write(outcome);
}

} // namespace

QCoro::Task<bool> SingleInstance::acquire(QStringList args) {
    co_await DebugLog::write(QStringLiteral("main() lanzado con args: ") + formatArgs(args));

    SingleInstance* self = instance();
    const QString link = linkToForward(args);
    const QString name = localChannelName();
    QString fallbackReason = QStringLiteral("sin carpeta de ejecución del usuario");
    if (!name.isEmpty()) {
        auto probing = connectLocal(name, QDeadlineTimer(RelayServer::silenceTimeout()));
        const std::unique_ptr<QLocalSocket, Later> probe = co_await std::move(probing);
        if (probe->state() == QLocalSocket::ConnectedState) {
            co_await DebugLog::write(
                QStringLiteral("Instancia SECUNDARIA. Reenviando enlace: \"%1\"").arg(link));
            if (!link.isEmpty()) {
                QString failure;
                try {
                    co_await sendLocal(*probe, link, QDeadlineTimer(forwardDeadline()));
                } catch (const std::exception& e) {
                    failure = errorText(e);
                }
                co_await logOutcome(failure);
            }
            co_return false;
        }
        // Nothing answers there: a socket left by a process that crashed is in the way.
        QLocalServer::removeServer(name);
        auto* server = new RelayServer(self);
        if (server->listenLocal(name)) {
            self->server = server;
            deliverTo(self, server);
            co_await DebugLog::write(
                QStringLiteral("Esta es la instancia PRINCIPAL (canal local %1 abierto).")
                    .arg(server->localName()));
            co_return true;
        }
        fallbackReason = server->errorString();
        delete server;
    }

    const quint16 port = AppConfig::relayPort();
    const QByteArray token = randomBytes(tokenBytes);
    auto* server = new RelayServer(self);
    if (server->listenTcp(port, token)) {
        self->server = server;
        deliverTo(self, server);
        // Saved before the event loop runs again, so that no connection is answered without it.
        const QString unsaved = saveToken(port, token);
        co_await DebugLog::write(QStringLiteral("Canal local no disponible (%1); se usa el socket %2.")
                                     .arg(fallbackReason)
                                     .arg(port));
        if (!unsaved.isEmpty()) {
            co_await DebugLog::write(QStringLiteral("ERROR al guardar la clave del canal de enlaces: ") +
                                     unsaved);
        }
        co_await DebugLog::write(
            QStringLiteral("Esta es la instancia PRINCIPAL (socket %1 abierto).").arg(port));
        co_return true;
    }
    delete server;

    co_await DebugLog::write(QStringLiteral("Instancia SECUNDARIA. Reenviando enlace: \"%1\"").arg(link));
    if (!link.isEmpty()) {
        QString failure;
        try {
            co_await forwardTcp(link, port);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        co_await logOutcome(failure);
    }
    co_return false;
}

} // namespace zentrova
