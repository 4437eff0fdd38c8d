#include "catalogues/thunderstore_api.h"

#include "base/app_config.h"
#include "catalogues/json_read.h"
#include "catalogues/thunderstore_list_cache.h"
#include "catalogues/thunderstore_list_reader.h"
#include "net/http.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <list>
#include <qcorofuture.h>
#include <string>

namespace zentrova {

using namespace json_read;

namespace {

struct Caches {
    std::optional<QList<Json>> communities; // none until a download succeeded
    QHash<QString, ThunderstorePackages> packages;
};

Caches& caches() {
    static Caches shared;
    return shared;
}

ThunderstorePackages emptyPackages() {
    return std::make_shared<QList<ThunderstoreMod>>();
}

QString communitiesUrl() {
    return AppConfig::join(AppConfig::thunderstoreUrl(),
                           QStringLiteral("/api/cyberstorm/community/?page_size=500"));
}

// The identifier comes from the community list; escaped as one path segment all the same.
QString packagesUrl(const QString& community) {
    return AppConfig::join(
        AppConfig::thunderstoreUrl(),
        QStringLiteral("/c/%1/api/v1/package/").arg(QString::fromLatin1(QUrl::toPercentEncoding(community))));
}

// Greedy owner-and-name part before the last "-" that is followed by a three-part version. Written
// so that "." and the end anchor mean what they mean in the dependency strings' home format:
// "." never takes a line break, and the end is the very end of the text.
const QRegularExpression& dependencyPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^([^\\n\\r\\x{2028}\\x{2029}]+)-(\\d+\\.\\d+\\.\\d+)\\z"));
    return pattern;
}

// Wakes the download loop when bytes came or the reply ended. The loop is resumed from the event
// loop, never from inside the reply's signal, and at most once per wait however many signals
// arrive meanwhile: the loop looks at the reply itself each time it wakes.
class Wakeup {
public:
    void notify() {
        if (!m_state->waiting || m_state->posted) {
            return;
        }
        m_state->posted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [weak = std::weak_ptr<State>(m_state)] {
            if (const std::shared_ptr<State> state = weak.lock()) {
                state->posted = false;
                if (const std::coroutine_handle<> waiting = std::exchange(state->waiting, {})) {
                    waiting.resume();
                }
            }
        });
    }

    auto operator co_await() {
        struct Awaiter {
            State& state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiting) noexcept { state.waiting = waiting; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*m_state};
    }

private:
    struct State {
        std::coroutine_handle<> waiting;
        bool posted = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What one request for a package list came to.
struct ListAnswer {
    enum Outcome { Failed, NotModified, Read } outcome = Failed;
    QList<ThunderstoreMod> mods;
};

// One download of a list: the reader and the new disk copy that the body fills as it arrives.
// Worker tasks take turns with it, one at a time, in the order of the bytes.
struct ListDownload {
    explicit ListDownload(QString c) : community(std::move(c)), reader(community) {}

    bool take(const QByteArray& piece) {
        if (!reader.feed(piece)) {
            return false;
        }
        if (!copy) {
            copy.emplace(community);
        }
        // Where the reader last cut the list between two packages, when that falls in this
        // piece: the copy may start one of its pieces there.
        const qint64 cut = reader.lastCut() - written;
        if (cut > 0 && cut <= piece.size()) {
            copy->write(piece.constData(), cut);
            copy->markCut();
            copy->write(piece.constData() + cut, piece.size() - cut);
        } else {
            copy->write(piece.constData(), piece.size());
        }
        written += piece.size();
        return true;
    }

    std::optional<QList<ThunderstoreMod>> finish(const ListValidators& validators) {
        std::optional<QList<ThunderstoreMod>> mods = reader.finish();
        // Only a list that reads whole is kept, and only with something to ask the server about.
        if (mods && copy && !validators.isEmpty()) {
            copy->commit(validators);
        }
        copy.reset();
        return mods;
    }

