#pragma once

#include "catalogues/thunderstore_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Client of Thunderstore's public web API. Nothing here throws on network, status or parsing
// failures: they end in none or an empty list (the one exception is named at resolveDependencies).
class ThunderstoreApi {
public:
    struct Timeouts {
        std::chrono::milliseconds communities{15000};
        std::chrono::milliseconds packages{20000};
    };
    // The communities' limit covers the whole request. The package list's is a limit on silence:
    // it restarts whenever bytes arrive, so that a list of hundreds of megabytes on a slow line
    // is not mistaken for an empty community. Tests shorten them; the program never does.
    static Timeouts& timeouts();

    // The community of a game, by its name: first an exact case-insensitive match of the
    // community's name, then a match of both names reduced to letters and digits.
    static QCoro::Task<std::optional<QString>> findCommunity(QString gameName);

    // Every package of the community that has at least one version, in the API's order. Cached
    // after a successful download only; any failure gives a new empty list. The body is read as
    // it arrives, and also kept on disk with the server's validators: a later run asks whether
    // it changed and, when it did not, reads the disk copy instead.
    static QCoro::Task<ThunderstorePackages> listPackages(QString community);

    // The same two, from what an earlier run kept on disk, without asking anything: for work that
    // must go on offline (the update check). None or an empty list when nothing was kept.
    static QCoro::Task<std::optional<QString>> findCommunityFromCache(QString gameName);
    static QCoro::Task<ThunderstorePackages> cachedPackages(QString community);

    // The package whose reduced name equals the reduced mod name, else the first whose reduced name
    // (longer than 2 characters) contains the reduced mod name or is contained in it.
    static QCoro::Task<std::optional<ThunderstoreMod>> findMatchingPackage(QString community,
                                                                           QString modName);

    // The package's direct dependencies found in its community, in declared order, each in its
    // community's current version. Throws JsonError when a declared dependency is not a string.
    static QCoro::Task<QList<ThunderstoreMod>> resolveDependencies(ThunderstoreMod package);

    // The conversion listPackages runs, on a whole body: none when the body is not a JSON array
    // of packages or one kept package fails to convert.
    static std::optional<QList<ThunderstoreMod>> parsePackages(QByteArray body, const QString& community);
    // The same rules through the general JSON reader (the fallback, and a reference for tests).
    static std::optional<QList<ThunderstoreMod>> parsePackagesPortable(const QByteArray& body,
                                                                       const QString& community);

    // Forgets the community list and the package lists. Only tests need this.
    static void clearCaches();

private:
    static QCoro::Task<QList<nlohmann::ordered_json>> fetchAllCommunities();
    static QList<nlohmann::ordered_json> readCommunities(const QByteArray& body);
    static QString communitiesCopyPath();
    static std::optional<QString> matchCommunity(const QList<nlohmann::ordered_json>& communities,
                                                 const QString& gameName);
    static QString normalize(const QString& text);
};

} // namespace zentrova
