/*
 * A local HTTP server for tests that records every request and then chooses an answer in a fixed
 * order. The order is: key checks on the API paths, one-shot answers, exact routes, path patterns,
 * and finally built-in answers read from fixture files. FakeResponse builders describe the status,
 * headers and body, and can also describe a delay, a hang, a dropped connection or a half-sent
 * body. Answers are written from the event loop, never inside the request handler.
 * CatalogueEnvironment points the program's service URL variables at the server for its lifetime
 * and restores them afterwards.
 */
#include "support/fake_catalogue_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace zentrova::test {

namespace {

// Turns the request method into the text used in route keys and records. Methods that are not
// listed become "UNKNOWN".
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Any status that is not listed still gets a well-formed status line, with "Status" as its phrase.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Route keys join the method and the decoded path with one space, as in "GET /v1/games.json".
QString key(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method) + u' ' + path;
}

// Header names are compared without regard to case.
bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A query value as an HTML form encodes it: "+" is a space, then percent-decoding.
QString formDecode(QByteArray raw) {
    // The plus sign is replaced before percent-decoding, so an encoded "%2B" survives as a literal
    // plus: "a+b%2Bc" decodes to "a b+c".
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

// The suffix is lowercased, so "X.JSON" also counts as JSON. Unknown suffixes are served as UTF-8
// plain text.
QByteArray contentTypeFor(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"json") {
        return "application/json; charset=utf-8";
    }
    if (suffix == u"html" || suffix == u"htm") {
        return "text/html; charset=utf-8";
    }
    return "text/plain; charset=utf-8";
}

// The fake translation: each sentence becomes one segment, like the real service's answer, so
// that a client has to join several pieces.
QByteArray translationAnswer(const QString& text) {
    // The dictionary stays an empty object when the fixture is missing or empty. A fixture that
    // fails to parse yields a discarded value, which is not an object, so every sentence then
    // falls back to the tagged form.
    nlohmann::json dictionary = nlohmann::json::object();
    const QByteArray dictText = readCatalogueFixture(QStringLiteral("translate/dictionary.json"));
    if (!dictText.isEmpty()) {
        dictionary = nlohmann::json::parse(dictText.toStdString(), nullptr, false);
    }
    nlohmann::json segments = nlohmann::json::array();
    // A sentence ends at a run of '.', '!', '?' or newlines, and the whitespace after that run
    // belongs to the same piece.
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?\\n]+\\s*"));
    qsizetype start = 0;
    while (start < text.size()) {
        const auto match = sentenceEnd.match(text, start);
        // Each match ends past its start, so the loop always advances. Text with no ending left
        // becomes one final piece.
        const qsizetype end = match.hasMatch() ? match.capturedEnd() : text.size();
        const QString piece = text.mid(start, end - start);
        const QString trimmed = piece.trimmed();
        // For example, "Hi. Bye" gives the piece "Hi. " with trimmed "Hi." and tail " ", then the
        // piece "Bye". A dictionary hit keeps the tail; a miss prefixes the whole piece with "[es]
        // ".
        const QString tail = piece.mid(piece.indexOf(trimmed) + trimmed.size());
        QString translated;
        const std::string lookup = trimmed.toStdString();
        if (dictionary.is_object() && dictionary.contains(lookup) && dictionary[lookup].is_string()) {
            translated = QString::fromStdString(dictionary[lookup].get<std::string>()) + tail;
        } else {
            translated = QStringLiteral("[es] ") + piece;
        }
        // Each segment holds the translated text, the original piece, two nulls and the number 10.
        segments.push_back({translated.toStdString(), piece.toStdString(), nullptr, nullptr, 10});
        start = end;
    }
    // Only the first element carries text. The elements after it are fixed values, with "en" in
    // third place.
    nlohmann::json answer = nlohmann::json::array();
    answer.push_back(segments);
    answer.push_back(nullptr);
    answer.push_back("en");
    answer.push_back(nullptr);
    answer.push_back(nullptr);
    answer.push_back(nullptr);
    answer.push_back(1);
    answer.push_back(nlohmann::json::array());
    return QByteArray::fromStdString(answer.dump());
}

