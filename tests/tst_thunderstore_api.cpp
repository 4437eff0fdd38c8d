/*
 * Tests ThunderstoreApi: finding a community by game name, downloading and reading a community's
 * package list, caching that list in memory for a run and on disk across runs, and matching
 * packages and resolving dependencies against the list. Most tests script FakeCatalogueServer.
 * TrickleServer covers bodies that arrive slowly, stop half-way or come two at once, and
 * ThunderstoreUrl points the program at it. Every test gets a fresh cache folder, default timeouts
 * and piece size, and empty in-memory caches. restart clears only the in-memory caches, so the
 * disk copy written earlier is what the next read finds. Stored copies are read and rewritten by
 * hand, to damage their body, trailer or footer.
 */
#include "catalogues/thunderstore_api.h"
#include "catalogues/thunderstore_list_cache.h"
#include "catalogues/thunderstore_list_reader.h"
#include "support/fake_catalogue_server.h"
#include "support/test_helpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

using namespace zentrova;
using namespace zentrova::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Paths the scripted answers are bound to: the community list, and the lethal community's package
// list.
const QString communitiesPath = QStringLiteral("/api/cyberstorm/community/");
const QString lethal = QStringLiteral("lethal-company");
const QString lethalPath = QStringLiteral("/c/lethal-company/api/v1/package/");

// Builds one package as the service lists it, with a single version 1.0.0 whose icon and download
// URLs are derived from owner and name. Dependencies and rating are optional.
Json package(const std::string& owner, const std::string& name, Json dependencies = Json::array(),
             int rating = 0) {
    Json version = {
        {"name", name},
        {"full_name", owner + "-" + name + "-1.0.0"},
        {"description", "About " + name},
        {"icon", "https://gcdn.thunderstore.io/live/repository/icons/" + owner + "-" + name + "-1.0.0.png"},
        {"version_number", "1.0.0"},
        {"dependencies", std::move(dependencies)},
        {"download_url", "https://thunderstore.io/package/download/" + owner + "/" + name + "/1.0.0/"},
        {"downloads", 10}};
    return {{"name", name},           {"full_name", owner + "-" + name},
            {"owner", owner},         {"rating_score", rating},
            {"is_deprecated", false}, {"versions", Json::array({version})}};
}

FakeResponse packagesAnswer(const Json& packages) {
    return FakeResponse::json(QByteArray::fromStdString(packages.dump()));
}

// Gives owner-name for each mod, in list order, so whole lists can be compared as strings.
QStringList names(const QList<ThunderstoreMod>& mods) {
    QStringList out;
    for (const auto& m : mods) {
        out << m.owner + u'-' + m.name;
    }
    return out;
}

// The streamed reader fed in pieces of `piece` bytes, converting runs of `runBytes`.
std::optional<QList<ThunderstoreMod>> readInPieces(const QByteArray& body, qsizetype piece,
                                                   qsizetype runBytes, qsizetype* mostHeld = nullptr) {
    // runBytes is passed as the reader's run size, so small values force many runs.
    ThunderstoreListReader reader(lethal, runBytes);
    // The last piece may be shorter: a 10-byte body in pieces of 3 is fed as 3, 3, 3 and 1 bytes.
    // mostHeld keeps the largest heldBytes seen after any feed.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        reader.feed(body.constData() + at, std::min(piece, body.size() - at));
        if (mostHeld) {
            *mostHeld = std::max(*mostHeld, reader.heldBytes());
        }
    }
    return reader.finish();
}

// count packages named P0, P1 and so on, with owners cycling through o0 to o6 and rating equal to
// the index. Each description is descriptionLength letters d followed by the index. badAt gives
// that package a null owner, which fails the whole list.
QByteArray listBody(int count, int descriptionLength, int badAt = -1) {
    Json packages = Json::array();
    for (int i = 0; i < count; ++i) {
        Json p = package("o" + std::to_string(i % 7), "P" + std::to_string(i), Json::array(), i);
        p["versions"][0]["description"] = std::string(size_t(descriptionLength), 'd') + std::to_string(i);
        if (i == badAt) {
            p["owner"] = nullptr;
        }
        packages.push_back(p);
    }
    return QByteArray::fromStdString(packages.dump());
}

// Serves answers in timed pieces, for what the catalogue server cannot script: a body that
// trickles in, one that stops half-way with the connection left open, or two answers that are
// written at the same time. Each connection gets one answer and is then closed (or left hanging).
class TrickleServer {
public:
    // One scripted answer. The blank line that ends the head is added when it is written, and gap
    // is waited before every piece, the first included.
    struct Answer {
        QByteArray head; // status line and headers, without the blank line
        QList<QByteArray> pieces;
        std::chrono::milliseconds gap{0}; // before each piece
        bool hangAfter = false;           // keep the connection open, silent, after the pieces
    };
    // Kept per connection and read by the tests after the fact.
    struct Connection {
        QByteArray request; // the request head as received
        int piecesSent = 0;
        bool closedByClient = false;
    };

    // Called once per connection, when the request head is complete; its result is the answer for
    // that connection.
    std::function<Answer(const QByteArray& requestHead)> answer;
    // One entry per accepted connection, in order of acceptance.
    QList<std::shared_ptr<Connection>> connections;

    // Listens on a free loopback port and drains every pending connection each time newConnection
    // fires.
    TrickleServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                accept(socket);
            }
        });
    }
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }

    // extra headers must each end in CRLF; the blank line is added when the head is written.
    static QByteArray ok(qint64 length, const QByteArray& extra = {}) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(length) + "\r\n" + extra;
    }
    // Pieces of the ceiling of size over count, so count is a maximum: 10 bytes in 3 gives 4, 4
    // and 2; 9 bytes in 4 gives pieces of 3, only three of them.
    static QList<QByteArray> split(const QByteArray& body, int count) {
        QList<QByteArray> pieces;
        const qsizetype size = (body.size() + count - 1) / count;
        for (qsizetype at = 0; at < body.size(); at += size) {
            pieces << body.mid(at, size);
        }
        return pieces;
    }

private:
    // The connection record and the answer are shared by the lambdas through shared_ptr, so they
    // outlive each callback. The answer stays empty until the head has arrived.
    void accept(QTcpSocket* socket) {
        auto connection = std::make_shared<Connection>();
        connections << connection;
        auto state = std::make_shared<Answer>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, connection, state] {
            // A disconnect counts as the client's when pieces were still unsent, or when the
            // server was meant to stay silent; after the last piece of a normal answer, sendNext
            // itself hangs up, and that is not counted.
            connection->closedByClient = connection->piecesSent < state->pieces.size() || state->hangAfter;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, state] {
            connection->request += socket->readAll();
            // Nothing is answered until the blank line ending the head has arrived, and a
            // non-empty head means the connection was already answered, so later bytes change
            // nothing.
            if (!connection->request.contains("\r\n\r\n") || !state->head.isEmpty()) {
                return;
            }
            *state = answer(connection->request);
            // The head plus CRLF completes the header block before any piece is sent.
            socket->write(state->head + "\r\n");
            sendNext(socket, connection, state);
        });
    }

    // Sends one piece per timer shot, then calls itself for the next. With none left, it hangs up
    // unless hangAfter asks it to stay silent.
    void sendNext(QTcpSocket* socket, std::shared_ptr<Connection> connection, std::shared_ptr<Answer> state) {
        if (connection->piecesSent == state->pieces.size()) {
            if (!state->hangAfter) {
                socket->disconnectFromHost();
            }
            return;
        }
        // The socket is the timer's context object, so a shot due after the socket is deleted is
        // dropped; a socket the client already closed gets nothing more.
        QTimer::singleShot(state->gap, socket, [this, socket, connection, state] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            socket->write(state->pieces.at(connection->piecesSent++));
            sendNext(socket, connection, state);
        });
    }

    QTcpServer m_server;
};

