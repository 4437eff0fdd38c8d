#pragma once

// A local stand-in for every outside service the program talks to, on 127.0.0.1 and a port the
// system picks. It speaks the services' own wire formats, answers from fixture files under
// tests/data/catalogue/, and records every request it receives.
//
//   FakeCatalogueServer server;              // listening, default answers installed
//   CatalogueEnvironment env(server);        // ZENTROVA_*_URL now point at it (restored later)
//   server.on("GET", "/v1/games.json", FakeResponse::httpStatus(503, "busy"));   // until reset()
//   server.once("GET", "/v1/games.json", FakeResponse::dropped());           // next request only
//   server.on("POST", "/api/generate", [](const RecordedRequest& r) { ... return FakeResponse::json(...); });
//   ... run the client ...
//   QCOMPARE(server.requestsTo("/v1/games.json").size(), 1);
//   QCOMPARE(server.lastRequest().header("apikey"), QByteArray("..."));
//
// What it serves by default (paths on the one server; the environment helper maps each
// service's base URL here, the Nexus web site under the prefix "/web/"):
//   Nexus REST v1    GET  /v1/users/validate.json (from nexus/users_validate.json, the key echoed),
//                         /v1/games.json, /v1/games/{d}/mods/{trending|latest_added|latest_updated}.json,
//                         /v1/games/{d}/mods/{id}.json, /v1/games/{d}/mods/{id}/files.json,
//                         /v1/games/{d}/mods/{id}/files/{fid}/download_link.json
//                    (the link list only with ?key=&expires= or after setNexusPremium(true), else 403)
//   Nexus GraphQL v2 POST /v2/graphql (the search, and __type lookups from graphql/type_{Name}.json)
//   Every /v1 and /v2 request must carry the header "apikey" equal to nexusApiKey(), else 401.
//   Nexus web        GET  /web/{domain}  (a game page with its og:image meta tag)
//   Thunderstore     GET  /api/cyberstorm/community/  and  /c/{community}/api/v1/package/
//                    (packages from thunderstore/packages_{community}.json, 404 for others)
//   Translation      GET  /translate_a/single  (each sentence of q "translated" as "[es] sentence",
//                    or from translate/dictionary.json)
//   Ollama           POST /api/web_search, /api/generate  ("Authorization: Bearer {ollamaApiKey()}", else
//   401) Version server   GET  /zentrova/version.json
//
// Fixtures may write the server's own address as %BASE% (download links point back here).
//
// Scripted answers beat the defaults: one-shot answers (once) first, in the order queued, then
// the latest on() for the exact path (the query is ignored when matching), then onPattern()
// handlers, then the defaults; anything else is 404. The key checks above run before any of them.
//
// Connection faults are real: dropped() closes the socket without an answer, cutOff() sends the
// status line, the headers with the full Content-Length and only the first half of the body,
// then closes. Note that the network layer resends an idempotent request once when a reused
// connection closes without any answer; use once() for the first answer if a test counts requests.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>

namespace zentrova::test {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;   // "GET", "POST", ...
    QString path;        // decoded path, e.g. "/v1/games.json"
    QString encodedPath; // the path as sent, percent-encoding kept
    QString query;       // the query exactly as sent (percent-encoding kept), without "?"
    RawHeaders headers;  // as received
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const; // case-insensitive
    QUrlQuery queryItems() const { return QUrlQuery(query); }
    // The value of one query item, decoded as a form would be ("+" is a space).
    std::optional<QString> queryValue(const QString& name) const;
};

struct FakeResponse {
    enum class Fault { None, Dropped, CutOff };

    int status = 200;
    RawHeaders headers; // Content-Length is added unless given here
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before anything is sent
    bool hang = false;                  // never answer (the connection stays open)
    Fault fault = Fault::None;

