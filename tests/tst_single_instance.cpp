#include "base/debug_log.h"
#include "desktop/single_instance.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zentrova;

namespace {

QString readLog() {
    QFile file(DebugLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sends the chunks over one connection, pausing between them so they arrive as separate reads.
void send(quint16 port, const QList<QByteArray>& chunks) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    // The receiver may drop the connection part way (bad input); the sender just stops then.
    for (const QByteArray& chunk : chunks) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            break;
        }
        socket.write(chunk);
        socket.waitForBytesWritten(5000);
        QTest::qWait(30);
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(5000);
    }
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaRelayTest"));
    }

    void init() { QFile::remove(DebugLog::logFilePath()); }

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

    void formatArgs() {
        QCOMPARE(SingleInstance::formatArgs({}), QStringLiteral("[]"));
        QCOMPARE(SingleInstance::formatArgs({"a", "b c"}), QStringLiteral("[a, b c]"));
    }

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
        QTest::newRow("utf-8 split inside a character")
            << QList<QByteArray>{"nxm://ca\xc3", "\xb1\xc3\xb3n\n"}
            << QStringList{QString::fromUtf8("nxm://cañón")};
        QTest::newRow("invalid utf-8 drops the rest")
            << QList<QByteArray>{"nxm://bien\n\xff\xfe malo\n", "despues\n"} << QStringList{"nxm://bien"};
        QTest::newRow("overlong encoding is invalid") << QList<QByteArray>{"\xc0\xaf\n"} << QStringList{};
        QTest::newRow("overlong line drops the rest")
            << QList<QByteArray>{"nxm://antes\n" + QByteArray(70 * 1024, 'x') + "\ndespues\n"}
            << QStringList{"nxm://antes"};
        QTest::newRow("huge line without end")
            << QList<QByteArray>{QByteArray(40 * 1024, 'y'), QByteArray(40 * 1024, 'y'), "\nz\n"}
            << QStringList{};
        // What a web page can make the browser send to a loopback port: nothing of it is handled,
        // not even a link in the body.
        QTest::newRow("browser POST with a link as body")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nHost: 127.0.0.1:47821\r\nContent-Type: text/plain\r\n"
                                 "Content-Length: 48\r\n\r\nnxm://skyrim/mods/1/files/2?key=K&expires=1\n"}
            << QStringList{};
        QTest::newRow("request line split across reads")
            << QList<QByteArray>{"PO", "ST / HTTP/1.1\r\n\r\n", "nxm://skyrim/mods/1/files/2\n"}
            << QStringList{};
        QTest::newRow("text before the link") << QList<QByteArray>{"hola\nnxm://a\n"} << QStringList{};
        QTest::newRow("text only, without line end") << QList<QByteArray>{"hola"} << QStringList{};
    }

    void relayLines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        RelayServer server;
        QVERIFY(server.listen(0));
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });
        send(server.port(), chunks);
        QTRY_COMPARE_WITH_TIMEOUT(received, lines, 3000);
        // Whatever the last connection did, the server goes on accepting others.
        send(server.port(), {"nxm://siguiente\n"});
        QTRY_COMPARE_WITH_TIMEOUT(received.value(lines.size()), QStringLiteral("nxm://siguiente"), 3000);
        QCOMPARE(received.size(), lines.size() + 1);
    }

    void silentConnectionDoesNotBlockOthers() {
        RelayServer server;
        QVERIFY(server.listen(0));
        QStringList received;
        connect(&server, &RelayServer::lineReceived, this, [&](const QString& l) { received << l; });
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(idle.waitForConnected(3000));
        idle.write("a medias");
        idle.flush();
        send(server.port(), {"nxm://x\n"});
        QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"nxm://x"}, 3000);
        idle.abort();
    }

    // The secondary side: the port is held by another listener, so acquire forwards the first
    // nxm:// argument and answers false.
    void secondaryForwardsItsLink() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(holder.serverPort()));
        QByteArray received;
        connect(&holder, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = holder.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [&, s] { received += s->readAll(); });
        });
        const QStringList args{"--flag", "nxm://skyrim/mods/5/files/6?key=SECRETO&expires=9",
                               "nxm://otro/mods/1/files/1"};
        QCOMPARE(test::await(SingleInstance::acquire(args)), false);
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("nxm://skyrim/mods/5/files/6?key=SECRETO&expires=9\n"),
                                  3000);

        const QStringList log = readLog().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(log.size(), 3);
        QVERIFY(log[0].endsWith(
            QStringLiteral("  main() lanzado con args: [--flag, "
                           "nxm://skyrim/mods/5/files/6?key=***&expires=9, nxm://otro/mods/1/files/1]")));
        QVERIFY(log[1].endsWith(QStringLiteral(
            "  Instancia SECUNDARIA. Reenviando enlace: \"nxm://skyrim/mods/5/files/6?key=***&expires=9\"")));
        QVERIFY(log[2].endsWith(QStringLiteral("  Enlace reenviado correctamente.")));
        QVERIFY(!readLog().contains(QStringLiteral("SECRETO")));
    }

    void secondaryWithoutLinkSendsNothing() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(holder.serverPort()));
        QCOMPARE(test::await(SingleInstance::acquire({})), false);
        QTest::qWait(100);
        QVERIFY(!holder.hasPendingConnections());
        const QStringList log = readLog().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(log.size(), 2);
        QVERIFY(log[0].endsWith(QStringLiteral("  main() lanzado con args: []")));
        QVERIFY(log[1].endsWith(QStringLiteral("  Instancia SECUNDARIA. Reenviando enlace: \"\"")));
    }

    // A socket bound but not listening takes the port and refuses connections.
    void failedForwardIsLogged() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(ntohs(addr.sin_port)));
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://a/mods/1/files/2"})), false);
        ::close(fd);
        const QStringList log = readLog().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[2].contains(QStringLiteral("  ERROR al reenviar el enlace: ")), qPrintable(log[2]));
    }

    // Last, because the primary keeps its port for the rest of the process.
    void primaryRelaysIncomingLinks() {
        const quint16 port = freePort();
        qputenv("ZENTROVA_RELAY_PORT", QByteArray::number(port));
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://a/mods/1/files/2"})), true);
        QVERIFY(
            readLog().endsWith(QStringLiteral("  Esta es la instancia PRINCIPAL (socket 47821 abierto).\n")));

        QSignalSpy first(SingleInstance::instance(), &SingleInstance::incomingLinks);
        QSignalSpy second(SingleInstance::instance(), &SingleInstance::incomingLinks);
        test::await(SingleInstance::forward(
            QStringLiteral("  nxm://skyrim/mods/7/files/8?key=K1&expires=2  "), port));
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 1, 3000);
        QCOMPARE(second.size(), 1);
        QCOMPARE(first[0][0].toString(), QStringLiteral("nxm://skyrim/mods/7/files/8?key=K1&expires=2"));
        QTRY_VERIFY_WITH_TIMEOUT(
            readLog().contains(QStringLiteral("  Instancia principal RECIBIÓ enlace reenviado: "
                                              "nxm://skyrim/mods/7/files/8?key=***&expires=2\n")),
            3000);

        // A browser-shaped request to the port: the primary drops it and handles none of its lines.
        send(port,
             {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 23\r\n\r\nnxm://c/mods/1/files/1\n"});

        // A second acquire in the same process now finds the port taken by the primary itself.
        QCOMPARE(test::await(SingleInstance::acquire({"nxm://b/mods/1/files/1"})), false);
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 2, 3000);
        QCOMPARE(first[1][0].toString(), QStringLiteral("nxm://b/mods/1/files/1"));
        QVERIFY(!readLog().contains(QStringLiteral("nxm://c/")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