// Points the Thunderstore setting at another server while it lives.
class ThunderstoreUrl {
public:
    // Saves the current value of ZENTROVA_THUNDERSTORE_URL and sets the new one; the destructor
    // puts back what was saved.
    explicit ThunderstoreUrl(const QByteArray& url) : m_previous(qgetenv("ZENTROVA_THUNDERSTORE_URL")) {
        qputenv("ZENTROVA_THUNDERSTORE_URL", url);
    }
    ~ThunderstoreUrl() { qputenv("ZENTROVA_THUNDERSTORE_URL", m_previous); }

private:
    QByteArray m_previous;
};

// Hidden files are listed as well, sorted by name, so a leftover temporary file would show up in a
// count.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A stored copy split into its body and its trailer (the JSON between the body and the footer).
struct StoredCopy {
    QByteArray body;
    Json trailer;
};

// A stored copy ends with a 32-byte footer: a newline, "zentrova-list", a space, 16 hex digits
// giving the trailer's length, and a newline. The trailer sits just before the footer and the body
// before that. For a trailer of 0x1a bytes the body is everything but the last 32 + 26 bytes. A
// file that cannot be opened gives an empty copy.
StoredCopy readStoredCopy(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The 15 bytes before the digits are the newline, the word and the space.
    const qsizetype length = bytes.right(32).mid(15, 16).toLongLong(nullptr, 16);
    const QByteArray text = bytes.mid(bytes.size() - 32 - length, length);
    return {bytes.left(bytes.size() - 32 - length), Json::parse(text.toStdString())};
}

// Writes the copy back with its trailer and footer laid out as the program lays them out.
void writeStoredCopy(const QString& path, const StoredCopy& copy) {
    // The trailer's JSON is wrapped in newlines, and the length written in the footer counts them
    // both.
    const QByteArray text = '\n' + QByteArray::fromStdString(copy.trailer.dump()) + '\n';
    // The length is zero-padded to 16 hex digits, so the footer always comes to 1 + 13 + 1 + 16 +
    // 1 = 32 bytes.
    const QByteArray footer =
        "\nzentrova-list " + QByteArray::number(text.size(), 16).rightJustified(16, '0') + '\n';
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(copy.body + text + footer) > 0);
}

} // namespace

class TestThunderstoreApi : public QObject {
    Q_OBJECT
    FakeCatalogueServer server;
    // Built from server in initTestCase and torn down in cleanupTestCase.
    std::optional<CatalogueEnvironment> env;
    // A new temporary folder for every test, emplaced in init, so no test finds another's disk
    // copies.
    std::optional<QTemporaryDir> cacheDir;
    // The piece size in force before any test changes it; init puts it back.
    const qint64 defaultPieceBytes = ThunderstoreListCache::pieceBytes();

    // A new run of the program: the in-memory caches are gone, the disk copies stay.
    static void restart() { ThunderstoreApi::clearCaches(); }

private Q_SLOTS:
    // env lives for the whole run, built once on the shared fake server.
    void initTestCase() { env.emplace(server); }
    void cleanupTestCase() {
        env.reset();
        ThunderstoreListCache::folderOverride().clear();
    }

    // server.reset brings back the server's default answers, which the tests rely on after
    // scripting failures. The in-memory caches, the timeouts and the piece size return to their
    // defaults, and the disk cache moves to a new empty folder.
    void init() {
        server.reset();
        ThunderstoreApi::clearCaches();
        ThunderstoreApi::timeouts() = ThunderstoreApi::Timeouts{};
        cacheDir.emplace();
        ThunderstoreListCache::folderOverride() = cacheDir->path();
        ThunderstoreListCache::pieceBytes() = defaultPieceBytes;
    }

    void timeoutsAreFifteenAndTwentySeconds() {
        QCOMPARE(ThunderstoreApi::timeouts().communities, 15000ms);
        QCOMPARE(ThunderstoreApi::timeouts().packages, 20000ms);
    }

    // The rows give the matching rules. Surrounding space and letter case are ignored. An exact
    // name wins over a normalised match listed earlier. Normalising keeps letters and digits only,
    // so accents are dropped rather than folded, and among normalised matches the first in list
    // order wins. A blank name matches a community whose name is null, since both normalise to
    // nothing.
    void findCommunity_data() {
        QTest::addColumn<QString>("gameName");
        QTest::addColumn<QString>("identifier"); // "" for none
        QTest::newRow("spaces and letter case") << "  lethal COMPANY\t"
                                                << "lethal-company";
        QTest::newRow("exact beats an earlier normalised match") << "Alpha Beta"
                                                                 << "alpha-beta";
        QTest::newRow("normalised: first in list order") << "ALPHA_BETA"
                                                         << "alpha-beta-dash";
        QTest::newRow("punctuation differs") << "Hollow Knight Silksong"
                                             << "hollow-knight-silksong";
        QTest::newRow("accents are dropped, not folded") << "Pokémon"
                                                         << "pokmon";
        QTest::newRow("blank name meets a nameless community") << "   "
                                                               << "nameless";
        QTest::newRow("unknown") << "Stardew Valley"
                                 << "";
    }

    void findCommunity() {
        QFETCH(QString, gameName);
        QFETCH(QString, identifier);
        // The answer carries a next-page link; the single request counted at the end shows it is
        // not followed.
        const Json communities = {
            {"count", 6},
            {"next", "https://thunderstore.io/api/cyberstorm/community/?cursor=abc&page_size=500"},
            {"previous", nullptr},
            {"results",
             {{{"name", "Alpha-Beta"}, {"identifier", "alpha-beta-dash"}},
              {{"name", "Lethal Company"}, {"identifier", "lethal-company"}, {"total_package_count", 45210}},
              {{"name", "Alpha Beta"}, {"identifier", "alpha-beta"}},
              {{"name", "Hollow Knight: Silksong"}, {"identifier", "hollow-knight-silksong"}},
              {{"name", "Pokmon"}, {"identifier", "pokmon"}},
              {{"name", nullptr}, {"identifier", "nameless"}}}}};
        server.on("GET", communitiesPath, FakeResponse::json(QByteArray::fromStdString(communities.dump())));
        QCOMPARE(await(ThunderstoreApi::findCommunity(gameName)).value_or(QString()), identifier);
        const RecordedRequest request = server.lastRequest();
        // One page of up to 500 is asked for, with no apikey header.
        QCOMPARE(request.query, QStringLiteral("page_size=500"));
        QVERIFY(!request.header("apikey"));
        // The list is read once per run, whatever is asked next.
        await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim")));
        QCOMPARE(server.requests().size(), 1);
    }

