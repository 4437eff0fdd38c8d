#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace zentrova {

// Receives relayed links on the loopback port: one UTF-8 line per link. Each accepted connection
// is read line by line; a connection whose first line is not an nxm:// link is dropped without
// delivering anything, and one that sends malformed UTF-8 or an overlong line is dropped after
// the lines it already delivered.
class RelayServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;

    explicit RelayServer(QObject* parent = nullptr);
    // Binds 127.0.0.1:port. False when the port cannot be taken.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

Q_SIGNALS:
    void lineReceived(const QString& line);

private:
    void onNewConnection();
    void consume(QTcpSocket* socket, bool atEnd);

    QTcpServer* server;
};

// Makes sure that only one Zentrova runs on the machine: the first process keeps the relay port
// open, later ones forward their nxm:// link to it and end.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // True when this process is the primary. A secondary has already tried to forward its link.
    static QCoro::Task<bool> acquire(QStringList args);

    // Every non-empty, trimmed line relayed to the primary. Subscribers only see lines that arrive
    // while they are connected.
    static SingleInstance* instance();

    // The link a secondary forwards: the first argument that begins with "nxm://".
    static QString linkToForward(const QStringList& args);

    // Sends one line to the primary; throws zentrova::Error with the socket's error text.
    static QCoro::Task<> forward(QString link, quint16 port);

    // "[a, b]" as the start-up log line writes the argument list.
    static QString formatArgs(const QStringList& args);

Q_SIGNALS:
    void incomingLinks(const QString& line);

private:
    explicit SingleInstance(QObject* parent = nullptr);
    RelayServer* server = nullptr;
};

} // namespace zentrova
