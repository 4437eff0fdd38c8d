/*
 * Tests the Http layer's time limits, redirect rules, body bounds and shutdown against two fake
 * catalogue servers and a raw TCP server. init() runs before every slot: it resets both fake
 * servers, clears the Nexus and translation caches and restores the 30 s silence and 60 s
 * whole-exchange limits, so a slot that shortens a limit changes only itself. Requests are driven
 * to completion with await, and results are read from HttpResponse fields such as timedOut,
 * tooLarge, failedInTransit and errorString. RawServer covers answers the fake server cannot give,
 * such as trickled bytes, false lengths and delayed redirects.
 */
#include "net/http.h"
#include "catalogues/nexus_api.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"
#include "text/translator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zentrova;
using namespace zentrova::test;
using namespace std::chrono_literals;

namespace {

// A bare HTTP/1.1 server for answers no well-behaved server library sends: it reads each request
// head and hands the socket to a script that writes whatever it likes, whenever it likes.
class RawServer : public QObject {
public:
    using Script = std::function<void(QTcpSocket*)>;

    // Listens on a free loopback port. A failed listen is recorded as a test failure, but QVERIFY
    // only returns from this constructor, so the calling test goes on.
    explicit RawServer(Script script) : script(std::move(script)) {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several sockets, so the loop drains every
            // pending one.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // Bytes gather per socket until the blank line that ends the head. A request
                    // body is not waited for.
                    heads[socket] += socket->readAll();
                    // The started set keeps a later read on the same socket, such as a body, from
                    // running the script twice.
                    if (heads[socket].contains("\r\n\r\n") && !started.contains(socket)) {
                        started.insert(socket);
                        ++requests;
                        this->script(socket);
                    }
                });
            }
        });
    }
    QString url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }

    // Counts connections whose head arrived. It equals the request count only while each request
    // uses its own connection, as the scripts' "Connection: close" arranges.
    int requests = 0;

private:
    QTcpServer server;
    Script script;
    // Bytes read so far on each connection.
    QHash<QTcpSocket*, QByteArray> heads;
    // Connections whose script has already run.
    QSet<QTcpSocket*> started;
};

// Returns the process's peak virtual size in bytes, or -1 where /proc/self/status can't be read or
// has no VmPeak line. For "VmPeak:   123456 kB", mid(7) and trimming leave "123456 kB", whose
// first field gives 123456 × 1024 = 126418944.
qint64 peakVirtualMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmPeak:")) {
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Sets *gone when destroyed, so a test can see that a coroutine frame holding it was torn down.
// The flag must outlive the frame.
struct Sentinel {
    bool* gone;
    ~Sentinel() { *gone = true; }
};

} // namespace

// Lets HttpLimits serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(zentrova::HttpLimits)

class TestHttp : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    FakeCatalogueServer elsewhere; // another origin: same host, another port
    // Optional so it is built over server in initTestCase and ended in cleanupTestCase, rather
    // than with the test object.
    std::optional<CatalogueEnvironment> env;