    QString community;
    ThunderstoreListReader reader;
    std::optional<ThunderstoreListCache::Writer> copy;
    qint64 written = 0; // bytes of the body taken so far
};

// Pieces handed to the worker: large enough that the hand-over costs nothing, small enough to
// stay in the processor's cache while they are read and copied (measured: pieces of 1-4 MiB made
// the whole list a third slower and its peak memory half again as large).
constexpr qint64 minPiece = qint64(256) << 10;
constexpr qint64 maxPiece = qint64(1) << 20;
// Pieces downloaded while the worker reads: the download goes on up to this many pieces ahead.
constexpr int piecesAhead = 2;

// The buffers the body is read into, used again once the worker let go of them: the first
// touch of fresh memory for each piece cost about a tenth of the download's time.
class PiecePool {
public:
    // The next `size` bytes of the reply; empty when they could not be read.
    QByteArray read(QIODevice& reply, qint64 size) {
        QByteArray* buffer = nullptr;
        for (QByteArray& spare : m_buffers) {
            // Held by nobody else (the worker dropped its copy): written in place, no new memory.
            // (One still shared would be copied before it is written, never written under the worker.)
            if (spare.isDetached()) {
                buffer = &spare;
                break;
            }
        }
        if (!buffer) {
            buffer = &m_buffers.emplace_back(maxPiece, Qt::Uninitialized);
        }
        buffer->resize(size);
        if (reply.read(buffer->data(), size) != size) {
            return {};
        }
        return *buffer; // shared with the pool until the worker is done with it
    }

private:
    std::list<QByteArray> m_buffers; // stays put while a new one is added
};

// Reads downloaded pieces in order; false once one is not part of a list.
bool takePieces(const std::shared_ptr<ListDownload>& download, const QList<QByteArray>& pieces) {
    for (const QByteArray& piece : pieces) {
        if (!download->take(piece)) {
            return false;
        }
    }
    return true;
}

// Ends a transfer whose body is not wanted. A reply that already reports an error (an HTTP error
// status) stops when it is deleted; aborting it would report a second error.
void stop(QNetworkReply& reply) {
    if (!reply.isFinished() && reply.error() == QNetworkReply::NoError) {
        reply.abort();
    }
}

// GETs the community's list, conditionally when a stored copy's validators are given, reading
// the body as it arrives. The time-out is on silence: it restarts whenever bytes come, so a long
// list on a slow line is not taken for a dead server.
QCoro::Task<ListAnswer> downloadList(QString community, std::optional<ListValidators> known) {
    HttpHeaders headers;
    if (known && !known->etag.isEmpty()) {
        headers.append({QByteArrayLiteral("If-None-Match"), known->etag});
    }
    if (known && !known->lastModified.isEmpty()) {
        headers.append({QByteArrayLiteral("If-Modified-Since"), known->lastModified});
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        Http::manager().get(Http::request(QUrl(packagesUrl(community)), headers)),
        [](QNetworkReply* r) { r->deleteLater(); });
    // The network thread stops reading ahead once this much waits for us.
    reply->setReadBufferSize(maxPiece);

    Wakeup wake;
    const SilenceWatchdog silence(reply.get(), ThunderstoreApi::timeouts().packages);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &silence, [&wake] { wake.notify(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &silence, [&wake] { wake.notify(); });

    std::shared_ptr<ListDownload> download;
    PiecePool pieces;
    // One job at a time reads the pieces on a worker, in order, while this loop goes on
    // downloading the next ones. (Not a chain of continuations: Qt 6.4 crashes now and then when
    // a continuation's future is replaced while the one before it is still running.)
    QFuture<bool> reading = QtFuture::makeReadyFuture(true);
    QList<QByteArray> waiting; // downloaded, not yet handed to the worker
    int status = 0;
    for (;;) {
        const bool finished = reply->isFinished();
        const qint64 available = reply->bytesAvailable();
        if (available > 0 || finished) {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        }
        if (status != 0 && status != 200) {
            // A 304 carries no body; any other answer fails the list and its body is not wanted.
            if (status != 304) {
                stop(*reply);
            }
            break;
        }
        if (available > 0 && (available >= minPiece || finished)) {
            if (!download) {
                download = std::make_shared<ListDownload>(community);
            }
            waiting.append(pieces.read(*reply, std::min(available, maxPiece)));
            if (waiting.last().isEmpty()) {
                stop(*reply);
                co_await reading; // the worker may still hold the download
                co_return ListAnswer{};
            }
            if (!reading.isFinished() && waiting.size() < piecesAhead) {
                continue; // the worker is busy: the next piece downloads meanwhile
            }
            // Futures are named before they are awaited: g++ 12 may destroy a temporary of a
            // co_await expression twice.
            const bool taken = co_await reading;
            if (!taken) {
                stop(*reply); // the body is not a list: the rest is not worth fetching
                co_return ListAnswer{};
            }
            reading = QtConcurrent::run(&takePieces, download, std::exchange(waiting, {}));
            continue;
        }
        if (finished) {
            break;
        }
        co_await wake;
    }
    // Whatever happened, the worker is done with every piece before the download goes.
    bool allTaken = co_await reading;
    if (allTaken && !waiting.isEmpty()) {
        QFuture<bool> last = QtConcurrent::run(&takePieces, download, std::exchange(waiting, {}));
        allTaken = co_await last;
    }
    if (silence.fired() || reply->error() != QNetworkReply::NoError || !allTaken) {
        co_return ListAnswer{};
    }
    if (status == 304 && known) {
        co_return ListAnswer{ListAnswer::NotModified, {}};
    }
    if (status != 200) {
        co_return ListAnswer{};
    }
    if (!download) {
        download = std::make_shared<ListDownload>(community); // an empty body, which fails below
    }
    const ListValidators validators{reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")};
    QFuture<std::optional<QList<ThunderstoreMod>>> finishing =
        QtConcurrent::run([download, validators] { return download->finish(validators); });
    std::optional<QList<ThunderstoreMod>> mods = co_await finishing;
    if (!mods) {
        co_return ListAnswer{};
    }
    co_return ListAnswer{ListAnswer::Read, std::move(*mods)};
}

} // namespace

ThunderstoreApi::Timeouts& ThunderstoreApi::timeouts() {
    static Timeouts shared;
    return shared;
}

void ThunderstoreApi::clearCaches() {
    caches() = Caches{};
}

QString ThunderstoreApi::normalize(const QString& text) {
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            out.append(c);
        }
    }
    return out;
}

std::optional<QList<ThunderstoreMod>> ThunderstoreApi::parsePackagesPortable(const QByteArray& body,
                                                                             const QString& community) {
    try {
        const Json packages = parse(body);
        QList<ThunderstoreMod> mods;
        for (const Json& package : expectArray(packages, "packages")) {
            const Json* versions = member(package, "versions");
            if (!versions || !versions->is_array() || versions->empty()) {
                continue;
            }
            mods.append(ThunderstoreMod::fromJson(package, community));
        }
        return mods;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QList<ThunderstoreMod>> ThunderstoreApi::parsePackages(QByteArray body,
                                                                     const QString& community) {
    ThunderstoreListReader reader(community);
    constexpr qsizetype piece = qsizetype(1) << 20;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        if (!reader.feed(body.constData() + at, std::min(piece, body.size() - at))) {
            return std::nullopt;
        }
    }
    return reader.finish();
}

QCoro::Task<QList<Json>> ThunderstoreApi::fetchAllCommunities() {
    const HttpResponse response = co_await Http::get(QUrl(communitiesUrl()), {}, timeouts().communities);
    if (response.failedInTransit()) {
        throw Error(response.errorString);
    }
    if (response.status != 200) {
        co_return QList<Json>{};
    }
    QList<Json> communities = readCommunities(response.body);
    // Kept for a later run without network: which community a game is can then still be told.
    QDir().mkpath(ThunderstoreListCache::folder());
    QSaveFile copy(communitiesCopyPath());
    if (copy.open(QIODevice::WriteOnly)) {
        copy.write(response.body);
        copy.commit();
    }
    co_return communities;
}

QList<Json> ThunderstoreApi::readCommunities(const QByteArray& body) {
    const Json parsed = parse(body);
    QList<Json> communities;
    for (const Json& community : requiredArray(expectObject(parsed, "communities"), "results")) {
        communities.append(expectObject(community, "results"));
    }
    return communities;
}

QString ThunderstoreApi::communitiesCopyPath() {
    // "@" never appears in a list copy's name, which escapes it.
    return ThunderstoreListCache::folder() + QStringLiteral("/@communities.json");
}

std::optional<QString> ThunderstoreApi::matchCommunity(const QList<Json>& communities, const QString& gameName) {
    try {
        const QString query = gameName.trimmed().toLower();
        for (const Json& community : communities) {
            if (stringOr(community, "name", {}).toLower() == query) {
                return optionalString(community, "identifier");
            }
        }
        const QString normalizedQuery = normalize(query);
        for (const Json& community : communities) {
            if (normalize(stringOr(community, "name", {})) == normalizedQuery) {
                return optionalString(community, "identifier");
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ThunderstoreApi::findCommunityFromCache(QString gameName) {
    if (caches().communities) {
        co_return matchCommunity(*caches().communities, gameName);
    }
    auto reading = [path = communitiesCopyPath(), gameName]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        try {
            return matchCommunity(readCommunities(file.readAll()), gameName);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    QFuture<std::optional<QString>> read = QtConcurrent::run(std::move(reading));
    co_return co_await read;
}

QCoro::Task<ThunderstorePackages> ThunderstoreApi::cachedPackages(QString community) {
    if (const auto it = caches().packages.constFind(community); it != caches().packages.constEnd()) {
        co_return *it;
    }
    const std::optional<ListValidators> stored = ThunderstoreListCache::storedValidators(community);
    if (!stored) {
        co_return emptyPackages();
    }
    QFuture<std::optional<QList<ThunderstoreMod>>> reading = QtConcurrent::run(
        [community, validators = *stored] { return ThunderstoreListCache::read(community, validators); });
    std::optional<QList<ThunderstoreMod>> kept = co_await reading;
    if (!kept) {
        co_return emptyPackages();
    }
    co_return std::make_shared<QList<ThunderstoreMod>>(std::move(*kept));
}

QCoro::Task<std::optional<QString>> ThunderstoreApi::findCommunity(QString gameName) {
    if (!caches().communities) {
        try {
            QList<Json> fetched = co_await fetchAllCommunities();
            caches().communities = std::move(fetched);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    co_return matchCommunity(*caches().communities, gameName);
}

QCoro::Task<ThunderstorePackages> ThunderstoreApi::listPackages(QString community) {
    if (const auto it = caches().packages.constFind(community); it != caches().packages.constEnd()) {
        co_return *it;
    }
    const std::optional<ListValidators> stored = ThunderstoreListCache::storedValidators(community);
    ListAnswer answer = co_await downloadList(community, stored);
    if (answer.outcome == ListAnswer::NotModified) {
        QFuture<std::optional<QList<ThunderstoreMod>>> reading = QtConcurrent::run(
            [community, validators = *stored] { return ThunderstoreListCache::read(community, validators); });
        std::optional<QList<ThunderstoreMod>> kept = co_await reading;
        if (kept) {
            answer = ListAnswer{ListAnswer::Read, std::move(*kept)};
        } else {
            // The copy went bad or was replaced since its validators were read: ask for the list.
            answer = co_await downloadList(community, std::nullopt);
        }
    }
    if (answer.outcome != ListAnswer::Read) {
        co_return emptyPackages();
    }
    auto packages = std::make_shared<QList<ThunderstoreMod>>(std::move(answer.mods));
    caches().packages.insert(community, packages);
    co_return packages;
}

QCoro::Task<std::optional<ThunderstoreMod>> ThunderstoreApi::findMatchingPackage(QString community,
                                                                                 QString modName) {
    const ThunderstorePackages packages = co_await listPackages(community);
    if (packages->isEmpty()) {
        co_return std::nullopt;
    }
    const QString query = normalize(modName);
    std::optional<ThunderstoreMod> candidate;
    for (const ThunderstoreMod& package : *packages) {
        const QString name = normalize(package.name);
        if (name == query) {
            co_return package;
        }
        if (!candidate && (name.contains(query) || query.contains(name)) && name.size() > 2) {
            candidate = package;
        }
    }
    co_return candidate;
}

QCoro::Task<QList<ThunderstoreMod>> ThunderstoreApi::resolveDependencies(ThunderstoreMod package) {
    if (package.dependencies.isEmpty() || package.community.isEmpty()) {
        co_return QList<ThunderstoreMod>{};
    }
    const ThunderstorePackages packages = co_await listPackages(package.community);
    if (!package.dependenciesAreStrings) {
        throw JsonError(QStringLiteral("JSON inesperado: una dependencia de %1-%2 no es texto")
                            .arg(package.owner, package.name));
    }
    QList<ThunderstoreMod> found;
    for (const QString& dependency : package.dependencies.toList()) {
        const QRegularExpressionMatch match = dependencyPattern().match(dependency);
        const QString wanted = match.hasMatch() ? match.captured(1) : dependency;
        for (const ThunderstoreMod& candidate : *packages) {
            if (candidate.owner + u'-' + candidate.name == wanted) {
                found.append(candidate);
                break;
            }
        }
    }
    co_return found;
}

} // namespace zentrova
