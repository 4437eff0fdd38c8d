/*
 * Talks to the Nexus web services in three ways. REST calls under /v1 cover key checks, game and
 * mod lists, mod details, files and download links. A GraphQL endpoint serves mod search and a
 * schema probe, and the public web pages supply game covers. Each REST call goes through send,
 * which records the rate-limit headers, turns transit failures into Error and turns statuses other
 * than 200 into Nexus exceptions. Lists, details, files and covers are kept in process-wide
 * caches. clearCaches empties them, bumps a generation counter that requests still in flight check
 * before they store anything, and forgets the rate-limit figures.
 */
#include "catalogues/nexus_api.h"

#include "base/app_config.h"
#include "catalogues/json_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace zentrova {

using namespace json_read;

namespace {

// Process-wide, never bounded: a run touches a handful of games and mods.
struct Caches {
    // The domain part of each key is stored as given, without the percent-encoding used in URLs.
    QHash<QString, QList<NexusGame>> games;        // the one key "all"
    QHash<QString, QList<NexusMod>> modLists;      // "{list}:{domain}"
    QHash<QString, NexusModDetails> details;       // "{domain}:{modId}"
    QHash<QString, NexusModFiles> files;           // "{domain}:{modId}"
    QHash<QString, std::optional<QString>> covers; // domain → cover, none when the page has none
};

// Created on first use. Assigning a fresh Caches empties every map at once.
Caches& caches() {
    static Caches shared;
    return shared;
}

// Holds the latest figures seen. Each header updates only its own field, so an answer without a
// header leaves that figure as it was.
NexusRateLimit& lastRateLimit() {
    static NexusRateLimit limit;
    return limit;
}

// Only values that parse as non-negative integers after trimming are taken. A header " 95 " sets
// 95, while "abc" or "-1" keeps the earlier value.
void noteRateLimit(const HttpResponse& response) {
    const auto number = [&](const char* name, std::optional<qint64>& into) {
        if (const std::optional<QByteArray> value = response.header(name)) {
            bool ok = false;
            const qint64 parsed = value->trimmed().toLongLong(&ok);
            if (ok && parsed >= 0) {
                into = parsed;
            }
        }
    };
    NexusRateLimit& limit = lastRateLimit();
    number("x-rl-hourly-limit", limit.hourlyLimit);
    number("x-rl-hourly-remaining", limit.hourlyRemaining);
    number("x-rl-daily-limit", limit.dailyLimit);
    number("x-rl-daily-remaining", limit.dailyRemaining);
}

// Counts the clears. A request remembers the count it started under and keeps its answer only if
// no clear came in between: a list fetched with an old key must not come back after the clear.
quint64& cacheGeneration() {
    static quint64 generation = 0;
    return generation;
}

// A game domain as one path segment. Domains come from profiles and from nxm:// links handed over
// by the browser; escaping keeps a "/", "?" or "#" in one from turning the request into another.
// Real domains (letters and digits) pass unchanged.
QString segment(const QString& value) {
    // toPercentEncoding keeps only letters, digits and -._~ as they are, so skyrim/x becomes
    // skyrim%2Fx and stays a single segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Not encoded, because the key only looks up the in-memory maps.
QString modKey(const QString& domain, qint64 modId) {
    return domain + u':' + QString::number(modId);
}

// Shares the API base with the REST calls, which go under /v1 instead.
QString graphqlUrl() {
    return AppConfig::join(AppConfig::nexusApiUrl(), QStringLiteral("/v2/graphql"));
}

QString webRoot() {
    QString root = AppConfig::nexusWebUrl();
    // Guarantees a trailing slash, so a domain appended directly forms its own path segment
    // instead of being glued to the last part of the root.
    if (!root.endsWith(u'/')) {
        root += u'/';
    }
    return root;
}

// A value as a query component: UTF-8 percent-encoding that keeps letters, digits and "-._~",
// with a space as "+".
QByteArray queryComponent(const QString& value) {
    // After encoding, a space is %20 and a literal plus is %2B, so the swap cannot clash with a
    // real plus: "a b+c" gives a+b%2Bc.
    return QUrl::toPercentEncoding(value).replace("%20", "+");
}

QByteArray encodeBody(const Json& body) {
    // Text from the user may hold unpaired surrogates; they become U+FFFD instead of failing.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Used when no usable answer arrived. It shows the network layer's own text, or a generic message
// when there is none.
[[noreturn]] void throwTransitError(const HttpResponse& response) {
    throw Error(response.errorString.isEmpty() ? QStringLiteral("Sin respuesta del servidor")
                                               : response.errorString);
}

QCoro::Task<HttpResponse> postGraphql(QByteArray body, HttpHeaders headers) {
    // HTTP statuses are not checked here. searchMods checks the status itself, and the probe
    // records whatever body comes back. Only transit failures throw.
    HttpResponse response = co_await Http::post(QUrl(graphqlUrl()), std::move(body), std::move(headers));
    if (response.failedInTransit()) {
        throwTransitError(response);
    }
    co_return response;
}

// The plain text form of a JSON value: lists and maps written out with ", " between items and
// ": " after keys, strings without quotes.
QString plainText(const Json& value) {
    // Example: ["a",{"k":1}] gives [a, {k: 1}]. Numbers, booleans and null use the library's own
    // text.
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::array: {
        QStringList items;
        for (const Json& item : value) {
            items << plainText(item);
        }
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case Json::value_t::object: {
        QStringList entries;
        for (const auto& [key, item] : value.items()) {
            entries << QString::fromStdString(key) + QStringLiteral(": ") + plainText(item);
        }
        return u'{' + entries.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return QString::fromStdString(value.dump());
    }
}

// modId is required, and a missing name gives a placeholder. pictureUrl is preferred, and
// thumbnailUrl is used when it is absent or null. The node's own game domain wins over the one
// searched, which stays the fallback when the game member or its domainName is missing.
NexusMod searchNode(const Json& node, const QString& searchedDomain) {
    const qint64 modId = requiredInt(node, "modId");
    const QString name = stringOr(node, "name", QStringLiteral("Mod sin nombre"));
    const QString summary = stringOr(node, "summary", {});
    QString picture;
    if (auto p = optionalString(node, "pictureUrl")) {
        picture = *p;
    } else {
        picture = stringOr(node, "thumbnailUrl", {});
    }
    QString domain = searchedDomain;
    if (const Json* game = member(node, "game"); game && !game->is_null()) {
        domain = stringOr(*game, "domainName", searchedDomain);
    }
    return {modId, name, summary, picture, domain};
}

void appendSection(QString& report, const QString& header, const QString& body) {
    report += header + u'\n' + body + u'\n' + u'\n';
}

// One __type lookup of the probe: the raw answer goes into the report; the decoded object (or an
// empty one) comes back.
QCoro::Task<Json> lookUpType(QString typeName, QString selection, HttpHeaders headers, QString* report) {
    // The type name and the selection are pasted into the query text as they are, so they must
    // already be valid GraphQL.
    Json request = Json::object();
    request["query"] = (QStringLiteral("{ __type(name: \"") + typeName + QStringLiteral("\") { ") +
                        selection + QStringLiteral(" } }"))
                           .toStdString();
    // A transit failure throws out of here and ends the whole probe.
    const HttpResponse response = co_await postGraphql(encodeBody(request), std::move(headers));
    appendSection(*report, QStringLiteral("=== ") + typeName + QStringLiteral(" ==="),
                  QString::fromUtf8(response.body));
    Json decoded = Json::object();
    // A body that is not JSON, or JSON that is not an object, is still written to the report above
    // and yields an empty object here, so the probe goes on.
    try {
        decoded = parse(response.body);
    } catch (const JsonError&) {
    }
    if (!decoded.is_object()) {
        decoded = Json::object();
    }
    co_return decoded;
}

// The object at a chain of keys, or nullptr when a link is missing or not an object.
const Json* dig(const Json& root, std::initializer_list<const char*> keys) {
    // dig(answer, {"data", "__type", "fields"}) follows answer.data.__type.fields. Only the links
    // walked through must be objects; the value reached may be of any type.
    const Json* at = &root;
    for (const char* key : keys) {
        if (!at->is_object()) {
            return nullptr;
        }
        const auto it = at->find(key);
        if (it == at->end()) {
            return nullptr;
        }
        at = &*it;
    }
    return at;
}

// Returns the first entry of a GraphQL field list whose name member equals name. An entry without
// a name compares as null and never matches.
const Json* fieldNamed(const Json* fields, const char* name) {
    if (!fields || !fields->is_array()) {
        return nullptr;
    }
    for (const Json& field : *fields) {
        if (field.is_object() && field.value("name", Json()) == name) {
            return &field;
        }
    }
    return nullptr;
}

// Reads the item type of the page's nodes field: the inner ofType name when the type wraps
// another, such as a list, otherwise the type's own name. Only one level of wrapping is looked
// through; deeper nesting gives nullopt.
std::optional<QString> itemTypeName(const Json& answer) {
    const Json* nodes = fieldNamed(dig(answer, {"data", "__type", "fields"}), "nodes");
    const Json* type = nodes ? dig(*nodes, {"type"}) : nullptr;
    if (!type || !type->is_object()) {
        return std::nullopt;
    }
    if (const Json* ofType = dig(*type, {"ofType"}); ofType && ofType->is_object()) {
        if (const Json* name = dig(*ofType, {"name"}); name && name->is_string()) {
            return QString::fromStdString(name->get<std::string>());
        }
    }
    if (const Json* name = dig(*type, {"name"}); name && name->is_string()) {
        return QString::fromStdString(name->get<std::string>());
    }
    return std::nullopt;
}

// Asks for every field of Query, deprecated ones included, with argument types unwrapped up to
// three levels deep. mediaArgs picks the media field out of the answer.
const QString queryTypeDocument =
    QStringLiteral("    {\n"
                   "      __type(name: \"Query\") {\n"
                   "        fields(includeDeprecated: true) {\n"
                   "          name\n"
                   "          args { name type { name kind ofType { name kind ofType { name kind } } } }\n"
                   "        }\n"
                   "      }\n"
                   "    }\n"
                   "    ");

// The "media" field of the Query type as compact JSON ("{}" when the type has none); throws when
// the answer is not a field list.
QString mediaArgs(const QByteArray& body) {
    // parse throws on a body that is not JSON, and the required readers throw on any missing link.
    // debugMediaProbe catches either one and writes the error into its report instead.
    const Json answer = parse(body);
    const Json& fields = requiredArray(requiredMember(requiredMember(answer, "data"), "__type"), "fields");
    for (const Json& field : fields) {
        if (stringOr(field, "name", {}) == u"media") {
            // The whole field entry is written out, name and arguments together, in compact form,
            // with invalid UTF-8 replaced.
            return QString::fromStdString(field.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    return QStringLiteral("{}");
}

// A server's error body as a message may carry it: markup reduced to text, white space folded,
// at most the first few hundred characters. An error page can be a whole HTML document.
QString bodyExcerpt(const QByteArray& body) {
    // Script and style blocks and comments are removed whole, contents and all, before single tags
    // go. Otherwise a script's code would survive as text. The backreference \1 makes the closing
    // tag match the opening one.
    static const QRegularExpression hidden(QStringLiteral(R"(<(script|style)\b.*?</\1\s*>|<!--.*?-->)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // A tag needs a letter, a /, a ! or a ? right after the <, so a lone < in running text, as in
    // a < b, is kept.
    static const QRegularExpression tag(QStringLiteral(R"(</?[A-Za-z!?][^<>]*>)"));
    // A decimal entity of up to seven digits or a hex entity of up to six, such as &#233; or
    // &#xE9;.
    static const QRegularExpression numericEntity(QStringLiteral(R"(&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});)"));
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    QString text = QString::fromUtf8(body);
    // Markup becomes a space rather than nothing, so words on either side stay apart. The blanks
    // pass below then folds the extra spaces.
    if (text.contains(u'<')) {
        text.replace(hidden, QStringLiteral(" "));
        text.replace(tag, QStringLiteral(" "));
    }
    if (text.contains(u'&')) {
        QString decoded;
        qsizetype from = 0;
        // Rebuilds the text from the pieces between numeric entities. An entity naming a valid
        // code point (not zero, not a surrogate, at most 0x10FFFF) becomes that character, and any
        // other stays as written. For example, &#x41; gives A, while &#xD800; is kept.
        for (auto it = numericEntity.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString digits = m.captured(1);
            bool ok = false;
            const uint code =
                digits.startsWith(u'x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
            decoded += text.mid(from, m.capturedStart() - from);
            const bool valid = ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            decoded += valid ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1) : m.captured();
            from = m.capturedEnd();
        }
        text = decoded + text.mid(from);
        // Named entities come after numeric ones, and &amp; comes last, so &amp;lt; ends as the
        // text &lt; rather than <.
        text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
        text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        text.replace(QStringLiteral("&apos;"), QStringLiteral("'"), Qt::CaseInsensitive);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    }
    // Every run of white space, line breaks included, becomes a single space.
    text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    if (text.size() > NexusApi::maxErrorBodyChars) {
        qsizetype cut = NexusApi::maxErrorBodyChars;
        // If the cut would leave a high surrogate as the last unit, that unit is dropped too,
        // making the excerpt one unit shorter than the limit.
        if (text.at(cut - 1).isHighSurrogate()) {
            --cut; // never half a character
        }
        text.truncate(cut);
    }
    return text;
}

} // namespace

// The GraphQL text that searchMods sends, with its variables filled in there. It is built once, on
// the first call.
const QString& NexusApi::searchDocument() {
    static const QString document = QStringLiteral(
        "    query SearchMods($filter: ModsFilter, $sort: [ModsSort!], $offset: Int, $count: Int) {\n"
        "      mods(filter: $filter, sort: $sort, offset: $offset, count: $count) {\n"
        "        totalCount\n"
        "        nodes {\n"
        "          modId\n"
        "          name\n"
        "          summary\n"
        "          pictureUrl\n"
        "          thumbnailUrl\n"
        "          game { domainName }\n"
        "        }\n"
        "      }\n"
        "    }\n"
        "    ");
    return document;
}

void NexusApi::clearCaches() {
    // The maps are emptied and the generation bumped together. A request still waiting for its
    // answer then sees a newer generation and does not store what it gets.
    caches() = Caches{};
    ++cacheGeneration();
    // Another key has an allowance of its own.
    lastRateLimit() = NexusRateLimit{};
}

// A missing limit or a missing remaining count allows the request. With a limit of 100, 11 left
// gives 110 > 100 and is allowed, while 10 left gives 100 and is refused. Both the hourly and the
// daily pair must allow it.
bool NexusRateLimit::allowsBackgroundRequest() const {
    const auto allows = [](const std::optional<qint64>& limit, const std::optional<qint64>& remaining) {
        // One more request may go only while more than a tenth of the allowance is left.
        return !limit || !remaining || *remaining * 10 > *limit;
    };
    return allows(hourlyLimit, hourlyRemaining) && allows(dailyLimit, dailyRemaining);
}

NexusRateLimit NexusApi::rateLimit() {
    return lastRateLimit();
}

NexusUser NexusUser::fromJson(const Json& json) {
    // Throws unless the answer is an object. user_id is required, while name and is_premium
    // default to empty and false.
    expectObject(json, "validate.json");
    NexusUser user;
    user.userId = requiredInt(json, "user_id");
    user.name = stringOr(json, "name", {});
    user.isPremium = boolOr(json, "is_premium", false);
    return user;
}

HttpHeaders NexusApi::headers() const {
    // The key travels on every request in the apikey header.
    return {{"apikey", apiKey.toUtf8()}, {"Accept", "application/json"}};
}

HttpHeaders NexusApi::graphqlHeaders() const {
    // The same key, plus a JSON content type for the GraphQL body sent by POST.
    return {
        {"apikey", apiKey.toUtf8()}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

QString NexusApi::apiUrl(const QString& path) {
    // path starts with a slash, such as /games.json, and is placed under /v1 of the API base.
    return AppConfig::join(AppConfig::nexusApiUrl(), QStringLiteral("/v1") + path);
}

// Only 200 passes. A 401 gets its own exception type, NexusKeyRejected, apart from the other
// errors. Any other status carries a short excerpt of the body in its message.
void NexusApi::checkResponse(const HttpResponse& response) {
    switch (response.status) {
    case 200:
        return;
    case 401:
        throw NexusKeyRejected(QStringLiteral("API key de Nexus inválida o caducada."));
    case 403:
        throw NexusApiException(
            QStringLiteral("Nexus rechazó la petición (403). Para descargas sin Premium hace falta "
                           "el enlace nxm:// generado al confirmar la descarga en su web."));
    default:
        throw NexusApiException(QStringLiteral("Error de Nexus (HTTP %1): %2")
                                    .arg(response.status)
                                    .arg(bodyExcerpt(response.body)));
    }
}

QCoro::Task<HttpResponse> NexusApi::send(QString url, HttpHeaders headers) {
    HttpResponse response = co_await Http::get(QUrl(url), std::move(headers));
    // Rate figures are recorded before any check, so even an error answer updates them.
    noteRateLimit(response);
    if (response.failedInTransit()) {
        throwTransitError(response);
    }
    checkResponse(response);
    co_return response;
}

QCoro::Task<NexusUser> NexusApi::validateKey(HttpLimits limits) {
    // Calls Http::get itself instead of send, so a 403 can get its own message before
    // checkResponse would give the general one.
    const HttpResponse response =
        co_await Http::get(QUrl(apiUrl(QStringLiteral("/users/validate.json"))), headers(), limits);
    noteRateLimit(response);
    if (response.failedInTransit()) {
        throwTransitError(response);
    }
    if (response.status == 403) {
        // The general 403 text speaks of download links, which this request has nothing to do with.
        throw NexusApiException(
            QStringLiteral("Error de Nexus (HTTP 403): %1").arg(bodyExcerpt(response.body)));
    }
    checkResponse(response);
    co_return NexusUser::fromJson(parse(response.body));
}

QCoro::Task<QList<NexusGame>> NexusApi::listGames() {
    const QString cacheKey = QStringLiteral("all");
    if (const auto it = caches().games.constFind(cacheKey); it != caches().games.constEnd()) {
        co_return *it;
    }
    // The generation is read before the request is awaited and compared after it. A clear in
    // between means the answer still goes to this caller but is not cached.
    const quint64 generation = cacheGeneration();
    const HttpResponse response = co_await send(apiUrl(QStringLiteral("/games.json")), headers());
    const Json body = parse(response.body);
    QList<NexusGame> games;
    // A body that is not an array throws, and so does any single item that fails to decode;
    // nothing is cached then.
    for (const Json& item : expectArray(body, "games")) {
        games.append(NexusGame::fromJson(item));
    }
    if (generation == cacheGeneration()) {
        caches().games.insert(cacheKey, games);
    }
    co_return games;
}

QCoro::Task<QList<NexusMod>> NexusApi::fetchModList(QString listName, QString url, QString gameDomain,
                                                    HttpHeaders headers) {
    // The list name keeps the trending, latest-added and latest-updated lists of one game apart,
    // as in trending:{domain}.
    const QString cacheKey = listName + u':' + gameDomain;
    if (const auto it = caches().modLists.constFind(cacheKey); it != caches().modLists.constEnd()) {
        co_return *it;
    }
    const quint64 generation = cacheGeneration();
    const HttpResponse response = co_await send(url, std::move(headers));
    const Json body = parse(response.body);
    QList<NexusMod> mods;
    for (const Json& item : expectArray(body, "mods")) {
        mods.append(NexusMod::fromJson(item, gameDomain));
    }
    if (generation == cacheGeneration()) {
        caches().modLists.insert(cacheKey, mods);
    }
    co_return mods;
}

QCoro::Task<QList<NexusMod>> NexusApi::trending(QString gameDomain) {
    // The domain is escaped in the URL but kept as given for the cache key and for the mods built
    // from the answer.
    const QString url = apiUrl(QStringLiteral("/games/%1/mods/trending.json").arg(segment(gameDomain)));
    co_return co_await fetchModList(QStringLiteral("trending"), url, gameDomain, headers());
}

QCoro::Task<QList<NexusMod>> NexusApi::latestAdded(QString gameDomain) {
    const QString url = apiUrl(QStringLiteral("/games/%1/mods/latest_added.json").arg(segment(gameDomain)));
    co_return co_await fetchModList(QStringLiteral("latestAdded"), url, gameDomain, headers());
}

QCoro::Task<QList<NexusMod>> NexusApi::latestUpdated(QString gameDomain) {
    const QString url = apiUrl(QStringLiteral("/games/%1/mods/latest_updated.json").arg(segment(gameDomain)));
    co_return co_await fetchModList(QStringLiteral("latestUpdated"), url, gameDomain, headers());
}

QCoro::Task<NexusModDetails> NexusApi::modDetails(QString gameDomain, qint64 modId) {
    const QString cacheKey = modKey(gameDomain, modId);
    if (const auto it = caches().details.constFind(cacheKey); it != caches().details.constEnd()) {
        co_return *it;
    }
    const QString url =
        apiUrl(QStringLiteral("/games/%1/mods/%2.json").arg(segment(gameDomain), QString::number(modId)));
    const quint64 generation = cacheGeneration();
    const HttpResponse response = co_await send(url, headers());
    // Decoding comes before the generation check, so a malformed answer throws and is never
    // cached.
    const NexusModDetails details = NexusModDetails::fromJson(parse(response.body));
    if (generation == cacheGeneration()) {
        caches().details.insert(cacheKey, details);
    }
    co_return details;
}

QCoro::Task<QList<NexusModFile>> NexusApi::modFiles(QString gameDomain, qint64 modId) {
    // Shares the cache of modFileList, so asking for the files and then for the full listing costs
    // one request.
    auto listing = modFileList(std::move(gameDomain), modId);
    const NexusModFiles list = co_await std::move(listing);
    co_return list.files;
}

QCoro::Task<NexusModFiles> NexusApi::modFileList(QString gameDomain, qint64 modId) {
    const QString cacheKey = modKey(gameDomain, modId);
    if (const auto it = caches().files.constFind(cacheKey); it != caches().files.constEnd()) {
        co_return *it;
    }
    const QString url = apiUrl(
        QStringLiteral("/games/%1/mods/%2/files.json").arg(segment(gameDomain), QString::number(modId)));
    const quint64 generation = cacheGeneration();
    const HttpResponse response = co_await send(url, headers());
    const Json body = parse(response.body);
    const Json& object = expectObject(body, "files.json");
    NexusModFiles list;
    // files is required, and any entry that fails to decode makes the whole call throw, whereas
    // file_updates is optional.
    for (const Json& item : requiredArray(object, "files")) {
        list.files.append(NexusModFile::fromJson(item));
    }
    // Older answers have no chain; an unreadable link of it is left out rather than losing the files.
    if (const Json* updates = member(object, "file_updates"); updates && updates->is_array()) {
        for (const Json& item : *updates) {
            try {
                list.updates.append(NexusFileUpdate::fromJson(item));
            } catch (const JsonError&) {
            }
        }
    }
    if (generation == cacheGeneration()) {
        caches().files.insert(cacheKey, list);
    }
    co_return list;
}

// Looks only at the cache and never at the network. It gives nullopt when this mod's files have
// not been fetched since the last clear.
std::optional<NexusModFiles> NexusApi::cachedModFiles(const QString& gameDomain, qint64 modId) {
    const auto it = caches().files.constFind(modKey(gameDomain, modId));
    if (it == caches().files.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Not cached, so every call makes a request.
QCoro::Task<QList<NexusUpdatedMod>> NexusApi::updatedLastMonth(QString gameDomain) {
    const QString url =
        apiUrl(QStringLiteral("/games/%1/mods/updated.json?period=1m").arg(segment(gameDomain)));
    const HttpResponse response = co_await send(url, headers());
    const Json body = parse(response.body);
    QList<NexusUpdatedMod> mods;
    for (const Json& item : expectArray(body, "updated.json")) {
        mods.append(NexusUpdatedMod::fromJson(item));
    }
    co_return mods;
}

QCoro::Task<QString> NexusApi::resolveDownloadUrl(QString gameDomain, qint64 modId, qint64 fileId,
                                                  std::optional<QString> key,
                                                  std::optional<QString> expires) {
    QString url = apiUrl(QStringLiteral("/games/%1/mods/%2/files/%3/download_link.json")
                             .arg(segment(gameDomain), QString::number(modId), QString::number(fileId)));
    // The key and the expiry are added only as a pair; one given alone is dropped.
    if (key && expires) {
        url += QStringLiteral("?key=") + QString::fromLatin1(queryComponent(*key)) +
               QStringLiteral("&expires=") + QString::fromLatin1(queryComponent(*expires));
    }
    const HttpResponse response = co_await send(url, headers());
    const Json body = parse(response.body);
    const Json& links = expectArray(body, "download_link.json");
    // An empty list is an error. Otherwise the first entry's URI is used and any further entries
    // are ignored.
    if (links.empty()) {
        throw NexusApiException(QStringLiteral("Nexus no devolvió ningún enlace de descarga."));
    }
    co_return requiredString(links.front(), "URI");
}

// A web page address, not an API one: the mod's page with tab=files and the file id in its query.
QString NexusApi::buildManualDownloadUrl(const QString& gameDomain, qint64 modId, qint64 fileId) {
    return webRoot() + segment(gameDomain) + QStringLiteral("/mods/") + QString::number(modId) +
           QStringLiteral("?tab=files&file_id=") + QString::number(fileId);
}

QCoro::Task<std::optional<QString>> NexusApi::gameCoverImage(QString gameDomain) {
    // A cached nullopt counts as an answer, so a page without a cover is not fetched again.
    if (const auto it = caches().covers.constFind(gameDomain); it != caches().covers.constEnd()) {
        co_return *it;
    }
    const quint64 generation = cacheGeneration();
    // A plain page request, with no API key and no rate-limit bookkeeping. Failures give nullopt
    // without being cached, so a later call tries again.
    const HttpResponse response = co_await Http::get(QUrl(webRoot() + segment(gameDomain)));
    if (response.failedInTransit() || response.status != 200) {
        co_return std::nullopt;
    }
    static const QRegularExpression ogImage(
        QStringLiteral(R"re(<meta property="og:image" content="([^"]+)")re"));
    const QRegularExpressionMatch match = ogImage.match(QString::fromUtf8(response.body));
    std::optional<QString> cover;
    if (match.hasMatch()) {
        cover = match.captured(1);
    }
    if (generation == cacheGeneration()) {
        caches().covers.insert(gameDomain, cover);
    }
    co_return cover;
}

QCoro::Task<ModSearchPage> NexusApi::searchMods(QString gameDomain, int offset, QString text,
                                                ModSearchSort sort) {
    // The filter holds gameDomainName as a one-item list of {value} and, for non-empty text, a
    // name entry with op WILDCARD. Blank text adds no name filter.
    Json filter = Json::object();
    filter["gameDomainName"] = Json::array({Json{{"value", gameDomain.toStdString()}}});
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        Json name = Json::object();
        name["value"] = trimmed.toStdString();
        name["op"] = "WILDCARD";
        filter["name"] = Json::array({name});
    }
    Json sortItem = Json::object();
    // A single sort item, keyed by the field sortField gives for the chosen order, always
    // descending.
    sortItem[sortField(sort).toStdString()] = Json{{"direction", "DESC"}};
    Json variables = Json::object();
    variables["filter"] = filter;
    variables["sort"] = Json::array({sortItem});
    variables["offset"] = offset;
    // Asks for 30 nodes, starting at offset.
    variables["count"] = 30;
    Json body = Json::object();
    body["query"] = searchDocument().toStdString();
    body["variables"] = variables;

    const HttpResponse response = co_await postGraphql(encodeBody(body), graphqlHeaders());
    // postGraphql has already ruled out transit failures, so checkResponse now refuses any status
    // but 200.
    checkResponse(response);
    const Json answer = parse(response.body);
    expectObject(answer, "respuesta");
    // An errors member that is not null fails the whole search, even beside data, and its contents
    // go into the message as plain text.
    if (const Json* errors = member(answer, "errors"); errors && !errors->is_null()) {
        throw NexusApiException(QStringLiteral("Error al buscar mods en Nexus: ") + plainText(*errors));
    }
    const Json& page = requiredMember(requiredMember(answer, "data"), "mods");
    ModSearchPage result;
    // totalCount and nodes are both required, and each node is decoded by searchNode.
    result.totalCount = requiredInt(page, "totalCount");
    for (const Json& node : requiredArray(page, "nodes")) {
        result.nodes.append(searchNode(node, gameDomain));
    }
    co_return result;
}

// Builds a text report of the media part of the schema in four steps. It looks up the
// MediaUnionPage type, then the item type its nodes field names (skipped when none is found), then
// the media field of Query, then MediaFilter. Each step's raw body or error goes into the report
// in that order. A transit failure throws and ends the probe.
QCoro::Task<QString> NexusApi::debugMediaProbe() {
    const HttpHeaders headers = graphqlHeaders();
    QString report;
    const Json page = co_await lookUpType(
        QStringLiteral("MediaUnionPage"),
        QStringLiteral("fields { name type { name kind ofType { name kind } } }"), headers, &report);
    if (const auto itemType = itemTypeName(page)) {
        co_await lookUpType(
            *itemType,
            QStringLiteral("kind possibleTypes { name } fields { name type { name kind ofType { name "
                           "kind } } }"),
            headers, &report);
    }
    Json request = Json::object();
    request["query"] = queryTypeDocument.toStdString();
    // Unlike the lookUpType steps, this answer is reduced to the media field. Any exception while
    // reading it is written in as an error section.
    const HttpResponse query = co_await postGraphql(encodeBody(request), headers);
    try {
        appendSection(report, QStringLiteral("=== Query.media args ==="), mediaArgs(query.body));
    } catch (const std::exception& e) {
        appendSection(report, QStringLiteral("=== Query.media args (error) ==="),
                      QString::fromUtf8(e.what()));
    }
    co_await lookUpType(QStringLiteral("MediaFilter"),
                        QStringLiteral("inputFields { name type { name kind ofType { name kind } } }"),
                        headers, &report);
    co_return report;
}

QString NexusApi::mediaProbeFilePath() {
    // Empty when the platform offers no writable data folder, and probeMediaSchemaOnce then does
    // nothing.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/media_debug.json");
}

QCoro::Task<> NexusApi::probeMediaSchemaOnce(QString apiKey) {
    const QString path = mediaProbeFilePath();
    // The file's existence is the only record that the probe ran; without the file, the next call
    // probes again.
    if (path.isEmpty() || QFileInfo::exists(path)) {
        co_return;
    }
    QString report;
    bool ok = true;
    try {
        // Builds its own NexusApi from the given key for the probe.
        NexusApi api(apiKey);
        report = co_await api.debugMediaProbe();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        co_return;
    }
    // Creates the data folder when needed. A file that fails to open is skipped without an error,
    // and the probe then runs again next time.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(report.toUtf8());
    }
}

} // namespace zentrova
