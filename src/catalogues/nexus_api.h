#pragma once

#include "catalogues/nexus_records.h"
#include "net/http.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Nexus refused the key itself (HTTP 401): it is wrong, revoked or expired. Thrown by every call.
class NexusKeyRejected : public NexusApiException {
public:
    using NexusApiException::NexusApiException;
};

// The account a key belongs to, as Nexus names it. The answer also repeats the key; it is never
// kept.
struct NexusUser {
    qint64 userId = 0;
    QString name;
    bool isPremium = false;

    // The answer must be an object with an integer "user_id"; "name" and "is_premium" may be
    // absent or null.
    static NexusUser fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NexusUser&) const = default;
};

// What Nexus last said of the key's request allowance (its "x-rl-*" answer headers); none where
// no answer said it yet.
struct NexusRateLimit {
    std::optional<qint64> hourlyLimit;
    std::optional<qint64> hourlyRemaining;
    std::optional<qint64> dailyLimit;
    std::optional<qint64> dailyRemaining;

    // False once a request would spend the last tenth of the hourly or the daily allowance: work
    // that can wait (an update check) stops there and leaves the rest for the user's own requests.
    bool allowsBackgroundRequest() const;
};

// Client of the Nexus Mods REST API v1, its GraphQL API v2 and two pages of its web site.
// Callers make one per operation with the key they just read from the settings; answers are
// kept in process-wide caches shared by every instance (whatever its key), so opening the same
// list or mod again costs no request. Failed requests cache nothing.
//
// Errors: a refused request throws NexusApiException with its Spanish message (NexusKeyRejected
// when the key is refused); a network failure throws Error with the network layer's text; an
// answer of an unexpected shape throws JsonError.
class NexusApi {
public:
    explicit NexusApi(QString apiKey) : apiKey(std::move(apiKey)) {}

    QString apiKey;

    // An error message carries at most this many characters of the server's body.
    static constexpr qsizetype maxErrorBodyChars = 300;

    // Asks Nexus whose key this is. Throws NexusKeyRejected for a key Nexus refuses; any other
    // failure (no answer within the limits, another status, an odd answer) says nothing about the
    // key. Never cached.
    QCoro::Task<NexusUser> validateKey(HttpLimits limits = {});

    QCoro::Task<QList<NexusGame>> listGames();
    QCoro::Task<QList<NexusMod>> trending(QString gameDomain);
    QCoro::Task<QList<NexusMod>> latestAdded(QString gameDomain);
    QCoro::Task<QList<NexusMod>> latestUpdated(QString gameDomain);
    QCoro::Task<NexusModDetails> modDetails(QString gameDomain, qint64 modId);
    QCoro::Task<QList<NexusModFile>> modFiles(QString gameDomain, qint64 modId);
    // The same answer with its file-update chain (shares modFiles' cache).
    QCoro::Task<NexusModFiles> modFileList(QString gameDomain, qint64 modId);
    // The game's mods whose files or page changed in the last month. Never cached.
    QCoro::Task<QList<NexusUpdatedMod>> updatedLastMonth(QString gameDomain);

    // The files answer already in the cache, without asking.
    static std::optional<NexusModFiles> cachedModFiles(const QString& gameDomain, qint64 modId);
    // The allowance as the latest answer of any request reported it.
    static NexusRateLimit rateLimit();

    // The direct download URL of a file. The key and expiry of an nxm:// link go into the query
    // only when both are given. Never cached.
    QCoro::Task<QString> resolveDownloadUrl(QString gameDomain, qint64 modId, qint64 fileId,
                                            std::optional<QString> key = std::nullopt,
                                            std::optional<QString> expires = std::nullopt);

    // The web page that offers the file for a manual download.
    static QString buildManualDownloadUrl(const QString& gameDomain, qint64 modId, qint64 fileId);

    // The og:image of the game's web page, or none. Never throws; a page without a cover is
    // remembered as none, a failed fetch is not remembered.
    QCoro::Task<std::optional<QString>> gameCoverImage(QString gameDomain);

    // One page of 30 mods of a game from the GraphQL API, newest answer every time (not cached).
    QCoro::Task<ModSearchPage> searchMods(QString gameDomain, int offset, QString text, ModSearchSort sort);

    // Asks the GraphQL API to describe its media types and returns the raw answers as a report.
    QCoro::Task<QString> debugMediaProbe();

    // "media_debug.json" in the application-support folder, or "" when that folder is unknown.
    static QString mediaProbeFilePath();
    // Runs the probe and writes its report when the file does not exist yet. Swallows every error.
    static QCoro::Task<> probeMediaSchemaOnce(QString apiKey);

    // The GraphQL document of the search, exactly as sent.
    static const QString& searchDocument();

    // Empties the five caches. Answers to requests sent before the call are not kept when they
    // arrive. Tests call it between cases; the window, when the user saves another key, so that
    // nothing fetched with the old key is shown under the new one.
    static void clearCaches();

private:
    HttpHeaders headers() const;
    HttpHeaders graphqlHeaders() const;
    static QString apiUrl(const QString& path);
    static QCoro::Task<QList<NexusMod>> fetchModList(QString listName, QString url, QString gameDomain,
                                                     HttpHeaders headers);
    static QCoro::Task<HttpResponse> send(QString url, HttpHeaders headers);
    static void checkResponse(const HttpResponse& response);
};

} // namespace zentrova
