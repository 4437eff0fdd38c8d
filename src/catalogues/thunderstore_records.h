#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

namespace zentrova {

// The declared dependencies of a package version, "Owner-Name-1.2.3" each. A community's list
// holds tens of thousands of packages with dozens of dependencies each: kept as one UTF-8 block
// per package instead of one string object per item, they take a third of the memory. They read
// as a list of strings.
class ThunderstoreDependencies {
public:
    ThunderstoreDependencies() = default;
    ThunderstoreDependencies(const QStringList& items); // NOLINT(google-explicit-constructor)

    void append(const QString& item);
    void appendUtf8(const char* data, qsizetype size);

    qsizetype size() const { return m_ends.size(); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    QString at(qsizetype index) const;
    QStringList toList() const;

    bool operator==(const ThunderstoreDependencies&) const = default;

private:
    QByteArray m_text;     // the items one after another
    QList<quint32> m_ends; // where each item ends in m_text
};

// One Thunderstore package with the data of its current version (the first of its "versions").
struct ThunderstoreMod {
    QString name; // without the owner prefix
    QString owner;
    QString description;
    QString icon;
    QString versionNumber;
    QString downloadUrl;
    qint64 ratingScore = 0;
    // The current version's declared dependencies, "Owner-Name-1.2.3" each. An item that is not a
    // string is kept as its JSON text and dependenciesAreStrings turns false: reading the list as
    // dependencies (resolveDependencies) then fails, the package itself is still listed.
    ThunderstoreDependencies dependencies;
    bool dependenciesAreStrings = true;
    QString community; // the community whose list the package came from

    // Throws JsonError when "name", "owner" or "full_name" is not a string, "versions" is not a
    // non-empty array of objects, or a read member has another type than expected.
    static ThunderstoreMod fromJson(const nlohmann::ordered_json& package, const QString& community);
    bool operator==(const ThunderstoreMod&) const = default;
};

// A community's package list. Lists that come from the cache are the cached list itself: sorting
// one in place changes the order that later lookups in the community walk.
using ThunderstorePackages = std::shared_ptr<QList<ThunderstoreMod>>;

// How a declared dependency that is not a string is kept: "<null>", "<boolean>", "<number>",
// "<object>" or "<array>".
QString thunderstoreDependencyPlaceholder(const char* type);

} // namespace zentrova

Q_DECLARE_TYPEINFO(zentrova::ThunderstoreDependencies, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(zentrova::ThunderstoreMod, Q_RELOCATABLE_TYPE);
