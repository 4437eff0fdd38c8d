#include "catalogues/thunderstore_api.h"

#include "app/app_config.h"
#include "catalogues/http.h"
#include "catalogues/json_read.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <bit>
#include <cstring>
#include <qcorofuture.h>
#include <string>

#ifdef ZENTROVA_HAVE_SIMDJSON
#include <simdjson.h>
#endif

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

// How a dependency item that is not a string is kept in the record.
QString placeholderFor(const char* type) {
    return u'<' + QString::fromLatin1(type) + u'>';
}

#ifdef ZENTROVA_HAVE_SIMDJSON

namespace od = simdjson::ondemand;

struct Failed {}; // one kept package does not convert: the whole list fails

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// One member as the conversion sees it, read in a single forward pass over the object.
struct Slot {
    enum Kind { Absent, Null, String, Int, Other } kind = Absent;
    QString value;
    qint64 number = 0;
};

Slot readSlot(od::value value, bool wantText) {
    Slot slot;
    switch (value.type()) {
    case od::json_type::null:
        slot.kind = Slot::Null;
        break;
    case od::json_type::string:
        slot.kind = Slot::String;
        if (wantText) {
            slot.value = text(value.get_string());
        }
        break;
    case od::json_type::number: {
        int64_t n = 0;
        if (value.get_int64().get(n) == simdjson::SUCCESS) {
            slot.kind = Slot::Int;
            slot.number = n;
        } else {
            slot.kind = Slot::Other;
        }
        break;
    }
    default:
        slot.kind = Slot::Other;
        break;
    }
    return slot;
}

QString requiredText(const Slot& slot) {
    if (slot.kind != Slot::String) {
        throw Failed{};
    }
    return slot.value;
}

QString optionalText(const Slot& slot) {
    switch (slot.kind) {
    case Slot::Absent:
    case Slot::Null:
        return {};
    case Slot::String:
        return slot.value;
    default:
        throw Failed{};
    }
}

const char* typeOf(od::value value) {
    switch (value.type()) {
    case od::json_type::null:
        return "null";
    case od::json_type::boolean:
        return "boolean";
    case od::json_type::number:
        return "number";
    case od::json_type::object:
        return "object";
    case od::json_type::array:
        return "array";
    default:
        return "string";
    }
}

// The current version: the first element of "versions". Only what the record keeps is read.
struct Version {
    Slot description, icon, versionNumber, downloadUrl;
    enum { NoList, List, Bad } dependenciesKind = NoList;
    QStringList dependencies;
    bool dependenciesAreStrings = true;
};

Version readVersion(od::object object) {
    Version v;
    for (auto field : object) {
        const od::raw_json_string key = field.key();
        od::value value = field.value();
        if (key == "description") {
            v.description = readSlot(value, true);
        } else if (key == "icon") {
            v.icon = readSlot(value, true);
        } else if (key == "version_number") {
            v.versionNumber = readSlot(value, true);
        } else if (key == "download_url") {
            v.downloadUrl = readSlot(value, true);
        } else if (key == "dependencies") {
            v.dependencies.clear();
            v.dependenciesAreStrings = true;
            const od::json_type type = value.type();
            if (type == od::json_type::null) {
                v.dependenciesKind = Version::NoList;
            } else if (type != od::json_type::array) {
                v.dependenciesKind = Version::Bad;
            } else {
                v.dependenciesKind = Version::List;
                for (auto item : value.get_array()) {
                    od::value dependency = item.value();
                    if (dependency.type() == od::json_type::string) {
                        v.dependencies.append(text(dependency.get_string()));
                    } else {
                        v.dependencies.append(placeholderFor(typeOf(dependency)));
                        v.dependenciesAreStrings = false;
                    }
                }
            }
        }
    }
    return v;
}