private Q_SLOTS:
    void initTestCase() { env.emplace(server); }
    void cleanupTestCase() { env.reset(); }

    void init() {
        server.reset();
        elsewhere.reset();
        NexusApi::clearCaches();
        clearTranslationCache();
        Http::setSilenceTimeout(30s);
        Http::setTotalTimeout(60s);
    }

    // ---- silence ----

    void silentServerEndsTheRequestWithAMessage() {
        // A fractional limit is written with a decimal comma, "0,3", as the expected message
        // shows. Whole seconds have none.
        Http::setSilenceTimeout(300ms);
        server.on("GET", QStringLiteral("/quiet"), FakeResponse::hanging());
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = await(Http::get(QUrl(server.url(QStringLiteral("/quiet")))));
        // Far below the 30 s default, so the shortened limit is the one that ended the wait.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(response.timedOut);
        QVERIFY(response.failedInTransit());
        QCOMPARE(response.errorString,
                 QStringLiteral("El servidor dejó de responder: 0,3 segundos sin recibir datos."));
        QCOMPARE(SilenceWatchdog::message(30s),
                 QStringLiteral("El servidor dejó de responder: 30 segundos sin recibir datos."));
    }

    // A slow answer that keeps sending is not silence, however long it takes in all.
    void slowButSteadyAnswerIsNotCut() {
        // Declares 8 bytes, then sends one every 100 ms: about 800 ms in all, twice the 400 ms
        // silence limit, yet no gap is longer than 100 ms.
        RawServer raw([](QTcpSocket* socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
            auto* timer = new QTimer(socket);
            // The count lives in a shared_ptr because the slot runs long after this script
            // returns. The timer is a child of the socket, so both go together.
            auto sent = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
                socket->write("x");
                if (++*sent == 8) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(100);
        });
        const HttpResponse response = await(Http::get(QUrl(raw.url()), {}, HttpLimits().withSilence(400ms)));
        QVERIFY2(!response.failedInTransit(), qPrintable(response.errorString));
        QCOMPARE(response.body, QByteArray("xxxxxxxx"));
    }

    // A server that sends a byte now and then is never silent for long, yet must not hold a small
    // request for ever: the whole exchange has a limit of its own. Unbounded requests (the caller
    // streams) are left to their silence limit.
    void tricklingServerMeetsTheWholeLimit_data() {
        QTest::addColumn<HttpLimits>("limits");
        // The "unbounded answer" row expects an empty string, which means success.
        QTest::addColumn<QString>("error"); // empty: the whole body arrives
        QTest::newRow("common limit")
            << HttpLimits() << QStringLiteral("El servidor tardó demasiado en responder: más de 0,5 segundos en total.");
        QTest::newRow("the request's own limit")
            << HttpLimits(300ms) << QStringLiteral("El servidor no respondió a tiempo (0,3 segundos).");
        QTest::newRow("unbounded answer") << HttpLimits().withMaxBody(0) << QString();
    }
    // 20 bytes at 100 ms each take about 2 s. Every gap stays under the 400 ms silence limit, so
    // only a whole-exchange limit can cut the first two rows, at 500 ms and 300 ms. The unbounded
    // row runs the full 2 s.
    void tricklingServerMeetsTheWholeLimit() {
        QFETCH(HttpLimits, limits);
        QFETCH(QString, error);
        Http::setTotalTimeout(500ms);
        Http::setSilenceTimeout(400ms);
        RawServer raw([](QTcpSocket* socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n");
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
                socket->write("x");
                if (++*sent == 20) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(100);
        });
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = await(Http::get(QUrl(raw.url()), {}, limits));
        if (error.isEmpty()) {
            QVERIFY2(!response.failedInTransit(), qPrintable(response.errorString));
            QCOMPARE(response.body, QByteArray(20, 'x'));
            return;
        }
        // Well before the 2 s the whole answer takes.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(response.timedOut);
        QVERIFY(response.failedInTransit());
        // On a time-out, the bytes that had already come are not handed back.
        QVERIFY(response.body.isEmpty());
        QCOMPARE(response.errorString, error);
    }

    // The common limit counts from the first request, not anew after each redirect.
    void wholeLimitSpansRedirects() {
        Http::setTotalTimeout(600ms);
        // Each answer comes 400 ms after its request and redirects to /again on the same server. A
        // limit restarted per hop would let every 400 ms hop pass. The shared 600 ms limit ends
        // the second request before it is answered, hence requests == 2.
        RawServer slowRedirect([](QTcpSocket* socket) {
            QTimer::singleShot(400, socket, [socket] {
                socket->write("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = await(Http::get(QUrl(slowRedirect.url())));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(response.timedOut);
        QCOMPARE(slowRedirect.requests, 2);
        // The message names the common limit, not the time already spent.
        QCOMPARE(response.errorString, Http::totalTimeoutMessage(600ms));
        QCOMPARE(Http::totalTimeoutMessage(60s),
                 QStringLiteral("El servidor tardó demasiado en responder: más de 60 segundos en total."));
    }

    // Every client that had no time-out of its own now gives up on a server that accepts and
    // never answers: the REST calls and the search with their message, the cover and the
    // translation with their quiet fallbacks.
    void everyClientGivesUpOnASilentServer() {
        Http::setSilenceTimeout(250ms);
        const QString silence =
            QStringLiteral("El servidor dejó de responder: 0,25 segundos sin recibir datos.");
        // Patterns over every path leave no route that answers.
        server.onPattern("GET", QStringLiteral(".*"),
                         [](const RecordedRequest&) { return FakeResponse::hanging(); });
        server.onPattern("POST", QStringLiteral(".*"),
                         [](const RecordedRequest&) { return FakeResponse::hanging(); });
        NexusApi api(QString::fromUtf8(server.nexusApiKey()));
        QCOMPARE(errorOf(api.resolveDownloadUrl(QStringLiteral("valheim"), 1, 2, QStringLiteral("k"),
                                                QStringLiteral("9"))),
                 silence);
        QCOMPARE(errorOf(api.modDetails(QStringLiteral("valheim"), 1)), silence);
        QCOMPARE(errorOf(api.trending(QStringLiteral("valheim"))), silence);
        QCOMPARE(errorOf(api.searchMods(QStringLiteral("valheim"), 0, {}, ModSearchSort::relevance)),
                 silence);
        // The cover lookup gives an empty optional rather than an error, and translation falls
        // back to returning its input unchanged.
        QCOMPARE(await(api.gameCoverImage(QStringLiteral("valheim"))), std::optional<QString>());
        QCOMPARE(await(translateToSpanish(QStringLiteral("Hello"))), QStringLiteral("Hello"));
    }

    // ---- redirects and credentials ----

    void credentialsStayWithTheirOrigin_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<QByteArray>("arrivedAs"); // the method of the redirected request
        QTest::newRow("GET 302 elsewhere") << QByteArray("GET") << 302 << false << QByteArray("GET");
        QTest::newRow("GET 301 elsewhere") << QByteArray("GET") << 301 << false << QByteArray("GET");
        QTest::newRow("POST 307 elsewhere") << QByteArray("POST") << 307 << false << QByteArray("POST");
        QTest::newRow("POST 308 elsewhere") << QByteArray("POST") << 308 << false << QByteArray("POST");
        // A 303 turns the POST into a GET, so the landing route is registered under arrivedAs
        // rather than method. 307 and 308 keep both the method and the body.
        QTest::newRow("POST 303 elsewhere") << QByteArray("POST") << 303 << false << QByteArray("GET");
        QTest::newRow("GET 302 same origin") << QByteArray("GET") << 302 << true << QByteArray("GET");
        QTest::newRow("POST 307 same origin") << QByteArray("POST") << 307 << true << QByteArray("POST");
    }
    void credentialsStayWithTheirOrigin() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(QByteArray, arrivedAs);
        FakeCatalogueServer& target = sameOrigin ? server : elsewhere;
        target.on(arrivedAs, QStringLiteral("/landing"), FakeResponse::json("{\"ok\":true}"));
        server.on(method, QStringLiteral("/start"),
                  FakeResponse::httpStatus(status).withHeader(
                      "Location", target.url(QStringLiteral("/landing")).toUtf8()));
        // Two credential headers and one neutral header. Accept must arrive in every case, which
        // shows that only credentials are dropped.
        const HttpHeaders headers{{"apikey", "SECRET-API-KEY"},
                                  {"Authorization", "Bearer SECRET-BEARER"},
                                  {"Accept", "application/json"}};
        const QUrl start(server.url(QStringLiteral("/start")));
        const HttpResponse response = method == "GET" ? await(Http::get(start, headers))
                                                      : await(Http::post(start, "{\"q\":1}", headers));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("{\"ok\":true}"));
        const QList<RecordedRequest> landed = target.requestsTo(QStringLiteral("/landing"));
        QCOMPARE(landed.size(), 1);
        QCOMPARE(landed[0].method, arrivedAs);
        QCOMPARE(landed[0].header("accept"), QByteArray("application/json"));
        if (sameOrigin) {
            QCOMPARE(landed[0].header("apikey"), QByteArray("SECRET-API-KEY"));
            QCOMPARE(landed[0].header("authorization"), QByteArray("Bearer SECRET-BEARER"));
        } else {
            QVERIFY(!landed[0].header("apikey"));
            QVERIFY(!landed[0].header("authorization"));
            // Every forwarded header is scanned for the marker, so a credential that was renamed
            // is caught too. The header's name becomes the failure text.
            for (const auto& [name, value] : landed[0].headers) {
                QVERIFY2(!value.contains("SECRET"), name.constData());
            }
        }
        // The body is checked only where the method, and so the body, survives the redirect.
        if (arrivedAs == "POST") {
            QCOMPARE(landed[0].body, QByteArray("{\"q\":1}"));
        }
    }

    // The Nexus client itself, end to end: its key does not reach a host it was sent to.
    void nexusKeyDoesNotFollowARedirectAway() {
        server.on("GET", QStringLiteral("/v1/games.json"),
                  FakeResponse::httpStatus(302).withHeader(
                      "Location", elsewhere.url(QStringLiteral("/games.json")).toUtf8()));
        elsewhere.on("GET", QStringLiteral("/games.json"), FakeResponse::json("[]"));
        NexusApi api(QString::fromUtf8(server.nexusApiKey()));
        // The other origin's "[]" parses to zero games, which proves the redirect was followed.
        QCOMPARE(await(api.listGames()).size(), 0);
        QCOMPARE(elsewhere.requestsTo(QStringLiteral("/games.json")).size(), 1);
        QVERIFY(!elsewhere.lastRequest().header("apikey"));
    }

    void redirectLimits() {
        // A loop ends after five redirects.
        server.on("GET", QStringLiteral("/loop"),
                  FakeResponse::httpStatus(302).withHeader("Location", QByteArray("/loop")));
        // /loop points at itself. The count expected is the first request plus maxRedirects
        // followed ones, after which the reply fails with TooManyRedirectsError.
        const HttpResponse loop = await(Http::get(QUrl(server.url(QStringLiteral("/loop")))));
        QVERIFY(loop.failedInTransit());
        QCOMPARE(loop.error, QNetworkReply::TooManyRedirectsError);
        QCOMPARE(server.requestsTo(QStringLiteral("/loop")).size(), Http::maxRedirects + 1);
        // Only the web's own schemes are followed.
        server.on("GET", QStringLiteral("/file"),
                  FakeResponse::httpStatus(302).withHeader("Location", QByteArray("file:///etc/passwd")));
        // A file: target is not followed: the reply fails with nothing in the body.
        const HttpResponse file = await(Http::get(QUrl(server.url(QStringLiteral("/file")))));
        QVERIFY(file.failedInTransit());
        QCOMPARE(file.body, QByteArray());
    }

    // ---- bounded bodies ----

    // An answer that announces almost 2 GB and sends ten bytes: nothing near that is reserved.
    void announcedLengthReservesLittle() {
        RawServer raw([](QTcpSocket* socket) {
            // Announces about 1.9 GB, sends ten bytes and closes 100 ms later. withMaxBody(0)
            // lifts the bound, so the size check cannot refuse the answer first: only what the
            // read path reserves is measured.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1900000000\r\n\r\n0123456789");
            socket->flush();
            QTimer::singleShot(100, socket, [socket] { socket->disconnectFromHost(); });
        });
        // VmPeak is a high-water mark, so even a brief reservation near the announced length would
        // still show in the difference afterwards.
        const qint64 before = peakVirtualMemory();
        QVERIFY(before > 0);
        const HttpResponse response = await(Http::get(QUrl(raw.url()), {}, HttpLimits().withMaxBody(0)));
        // The connection closed early. (Seen passing as a whole answer once, under load, and not
        // reproduced since: what came back is named if it happens again.)
        QVERIFY2(response.failedInTransit(),
                 qPrintable(QStringLiteral("status %1, error %2, %3 bytes, %4 request(s)")
                                .arg(response.status)
                                .arg(int(response.error))
                                .arg(response.body.size())
                                .arg(raw.requests)));
        const qint64 grown = peakVirtualMemory() - before;
        // 256 << 20 is 268435456 bytes, 256 MB. grown >> 20 turns the growth into MB for the
        // message.
        QVERIFY2(grown < (qint64{256} << 20),
                 qPrintable(QStringLiteral("peak grew by %1 MB").arg(grown >> 20)));
    }

    void answersPastTheirBoundAreRefused() {
        // Announced: refused as soon as the headers arrive, without waiting for the body.
        RawServer announced([](QTcpSocket* socket) {
            // Only "[" is sent and the socket stays open, so a quick finish can only come from
            // refusing the head's Content-Length.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1900000000\r\n\r\n[");
        });
        // Reached through a redirect from the Nexus route, so the Nexus client's own bound applies
        // (16 MB, as the message states).
        server.on("GET", QStringLiteral("/v1/games.json"),
                  FakeResponse::httpStatus(302).withHeader("Location", announced.url().toUtf8()));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(errorOf(NexusApi(QString::fromUtf8(server.nexusApiKey())).listGames()),
                 QStringLiteral("La respuesta del servidor es demasiado grande (más de 16 MB)."));
        QVERIFY(clock.elapsed() < 5000);

        // Unannounced: refused once what arrived passes the bound.
        RawServer unannounced([](QTcpSocket* socket) {
            // No Content-Length is given, so the end is known only from the close. The 5000 bytes
            // pass a 1000-byte bound partway through.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(5000, 'x'));
            socket->disconnectFromHost();
        });
        const HttpResponse response =
            await(Http::get(QUrl(unannounced.url()), {}, HttpLimits().withMaxBody(1000)));
        QVERIFY(response.tooLarge);
        QVERIFY(response.failedInTransit());
        QVERIFY(response.body.isEmpty());
        QVERIFY(
            response.errorString.startsWith(QStringLiteral("La respuesta del servidor es demasiado grande")));
        // Within the bound, the same answer is read whole.
        const HttpResponse fits =
            await(Http::get(QUrl(unannounced.url()), {}, HttpLimits().withMaxBody(5000)));
        QCOMPARE(fits.body.size(), 5000);
    }

    // ---- the end of the program ----

    // Replies still running when the manager goes are ended: their coroutines resume with a
    // failure and finish (nothing left suspended), and a later request gets a new manager.
    void shutdownEndsRequestsInFlight() {
        server.on("GET", QStringLiteral("/quiet"), FakeResponse::hanging());
        bool done = false;
        bool frameGone = false;
        HttpResponse seen;
        // A lambda with no captures, taking references as parameters: captures would be lost with
        // the lambda temporary, while parameters are kept in the coroutine frame. The referenced
        // locals outlive the task.
        auto task = [](QUrl url, bool& done, bool& frameGone, HttpResponse& seen) -> QCoro::Task<> {
            const Sentinel sentinel{&frameGone};
            seen = co_await Http::get(url);
            done = true;
        }(QUrl(server.url(QStringLiteral("/quiet"))), done, frameGone, seen);
        // The task is never awaited. The test relies on it having sent its request when it was
        // created, which this confirms.
        QVERIFY(server.waitForRequest(QStringLiteral("/quiet")));
        // The QPointer turns null when the manager is deleted.
        const QPointer<QNetworkAccessManager> manager = &Http::manager();
        Http::shutdown();
        QVERIFY(manager.isNull());
        // Checked right after shutdown() returns: the coroutine resumed, finished and freed its
        // frame within that call.
        QVERIFY(done);
        QVERIFY(frameGone);
        QVERIFY(seen.failedInTransit());

        server.reset();
        // After the hanging route is cleared, this request succeeds on a manager created anew.
        QCOMPARE(await(Http::get(QUrl(server.url(QStringLiteral("/zentrova/version.json"))))).status, 200);
    }

    // When the event loop ends, the replies in flight are aborted before anything is destroyed.
    void quittingAbortsRequestsInFlight() {
        server.on("GET", QStringLiteral("/quiet"), FakeResponse::hanging());
        bool done = false;
        HttpResponse seen;
        auto task = [](QUrl url, bool& done, HttpResponse& seen) -> QCoro::Task<> {
            seen = co_await Http::get(url);
            done = true;
        }(QUrl(server.url(QStringLiteral("/quiet"))), done, seen);
        // The queued quit runs from the event loop once the fake server has seen the request, not
        // inside the server's own signal.
        const QMetaObject::Connection quit = connect(
            &server, &FakeCatalogueServer::requestReceived, qApp, [] { QCoreApplication::quit(); },
            Qt::QueuedConnection);
        QTimer safetyNet;
        safetyNet.setSingleShot(true);
        connect(&safetyNet, &QTimer::timeout, qApp, [] { QCoreApplication::quit(); });
        // A 10 s fallback. If it is still active after exec() returns, the quit came from the
        // request.
        safetyNet.start(10000);
        QCoreApplication::exec();
        // Removed so that later requests to the server cannot quit the application.
        disconnect(quit);
        QVERIFY(safetyNet.isActive());
        QVERIFY(done);
        QVERIFY(seen.failedInTransit());
        // OperationCanceledError shows the reply was aborted as the loop ended, rather than
        // failing in some other way.
        QCOMPARE(seen.error, QNetworkReply::OperationCanceledError);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
