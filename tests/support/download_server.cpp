/*
 * Answers HTTP requests on raw TCP sockets from a table of scripted replies keyed by path. Each
 * socket's bytes gather in a buffer until the header block ends; the request is then recorded and
 * its reply looked up. answer writes the status line and headers, and sendPieces writes the body
 * on timers until it is complete or reaches the drop limit, then closes the connection. When a
 * socket disconnects, its buffer is removed and the socket is deleted later.
 */
#include "support/download_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zentrova::test {

namespace {

// Any status that is not listed still gets a well-formed status line, with "Status" as its phrase.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

DownloadServer::DownloadServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &DownloadServer::accept);
}

DownloadServer::~DownloadServer() = default;

bool DownloadServer::listen() {
    // Port 0 lets the system choose a free port, which url() reads back.
    return server_->listen(QHostAddress::LocalHost, 0);
}

QUrl DownloadServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(pathAndQuery));
}

void DownloadServer::on(const QString& path, const Reply& reply) {
    // A second reply for the same path replaces the first. The method is never part of the key.
    routes_.insert(path, reply);
}

void DownloadServer::redirect(const QString& from, const QString& to, int status) {
    Reply reply;
    reply.status = status;
    reply.headers.append({"Location", to.toUtf8()});
    on(from, reply);
}

DownloadServer::Reply DownloadServer::ok(const QByteArray& body) {
    Reply reply;
    reply.body = body;
    return reply;
}

void DownloadServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void DownloadServer::readRequest(QTcpSocket* socket) {
    // Data may arrive split across reads, so bytes pile up per socket until the blank line that
    // ends the headers. Clearing the buffer afterwards also drops any bytes that followed that
    // line.
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return;
    }
    // Lines are split on "\n" alone, and trimming each one strips its trailing "\r".
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    requests_.append(request);

    // Routing ignores the query string, so "/file.zip?x=1" is looked up as "/file.zip".
    const QString path = QString::fromUtf8(request.target.split('?').constFirst());
    Reply reply;
    if (routes_.contains(path)) {
        reply = routes_.value(path);
    } else {
        reply.status = 404;
        reply.body = "not found";
    }
    if (reply.answerDelayMs > 0) {
        const int delay = reply.answerDelayMs;
        // The delay is zeroed in the copy that answer receives. Because the socket is the timer's
        // context, the answer is dropped if the socket is destroyed first.
        reply.answerDelayMs = 0;
        QTimer::singleShot(delay, socket, [this, socket, reply] { answer(socket, reply); });
        return;
    }
    answer(socket, reply);
}

void DownloadServer::answer(QTcpSocket* socket, const Reply& reply) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    switch (reply.framing) {
    case Framing::ContentLength:
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        break;
    case Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Framing::CloseDelimited:
        break;
    }
    head += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    sendPieces(socket, reply, 0);
}

void DownloadServer::sendPieces(QTcpSocket* socket, Reply reply, qint64 offset) {
    const qint64 total = reply.body.size();
    // For example, a 10-byte body with pieceSize 4 and dropAfter 6 sends 4 bytes, then 2 more
    // after pieceDelayMs, and then closes. The chunked terminator is written only when the whole
    // body has gone out.
    const qint64 limit = reply.dropAfter >= 0 ? std::min(reply.dropAfter, total) : total;
    if (offset >= limit) {
        if (offset >= total && reply.framing == Framing::Chunked) {
            socket->write("0\r\n\r\n");
        }
        socket->disconnectFromHost();
        return;
    }
    // A pieceSize of 0 sends everything up to the limit in one write. An empty body goes straight
    // to the closing branch.
    const qint64 size = std::min(reply.pieceSize > 0 ? qint64{reply.pieceSize} : total, limit - offset);
    const QByteArray piece = reply.body.mid(offset, size);
    if (reply.framing == Framing::Chunked) {
        // Chunk sizes are written in hexadecimal, so a 26-byte piece is announced as "1a".
        socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    } else {
        socket->write(piece);
    }
    const qint64 next = offset + size;
    if (next >= limit) {
        // The final piece leads straight to the closing step, without another delay.
        sendPieces(socket, reply, next);
        return;
    }
    QTimer::singleShot(reply.pieceDelayMs, socket,
                       [this, socket, reply, next] { sendPieces(socket, reply, next); });
}

} // namespace zentrova::test