// One package of the list; packages without versions are left out.
void readPackage(od::object package, const QString& community, QList<ThunderstoreMod>& mods) {
    Slot name, owner, fullName, rating;
    enum { Missing, Empty, Kept, NotAnObject } versions = Missing;
    Version current;
    for (auto field : package) {
        const od::raw_json_string key = field.key();
        od::value value = field.value();
        if (key == "name") {
            name = readSlot(value, true);
        } else if (key == "owner") {
            owner = readSlot(value, true);
        } else if (key == "full_name") {
            fullName = readSlot(value, false);
        } else if (key == "rating_score") {
            rating = readSlot(value, false);
        } else if (key == "versions") {
            versions = Missing;
            current = Version{};
            if (value.type() == od::json_type::array) {
                versions = Empty;
                // Only the first version is read; the parser skips the rest unread.
                for (auto first : value.get_array()) {
                    od::value version = first.value();
                    if (version.type() == od::json_type::object) {
                        versions = Kept;
                        current = readVersion(version.get_object());
                    } else {
                        versions = NotAnObject;
                    }
                    break;
                }
            }
        }
    }
    if (versions == Missing || versions == Empty) {
        return;
    }
    if (versions == NotAnObject || current.dependenciesKind == Version::Bad) {
        throw Failed{};
    }
    ThunderstoreMod mod;
    mod.name = requiredText(name);
    mod.owner = requiredText(owner);
    requiredText(fullName);
    mod.description = optionalText(current.description);
    mod.icon = optionalText(current.icon);
    mod.versionNumber = optionalText(current.versionNumber);
    mod.downloadUrl = optionalText(current.downloadUrl);
    if (rating.kind == Slot::Int) {
        mod.ratingScore = rating.number;
    } else if (rating.kind != Slot::Absent && rating.kind != Slot::Null) {
        throw Failed{};
    }
    mod.dependencies = std::move(current.dependencies);
    mod.dependenciesAreStrings = current.dependenciesAreStrings;
    mod.community = community;
    mods.append(std::move(mod));
}

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The first '"' or '\\' at or after `i`, or `size`. Eight bytes at a time: strings are most of
// the list, and most are short.
qsizetype nextQuoteOrBackslash(const char* data, qsizetype i, qsizetype size) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const auto zeroBytes = [](quint64 x) { return (x - ones) & ~x & highs; };
    while (i + 8 <= size) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        const quint64 hits = zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'));
        if (hits) {
            // Stray bits only ever follow a real hit, so the lowest one is the first match.
            return i + (std::countr_zero(hits) >> 3);
        }
        i += 8;
    }
    while (i < size && data[i] != '"' && data[i] != '\\') {
        ++i;
    }
    return i;
}

// The index just past the string that starts at `at` (its opening quote), or -1 when it does not end.
qsizetype skipString(const char* data, qsizetype size, qsizetype at) {
    qsizetype i = at + 1;
    for (;;) {
        i = nextQuoteOrBackslash(data, i, size);
        if (i >= size) {
            return -1;
        }
        if (data[i] == '"') {
            return i + 1;
        }
        i += 2; // an escape and the character it escapes
    }
}

// Cuts the top-level array into runs of whole elements of at least `batch` bytes (the last run
// may be shorter) and hands each run, without its enclosing brackets, to `take`. False when the
// text is not one array followed by nothing but white space. The elements themselves are left to
// the parser.
template <typename Take> bool forEachBatch(const char* data, qsizetype size, qsizetype batch, Take&& take) {
    qsizetype i = 0;
    while (i < size && isBlank(data[i])) {
        ++i;
    }
    if (i == size || data[i] != '[') {
        return false;
    }
    ++i;
    qsizetype start = i;
    int depth = 0;
    bool any = false;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            i = skipString(data, size, i);
            if (i < 0) {
                return false;
            }
            any = true;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                if (c != ']') {
                    return false;
                }
                if (any) {
                    take(data + start, data + i);
                }
                ++i;
                while (i < size && isBlank(data[i])) {
                    ++i;
                }
                return i == size;
            }
            --depth;
        } else if (c == ',' && depth == 0 && i - start >= batch) {
            take(data + start, data + i);
            start = i + 1;
        }
        if (!isBlank(c)) {
            any = true;
        }
        ++i;
    }
    return false;
}

// The list is parsed in runs of packages, each copied into one small buffer between brackets:
// the parser's index then stays a few megabytes and warm, instead of growing to several bytes
// per byte of a body of hundreds of megabytes.
std::optional<QList<ThunderstoreMod>> parseWithSimdjson(const QByteArray& body, const QString& community) {
    constexpr qsizetype batchBytes = qsizetype(1) << 20;
    try {
        od::parser parser;
        std::string scratch;
        QList<ThunderstoreMod> mods;
        const bool whole =
            forEachBatch(body.constData(), body.size(), batchBytes, [&](const char* from, const char* to) {
                scratch.clear();
                scratch.reserve(size_t(to - from) + 2 + simdjson::SIMDJSON_PADDING);
                scratch += '[';
                scratch.append(from, size_t(to - from));
                scratch += ']';
                od::document document = parser.iterate(
                    simdjson::padded_string_view(scratch.data(), scratch.size(), scratch.capacity()));
                for (auto element : document.get_array()) {
                    readPackage(element.get_object(), community, mods);
                }
                if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
                    throw Failed{};
                }
            });
        if (!whole) {
            return std::nullopt;
        }
        return mods;
    } catch (const simdjson::simdjson_error&) {
        return std::nullopt;
    } catch (const Failed&) {
        return std::nullopt;
    }
}

