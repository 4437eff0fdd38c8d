/*
 * Tests the single-instance relay. RelayServer reads lines from a local socket or a loopback TCP
 * port and emits lineReceived. SingleInstance::acquire decides whether this process becomes the
 * primary that listens, or a secondary that forwards its first link and answers false. The helpers
 * at the top play the other side of a connection, leave token files or a dead socket file, and
 * read back the debug log. init gives every test a fresh channel path in a private temporary
 * folder, a 5 s silence limit and an empty log. Tests then check the log by its number of lines
 * and their endings.
 */
#include "base/debug_log.h"
#include "base/error.h"
#include "desktop/single_instance.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstring>
#include <memory>
#include <vector>
#include <unistd.h>

using namespace zentrova;

namespace {

using namespace std::chrono_literals;

// Returns the whole debug log as text, or an empty string when the file cannot be opened, for
// example before anything has been logged since init removed it.
QString readLog() {
    QFile file(DebugLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Empty pieces are skipped, so the newline that ends the last entry does not add a line; the tests
// count these lines exactly.
QStringList logLines() {
    return readLog().split(u'\n', Qt::SkipEmptyParts);
}

// Sends the chunks over one connection to the local channel, pausing between them so they
// arrive as separate reads.
void send(const QString& channel, const QList<QByteArray>& chunks) {
    // A failed QVERIFY here records the failure and returns from send only; the calling test goes
    // on to its own checks.
    QLocalSocket socket;
    socket.connectToServer(channel);
    QVERIFY(socket.waitForConnected(5000));
    // The receiver may drop the connection part way (bad input); the sender just stops then.
    for (const QByteArray& chunk : chunks) {
        if (socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
        socket.write(chunk);
        socket.waitForBytesWritten(5000);
        // Running the event loop for 30 ms between writes is what makes each chunk arrive as its
        // own read on the receiving side.
        QTest::qWait(30);
    }
    socket.disconnectFromServer();
    // Waiting is skipped when the socket is already unconnected, for instance after the receiver
    // closed it part way through the chunks.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(5000);
    }
}

// Port 0 lets the system choose a free loopback port. The probe server is destroyed on return, so
// the port is released for the test to use.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The token file a primary on that port would leave, readable by the user only.
void writeToken(quint16 port, const QByteArray& hex) {
    // The path depends on the port, so each port has its own token file.
    const QString path = SingleInstance::tokenPath(port);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Removal comes first because NewOnly makes open fail when the file already exists.
    QFile::remove(path);
    QFile file(path);
    // NewOnly together with owner read and write makes the file come into being with only those
    // permission bits, with no window in which it has wider ones.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    file.write(hex);
}

// A file at the path as a crashed primary leaves it: a socket nobody listens on any more.
void leaveStaleSocket(const QString& path) {
    // Binding creates the socket file and listen makes it a listening socket. Closing the
    // descriptor ends the listener but leaves the file on disk, so later connects to that path are
    // refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The name must be strictly shorter than sun_path: addr was zero-filled, so the byte after the
    // copied name stays zero and ends the path.
    QVERIFY(native.size() < qsizetype(sizeof addr.sun_path));
    memcpy(addr.sun_path, native.constData(), native.size());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(fd, 1), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
    QTemporaryDir runtime; // stands for the user's runtime folder
    // Counts the channels handed out so far; newChannel increments it before use, so names start
    // at relay-1.
    int channels = 0;

    // Every call gives a new socket path inside the temporary runtime folder, so no test finds a
    // socket file left by an earlier one.
    QString newChannel() { return runtime.filePath(QStringLiteral("relay-%1").arg(++channels)); }

private Q_SLOTS:
    // Test mode and the organisation and application names are set before any standard path is
    // asked for, so the paths the code under test uses are built from them.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaRelayTest"));
        QVERIFY(runtime.isValid());
    }

    // Every test starts with no log file, the 5 s silence limit, and a fresh local channel name
    // for acquire. Tests that need no local channel override this with an empty name.
    void init() {
        QFile::remove(DebugLog::logFilePath());
        RelayServer::setSilenceTimeout(5s);
        SingleInstance::overrideLocalChannelName(newChannel());
    }

    void linkToForward_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("link");
        QTest::newRow("first of two")
            << QStringList{"--x", "nxm://a/mods/1/files/2", "nxm://b/mods/3/files/4"}
            << "nxm://a/mods/1/files/2";
        QTest::newRow("upper-case scheme") << QStringList{"NXM://a/mods/1/files/2"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }

    void linkToForward() {
        QFETCH(QStringList, args);
        QFETCH(QString, link);
        QCOMPARE(SingleInstance::linkToForward(args), link);
    }

    // Arguments are joined with a comma and a space inside brackets, without quoting; an argument
    // that holds a space stays as it is.
    void formatArgs() {
        QCOMPARE(SingleInstance::formatArgs({}), QStringLiteral("[]"));
        QCOMPARE(SingleInstance::formatArgs({"a", "b c"}), QStringLiteral("[a, b c]"));
    }

    // With the override cleared, the channel name is built from XDG_RUNTIME_DIR plus
    // zentrova-relay. The token file's name embeds the port, for example relay-47821.token for
    // port 47821.
    void channelNames() {
        SingleInstance::overrideLocalChannelName(std::nullopt);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SingleInstance::localChannelName(), runtime.filePath(QStringLiteral("zentrova-relay")));
        QCOMPARE(QFileInfo(SingleInstance::tokenPath(47821)).fileName(), QStringLiteral("relay-47821.token"));
    }

    // Each row gives the chunks written on one connection, in order, and the lines the server must
    // emit for them. The first non-blank line decides the connection: if it starts with the nxm
    // scheme, in any letter case here, every later line is delivered; otherwise nothing from the
    // connection is handled.
    void relayLines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two lines in order")
            << QList<QByteArray>{"nxm://a\nnxm://b\n"} << QStringList{"nxm://a", "nxm://b"};
        QTest::newRow("three line ends")
            << QList<QByteArray>{"nxm://a\r\nb\rc\nd"} << QStringList{"nxm://a", "b", "c", "d"};
        QTest::newRow("CR and LF split across reads")
            << QList<QByteArray>{"nxm://a\r", "\nb\r", "c"} << QStringList{"nxm://a", "b", "c"};
        QTest::newRow("blank lines dropped, spaces trimmed")
            << QList<QByteArray>{"   \n\t nxm://x y \t\n\n"} << QStringList{"nxm://x y"};
        QTest::newRow("last line without line end")
            << QList<QByteArray>{"nxm://", "sin-fin"} << QStringList{"nxm://sin-fin"};
        QTest::newRow("nothing sent") << QList<QByteArray>{} << QStringList{};
        QTest::newRow("after a link, any text is delivered")
            << QList<QByteArray>{"NXM://a\nhola\n"} << QStringList{"NXM://a", "hola"};
        // The bytes of one character are split between two reads; the line must be decoded only
        // once both reads are joined.
        QTest::newRow("utf-8 split inside a character")
            << QList<QByteArray>{"nxm://ca\xc3", "\xb1\xc3\xb3n\n"}
            << QStringList{QString::fromUtf8("nxm://cañón")};
        // The line before the invalid bytes is delivered; the rest of that read and the whole of
        // the next read are dropped.
        QTest::newRow("invalid utf-8 drops the rest")
            << QList<QByteArray>{"nxm://bien\n\xff\xfe malo\n", "despues\n"} << QStringList{"nxm://bien"};
        // An overlong encoding counts as invalid UTF-8 like any other, so the line is dropped even
        // though it ends properly.
        QTest::newRow("overlong encoding is invalid") << QList<QByteArray>{"\xc0\xaf\n"} << QStringList{};
        QTest::newRow("overlong line drops the rest")
            << QList<QByteArray>{"nxm://antes\n" + QByteArray(70 * 1024, 'x') + "\ndespues\n"}
            << QStringList{"nxm://antes"};
        // Two reads of 40 KiB with no line end go past the line limit; the connection is dropped,
        // and even the short line z after the newline is never delivered.
        QTest::newRow("huge line without end")
            << QList<QByteArray>{QByteArray(40 * 1024, 'y'), QByteArray(40 * 1024, 'y'), "\nz\n"}
            << QStringList{};
        // What a web page can make the browser send to a loopback port: nothing of it is handled,
        // not even a link in the body.
        QTest::newRow("browser POST with a link as body")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nHost: 127.0.0.1:47821\r\nContent-Type: text/plain\r\n"
                                 "Content-Length: 48\r\n\r\nnxm://skyrim/mods/1/files/2?key=K&expires=1\n"}
            << QStringList{};
        // The request line is judged only once it is whole, so splitting it across reads does not
        // get the later link through.
        QTest::newRow("request line split across reads")
            << QList<QByteArray>{"PO", "ST / HTTP/1.1\r\n\r\n", "nxm://skyrim/mods/1/files/2\n"}
            << QStringList{};
        // A non-link first line refuses the connection even when a proper link follows on the next
        // line.
        QTest::newRow("text before the link") << QList<QByteArray>{"hola\nnxm://a\n"} << QStringList{};
        // A lone unterminated line is judged at close like any other; since it is not a link,
        // nothing is emitted.
        QTest::newRow("text only, without line end") << QList<QByteArray>{"hola"} << QStringList{};
    }

    // The local channel speaks the plain line format.
    void relayLines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        // Each row gets its own server on a new channel. The lambda appends every emitted line to
        // received in order.
        RelayServer server;
        const QString channel = newChannel();
        QVERIFY(server.listenLocal(channel));
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });
        send(channel, chunks);
        // QTRY keeps running the event loop until received matches or 3 s pass.
        QTRY_COMPARE_WITH_TIMEOUT(received, lines, 3000);
        // Whatever the last connection did, the server goes on accepting others.
        send(channel, {"nxm://siguiente\n"});
        // value returns an empty string while the extra line has not arrived yet, so the
        // comparison simply retries; the size check that follows proves nothing arrived after it.
        QTRY_COMPARE_WITH_TIMEOUT(received.value(lines.size()), QStringLiteral("nxm://siguiente"), 3000);
        QCOMPARE(received.size(), lines.size() + 1);
    }

    // The socket of the local channel admits its user only.
    void localChannelIsPrivate() {
        // Only the group and other read and write bits are checked; the owner's own bits may be
        // anything.
        RelayServer server;
        const QString channel = newChannel();
        QVERIFY(server.listenLocal(channel));
        const QFileInfo info(channel);
        QVERIFY(info.exists());
        QCOMPARE(int(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther)),
                 0);
    }

    // A connection that has sent part of a line and then waits must not hold up another
    // connection's line. The idle socket is still well within the 5 s silence limit when the
    // second line is expected.
    void silentConnectionDoesNotBlockOthers() {
        RelayServer server;
        const QString channel = newChannel();
        QVERIFY(server.listenLocal(channel));
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });
        QLocalSocket idle;
        idle.connectToServer(channel);
        QVERIFY(idle.waitForConnected(3000));
        idle.write("a medias");
        idle.flush();
        send(channel, {"nxm://x\n"});
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"nxm://x"}, 3000);
        // abort drops the idle connection at once, without waiting for pending bytes.
        idle.abort();
    }

    // Held connections are bounded in number and in time: the ninth is closed at once, and a
    // connection that says nothing for the silence limit is closed, after which a new one is
    // taken again.
    void connectionsAreBounded() {
        // The silence limit is lowered to 1500 ms so the closing of silent connections can be
        // observed within the 3 s waits.
        RelayServer::setSilenceTimeout(1500ms);
        RelayServer server;
        const QString channel = newChannel();
        QVERIFY(server.listenLocal(channel));
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });

        std::vector<std::unique_ptr<QLocalSocket>> held;
        for (int i = 0; i < RelayServer::maxConnections; ++i) {
            held.push_back(std::make_unique<QLocalSocket>());
            held.back()->connectToServer(channel);
            QVERIFY(held.back()->waitForConnected(3000));
        }
        // The server must have counted every held connection before the extra one is tried;
        // otherwise the extra one could take a free slot.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), RelayServer::maxConnections, 3000);
        QElapsedTimer clock;
        clock.start();
        QLocalSocket ninth;
        ninth.connectToServer(channel);
        // The extra socket may connect at the socket level; the server then closes it without
        // reading its line, and received is checked empty further down.
        ninth.waitForConnected(3000);
        ninth.write("nxm://noveno\n");
        QTRY_COMPARE_WITH_TIMEOUT(ninth.state(), QLocalSocket::UnconnectedState, 3000);
        // Closing within 1000 ms, under the 1500 ms silence limit, shows that the cap closed it
        // and not the silence timer.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        for (const auto& socket : held) {
            QCOMPARE(socket->state(), QLocalSocket::ConnectedState);
        }

        // One of them keeps talking, never a whole line: it outlives the silence limit of the others.
        QTimer talk;
        // Every 200 ms the talker adds six bytes of an unfinished line. This shows the silence
        // limit counts from the last bytes received, not from the connect or from the last whole
        // line.
        connect(&talk, &QTimer::timeout, held[0].get(), [&] { held[0]->write("nxm://"); });
        talk.start(200);
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 3000);
        // 1400 rather than 1500 leaves room for timer slack while still proving the held
        // connections lasted about the silence limit.
        QVERIFY(clock.elapsed() >= 1400);
        for (std::size_t i = 1; i < held.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(held[i]->state(), QLocalSocket::UnconnectedState, 3000);
        }
        QCOMPARE(held[0]->state(), QLocalSocket::ConnectedState);
        talk.stop();
        // Neither the capped connection's link nor the talker's unfinished line was delivered.
        QVERIFY(received.isEmpty());
        // With seven slots freed, a new connection is accepted again and its line goes through.
        send(channel, {"nxm://despues\n"});
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"nxm://despues"}, 3000);
    }

    // The TCP port, for when there is no local channel: the link flows only after both sides
    // proved that they know the token; bare lines, as a browser or any local program sends
    // them, are not handled.
    void tcpRelayNeedsTheToken() {
        // writeToken stores the hex form of the token, 64 characters for these 32 bytes, at the
        // path the server's port maps to, where forwardTcp looks for it.
        const QByteArray token = QByteArray(32, '\x5a');
        RelayServer server;
        QVERIFY(server.listenTcp(0, token));
        writeToken(server.port(), token.toHex());
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });

        // forwardTcp reads the token file for the port and completes the exchange before it sends
        // the link; the server emits only the link.
        test::await(SingleInstance::forwardTcp(QStringLiteral("nxm://a/mods/1/files/2?key=K"), server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"nxm://a/mods/1/files/2?key=K"}, 3000);

        // A bare link line, a browser-style request with a link in its body, and a header line
        // followed by made-up proof lines. None of these must produce a line.
        const QList<QByteArray> strangers{
            "nxm://b/mods/1/files/2\n",
            "POST / HTTP/1.1\r\nContent-Length: 23\r\n\r\nnxm://c/mods/1/files/1\n",
            "ZENTROVA-RELAY 1 " + QByteArray(64, '0') + "\n" + QByteArray(64, '0') + "\nnxm://d/mods/1/files/1\n",
        };
        for (const QByteArray& bytes : strangers) {
            QTcpSocket stranger;
            stranger.connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(stranger.waitForConnected(3000));
            stranger.write(bytes);
            // The server hangs up on each stranger, and the count check below shows none of them
            // added a line.
            QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QAbstractSocket::UnconnectedState, 3000);
        }
        QCOMPARE(received.size(), 1);

        // A token the user's other accounts could have written is not trusted.
        QVERIFY(QFile::setPermissions(SingleInstance::tokenPath(server.port()),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QString failure;
        try {
            test::await(SingleInstance::forwardTcp(QStringLiteral("nxm://e/mods/1/files/2"), server.port()));
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        QVERIFY2(failure.contains(QStringLiteral("no es privado")), qPrintable(failure));
        // The short wait gives a late line the chance to arrive before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(received.size(), 1);
    }

    // Another program holding the port learns neither the link nor the token, whatever it answers;
    // the secondary logs why and ends as after any failed forward.
    void foreignListenerGetsNothing_data() {
        // Each row sets how the foreign listener reacts to the first bytes it reads, and the text
        // the logged error must contain: a timeout for silence, a failed proof for anything else.
        QTest::addColumn<QByteArray>("answer"); // empty: never answers
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<QString>("failure");
        const QString untrusted = QStringLiteral("no ha demostrado ser Zentrova");
        QTest::newRow("silent") << QByteArray() << false << QStringLiteral("no respondió a tiempo");
        QTest::newRow("hangs up") << QByteArray() << true << untrusted;
        QTest::newRow("garbage") << QByteArray("OK\n") << false << untrusted;
        QTest::newRow("well-formed, wrong proof")
            << QByteArray(QByteArray(64, 'a') + ' ' + QByteArray(64, 'b') + '\n') << false << untrusted;
    }
    void foreignListenerGetsNothing() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, hangUp);
        QFETCH(QString, failure);
        // A short silence limit keeps the silent row brief.
        RelayServer::setSilenceTimeout(300ms);
        // An empty channel name means no local channel, so acquire turns to the TCP port named by
        // ZENTROVA_RELAY_PORT, which holder already occupies.
        SingleInstance::overrideLocalChannelName(QString());
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(holder.serverPort()));
        const QByteArray token = QByteArray(32, '\x21').toHex();
        // A token file for the port makes the secondary attempt the exchange rather than give up
        // before connecting.
        writeToken(holder.serverPort(), token);
        QByteArray received;
        // The holder records every byte the secondary sends and, depending on the row, hangs up,
        // answers once per read, or stays silent.
        connect(&holder, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = holder.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [&, s] {
                received += s->readAll();
                if (hangUp) {
                    s->disconnectFromHost();
                } else if (!answer.isEmpty()) {
                    s->write(answer);
                }
            });
        });

        const QString link = QStringLiteral("nxm://skyrim/mods/5/files/6?key=SECRETO&expires=9");
        // acquire answers false, as for any secondary, even though the forward failed.
        QCOMPARE(test::await(SingleInstance::acquire({link})), false);
        QTest::qWait(200);
        QVERIFY2(received.startsWith("ZENTROVA-RELAY 1 "), received.constData());
        // The secondary sent only its opening line: the 17-byte header, 64 hex characters and a
        // newline, 82 bytes in all. The checks below confirm that neither the link nor the token
        // is among them.
        QCOMPARE(received.size(), 17 + 64 + 1);
        QVERIFY(!received.contains("SECRETO"));
        QVERIFY(!received.contains("nxm"));
        QVERIFY(!received.contains(token));

        const QStringList log = logLines();
        // Three lines: the arguments, the secondary notice, and the forwarding error.
        QCOMPARE(log.size(), 3);
        QVERIFY(log[2].contains(QStringLiteral("  ERROR al reenviar el enlace: ")));
        QVERIFY2(log[2].contains(failure), qPrintable(log[2]));
    }

    void secondaryWithoutLinkSendsNothing() {
        // The port is held by holder, so acquire sees another instance there; with no link to
        // forward it makes no connection.
        SingleInstance::overrideLocalChannelName(QString());
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(holder.serverPort()));
        QCOMPARE(test::await(SingleInstance::acquire({})), false);
        QTest::qWait(100);
        QVERIFY(!holder.hasPendingConnections());
        const QStringList log = logLines();
        QCOMPARE(log.size(), 2);
        QVERIFY(log[0].endsWith(QStringLiteral("  main() lanzado con args: []")));
        QVERIFY(log[1].endsWith(QStringLiteral("  Instancia SECUNDARIA. Reenviando enlace: \"\"")));
    }

    // A socket bound but not listening takes the port and refuses connections.
    void failedForwardIsLogged() {
        // Without a local channel, acquire must use the TCP port, which is taken by a bound socket
        // that is not listening.
        SingleInstance::overrideLocalChannelName(QString());
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 makes the kernel choose; getsockname reads the chosen port back, and ntohs turns
        // it from network byte order into the number given in the environment.
        addr.sin_port = 0;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(ntohs(addr.sin_port)));
        // The port is taken, so this process is a secondary; the refused connection becomes the
        // logged error, and acquire still answers false.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://a/mods/1/files/2"})), false);
        ::close(fd);
        const QStringList log = logLines();
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[2].contains(QStringLiteral("  ERROR al reenviar el enlace: ")), qPrintable(log[2]));
    }

    // The secondary side on the local channel: a primary answers there, so acquire forwards the
    // first nxm:// argument to it and answers false; the primary's socket stays as it was.
    void secondaryForwardsItsLink() {
        // The primary here is a bare RelayServer on the channel that acquire is told to use.
        RelayServer primary;
        const QString channel = newChannel();
        QVERIFY(primary.listenLocal(channel));
        SingleInstance::overrideLocalChannelName(channel);
        QStringList received;
        connect(&primary, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });
        const QStringList args{"--flag", "nxm://skyrim/mods/5/files/6?key=SECRETO&expires=9",
                               "nxm://otro/mods/1/files/1"};
        QCOMPARE(test::await(SingleInstance::acquire(args)), false);
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"nxm://skyrim/mods/5/files/6?key=SECRETO&expires=9"},
                                  3000);

        const QStringList log = logLines();
        // The log masks the value of key as *** in both the argument list and the forwarded link;
        // expires and the other argument are kept as they are.
        QCOMPARE(log.size(), 3);
        QVERIFY(log[0].endsWith(
            QStringLiteral("  main() lanzado con args: [--flag, "
                           "nxm://skyrim/mods/5/files/6?key=***&expires=9, nxm://otro/mods/1/files/1]")));
        QVERIFY(log[1].endsWith(QStringLiteral(
            "  Instancia SECUNDARIA. Reenviando enlace: \"nxm://skyrim/mods/5/files/6?key=***&expires=9\"")));
        QVERIFY(log[2].endsWith(QStringLiteral("  Enlace reenviado correctamente.")));
        QVERIFY(!readLog().contains(QStringLiteral("SECRETO")));

        // Another acquire in the same process forwards to the same primary as well, which brings
        // the count to two.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://b/mods/1/files/1"})), false);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 3000);
    }

    // A socket file left by a primary that crashed: nothing answers on it, so the next start
    // takes its place and becomes the primary.
    void staleSocketIsReplaced() {
        // The socket file exists but nothing listens on it, so connects to it are refused.
        const QString channel = newChannel();
        leaveStaleSocket(channel);
        SingleInstance::overrideLocalChannelName(channel);
        // acquire takes the path over despite the existing file and answers true as the primary.
        QCOMPARE(test::await(SingleInstance::acquire({})), true);
        QVERIFY(readLog().endsWith(
            QStringLiteral("  Esta es la instancia PRINCIPAL (canal local %1 abierto).\n").arg(channel)));
        // The spy records each emission of incomingLinks on the singleton; its first argument is
        // the forwarded link.
        QSignalSpy links(SingleInstance::instance(), &SingleInstance::incomingLinks);
        test::await(SingleInstance::forwardLocal(QStringLiteral("nxm://a/mods/1/files/2"), channel));
        QTRY_COMPARE_WITH_TIMEOUT(links.size(), 1, 3000);
        QCOMPARE(links[0][0].toString(), QStringLiteral("nxm://a/mods/1/files/2"));
    }

    void primaryRelaysIncomingLinks() {
        const QString channel = newChannel();
        SingleInstance::overrideLocalChannelName(channel);
        // A primary does not forward its own link: acquire answers true.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://a/mods/1/files/2"})), true);
        QVERIFY(readLog().endsWith(
            QStringLiteral("  Esta es la instancia PRINCIPAL (canal local %1 abierto).\n").arg(channel)));

        // Both spies see the same emissions, so each counting exactly one shows the link was
        // emitted once.
        QSignalSpy first(SingleInstance::instance(), &SingleInstance::incomingLinks);
        QSignalSpy second(SingleInstance::instance(), &SingleInstance::incomingLinks);
        // The spaces around the link are trimmed before it is emitted.
        test::await(SingleInstance::forwardLocal(
            QStringLiteral("  nxm://skyrim/mods/7/files/8?key=K1&expires=2  "), channel));
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 1, 3000);
        QCOMPARE(second.size(), 1);
        QCOMPARE(first[0][0].toString(), QStringLiteral("nxm://skyrim/mods/7/files/8?key=K1&expires=2"));
        QTRY_VERIFY_WITH_TIMEOUT(
            readLog().contains(QStringLiteral("  Instancia principal RECIBIÓ enlace reenviado: "
                                              "nxm://skyrim/mods/7/files/8?key=***&expires=2\n")),
            3000);

        // A browser-shaped request: the primary drops it and handles none of its lines.
        send(channel, {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 23\r\n\r\nnxm://c/mods/1/files/1\n"});

        // A second acquire in the same process now finds the channel taken by the primary itself.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://b/mods/1/files/1"})), false);
        // The second emission is the link from the second acquire, so the browser-style request
        // emitted nothing in between.
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 2, 3000);
        QCOMPARE(first[1][0].toString(), QStringLiteral("nxm://b/mods/1/files/1"));
        QVERIFY(!readLog().contains(QStringLiteral("nxm://c/")));
    }

    // Without a local channel the primary takes the port and leaves its token for the user only;
    // a later start proves itself with it and relays its link.
    void primaryOnThePortWhenThereIsNoLocalChannel() {
        SingleInstance::overrideLocalChannelName(QString());
        // The port is chosen free so that this process can take it and become the primary.
        const quint16 port = freePort();
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(port));
        // Any token left from an earlier run is removed, so the file checked below must be the
        // primary's own.
        QFile::remove(SingleInstance::tokenPath(port));
        QCOMPARE(test::await(SingleInstance::acquire({})), true);
        const QStringList log = logLines();
        // Three lines: the arguments, the notice that the local channel is not available, and the
        // primary notice naming the port.
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[1].endsWith(QStringLiteral(
                     "  Canal local no disponible (sin carpeta de ejecución del usuario); se usa el socket %1.")
                                     .arg(port)),
                 qPrintable(log[1]));
        QVERIFY(log[2].endsWith(QStringLiteral("  Esta es la instancia PRINCIPAL (socket %1 abierto).").arg(port)));
        const QFileInfo token(SingleInstance::tokenPath(port));
        QVERIFY(token.exists());
        // Qt reports the current user's bits as the User flags as well, so those are masked off;
        // what remains must be owner read and write only.
        QCOMPARE(int(token.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser)),
                 int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // 64 bytes, the length of the hex text writeToken writes for a 32-byte token.
        QCOMPARE(token.size(), 64);

        QSignalSpy links(SingleInstance::instance(), &SingleInstance::incomingLinks);
        // The port is now held by this same process's primary, so the second acquire forwards over
        // TCP with the token file and its link comes out through incomingLinks.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://puerto/mods/1/files/2?key=K"})), false);
        QTRY_COMPARE_WITH_TIMEOUT(links.size(), 1, 3000);
        QCOMPARE(links[0][0].toString(), QStringLiteral("nxm://puerto/mods/1/files/2?key=K"));
        QVERIFY(readLog().contains(QStringLiteral("  Enlace reenviado correctamente.")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
