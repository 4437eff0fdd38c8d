#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace zentrova::test {

// A scripted HTTP/1.1 server on 127.0.0.1 for download tests, written on raw TCP so that it can
// misbehave on purpose: any status, any headers, bodies in timed pieces, chunked or without a
// length, a stall before the answer, a connection dropped half-way through the body.
class DownloadServer : public QObject {
    Q_OBJECT
public:
    enum class Framing {
        ContentLength, // Content-Length announces the whole body
        Chunked,       // Transfer-Encoding: chunked, one chunk per piece
        CloseDelimited // no length at all; the end of the connection ends the body
    };

    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers; // added after the framing headers
        QByteArray body;
        Framing framing = Framing::ContentLength;
        int pieceSize = 0;     // body sent in pieces of this size (0: all at once)
        int pieceDelayMs = 0;  // pause before each piece after the first
        int answerDelayMs = 0; // pause before anything is sent (a stalled server)
        qint64 dropAfter = -1; // close the connection after this many body bytes
    };

    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit DownloadServer(QObject* parent = nullptr);
    ~DownloadServer() override;

    bool listen();
    QUrl url(const QString& pathAndQuery) const;

    // Unknown paths answer 404.
    void on(const QString& path, const Reply& reply);
    void redirect(const QString& from, const QString& to, int status = 302);
    static Reply ok(const QByteArray& body);

    const QList<Request>& requests() const { return requests_; }

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Reply& reply);
    void sendPieces(QTcpSocket* socket, Reply reply, qint64 offset);

    QTcpServer* server_;
    QHash<QString, Reply> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<Request> requests_;
};

} // namespace zentrova::test