FakeResponse withDomain(const QString& fixture, const QString& domain) {
    FakeResponse r = FakeResponse::fixture(fixture);
    // Every "%DOMAIN%" in the fixture becomes the game domain taken from the request path.
    r.body.replace("%DOMAIN%", domain.toUtf8());
    return r;
}

} // namespace

QString catalogueFixturePath(const QString& relativePath) {
    // Adjacent literals join here, so ZENTROVA_TEST_DATA_DIR must expand to a string literal at
    // compile time.
    return QStringLiteral(ZENTROVA_TEST_DATA_DIR "/catalogue/") + relativePath;
}

QByteArray readCatalogueFixture(const QString& relativePath) {
    QFile file(catalogueFixturePath(relativePath));
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened reads as empty, exactly like an empty file.
        return {};
    }
    return file.readAll();
}

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    // The first header whose name matches, ignoring case, wins. nullopt means the header was not
    // sent.
    for (const auto& [k, v] : headers) {
        if (sameName(k, name)) {
            return v;
        }
    }
    return std::nullopt;
}

std::optional<QString> RecordedRequest::queryValue(const QString& name) const {
    // Both names and values are form-decoded before comparing. For example, "q=hello+world&flag"
    // gives "hello world" for q and an engaged empty value for flag.
    const QByteArrayList items = query.toUtf8().split('&');
    for (const QByteArray& item : items) {
        const qsizetype eq = item.indexOf('=');
        const QByteArray k = eq < 0 ? item : item.left(eq);
        if (formDecode(k) == name) {
            return formDecode(eq < 0 ? QByteArray() : item.mid(eq + 1));
        }
    }
    return std::nullopt;
}

FakeResponse FakeResponse::json(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    // Each builder starts from the default response and adds one Content-Type header that matches
    // its body kind.
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

FakeResponse FakeResponse::html(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

FakeResponse FakeResponse::text(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

FakeResponse FakeResponse::fixture(const QString& relativePath, int status) {
    QFile file(catalogueFixturePath(relativePath));
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing fixture stops the whole test run at once rather than serving an empty body.
        qFatal("missing catalogue fixture %s", qPrintable(relativePath));
    }
    FakeResponse r;
    r.status = status;
    r.body = file.readAll();
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentTypeFor(relativePath))));
    return r;
}

FakeResponse FakeResponse::httpStatus(int status, QByteArray body) {
    FakeResponse r = text(std::move(body), status);
    return r;
}

FakeResponse FakeResponse::dropped() {
    FakeResponse r;
    // Nothing is written at all: send aborts the socket before the status line.
    r.fault = Fault::Dropped;
    return r;
}

FakeResponse FakeResponse::cutOff(FakeResponse full) {
    // The status, headers and announced length stay those of the full response; send writes only
    // half of the body.
    full.fault = Fault::CutOff;
    return full;
}

FakeResponse FakeResponse::hanging() {
    FakeResponse r;
    // A hanging response is never sent, and its connection stays open.
    r.hang = true;
    return r;
}

FakeResponse& FakeResponse::withHeader(QByteArray name, QByteArray value) {
    // Returns the response itself so calls can be chained. A Content-Length added here stops send
    // from adding its own.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

FakeResponse& FakeResponse::after(std::chrono::milliseconds wait) {
    // The wait runs on a timer before send, measured from when the request was handled.
    delay = wait;
    return *this;
}

FakeCatalogueServer::FakeCatalogueServer(QObject* parent) : QAbstractHttpServer(parent) {
    // reset runs first so the default keys are in place before any request can arrive.
    reset();
    // Port 0 lets the system choose a free port. A result of 0 means listening failed, which ends
    // the run.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) {
        qFatal("the fake catalogue server could not listen on 127.0.0.1");
    }
}

FakeCatalogueServer::~FakeCatalogueServer() = default;

QString FakeCatalogueServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeCatalogueServer::on(const QByteArray& method, const QString& path, FakeResponse response) {
    // Each request receives its own copy of the fixed response.
    on(method, path, FakeHandler([response](const RecordedRequest&) { return response; }));
}

void FakeCatalogueServer::on(const QByteArray& method, const QString& path, FakeHandler handler) {
    // Prepending puts the newest route first in the search, so a later on() for the same method
    // and path overrides an earlier one.
    m_exact.prepend({key(method, path), std::move(handler)});
}