    static FakeResponse json(QByteArray body, int status = 200);
    static FakeResponse html(QByteArray body, int status = 200);
    static FakeResponse text(QByteArray body, int status = 200);
    // A file under tests/data/catalogue/, with a content type guessed from its extension.
    static FakeResponse fixture(const QString& relativePath, int status = 200);
    static FakeResponse httpStatus(int status, QByteArray body = {});
    static FakeResponse dropped();
    static FakeResponse cutOff(FakeResponse full);
    static FakeResponse hanging();

    FakeResponse& withHeader(QByteArray name, QByteArray value);
    FakeResponse& after(std::chrono::milliseconds wait);
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeCatalogueServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit FakeCatalogueServer(QObject* parent = nullptr);
    ~FakeCatalogueServer() override;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:{port}"
    QString url(const QString& path) const { return baseUrl() + path; }
    QString nexusWebUrl() const { return baseUrl() + QStringLiteral("/web/"); }

    // The key the Nexus routes accept (empty: no check). Default "test-nexus-key".
    void setNexusApiKey(const QByteArray& key) { m_nexusKey = key; }
    QByteArray nexusApiKey() const { return m_nexusKey; }
    // With premium on, download links are handed out without key and expiry.
    void setNexusPremium(bool premium) { m_premium = premium; }
    // The bearer key the Ollama routes accept (empty: no check). Default "test-ollama-key".
    void setOllamaApiKey(const QByteArray& key) { m_ollamaKey = key; }
    QByteArray ollamaApiKey() const { return m_ollamaKey; }

    // Scripting. Method is matched exactly ("GET"), path exactly (without query).
    void on(const QByteArray& method, const QString& path, FakeResponse response);
    void on(const QByteArray& method, const QString& path, FakeHandler handler);
    void once(const QByteArray& method, const QString& path, FakeResponse response);
    // The regular expression must match the whole path.
    void onPattern(const QByteArray& method, const QString& pathPattern, FakeHandler handler);
    // Forgets scripted answers, recorded requests and key settings.
    void reset();

    // Recorded requests, oldest first.
    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    RecordedRequest lastRequest() const; // an empty record when nothing came
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until a request for the path arrives (counting from now's total for
    // that path), or the time is up. True when it came.
    bool waitForRequest(const QString& path, int timeoutMs = 5000);

    // The answer the defaults give, for a handler that only wants to change part of it.
    FakeResponse defaultAnswer(const RecordedRequest& request) const;

Q_SIGNALS:
    void requestReceived(const QString& path);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Pattern {
        QByteArray method;
        QRegularExpression path;
        FakeHandler handler;
    };
    FakeResponse answerFor(const RecordedRequest& request);
    FakeResponse builtinAnswer(const RecordedRequest& request) const;
    void send(QTcpSocket* socket, const FakeResponse& response);

    quint16 m_port = 0;
    QByteArray m_nexusKey;
    QByteArray m_ollamaKey;
    bool m_premium = false;
    QList<RecordedRequest> m_requests;
    QList<QPair<QString, FakeResponse>> m_once; // "METHOD path" → answer
    QList<QPair<QString, FakeHandler>> m_exact; // "METHOD path" → handler (latest wins)
    QList<Pattern> m_patterns;                  // latest wins
};

// Points every service base URL of the program (ZENTROVA_NEXUS_API_URL, ZENTROVA_NEXUS_WEB_URL,
// ZENTROVA_THUNDERSTORE_URL, ZENTROVA_OLLAMA_URL, ZENTROVA_TRANSLATE_URL, ZENTROVA_VERSION_URL) at
// the server while it lives, and puts the previous values back afterwards.
class CatalogueEnvironment {
public:
    explicit CatalogueEnvironment(const FakeCatalogueServer& server);
    ~CatalogueEnvironment();
    CatalogueEnvironment(const CatalogueEnvironment&) = delete;
    CatalogueEnvironment& operator=(const CatalogueEnvironment&) = delete;

private:
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_previous;
};

// The full path of a file under tests/data/catalogue/.
QString catalogueFixturePath(const QString& relativePath);
QByteArray readCatalogueFixture(const QString& relativePath);

} // namespace zentrova::test
