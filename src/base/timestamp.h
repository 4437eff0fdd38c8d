#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace zentrova {

// A local date and time with microsecond precision. QDateTime stops at milliseconds; the stored
// documents and the diagnostic log carry microseconds when they are not zero, so the extra digits
// travel beside it and survive a read-modify-write of the profile document.
//
// The wall-clock fields are kept as they are, without a QDateTime: converting each of thousands
// of stored dates to local time asks the C library for the time zone every time, which made the
// profile document several times slower to read.
struct LocalTimestamp {
    QDate date;
    QTime time;          // millisecond precision
    int microsecond = 0; // 0..999, below the millisecond

    LocalTimestamp() = default;
    LocalTimestamp(const QDate& d, const QTime& t, int micro = 0) : date(d), time(t), microsecond(micro) {}
    explicit LocalTimestamp(const QDateTime& dateTime, int micro = 0);

    static LocalTimestamp now();
    QDateTime toDateTime() const; // local time

    // "yyyy-MM-ddTHH:mm:ss.zzz", then three more digits when microsecond is not zero.
    QString toIsoString() const;

    // A general ISO 8601 reader: date, optional time ("T" or a space), optional fraction of any
    // length, optional "Z" or offset (converted to local time).
    static std::optional<LocalTimestamp> parse(const QString& text);

    bool operator==(const LocalTimestamp& other) const = default;
};

} // namespace zentrova