void FakeCatalogueServer::once(const QByteArray& method, const QString& path, FakeResponse response) {
    // One-shot answers are appended and used oldest first. Two once() calls on one route answer
    // two requests in that order, then the route falls back to the other lookups.
    m_once.append({key(method, path), std::move(response)});
}

void FakeCatalogueServer::onPattern(const QByteArray& method, const QString& pathPattern,
                                    FakeHandler handler) {
    // The pattern is anchored, so it must match the whole decoded path. As with on(), the newest
    // pattern is tried first.
    m_patterns.prepend(
        {method, QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)), std::move(handler)});
}

void FakeCatalogueServer::reset() {
    m_once.clear();
    m_exact.clear();
    m_patterns.clear();
    m_requests.clear();
    // Requests must present these keys. Setting either one to empty turns off its check in
    // answerFor.
    m_nexusKey = "test-nexus-key";
    m_ollamaKey = "test-ollama-key";
    m_premium = false;
}

QList<RecordedRequest> FakeCatalogueServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

RecordedRequest FakeCatalogueServer::lastRequest() const {
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

bool FakeCatalogueServer::waitForRequest(const QString& path, int timeoutMs) {
    // Only requests that arrive after this call count. Requests already recorded for the path are
    // taken as the starting count.
    const qsizetype before = requestsTo(path).size();
    QDeadlineTimer deadline(timeoutMs);
    while (requestsTo(path).size() == before && !deadline.hasExpired()) {
        // The event loop runs in slices of up to 20 ms, so the server can receive and record
        // requests while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return requestsTo(path).size() > before;
}

FakeResponse FakeCatalogueServer::defaultAnswer(const RecordedRequest& request) const {
    // Only built-in answers get the address substituted. Answers from on, once or onPattern are
    // sent exactly as registered.
    FakeResponse r = builtinAnswer(request);
    // Fixtures name the server's own address as %BASE%, so download links lead back here.
    r.body.replace("%BASE%", baseUrl().toUtf8());
    return r;
}

FakeResponse FakeCatalogueServer::builtinAnswer(const RecordedRequest& request) const {
    // The checks run in a fixed order, and the first route that matches both method and path
    // answers. Anything else gets an HTML 404.
    const QString& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    QRegularExpressionMatch m;

    if (get && path == u"/v1/games.json") {
        return FakeResponse::fixture(QStringLiteral("nexus/games.json"));
    }
    if (get && path == u"/v1/users/validate.json") {
        // Nexus repeats the key it was given; a wrong one never gets this far (401 above).
        FakeResponse r = FakeResponse::fixture(QStringLiteral("nexus/users_validate.json"));
        // The key from the request header replaces "%KEY%". When the key check is off and no
        // header was sent, the placeholder is simply removed.
        r.body.replace("%KEY%", request.header("apikey").value_or(QByteArray()));
        return r;
    }
    static const QRegularExpression list(
        QStringLiteral("^/v1/games/([^/]+)/mods/(trending|latest_added|latest_updated)\\.json$"));
    if (get && (m = list.match(path)).hasMatch()) {
        // For example, "/v1/games/somegame/mods/latest_added.json" serves
        // "nexus/mods_latest_added.json" with "somegame" as its domain.
        return withDomain(QStringLiteral("nexus/mods_%1.json").arg(m.captured(2)), m.captured(1));
    }
    static const QRegularExpression details(QStringLiteral("^/v1/games/([^/]+)/mods/(\\d+)\\.json$"));
    if (get && (m = details.match(path)).hasMatch()) {
        return withDomain(QStringLiteral("nexus/mod_details.json"), m.captured(1));
    }
    static const QRegularExpression files(QStringLiteral("^/v1/games/([^/]+)/mods/(\\d+)/files\\.json$"));
    if (get && (m = files.match(path)).hasMatch()) {
        return FakeResponse::fixture(QStringLiteral("nexus/mod_files.json"));
    }
    static const QRegularExpression link(
        QStringLiteral("^/v1/games/([^/]+)/mods/(\\d+)/files/(\\d+)/download_link\\.json$"));
    if (get && (m = link.match(path)).hasMatch()) {
        // A link is granted to a premium account, or when both "key" and "expires" are present in
        // the query, even with empty values. Every other request gets the 403 fixture.
        if (m_premium ||
            (request.queryValue(QStringLiteral("key")) && request.queryValue(QStringLiteral("expires")))) {
            return FakeResponse::fixture(QStringLiteral("nexus/download_link.json"));
        }
        return FakeResponse::fixture(QStringLiteral("nexus/download_link_403.json"), 403);
    }
    if (post && path == u"/v2/graphql") {
        const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        // A body that is not JSON, or has no text "query", counts as an empty query and ends up at
        // the bad-query fixture.
        const std::string query = body.is_object() && body.contains("query") && body["query"].is_string()
                                      ? body["query"].get<std::string>()
                                      : "";
        static const QRegularExpression typeLookup(QStringLiteral("__type\\(name: \"([A-Za-z0-9_]+)\"\\)"));
        const QString q = QString::fromStdString(query);
        // A type lookup uses its per-type fixture when that file exists. Otherwise it answers with
        // a null type.
        if ((m = typeLookup.match(q)).hasMatch()) {
            const QString fixture = QStringLiteral("nexus/graphql/type_%1.json").arg(m.captured(1));
            if (QFile::exists(catalogueFixturePath(fixture))) {
                return FakeResponse::fixture(fixture);
            }
            return FakeResponse::json(R"({"data":{"__type":null}})");
        }
        if (q.contains(QStringLiteral("mods("))) {
            return FakeResponse::fixture(QStringLiteral("nexus/graphql/search.json"));
        }
        return FakeResponse::fixture(QStringLiteral("nexus/graphql/bad_query.json"));
    }
    static const QRegularExpression webGame(QStringLiteral("^/web/([^/]+)/?$"));
    // A trailing slash is optional, so "/web/somegame" and "/web/somegame/" give the same page.
    if (get && (m = webGame.match(path)).hasMatch()) {
        return withDomain(QStringLiteral("nexus/game_page.html"), m.captured(1));
    }
    if (get && path == u"/api/cyberstorm/community/") {
        return FakeResponse::fixture(QStringLiteral("thunderstore/communities.json"));
    }
    static const QRegularExpression packages(QStringLiteral("^/c/([^/]+)/api/v1/package/$"));
    if (get && (m = packages.match(path)).hasMatch()) {
        // Communities without a package fixture get a JSON 404 rather than the HTML one.
        const QString fixture = QStringLiteral("thunderstore/packages_%1.json").arg(m.captured(1));
        if (QFile::exists(catalogueFixturePath(fixture))) {
            return FakeResponse::fixture(fixture);
        }
        return FakeResponse::json(R"({"detail":"Not found."})", 404);
    }
    if (get && path == u"/translate_a/single") {
        return FakeResponse::json(
            translationAnswer(request.queryValue(QStringLiteral("q")).value_or(QString())));
    }
    if (post && path == u"/api/web_search") {
        return FakeResponse::fixture(QStringLiteral("ollama/web_search.json"));
    }
    if (post && path == u"/api/generate") {
        return FakeResponse::fixture(QStringLiteral("ollama/generate.json"));
    }
    if (get && path == u"/zentrova/version.json") {
        // This is the same path as SettingsPageState::versionPath.
        return FakeResponse::fixture(QStringLiteral("version.json"));
    }
    return FakeResponse::html("<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>", 404);
}

FakeResponse FakeCatalogueServer::answerFor(const RecordedRequest& request) {
    const QString& path = request.path;
    // The key checks come before every route, so even registered answers on these paths are
    // refused with a 401 when the key is wrong.
    if (!m_nexusKey.isEmpty() && (path.startsWith(u"/v1/") || path.startsWith(u"/v2/"))) {
        if (request.header("apikey").value_or(QByteArray()) != m_nexusKey) {
            return FakeResponse::json(R"({"message":"Please provide a valid API Key"})", 401);
        }
    }
    if (!m_ollamaKey.isEmpty() && (path == u"/api/web_search" || path == u"/api/generate")) {
        // The authorization header must read exactly "Bearer " followed by the key, with matching
        // case.
        if (request.header("authorization").value_or(QByteArray()) != "Bearer " + m_ollamaKey) {
            return FakeResponse::json(R"({"error":"unauthorized"})", 401);
        }
    }
    const QString k = key(request.method, path);
    for (qsizetype i = 0; i < m_once.size(); ++i) {
        // The first matching one-shot answer is removed, so the next request for the same route
        // moves on to the other lookups.
        if (m_once[i].first == k) {
            FakeResponse r = m_once.takeAt(i).second;
            return r;
        }
    }
    // Exact routes are tried before patterns, so an exact route wins over any pattern that also
    // matches.
    for (const auto& [route, handler] : m_exact) {
        if (route == k) {
            return handler(request);
        }
    }
    for (const auto& p : m_patterns) {
        if (p.method == request.method && p.path.match(path).hasMatch()) {
            return p.handler(request);
        }
    }
    return defaultAnswer(request);
}

bool FakeCatalogueServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    // The path is stored both decoded, for routing, and encoded. The query stays encoded until
    // queryValue decodes it.
    recorded.path = request.url().path(QUrl::FullyDecoded);
    recorded.encodedPath = request.url().path(QUrl::FullyEncoded);
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Requests are recorded before any answer is chosen, so refused and hanging requests appear in
    // requestsTo and waitForRequest too.
    m_requests.append(recorded);

    const FakeResponse response = answerFor(recorded);
    // The signal fires once the answer is chosen, but before anything is written to the socket.
    Q_EMIT requestReceived(recorded.path);
    if (response.hang) {
        return true;
    }
    // If the socket is destroyed before the timer fires, the guard is null and nothing is sent.
    QPointer<QTcpSocket> guard(socket);
    // Answer from the event loop, never from inside the server's own read handler, so that a
    // fault that closes the socket cannot pull it away under the server.
    QTimer::singleShot(response.delay, this, [this, guard, response] {
        if (guard) {
            send(guard, response);
        }
    });
    return true;
}

void FakeCatalogueServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // Closes the connection without writing any answer.
    socket->disconnectFromHost();
}