    // No answer is scripted, so this relies on the server's default community list.
    void defaultCommunityList() {
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Risk of Rain 2"))),
                 QStringLiteral("riskofrain2"));
    }

    // rememberedAsEmpty: an error status is remembered for the run as no community, with no second
    // request. An answer that is dropped, cut off, too slow or not in the expected shape is
    // forgotten and asked again.
    void communityListFailures_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("rememberedAsEmpty");
        QTest::newRow("404") << FakeResponse::json(R"({"detail":"Not found."})", 404) << true;
        QTest::newRow("503 page") << FakeResponse::html("<html>down</html>", 503) << true;
        QTest::newRow("not JSON") << FakeResponse::html("<html>ok</html>") << false;
        QTest::newRow("an array") << FakeResponse::json(R"([{"name":"Valheim","identifier":"valheim"}])")
                                  << false;
        QTest::newRow("results not a list")
            << FakeResponse::json(R"({"results":{"name":"Valheim"}})") << false;
        QTest::newRow("a result not an object")
            << FakeResponse::json(R"({"results":[{"name":"Valheim","identifier":"valheim"},7]})") << false;
        QTest::newRow("dropped") << FakeResponse::dropped() << false;
        QTest::newRow("cut off") << FakeResponse::cutOff(
                                        FakeResponse::fixture("thunderstore/communities.json"))
                                 << false;
        QTest::newRow("too slow") << FakeResponse::hanging() << false;
    }

    void communityListFailures() {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, rememberedAsEmpty);
        // The 300 ms limit makes the hanging row fail quickly.
        ThunderstoreApi::timeouts().communities = 300ms;
        server.on("GET", communitiesPath, answer);
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
        // After the reset the server answers with its default list, which does contain valheim, so
        // a retried lookup finds it.
        server.reset();
        server.clearRequests();
        const auto next = await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim")));
        if (rememberedAsEmpty) {
            QCOMPARE(next, std::nullopt);
            QCOMPARE(server.requests().size(), 0);
        } else {
            QCOMPARE(next, QStringLiteral("valheim"));
            QCOMPARE(server.requestsTo(communitiesPath).size(), 1);
        }
    }

    // One member whose name is a number makes the whole lookup give none, even though a good
    // Valheim entry follows it.
    void communityWithOddMembersGivesNone() {
        server.on(
            "GET", communitiesPath,
            FakeResponse::json(
                R"({"results":[{"name":5,"identifier":"x"},{"name":"Valheim","identifier":"valheim"}]})"));
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
        server.on("GET", communitiesPath,
                  FakeResponse::json(R"({"results":[{"name":"Valheim","identifier":null}]})"));
        // The caches are cleared so the second scripted list is actually fetched.
        ThunderstoreApi::clearCaches();
        QCOMPARE(await(ThunderstoreApi::findCommunity(QStringLiteral("Valheim"))), std::nullopt);
    }

    // Every field comes from the package's first version. The request carries no query, and a null
    // icon reads as an empty string.
    void packagesAreReadFromTheCurrentVersion() {
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(server.lastRequest().path, lethalPath);
        QCOMPARE(server.lastRequest().query, QString());
        QCOMPARE(packages->size(), 6);
        const ThunderstoreMod& pack = packages->at(0);
        QCOMPARE(pack.name, QStringLiteral("BepInExPack"));
        QCOMPARE(pack.owner, QStringLiteral("BepInEx"));
        QCOMPARE(pack.description,
                 QStringLiteral("BepInEx pack for Mono Unity games. Preconfigured and ready to use."));
        QCOMPARE(pack.icon,
                 QStringLiteral(
                     "https://gcdn.thunderstore.io/live/repository/icons/BepInEx-BepInExPack-5.4.2100.png"));
        QCOMPARE(pack.versionNumber, QStringLiteral("5.4.2100"));
        QCOMPARE(pack.downloadUrl, server.baseUrl() + "/package/download/BepInEx/BepInExPack/5.4.2100/");
        QCOMPARE(pack.ratingScore, 1712);
        QCOMPARE(pack.dependencies.toList(), QStringList());
        QCOMPARE(pack.community, lethal);
        QCOMPARE(packages->at(2).dependencies.toList(),
                 QStringList({"BepInEx-BepInExPack-5.4.2100", "Evaisa-HookGenPatcher-0.0.5"}));
        QCOMPARE(packages->at(5).icon, QString()); // null icon
    }

    void cachedListIsSharedAndItsOrderCounts() {
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        const ThunderstorePackages second = await(ThunderstoreApi::listPackages(lethal));
        // Both calls hand out the same list object, and only one request is made.
        QCOMPARE(first.get(), second.get());
        QCOMPARE(server.requestsTo(lethalPath).size(), 1);
        // The browser sorts the list in place; lookups walk that order afterwards.
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "Company"))->name,
                 QStringLiteral("MoreCompany"));
        // The stable sort reorders the shared list in place, and the next lookup walks the new
        // order and picks LateCompany, with no new request.
        std::stable_sort(
            first->begin(), first->end(),
            [](const ThunderstoreMod& a, const ThunderstoreMod& b) { return a.ratingScore < b.ratingScore; });
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "Company"))->name,
                 QStringLiteral("LateCompany"));
        QCOMPARE(server.requestsTo(lethalPath).size(), 1);
    }

    // kept holds owner-name for what remains, empty when the whole list fails. A package whose
    // versions are missing, null, empty or not a list is skipped before its other members are
    // checked. A version with nothing in it is kept with defaults, and later versions are never
    // read. A wrong type in any member that is read fails the whole list, as do a body that is not
    // one well-formed array and an empty body.
    void packageLists_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kept"); // owner-name of the packages; none when the list fails
        QTest::addColumn<bool>("fails");
        const QStringList ab{"o-a", "o-b"};
        const QByteArray a = QByteArray::fromStdString(package("o", "a").dump());
        const QByteArray b = QByteArray::fromStdString(package("o", "b").dump());
        // Places the row's package between the good packages a and b, so a failure cannot come
        // from the list's edges.
        auto list = [&](const QByteArray& middle) { return "[" + a + "," + middle + "," + b + "]"; };

        QTest::newRow("empty list") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("no versions") << list(R"({"name":"x","owner":"o","full_name":"o-x"})") << ab << false;
        QTest::newRow("versions null")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":null})") << ab << false;
        QTest::newRow("versions empty")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[]})") << ab << false;
        QTest::newRow("versions not a list")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":"1.0.0"})") << ab << false;
        QTest::newRow("dropped before it is checked")
            << list(R"({"name":null,"owner":7,"versions":[]})") << ab << false;
        QTest::newRow("bare version") << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{}]})")
                                      << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("members in another order, nulls")
            << list(
                   R"({"versions":[{"dependencies":null,"icon":null,"description":null}],"rating_score":null,"full_name":"o-x","owner":"o","name":"x"})")
            << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("dependency not a string is still listed")
            << list(
                   R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"dependencies":["o-a-1.0.0",5]}]})")
            << QStringList{"o-a", "o-x", "o-b"} << false;
        QTest::newRow("later versions are not read")
            << list(
                   R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"version_number":"2.0.0"},{"version_number":2},7]})")
            << QStringList{"o-a", "o-x", "o-b"} << false;

        QTest::newRow("owner null") << list(R"({"name":"x","owner":null,"full_name":"o-x","versions":[{}]})")
                                    << QStringList() << true;
        QTest::newRow("name missing")
            << list(R"({"owner":"o","full_name":"o-x","versions":[{}]})") << QStringList() << true;
        QTest::newRow("full_name missing")
            << list(R"({"name":"x","owner":"o","versions":[{}]})") << QStringList() << true;
        QTest::newRow("full_name a number")
            << list(R"({"name":"x","owner":"o","full_name":1,"versions":[{}]})") << QStringList() << true;
        QTest::newRow("rating as text")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","rating_score":"5","versions":[{}]})")
            << QStringList() << true;
        QTest::newRow("rating fractional")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","rating_score":5.5,"versions":[{}]})")
            << QStringList() << true;
        QTest::newRow("description a number")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"description":3}]})")
            << QStringList() << true;
        QTest::newRow("dependencies not a list")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":[{"dependencies":"o-a-1.0.0"}]})")
            << QStringList() << true;
        QTest::newRow("first version not an object")
            << list(R"({"name":"x","owner":"o","full_name":"o-x","versions":["1.0.0"]})") << QStringList()
            << true;
        QTest::newRow("package not an object") << list("42") << QStringList() << true;
        QTest::newRow("an object") << QByteArray(R"({"results":[]})") << QStringList() << true;
        QTest::newRow("not JSON") << QByteArray("<!DOCTYPE html><title>Thunderstore</title>") << QStringList()
                                  << true;
        QTest::newRow("truncated") << list(a).left(list(a).size() - 20) << QStringList() << true;
        QTest::newRow("trailing text") << list(a) + " ]" << QStringList() << true;
        QTest::newRow("empty body") << QByteArray() << QStringList() << true;
    }

    void packageLists() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kept);
        QFETCH(bool, fails);
        // listPackages never fails outright: a list that cannot be read comes back empty, and
        // names then gives an empty list.
        server.on("GET", lethalPath, FakeResponse::json(body));
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(names(*packages), kept);

        // The streamed reader and the general one agree on every body, however it arrives.
        const auto fast = ThunderstoreApi::parsePackages(body, lethal);
        // The streamed parser and the portable one must agree on every row, nullopt included, and
        // so must the reader fed one byte at a time, seven at a time, or with runs of a single
        // byte.
        const auto portable = ThunderstoreApi::parsePackagesPortable(body, lethal);
        QCOMPARE(fast.has_value(), !fails);
        QCOMPARE(fast, portable);
        for (const auto& [piece, run] :
             {std::pair{1, 1}, std::pair{7, 1}, std::pair{3, 64}, std::pair{64, 5}}) {
            QCOMPARE(readInPieces(body, piece, run), portable);
        }

        // Only a successful read is cached.
        server.reset();
        await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(server.requestsTo(lethalPath).size(), fails ? 1 : 0);
    }

    void largeListsAreReadWhole() {
        // Several megabytes, so the reader works through it in many runs; strings full of
        // brackets, commas, quotes and backslashes must not confuse where one package ends.
        Json packages = Json::array();
        // 4000 packages of four versions each, over 5 MiB. The descriptions and one dependency
        // hold quotes, backslashes, brackets, braces and commas, which the reader must keep inside
        // their strings.
        for (int i = 0; i < 4000; ++i) {
            Json p = package("owner" + std::to_string(i % 37), "Pkg" + std::to_string(i),
                             Json::array({"BepInEx-BepInExPack-5.4.2100", "o-x\\\"],[{-1.0.0"}), i);
            p["versions"][0]["description"] =
                std::string(300, 'x') + "\"}],[{,\\\\\n\u00e9" + std::to_string(i);
            for (int v = 0; v < 3; ++v) {
                p["versions"].push_back(p["versions"][0]);
            }
            packages.push_back(p);
        }
        QByteArray body = QByteArray::fromStdString(packages.dump());
        QVERIFY(body.size() > 5 * 1024 * 1024);
        const auto fast = ThunderstoreApi::parsePackages(body, lethal);
        QVERIFY(fast);
        QCOMPARE(fast->size(), 4000);
        QCOMPARE(fast, ThunderstoreApi::parsePackagesPortable(body, lethal));
        QCOMPARE(fast->at(3999).description,
                 QString::fromStdString(packages[3999]["versions"][0]["description"].get<std::string>()));
        QCOMPARE(fast->at(3999).dependencies.at(1), QStringLiteral("o-x\\\"],[{-1.0.0"));

        // A bad package far into the list still fails the whole list.
        packages[3500]["owner"] = nullptr;
        body = QByteArray::fromStdString(packages.dump());
        QCOMPARE(ThunderstoreApi::parsePackages(body, lethal), std::nullopt);
        // So does a list cut short, whichever run the cut falls in.
        packages[3500]["owner"] = "o";
        body = QByteArray::fromStdString(packages.dump());
        // Dropping only the final bracket already fails the list, and so does cutting the body in
        // half.
        QCOMPARE(ThunderstoreApi::parsePackages(body.left(body.size() - 1), lethal), std::nullopt);
        QCOMPARE(ThunderstoreApi::parsePackages(body.left(body.size() / 2), lethal), std::nullopt);
    }

    void listCutAtEveryPlace_data() {
        QTest::addColumn<QByteArray>("body");
        QByteArray good = readCatalogueFixture("thunderstore/packages_lethal-company.json");
        QTest::newRow("good list") << good;
        Json bad = Json::parse(good.toStdString());
        bad[5]["owner"] = nullptr;
        // dump(2) indents the text, so whitespace and newlines lie between every token.
        QTest::newRow("last package bad") << QByteArray::fromStdString(bad.dump(2));
    }

    void listCutAtEveryPlace() {
        // Every place the body can be split in two, with runs of one package and of several: the
        // bytes before and after the cut may end inside a string, an escape or a number.
        QFETCH(QByteArray, body);
        const auto expected = ThunderstoreApi::parsePackagesPortable(body, lethal);
        for (const qsizetype run : {qsizetype(1), qsizetype(3000)}) {
            // cut runs from 0 to the body's size inclusive, so one of the two feeds is empty at
            // each end.
            for (qsizetype cut = 0; cut <= body.size(); ++cut) {
                ThunderstoreListReader reader(lethal, run);
                reader.feed(body.constData(), cut);
                reader.feed(body.constData() + cut, body.size() - cut);
                const auto read = reader.finish();
                // QFAIL at the first mismatch reports the cut and the run size, instead of one
                // comparison for each of thousands of cuts.
                if (read != expected) {
                    QFAIL(qPrintable(QStringLiteral("cut at %1, runs of %2").arg(cut).arg(run)));
                }
            }
        }
    }

    void readerHoldsOnlyAWindow() {
        // Six megabytes in pieces of 64 KB: what is held never grows past one run, one piece and
        // one package, wherever the body is.
        const QByteArray body = listBody(6000, 1000);
        qsizetype mostHeld = 0;
        const auto read = readInPieces(body, 64 * 1024, 256 * 1024, &mostHeld);
        QVERIFY(read);
        QCOMPARE(read->size(), 6000);
        // The bound allows one run of 256 KiB, one piece of 64 KiB and about one package of some
        // 1000 description bytes with its other members.
        QVERIFY2(mostHeld <= 256 * 1024 + 64 * 1024 + 2000, qPrintable(QString::number(mostHeld)));
        // A bad package is noticed when its run is read: the rest of the body is refused.
        ThunderstoreListReader reader(lethal, 64 * 1024);
        const QByteArray bad = listBody(6000, 1000, 100);
        // The bad package is the 100th, early in the first half, so feed already answers false
        // before the body is complete.
        QVERIFY(!reader.feed(bad.left(bad.size() / 2)));
        QVERIFY(reader.failed());
        QCOMPARE(reader.finish(), std::nullopt);
    }

    void loneSurrogates_data() {
        // Each row is placed both in a description and in a dependency; read is the expected text,
        // and an empty read means the list fails.
        QTest::addColumn<QByteArray>("escaped"); // the description as it stands in the JSON text
        QTest::addColumn<QString>("read");       // empty: the list fails
        const QString fffd(QChar(QChar::ReplacementCharacter));
        // Every lone surrogate becomes one replacement character; the letters around it stay.
        QTest::newRow("lone high") << QByteArray(R"(a\ud83db)") << "a" + fffd + "b";
        QTest::newRow("lone high at the end") << QByteArray(R"(a\ud83d)") << "a" + fffd;
        QTest::newRow("lone low") << QByteArray(R"(\ude00a)") << fffd + "a";
        QTest::newRow("low then high") << QByteArray(R"(\ude00\ud83d)") << fffd + fffd;
        QTest::newRow("high then a letter escape") << QByteArray(R"(\ud83d\u0041)") << fffd + "A";
        // After a lone high surrogate, a proper high-low pair still decodes to its one character.
        QTest::newRow("two highs then a low")
            << QByteArray(R"(\ud83d\ud83d\ude00)") << fffd + QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("other escapes beside it")
            << QByteArray(R"(\"\\\/\b\f\n\r\t\u00e9\ud83d é)")
            << QString::fromUtf8("\"\\/\b\f\n\r\t\u00e9") + fffd + QString::fromUtf8(" é");
        QTest::newRow("a bad escape still fails") << QByteArray(R"(\ud83d\x)") << QString();
        QTest::newRow("a short code still fails") << QByteArray(R"(\ud83d\u12)") << QString();
    }

    void loneSurrogates() {
        // Valid JSON text that strict readers refuse; one such package must not empty the community.
        QFETCH(QByteArray, escaped);
        QFETCH(QString, read);
        const QByteArray a = QByteArray::fromStdString(package("o", "a").dump());
        const QByteArray body = "[" + a +
                                ",{\"name\":\"x\",\"owner\":\"o\",\"full_name\":\"o-x\",\"versions\":[{"
                                "\"description\":\"" +
                                escaped + "\",\"dependencies\":[\"" + escaped + "\"]}]}]";
        server.on("GET", lethalPath, FakeResponse::json(body));
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(ThunderstoreApi::parsePackages(body, lethal),
                 ThunderstoreApi::parsePackagesPortable(body, lethal));
        if (read.isEmpty()) {
            QVERIFY(packages->isEmpty());
            return;
        }
        QCOMPARE(packages->size(), 2);
        QCOMPARE(packages->at(1).description, read);
        QCOMPARE(packages->at(1).dependencies.toList(), QStringList{read});
        // Package a reads the same as it does alone, so a surrogate in one package leaves its
        // neighbour untouched.
        QCOMPARE(packages->at(0), ThunderstoreApi::parsePackagesPortable("[" + a + "]", lethal)->at(0));
    }

    void slowListWithinTheSilenceLimit() {
        // Longer than the limit in all, never silent for that long: read whole.
        ThunderstoreApi::timeouts().packages = 1000ms;
        const QByteArray body = readCatalogueFixture("thunderstore/packages_lethal-company.json");
        TrickleServer trickle;
        trickle.answer = [&](const QByteArray&) {
            return TrickleServer::Answer{TrickleServer::ok(body.size()), TrickleServer::split(body, 8),
                                         300ms};
        };
        const ThunderstoreUrl url(trickle.baseUrl());
        QElapsedTimer clock;
        clock.start();
        const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
        QVERIFY(clock.elapsed() > 2000); // twice the limit, whatever the timers' slack
        QCOMPARE(packages->size(), 6);
    }

    // A big community's list arrives as dozens of pieces handed to the worker while the next ones
    // download: every run reads every package, in order (a crash here came and went between runs).
    void bigListDownloadedWhileItIsRead() {
        // Over 30 MiB, sent as one piece so the socket delivers it as fast as it can.
        const QByteArray body = listBody(12000, 2500);
        QVERIFY(body.size() > 30 * 1024 * 1024);
        TrickleServer trickle;
        trickle.answer = [&](const QByteArray&) {
            return TrickleServer::Answer{TrickleServer::ok(body.size()), {body}, 0ms};
        };
        const ThunderstoreUrl url(trickle.baseUrl());
        // Six runs, each after restart. The disk copy from an earlier run answers no validators
        // here, so every run downloads and reads afresh.
        for (int run = 0; run < 6; ++run) {
            restart();
            const ThunderstorePackages packages = await(ThunderstoreApi::listPackages(lethal));
            QCOMPARE(packages->size(), 12000);
            for (int k = 0; k < packages->size(); ++k) {
                const QString number = QString::number(k);
                // Package k must be named P followed by k, with a description of 2500 letters d
                // followed by k: for k = 42 that is P42, ending d42, 2502 characters long.
                if (packages->at(k).name != QStringLiteral("P") + number ||
                    !packages->at(k).description.endsWith(u'd' + number) ||
                    packages->at(k).description.size() != 2500 + number.size()) {
                    QFAIL(qPrintable(QStringLiteral("run %1, package %2 reads as %3").arg(run).arg(k).arg(packages->at(k).name)));
                }
            }
        }
    }

    void listThatStopsOrGoesBadHalfWay_data() {
        // -1 makes every package good; otherwise that package's owner is null.
        QTest::addColumn<int>("badAt");   // -1: every package is good
        QTest::addColumn<bool>("stalls"); // the server goes quiet after half the body
        QTest::newRow("silent after half") << -1 << true;
        QTest::newRow("bad package early") << 50 << false;
    }

    void listThatStopsOrGoesBadHalfWay() {
        QFETCH(int, badAt);
        QFETCH(bool, stalls);
        // The 400 ms silence limit ends the stalled row quickly; its 60 ms gaps stay well within
        // it while pieces still come.
        ThunderstoreApi::timeouts().packages = 400ms;
        const QByteArray body = listBody(3000, 1000, badAt);
        TrickleServer trickle;
        trickle.answer = [&](const QByteArray&) {
            QList<QByteArray> pieces = TrickleServer::split(body, 12);
            // Only the first 6 of the 12 pieces are sent, then the connection stays open and
            // silent.
            if (stalls) {
                pieces = pieces.mid(0, 6);
            }
            return TrickleServer::Answer{TrickleServer::ok(body.size()), pieces, 60ms, stalls};
        };
        const ThunderstoreUrl url(trickle.baseUrl());
        QVERIFY(await(ThunderstoreApi::listPackages(lethal))->isEmpty());
        QCOMPARE(trickle.connections.size(), 1);
        // A list that cannot be read is not fetched to its end, and nothing of it is kept.
        QTRY_VERIFY(trickle.connections[0]->closedByClient);
        QVERIFY(trickle.connections[0]->piecesSent < 12);
        QCOMPARE(filesIn(cacheDir->path()), QStringList());
        trickle.answer = [&](const QByteArray&) {
            const QByteArray good = listBody(3000, 1000);
            return TrickleServer::Answer{TrickleServer::ok(good.size()), {good}, 0ms};
        };
        // The timeout is raised so the full good answer is surely read; the earlier failure was
        // not remembered.
        ThunderstoreApi::timeouts().packages = 20000ms;
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 3000);
    }

    // A program ended during a download leaves its unfinished copy behind; the next download of
    // that list clears it away, but never a copy that another program may still be writing, nor
    // another community's.
    void abandonedCopiesAreClearedAway() {
        const QString copy = ThunderstoreListCache::filePath(lethal);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        // Writes a 1000-byte leftover and backdates its modification time by the given number of
        // minutes.
        const auto leave = [](const QString& path, int minutesAgo) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, '['));
            QVERIFY(file.flush()); // a later flush would make the file new again
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                     QFileDevice::FileModificationTime));
        };
        // Leftovers are named after the copy plus a suffix, so old and writing belong to lethal's
        // list and other to another community's.
        const QString old = copy + QStringLiteral(".aB3xYz");
        const QString writing = copy + QStringLiteral(".Qw9Rt2");
        const QString other = ThunderstoreListCache::filePath(QStringLiteral("riskofrain2")) + QStringLiteral(".aB3xYz");
        leave(old, 11);
        leave(writing, 2);
        leave(other, 60);
        // The ETag makes the download be stored on disk; an answer without validators leaves the
        // disk untouched.
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            FakeResponse answer = server.defaultAnswer(request);
            answer.withHeader("ETag", "\"v1\"");
            return answer;
        });
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 6);
        // The leftover 11 minutes old is removed, the 2-minute one is kept, and so is the other
        // community's at 60 minutes; the age limit lies between 2 and 11 minutes.
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(writing));
        QVERIFY(QFile::exists(other));
        QVERIFY(QFile::exists(copy)); // the new copy itself is in place
    }

    void diskCopyAnswersNotModified_data() {
        // Each row names the validator headers the server sends with the full list.
        QTest::addColumn<QByteArrayList>("validators"); // header names the server sends
        QTest::newRow("ETag") << QByteArrayList{"ETag"};
        QTest::newRow("Last-Modified") << QByteArrayList{"Last-Modified"};
        QTest::newRow("both") << QByteArrayList{"ETag", "Last-Modified"};
    }

    void diskCopyAnswersNotModified() {
        QFETCH(QByteArrayList, validators);
        // The validators must go back byte for byte, even a weak ETag that holds a byte outside
        // ASCII.
        const QByteArray etag = R"(W/"v1-ÿ")";
        const QByteArray modified = "Wed, 21 Oct 2015 07:28:00 GMT";
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            // The server answers 304 only when a validator matches exactly, so a wrongly echoed
            // header would bring the full list again.
            if (request.header("If-None-Match") == etag || request.header("If-Modified-Since") == modified) {
                return FakeResponse::httpStatus(304);
            }
            FakeResponse answer = server.defaultAnswer(request);
            for (const QByteArray& name : validators) {
                answer.withHeader(name, name == "ETag" ? etag : modified);
            }
            return answer;
        });
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(first->size(), 6);
        // The first download has nothing stored, so it asks without conditions.
        QVERIFY(!server.lastRequest().header("If-None-Match"));
        QVERIFY(!server.lastRequest().header("If-Modified-Since"));
        QCOMPARE(filesIn(cacheDir->path()).size(), 1);

        restart();
        const ThunderstorePackages second = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(*second, *first);
        QCOMPARE(server.requestsTo(lethalPath).size(), 2);
        const RecordedRequest asked = server.lastRequest();
        // After restart the request carries exactly the validators received; on the 304 the list
        // comes from the disk copy and equals the first.
        QCOMPARE(asked.header("If-None-Match"),
                 validators.contains("ETag") ? std::optional(etag) : std::nullopt);
        QCOMPARE(asked.header("If-Modified-Since"),
                 validators.contains("Last-Modified") ? std::optional(modified) : std::nullopt);
        // The in-memory cache still answers within the run.
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal)).get(), second.get());
        QCOMPARE(server.requestsTo(lethalPath).size(), 2);
    }

    void changedListReplacesTheDiskCopy() {
        const QByteArray one = readCatalogueFixture("thunderstore/packages_lethal-company.json");
        const QByteArray two = listBody(3, 10);
        QByteArray current = one;
        QByteArray currentTag = "\"one\"";
        // 304 only when If-None-Match names the current version's tag, so a stale tag brings the
        // new body.
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            if (request.header("If-None-Match") == currentTag) {
                return FakeResponse::httpStatus(304);
            }
            return FakeResponse::json(current).withHeader("ETag", currentTag);
        });
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 6);
        current = two;
        currentTag = "\"two\"";
        restart();
        // The tag sent is that of the stored copy, one; the new body replaces the copy, and the
        // next run asks with two.
        QCOMPARE(names(*await(ThunderstoreApi::listPackages(lethal))),
                 (QStringList{"o0-P0", "o1-P1", "o2-P2"}));
        QCOMPARE(server.lastRequest().header("If-None-Match"), QByteArray("\"one\""));
        restart();
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 3);
        QCOMPARE(server.lastRequest().header("If-None-Match"), QByteArray("\"two\""));
        // Still one file: a replaced copy leaves nothing behind.
        QCOMPARE(filesIn(cacheDir->path()).size(), 1);
        // An answer without validators changes nothing on disk: there would be nothing to ask with.
        server.on("GET", lethalPath, FakeResponse::json(one));
        restart();
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 6);
        // The list itself is served, but the stored validators stay two.
        QCOMPARE(ThunderstoreListCache::storedValidators(lethal)->etag, QByteArray("\"two\""));
    }

    void damagedDiskCopyIsNeverUsed_data() {
        QTest::addColumn<QString>("damage");
        // When the trailer still reads, its validators are sent and the 304 comes back; the
        // damaged body is then refused and a second, unconditional request fetches the list whole.
        // Otherwise a single plain request is made.
        QTest::addColumn<bool>("askedFirst"); // the trailer still reads, so the server is asked first
        QTest::newRow("a letter changed in the body") << "letter" << true;
        QTest::newRow("cut in the body") << "cut" << false;
        QTest::newRow("last byte gone") << "last" << false;
        QTest::newRow("bytes added at the end") << "appended" << false;
        QTest::newRow("trailer garbled") << "trailer" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("another community's copy") << "other" << false;
        QTest::newRow("a temporary file left beside it") << "temporary" << true;
    }

    void damagedDiskCopyIsNeverUsed() {
        QFETCH(QString, damage);
        QFETCH(bool, askedFirst);
        const QByteArray body = readCatalogueFixture("thunderstore/packages_lethal-company.json");
        // A server that calls everything "not modified" would hand out whatever lies on disk.
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            if (request.header("If-None-Match")) {
                return FakeResponse::httpStatus(304);
            }
            return FakeResponse::json(body).withHeader("ETag", "\"v1\"");
        });
        server.on("GET", "/c/other/api/v1/package/", [&](const RecordedRequest&) {
            return FakeResponse::json(listBody(2, 5)).withHeader("ETag", "\"v1\"");
        });
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(first->size(), 6);

        const QString path = ThunderstoreListCache::filePath(lethal);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Preconfigured occurs in the body of the fixture's first package; changing one of its
        // letters damages the body but leaves the trailer intact.
        const qsizetype letter = bytes.indexOf("Preconfigured");
        QVERIFY(letter > 0);
        if (damage == "letter") {
            bytes[letter] = 'p';
        } else if (damage == "cut") {
            bytes = bytes.left(bytes.size() / 2);
        } else if (damage == "last") {
            bytes.chop(1);
        } else if (damage == "appended") {
            bytes += "\n";
        } else if (damage == "trailer") {
            // The footer takes the last 32 bytes and the trailer text ends in a newline, so the
            // trailer's closing brace is at size minus 34.
            bytes[bytes.size() - 34] = '#'; // the trailer's closing brace
        } else if (damage == "empty") {
            bytes.clear();
        } else if (damage == "other") {
            // Another community's complete copy is put in place of lethal's; it is refused before
            // any conditional request is sent.
            await(ThunderstoreApi::listPackages(QStringLiteral("other")));
            QFile other(ThunderstoreListCache::filePath(QStringLiteral("other")));
            QVERIFY(other.open(QIODevice::ReadOnly));
            bytes = other.readAll();
        } else if (damage == "temporary") {
            // The leftover beside the copy is only a half-written file; the copy itself is left
            // intact, so one conditional request suffices.
            QFile leftover(path + QStringLiteral(".a1b2c3"));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            leftover.write(bytes.left(bytes.size() / 2));
        }
        // Truncating and rewriting keeps the same file, so whatever is checked on disk is exactly
        // bytes.
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        restart();
        server.clearRequests();
        const ThunderstorePackages second = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(*second, *first);
        const QList<RecordedRequest> requests = server.requestsTo(lethalPath);
        // Two requests when a readable trailer led to a refused body, one for the temporary row,
        // whose 304 is enough, and one when the trailer is refused outright.
        QCOMPARE(requests.size(), askedFirst ? (damage == "temporary" ? 1 : 2) : 1);
        QCOMPARE(bool(requests.first().header("If-None-Match")), askedFirst);
        // The copy fetched after the damage is whole again.
        restart();
        QCOMPARE(*await(ThunderstoreApi::listPackages(lethal)), *first);
        QCOMPARE(server.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
    }

    // A large copy is kept in pieces that start just past a comma between two packages, and read
    // piece by piece side by side; the packages come back whole and in order.
    void diskCopyIsReadInPieces() {
        ThunderstoreListCache::pieceBytes() = 1; // a piece wherever the download was cut
        const QByteArray body = listBody(6000, 1000);
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            if (request.header("If-None-Match")) {
                return FakeResponse::httpStatus(304);
            }
            return FakeResponse::json(body).withHeader("ETag", "\"v1\"");
        });
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        // Feeding the download in this layout still gives exactly what the portable parser reads
        // from the whole body.
        QCOMPARE(*first, *ThunderstoreApi::parsePackagesPortable(body, lethal));

        const StoredCopy copy = readStoredCopy(ThunderstoreListCache::filePath(lethal));
        QCOMPARE(copy.body, body);
        // Each piece is a pair of its start offset and its checksum.
        const Json& pieces = copy.trailer.at("pieces");
        QVERIFY2(pieces.size() > 2, copy.trailer.dump().c_str());
        QCOMPARE(pieces[0][0].get<qint64>(), 0);
        for (size_t k = 1; k < pieces.size(); ++k) {
            const qint64 offset = pieces[k][0].get<qint64>();
            QVERIFY(offset > pieces[k - 1][0].get<qint64>());
            // Every later piece starts at the opening brace of a package, with the closing brace
            // and comma of the previous package just before it.
            QCOMPARE(body.mid(offset - 2, 3), QByteArray("},{"));
        }

        restart();
        const ThunderstorePackages second = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(server.requestsTo(lethalPath).size(), 2);
        QCOMPARE(server.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
        QCOMPARE(*second, *first);
    }

    void damagedPiecesAreNeverUsed_data() {
        QTest::addColumn<QString>("damage");
        // When the trailer still reads, the damage is found only while reading the pieces after
        // the 304, and a full download follows. Otherwise the trailer is refused at once and one
        // plain request is made.
        QTest::addColumn<bool>("askedFirst"); // the trailer still reads, so the server is asked first
        QTest::newRow("a letter changed in a middle piece") << "letter" << true;
        QTest::newRow("a piece's checksum changed") << "checksum" << true;
        QTest::newRow("a cut moved off its comma") << "offCut" << true;
        QTest::newRow("a cut moved to another comma") << "otherComma" << true;
        QTest::newRow("the last piece dropped") << "dropLast" << true;
        QTest::newRow("two pieces swapped") << "swap" << false;
        QTest::newRow("first piece after the start") << "late" << false;
        QTest::newRow("a piece past the end") << "pastEnd" << false;
        QTest::newRow("pieces not a list") << "notList" << false;
        QTest::newRow("a piece without its checksum") << "noChecksum" << false;
    }

    void damagedPiecesAreNeverUsed() {
        QFETCH(QString, damage);
        QFETCH(bool, askedFirst);
        ThunderstoreListCache::pieceBytes() = 1;
        const QByteArray body = listBody(6000, 1000);
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            if (request.header("If-None-Match")) {
                return FakeResponse::httpStatus(304);
            }
            return FakeResponse::json(body).withHeader("ETag", "\"v1\"");
        });
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        const QString path = ThunderstoreListCache::filePath(lethal);
        StoredCopy copy = readStoredCopy(path);
        Json& pieces = copy.trailer["pieces"];
        QVERIFY(pieces.size() > 2);
        const qint64 second = pieces[1][0].get<qint64>();
        if (damage == "letter") {
            // A run of d at least 100 bytes into the second piece, checked to lie before the third
            // piece starts, so exactly one middle piece is damaged.
            const qsizetype at = copy.body.indexOf("dddd", second + 100);
            QVERIFY(at > 0 && at < pieces[2][0].get<qint64>());
            copy.body[at] = 'D';
        } else if (damage == "checksum") {
            pieces[1][1] = "0123456789abcdef";
        } else if (damage == "offCut") {
            pieces[1][0] = second + 1;
        } else if (damage == "otherComma") {
            // The second piece is moved to the next package boundary at least 10 bytes further on,
            // a real comma but not the stored one.
            pieces[1][0] = copy.body.indexOf("},{", second + 10) + 2;
        } else if (damage == "dropLast") {
            pieces.erase(pieces.size() - 1);
        } else if (damage == "swap") {
            std::swap(pieces[1], pieces[2]);
        } else if (damage == "late") {
            pieces[0][0] = 1;
        } else if (damage == "pastEnd") {
            // A piece starting past the end of the body, with a well-formed checksum.
            pieces.push_back(Json::array({copy.body.size() + 10, "0123456789abcdef"}));
        } else if (damage == "notList") {
            copy.trailer["pieces"] = "0";
        } else if (damage == "noChecksum") {
            pieces[1].erase(1);
        }
        // writeStoredCopy recomputes the footer, so only the damage made above differs from a good
        // copy.
        writeStoredCopy(path, copy);

        restart();
        server.clearRequests();
        const ThunderstorePackages again = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(*again, *first);
        const QList<RecordedRequest> requests = server.requestsTo(lethalPath);
        QCOMPARE(requests.size(), askedFirst ? 2 : 1);
        QCOMPARE(bool(requests.first().header("If-None-Match")), askedFirst);
    }

    // Copies written before the pieces carry one checksum of the whole body: still read, and
    // still refused when that checksum does not hold.
    void copyWithOneChecksumOfTheWholeBody_data() {
        QTest::addColumn<bool>("checksumHolds");
        QTest::newRow("checksum holds") << true;
        QTest::newRow("checksum does not hold") << false;
    }

    void copyWithOneChecksumOfTheWholeBody() {
        QFETCH(bool, checksumHolds);
        // The fixture is small enough to be stored as a single piece, whose checksum then covers
        // the whole body.
        const QByteArray body = readCatalogueFixture("thunderstore/packages_lethal-company.json");
        server.on("GET", lethalPath, [&](const RecordedRequest& request) {
            if (request.header("If-None-Match")) {
                return FakeResponse::httpStatus(304);
            }
            return FakeResponse::json(body).withHeader("ETag", "\"v1\"");
        });
        const ThunderstorePackages first = await(ThunderstoreApi::listPackages(lethal));
        const QString path = ThunderstoreListCache::filePath(lethal);
        StoredCopy copy = readStoredCopy(path);
        QCOMPARE(copy.trailer.at("pieces").size(), size_t(1));
        const std::string whole = copy.trailer["pieces"][0][1].get<std::string>();
        copy.trailer.erase("pieces");
        // The pieces list is replaced by a single checksum member holding either that whole-body
        // checksum or 16 zeros.
        copy.trailer["checksum"] = checksumHolds ? whole : std::string(16, '0');
        writeStoredCopy(path, copy);

        restart();
        server.clearRequests();
        QCOMPARE(*await(ThunderstoreApi::listPackages(lethal)), *first);
        // A holding checksum leaves only the conditional request; a failing one causes a second,
        // full download. Either way, the first request carries the stored validators.
        QCOMPARE(server.requestsTo(lethalPath).size(), checksumHolds ? 1 : 2);
        QVERIFY(server.requestsTo(lethalPath).first().header("If-None-Match"));
    }

    void twoWritersAtOnce() {
        // Two downloads of the same community write their copies at the same time, piece by
        // piece, each a different version. The copy left is one of them, whole, with its own
        // validators; no temporary file stays behind.
        const QByteArray bodyA = listBody(400, 800);
        const QByteArray bodyB = listBody(300, 900);
        TrickleServer trickle;
        int answered = 0;
        // Every conditional request gets a 304. The first full request gets bodyA with tag a,
        // every later one bodyB with tag b; each arrives in 10 pieces 30 ms apart, so the two
        // downloads interleave.
        trickle.answer = [&](const QByteArray& request) {
            if (request.contains("If-None-Match")) {
                return TrickleServer::Answer{"HTTP/1.1 304 Not Modified\r\nConnection: close\r\n", {}, 0ms};
            }
            const bool first = answered++ == 0;
            const QByteArray& body = first ? bodyA : bodyB;
            return TrickleServer::Answer{
                TrickleServer::ok(body.size(), first ? "ETag: \"a\"\r\n" : "ETag: \"b\"\r\n"),
                TrickleServer::split(body, 10), 30ms};
        };
        const ThunderstoreUrl url(trickle.baseUrl());
        ThunderstorePackages a, b;
        auto run = [](ThunderstorePackages& out) -> QCoro::Task<> {
            out = co_await ThunderstoreApi::listPackages(lethal);
        };
        // Both tasks start before either is awaited, so the two downloads run at the same time.
        auto both = [&]() -> QCoro::Task<> {
            auto first = run(a);
            auto second = run(b);
            co_await first;
            co_await second;
        };
        await(both());
        QCOMPARE(trickle.connections.size(), 2);
        // 400 + 300 packages: one download read bodyA and the other bodyB.
        QVERIFY(a->size() + b->size() == 700);
        QCOMPARE(filesIn(cacheDir->path()).size(), 1);

        restart();
        const ThunderstorePackages stored = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(trickle.connections.size(), 3);
        // The request after restart carries the tag of whichever copy was left, and the list read
        // must be that tag's body, whole.
        const QByteArray asked = trickle.connections[2]->request;
        QVERIFY(asked.contains("If-None-Match: \"a\"") || asked.contains("If-None-Match: \"b\""));
        QCOMPARE(stored->size(), asked.contains("\"a\"") ? 400 : 300);
        QCOMPARE(*stored,
                 *ThunderstoreApi::parsePackagesPortable(asked.contains("\"a\"") ? bodyA : bodyB, lethal));
    }

    void failedDownloadsGiveAnEmptyListAndAreRetried_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("404") << FakeResponse::json(R"({"detail":"Not found."})", 404);
        QTest::newRow("500 page") << FakeResponse::html("<html><body>Server Error (500)</body></html>", 500);
        QTest::newRow("dropped") << FakeResponse::dropped();
        QTest::newRow("cut off") << FakeResponse::cutOff(
            FakeResponse::fixture("thunderstore/packages_lethal-company.json"));
        QTest::newRow("too slow") << FakeResponse::hanging();
    }

    void failedDownloadsGiveAnEmptyListAndAreRetried() {
        QFETCH(FakeResponse, answer);
        // 300 ms makes the hanging row fail quickly.
        ThunderstoreApi::timeouts().packages = 300ms;
        server.on("GET", lethalPath, answer);
        const ThunderstorePackages failed = await(ThunderstoreApi::listPackages(lethal));
        QVERIFY(failed->isEmpty());
        // Appending to the failed list must not show in the next call's list, which is a new empty
        // list, again fetched and not cached.
        failed->append(ThunderstoreMod{}); // a new list each time, nobody else's
        QVERIFY(await(ThunderstoreApi::listPackages(lethal))->isEmpty());
        server.reset();
        // After the reset the default answer's six packages come through, so the failures were not
        // remembered.
        QCOMPARE(await(ThunderstoreApi::listPackages(lethal))->size(), 6);
    }

    void findMatchingPackage_data() {
        QTest::addColumn<QString>("modName");
        // The rows give the rules. An equal name anywhere in the list beats an earlier containment
        // match, and containment counts both ways. A two-letter name matches only by equality. A
        // query left with nothing to compare goes to the first name longer than two letters. The
        // owner is never compared.
        QTest::addColumn<QString>("found"); // "" for none
        QTest::newRow("exact found later beats the candidate") << "More Company Plus"
                                                               << "MoreCompanyPlus";
        QTest::newRow("query contains the package") << "More Company Extended"
                                                    << "MoreCompany";
        QTest::newRow("package contains the query") << "Plus"
                                                    << "MoreCompanyPlus";
        QTest::newRow("two letters only by equality") << "U.I."
                                                      << "UI";
        QTest::newRow("two letters never by containment") << "UI Tweaks"
                                                          << "";
        QTest::newRow("nothing to compare matches the first long name") << "¡¿…!"
                                                                        << "MoreCompany";
        QTest::newRow("owner plays no part") << "notnot"
                                             << "";
    }

    void findMatchingPackage() {
        QFETCH(QString, modName);
        QFETCH(QString, found);
        const Json packages = Json::array(
            {package("notnot", "UI"), package("x", "MoreCompany"), package("y", "MoreCompanyPlus")});
        // The package list is only served for this community's path.
        server.on("GET", "/c/test/api/v1/package/", packagesAnswer(packages));
        const auto match = await(ThunderstoreApi::findMatchingPackage("test", modName));
        QCOMPARE(match ? match->name : QString(), found);
    }

    void communityStaysOnePathSegment() {
        // The community's text is percent-encoded into one path segment, so the slash and the dots
        // cannot leave the package path.
        QVERIFY(await(ThunderstoreApi::listPackages("a b/../c")).get()->isEmpty());
        QCOMPARE(server.lastRequest().encodedPath, QStringLiteral("/c/a%20b%2F..%2Fc/api/v1/package/"));
    }

    void noPackagesNoMatch() {
        // A community with no scripted answer and one whose list is empty both give no match, even
        // for an empty name.
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage("nope", "MoreCompany")), std::nullopt);
        server.on("GET", "/c/empty/api/v1/package/", FakeResponse::json("[]"));
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage("empty", "")), std::nullopt);
    }

    void resolveDependencies_data() {
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QStringList>("resolved");
        // Each row lists declared dependencies and the owner-name of the packages found, in
        // declared order.
        QTest::newRow("versioned") << QStringList{"BepInEx-BepInExPack-5.4.2100"}
                                   << QStringList{"BepInEx-BepInExPack"};
        QTest::newRow("declared order, missing left out")
            << QStringList{"Evaisa-HookGenPatcher-0.0.5", "Nobody-Nothing-1.0.0",
                           "BepInEx-BepInExPack-5.4.2000"}
            << QStringList{"Evaisa-HookGenPatcher", "BepInEx-BepInExPack"};
        // A version is removed only when it has exactly three numeric parts at the very end;
        // otherwise the whole text is looked up, and only the bare name exists.
        QTest::newRow("no three-part version: the whole text")
            << QStringList{"Evaisa-LethalLib", "Evaisa-LethalLib-0.16", "Evaisa-LethalLib-1.2.3.4"}
            << QStringList{"Evaisa-LethalLib"};
        // a-b-c matches both added packages once joined; the one with owner a-b comes first in the
        // list and is taken.
        QTest::newRow("greedy owner-and-name") << QStringList{"a-b-c-1.2.3"} << QStringList{"a-b-c"};
        // The trailing newline keeps the version from being removed, and no package has that name.
        QTest::newRow("version at the very end only")
            << QStringList{"Evaisa-LethalLib-0.16.1\n"} << QStringList();
        // Declaring the same package twice, with two versions, resolves to it twice.
        QTest::newRow("repeats stay") << QStringList{"x753-More_Suits-1.0.0", "x753-More_Suits-1.4.5"}
                                      << QStringList{"x753-More_Suits", "x753-More_Suits"};
    }

    void resolveDependencies() {
        QFETCH(QStringList, declared);
        QFETCH(QStringList, resolved);
        Json packages =
            Json::parse(readCatalogueFixture("thunderstore/packages_lethal-company.json").toStdString());
        packages.push_back(package("a-b", "c"));
        // package("a", "b-c") also joins to a-b-c, later in the list than owner a-b name c.
        packages.push_back(package("a", "b-c")); // same joined name, later in the list
        server.on("GET", lethalPath, packagesAnswer(packages));
        ThunderstoreMod mod;
        mod.name = QStringLiteral("Mine");
        mod.owner = QStringLiteral("me");
        mod.dependencies = declared;
        mod.community = lethal;
        const QList<ThunderstoreMod> found = await(ThunderstoreApi::resolveDependencies(mod));
        QCOMPARE(names(found), resolved);
        for (const auto& dependency : found) {
            QCOMPARE(dependency.community, lethal);
        }
        // Only this row checks which of the two a-b-c packages was taken.
        if (resolved == QStringList{"a-b-c"}) {
            QCOMPARE(found[0].owner, QStringLiteral("a-b"));
        }
    }

    void resolveWithoutDependenciesOrCommunitySendsNothing() {
        ThunderstoreMod mod;
        mod.community = lethal;
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
        mod.community.clear();
        mod.dependencies = QStringList{"BepInEx-BepInExPack-5.4.2100"};
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
        // Neither an empty dependency list nor an empty community causes any request.
        QCOMPARE(server.requests().size(), 0);
    }

    void resolveWithAnUnreadableListFindsNothing() {
        // A 502 makes the list empty, so no dependency can be found.
        server.on("GET", lethalPath, FakeResponse::httpStatus(502));
        ThunderstoreMod mod;
        mod.dependencies = QStringList{"BepInEx-BepInExPack-5.4.2100"};
        mod.community = lethal;
        QVERIFY(await(ThunderstoreApi::resolveDependencies(mod)).isEmpty());
    }

    void nonStringDependencyRaises() {
        Json packages =
            Json::parse(readCatalogueFixture("thunderstore/packages_lethal-company.json").toStdString());
        // A null among the dependencies does not fail the list, but the package is marked as
        // having non-string dependencies.
        packages[1]["versions"][0]["dependencies"] = Json::array({"BepInEx-BepInExPack-5.4.2100", nullptr});
        server.on("GET", lethalPath, packagesAnswer(packages));
        const ThunderstorePackages listed = await(ThunderstoreApi::listPackages(lethal));
        QCOMPARE(listed->size(), 6);
        const ThunderstoreMod moreCompany = listed->at(1);
        QVERIFY(!moreCompany.dependenciesAreStrings);
        // Resolving that package's dependencies fails with an error text rather than an empty
        // list.
        QVERIFY(!errorOf(ThunderstoreApi::resolveDependencies(moreCompany)).isEmpty());
        // Other lookups in the community are unaffected.
        QCOMPARE(await(ThunderstoreApi::findMatchingPackage(lethal, "More Company"))->name,
                 QStringLiteral("MoreCompany"));
    }
};

QTEST_GUILESS_MAIN(TestThunderstoreApi)
#include "tst_thunderstore_api.moc"
