#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>

class QIODevice;
class QLocalServer;
class QTcpServer;

namespace zentrova {

// Receives relayed links: one UTF-8 line per link. Each accepted connection is read line by line;
// a connection whose first line is not an nxm:// link is dropped without delivering anything, and
// one that sends malformed UTF-8 or an overlong line is dropped after the lines it already
// delivered.
//
// Two channels. The local one (a socket in the user's runtime folder, a named pipe on Windows)
// only the same user can reach, so its connections speak links from the first byte. The loopback
// TCP port, used only when the local channel cannot be made, anyone on the machine can reach in
// either direction: there, both sides first prove that they know the token of the token file,
// which only the user can read, and only then do links flow (see the handshake in the .cpp).
class RelayServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    // More open connections than this are closed as soon as they arrive.
    static constexpr int maxConnections = 8;

    // How long a connection may stay silent before it is closed (5 s); tests shorten it.
    static std::chrono::milliseconds silenceTimeout();
    static void setSilenceTimeout(std::chrono::milliseconds limit);

    explicit RelayServer(QObject* parent = nullptr);
    // Listens on the local channel (a path, or a pipe name on Windows), for this user only.
    bool listenLocal(const QString& name);
    // Binds 127.0.0.1:port; connections must prove they know the token. False when the port
    // cannot be taken.
    bool listenTcp(quint16 port, const QByteArray& token);
    quint16 port() const;
    QString localName() const;
    QString errorString() const;
    int openConnections() const { return open; }

Q_SIGNALS:
    void lineReceived(const QString& line);

private:
    void onLocalConnection();
    void onTcpConnection();
    void adopt(QIODevice* device, bool handshake);

    QLocalServer* local = nullptr;
    QTcpServer* tcp = nullptr;
    QByteArray token;
    int open = 0;
};

// Makes sure that only one Zentrova runs for the user: the first process keeps the relay channel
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

    // "[a, b]" as the start-up log line writes the argument list.
    static QString formatArgs(const QStringList& args);

    // The local channel: a socket path in the user's runtime folder on Linux, a per-user pipe
    // name on Windows; empty when there is no such place (the TCP port is used then).
    static QString localChannelName();
    // Tests: replace the channel name; an empty name stands for "no local channel".
    static void overrideLocalChannelName(std::optional<QString> name);

    // The file, readable by the user only, that holds the token of the primary on that port.
    static QString tokenPath(quint16 port);

    // Sends one line to the primary on the local channel; throws zentrova::Error.
    static QCoro::Task<> forwardLocal(QString link, QString name);
    // Sends one line to the primary on the TCP port once it has proved that it knows the token;
    // throws zentrova::Error, without having sent anything, when it cannot be trusted.
    static QCoro::Task<> forwardTcp(QString link, quint16 port);

Q_SIGNALS:
    void incomingLinks(const QString& line);

private:
    explicit SingleInstance(QObject* parent = nullptr);
    RelayServer* server = nullptr;
};

} // namespace zentrova