void FakeCatalogueServer::send(QTcpSocket* socket, const FakeResponse& response) {
    if (response.fault == FakeResponse::Fault::Dropped) {
        // Aborting closes the connection at once and discards anything still waiting to be
        // written.
        socket->abort();
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        // If any header is named content-length, in any case, no second length header is added.
        hasLength = hasLength || sameName(name, "content-length");
        head += name + ": " + value + "\r\n";
    }
    // Status 204, 304 and every 1xx status get neither an automatic length nor a body.
    const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!hasLength && !bodyless) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    if (response.fault == FakeResponse::Fault::CutOff) {
        // The announced length still covers the whole body: a 10-byte body announces 10 but sends
        // 5 bytes.
        socket->write(response.body.left(response.body.size() / 2));
        socket->disconnectFromHost(); // after the buffered half has gone out
        return;
    }
    if (!bodyless) {
        socket->write(response.body);
    }
}

CatalogueEnvironment::CatalogueEnvironment(const FakeCatalogueServer& server) {
    const QByteArray base = server.baseUrl().toUtf8();
    const QList<QPair<QByteArray, QByteArray>> values = {
        {"ZENTROVA_NEXUS_API_URL", base},    {"ZENTROVA_NEXUS_WEB_URL", server.nexusWebUrl().toUtf8()},
        {"ZENTROVA_THUNDERSTORE_URL", base}, {"ZENTROVA_OLLAMA_URL", base},
        {"ZENTROVA_TRANSLATE_URL", base},    {"ZENTROVA_VERSION_URL", base},
    };
    for (const auto& [name, value] : values) {
        // The previous value is recorded, or its absence, so the destructor can restore each
        // variable exactly as it was.
        m_previous.append({name, qEnvironmentVariableIsSet(name.constData())
                                     ? std::optional<QByteArray>(qgetenv(name.constData()))
                                     : std::nullopt});
        // The variables take effect for code that reads them while this object lives. Only the web
        // URL comes from nexusWebUrl; the others all use the server's base address.
        qputenv(name.constData(), value);
    }
}

CatalogueEnvironment::~CatalogueEnvironment() {
    for (const auto& [name, value] : m_previous) {
        // Variables that had a value get it back, and those that were unset are removed again.
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

} // namespace zentrova::test
