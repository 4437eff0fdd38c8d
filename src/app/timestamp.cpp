/*
 * Converts between LocalTimestamp and text. now() splits the system clock's microsecond count into
 * a millisecond QDateTime and a 0..999 remainder, and toIsoString writes the millisecond form,
 * adding that remainder as three more digits when it is not zero. parse reads a broad ISO 8601
 * pattern back into the same pair. Input that carries a zone is converted, so every result holds
 * local time.
 */
#include "app/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

namespace zentrova {

LocalTimestamp LocalTimestamp::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    LocalTimestamp t;
    // Integer division and remainder split the count: 1700000000123456 µs gives 1700000000123 ms
    // for the QDateTime and 456 for microsecond.
    t.dateTime = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime);
    t.microsecond = static_cast<int>(us % 1000);
    return t;
}

LocalTimestamp LocalTimestamp::fromDateTime(const QDateTime& dateTime) {
    // Microseconds start at 0 because a QDateTime holds nothing below the millisecond.
    return LocalTimestamp{dateTime.toLocalTime(), 0};
}

QString LocalTimestamp::toIsoString() const {
    QString text = dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microsecond != 0) {
        // Zero-padded to width three, so a microsecond of 7 turns ".123" into ".123007".
        text += QStringLiteral("%1").arg(microsecond, 3, 10, QLatin1Char('0'));
    }
    return text;
}

std::optional<LocalTimestamp> LocalTimestamp::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s?(Z|[+-]\d\d(?::?\d\d)?)?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int ms = 0;
    int us = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty()) {
        // The fraction is padded or cut to six digits: ".5" becomes "500000", giving 500 ms and 0
        // µs, and ".1234567" keeps "123456", giving 123 ms and 456 µs.
        const QString six = (fraction + QStringLiteral("000000")).left(6);
        ms = six.left(3).toInt();
        us = six.mid(3, 3).toInt();
    }
    bool nextDay = false;
    // A bare "24:00" is read as 00:00, and a day is added after any zone is applied. Any other
    // hour of 24 fails the QTime check below.
    if (hour == 24 && minute == 0 && second == 0 && ms == 0 && us == 0) {
        hour = 0;
        nextDay = true;
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) {
        return std::nullopt;
    }
    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else {
        int offsetSeconds = 0;
        if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) != 0) {
            const int sign = zone.front() == u'-' ? -1 : 1;
            const QString digits = zone.mid(1).remove(u':');
            const int hh = digits.left(2).toInt();
            const int mm = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
            // For "-05:30" the sign is -1 and the digits are "0530", so the offset is -(5*3600 +
            // 30*60) = -19800 s. For "+02" it is 7200 s.
            offsetSeconds = sign * (hh * 3600 + mm * 60);
        }
        dt = QDateTime(date, time, QTimeZone(offsetSeconds)).toLocalTime();
    }
    if (nextDay) {
        dt = dt.addDays(1);
    }
    if (!dt.isValid()) {
        return std::nullopt;
    }
    return LocalTimestamp{dt, us};
}

} // namespace zentrova
