#include "desktop/single_instance.h"

#include "base/app_config.h"
#include "base/debug_log.h"
#include "base/error.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <qcorosignal.h>
#include <qcorotimer.h>

namespace zentrova {

namespace {
const char* const bufferProperty = "zentrovaRelayBuffer";
const char* const openedProperty = "zentrovaRelayOpened";

// Only a second Zentrova is meant to talk to this port, and it opens with a link. Anything else
// that reaches a loopback port (a web page's request, which the browser opens with a request
// line such as "POST / HTTP/1.1" and may follow with any body) must not get a single line handled.
bool opensWithLink(const QString& line) {
    return line.startsWith(QStringLiteral("nxm://"), Qt::CaseInsensitive);
}
} // namespace

RelayServer::RelayServer(QObject* parent) : QObject(parent), server(new QTcpServer(this)) {
    connect(server, &QTcpServer::newConnection, this, &RelayServer::onNewConnection);
}

bool RelayServer::listen(quint16 port) {
    return server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 RelayServer::port() const {
    return server->serverPort();
}

QString RelayServer::errorString() const {
    return server->errorString();
}

void RelayServer::onNewConnection() {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { consume(socket, false); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            consume(socket, true);
            socket->deleteLater();
        });
        // Bytes may already be waiting when the connection is handed over.
        if (socket->bytesAvailable() > 0) {
            consume(socket, false);
        }
    }
}

void RelayServer::consume(QTcpSocket* socket, bool atEnd) {
    if (socket->property("zentrovaDropped").toBool() || !socket->isOpen()) {
        return;
    }
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    buffer += socket->readAll();

    auto drop = [&] {
        socket->setProperty("zentrovaDropped", true);
        socket->setProperty(bufferProperty, QByteArray());
        socket->abort();
    };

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
        if (raw.size() > maxLineBytes) {
            drop();
            return;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError()) {
            drop();
            return;
        }
        const QString line = text.trimmed();
        if (!line.isEmpty()) {
            if (!socket->property(openedProperty).toBool()) {
                if (!opensWithLink(line)) {
                    drop();
                    return;
                }
                socket->setProperty(openedProperty, true);
            }
            Q_EMIT lineReceived(line);
        }
    }
    buffer.remove(0, start);
    if (buffer.size() > maxLineBytes) {
        drop();
        return;
    }
    if (atEnd && !buffer.isEmpty()) {
        // The last line of a sender that closed without a line end.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = QString(decoder.decode(buffer)).trimmed();
        buffer.clear();
        if (!decoder.hasError() && !line.isEmpty() &&
            (socket->property(openedProperty).toBool() || opensWithLink(line))) {
            Q_EMIT lineReceived(line);
        }
    }
    socket->setProperty(bufferProperty, buffer);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance* SingleInstance::instance() {
    // Lives until the process ends; the relay port stays open with it.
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

namespace {

// Waits on state changes rather than on "connected"/"disconnected" alone, so that a refused or
// reset connection ends the wait instead of leaving it pending for ever.
QCoro::Task<> waitWhile(QTcpSocket& socket, QAbstractSocket::SocketState first,
                        QAbstractSocket::SocketState second) {
    while (socket.state() == first || socket.state() == second) {
        co_await qCoro(&socket, &QAbstractSocket::stateChanged);
        // Go on from the event loop, not from inside the socket's own signal.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

} // namespace

QCoro::Task<> SingleInstance::forward(QString link, quint16 port) {
    // The coroutine resumes inside the socket's own signals; deleting the socket there would free
    // it under Qt's feet, so it goes with deleteLater.
    const std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> owner(new QTcpSocket,
                                                                   [](QTcpSocket* s) { s->deleteLater(); });
    QTcpSocket& socket = *owner;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    co_await waitWhile(socket, QAbstractSocket::HostLookupState, QAbstractSocket::ConnectingState);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        throw Error(socket.errorString());
    }
    const QByteArray bytes = (link + u'\n').toUtf8();
    if (socket.write(bytes) != bytes.size()) {
        throw Error(socket.errorString());
    }
    // Closing sends what is still buffered first; the close is complete once the socket is unconnected.
    socket.disconnectFromHost();
    co_await waitWhile(socket, QAbstractSocket::ConnectedState, QAbstractSocket::ClosingState);
    if (socket.error() != QAbstractSocket::UnknownSocketError &&
        socket.error() != QAbstractSocket::RemoteHostClosedError) {
        throw Error(socket.errorString());
    }
}

QCoro::Task<bool> SingleInstance::acquire(QStringList args) {
    co_await DebugLog::write(QStringLiteral("main() lanzado con args: ") + formatArgs(args));

    SingleInstance* self = instance();
    auto* server = new RelayServer(self);
    if (server->listen(AppConfig::relayPort())) {
        self->server = server;
        connect(server, &RelayServer::lineReceived, self, [self](const QString& line) {
            DebugLog::writeNow(QStringLiteral("Instancia principal RECIBIÓ enlace reenviado: ") + line);
            Q_EMIT self->incomingLinks(line);
        });
        co_await DebugLog::write(QStringLiteral("Esta es la instancia PRINCIPAL (socket 47821 abierto)."));
        co_return true;
    }
    delete server;

    const QString link = linkToForward(args);
    co_await DebugLog::write(QStringLiteral("Instancia SECUNDARIA. Reenviando enlace: \"%1\"").arg(link));
    if (!link.isEmpty()) {
        QString failure;
        try {
            co_await forward(link, AppConfig::relayPort());
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // Built outside the co_await: g++ 12 destroys temporaries of a conditional inside one twice.
        const QString outcome = failure.isEmpty() ? QStringLiteral("Enlace reenviado correctamente.")
                                                  : QStringLiteral("ERROR al reenviar el enlace: ") + failure;
        co_await DebugLog::write(outcome);
    }
    co_return false;
}

} // namespace zentrova