#endif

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

} // namespace

ThunderstoreMod ThunderstoreMod::fromJson(const Json& package, const QString& community) {
    ThunderstoreMod mod;
    mod.name = requiredString(package, "name");
    mod.owner = requiredString(package, "owner");
    requiredString(package, "full_name");
    const Json& versions = requiredArray(package, "versions");
    if (versions.empty()) {
        throw JsonError(QStringLiteral("JSON inesperado: \"versions\" está vacío"));
    }
    const Json& current = expectObject(versions.front(), "versions");
    mod.description = stringOr(current, "description", {});
    mod.icon = stringOr(current, "icon", {});
    mod.versionNumber = stringOr(current, "version_number", {});
    mod.downloadUrl = stringOr(current, "download_url", {});
    mod.ratingScore = intOr(package, "rating_score", 0);
    if (const Json* dependencies = member(current, "dependencies");
        dependencies && !dependencies->is_null()) {
        for (const Json& item : expectArray(*dependencies, "dependencies")) {
            if (item.is_string()) {
                mod.dependencies.append(QString::fromStdString(item.get<std::string>()));
            } else {
                const char* type = item.is_null()      ? "null"
                                   : item.is_boolean() ? "boolean"
                                   : item.is_number()  ? "number"
                                   : item.is_object()  ? "object"
                                                       : "array";
                mod.dependencies.append(placeholderFor(type));
                mod.dependenciesAreStrings = false;
            }
        }
    }
    mod.community = community;
    return mod;
}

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
#ifdef ZENTROVA_HAVE_SIMDJSON
    return parseWithSimdjson(body, community);
#else
    return parsePackagesPortable(body, community);
#endif
}

QCoro::Task<QList<Json>> ThunderstoreApi::fetchAllCommunities() {
    const HttpResponse response = co_await Http::get(QUrl(communitiesUrl()), {}, timeouts().communities);
    if (response.failedInTransit()) {
        throw Error(response.errorString);
    }
    if (response.status != 200) {
        co_return QList<Json>{};
    }
    const Json body = parse(response.body);
    QList<Json> communities;
    for (const Json& community : requiredArray(expectObject(body, "communities"), "results")) {
        communities.append(expectObject(community, "results"));
    }
    co_return communities;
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
    try {
        const QList<Json> communities = *caches().communities;
        const QString query = gameName.trimmed().toLower();
        for (const Json& community : communities) {
            if (stringOr(community, "name", {}).toLower() == query) {
                co_return optionalString(community, "identifier");
            }
        }
        const QString normalizedQuery = normalize(query);
        for (const Json& community : communities) {
            if (normalize(stringOr(community, "name", {})) == normalizedQuery) {
                co_return optionalString(community, "identifier");
            }
        }
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<ThunderstorePackages> ThunderstoreApi::listPackages(QString community) {
    if (const auto it = caches().packages.constFind(community); it != caches().packages.constEnd()) {
        co_return *it;
    }
    HttpResponse response = co_await Http::get(QUrl(packagesUrl(community)), {},
                                              HttpLimits(timeouts().packages).withMaxBody(0));
    if (response.failedInTransit() || response.status != 200) {
        co_return emptyPackages();
    }
    // The body moves to the worker: one copy of it exists while the records are built.
    QFuture<std::optional<QList<ThunderstoreMod>>> parsing =
        QtConcurrent::run([body = std::move(response.body), community]() mutable {
            return parsePackages(std::move(body), community);
        });
    response = HttpResponse{};
    std::optional<QList<ThunderstoreMod>> parsed = co_await parsing;
    if (!parsed) {
        co_return emptyPackages();
    }
    auto packages = std::make_shared<QList<ThunderstoreMod>>(std::move(*parsed));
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
    for (const QString& dependency : std::as_const(package.dependencies)) {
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
