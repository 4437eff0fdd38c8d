#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace zentrova {

// A local date and time with microsecond precision. QDateTime stops at milliseconds; the stored
// documents and the diagnostic log carry microseconds when they are not zero, so the extra digits
// travel beside it and survive a read-modify-write of the profile document.
struct LocalTimestamp {
    QDateTime dateTime;     // local time, millisecond precision
    int microsecond = 0;    // 0..999, below the millisecond

    static LocalTimestamp now();
    static LocalTimestamp fromDateTime(const QDateTime& dateTime);

    // "yyyy-MM-ddTHH:mm:ss.zzz", then three more digits when microsecond is not zero.
    QString toIsoString() const;

    // A general ISO 8601 reader: date, optional time ("T" or a space), optional fraction of any
    // length, optional "Z" or offset (converted to local time).
    static std::optional<LocalTimestamp> parse(const QString& text);

    bool operator==(const LocalTimestamp& other) const = default;
};

} // namespace zentrova
