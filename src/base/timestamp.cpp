/*
 * Keeps a local time as a separate QDate and QTime plus a 0..999 microsecond count, and converts
 * it to and from ISO 8601 text. toIsoString builds "yyyy-MM-ddTHH:mm:ss.fff" by hand, adding three
 * digits when microseconds are not zero. parse first tries a fixed-position reader for exactly
 * that shape. Only when that fails does it use a regular expression that allows optional
 * separators, time parts, any fraction length and a zone. Zoned input is converted to local time;
 * input without a zone is taken as already local.
 */
#include "base/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

namespace zentrova {

LocalTimestamp::LocalTimestamp(const QDateTime& dateTime, int micro) : microsecond(micro) {
    // The input is converted to local time first, so date and time always describe the local clock
    // whatever the source's time spec.
    const QDateTime local = dateTime.toLocalTime();
    date = local.date();
    time = local.time();
}

LocalTimestamp LocalTimestamp::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // 1700000000123456 µs gives 1700000000123 ms for the QDateTime and 456 for microsecond.
    return LocalTimestamp(QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime), static_cast<int>(us % 1000));
}

// The rebuilt QDateTime drops the microseconds.
QDateTime LocalTimestamp::toDateTime() const { return QDateTime(date, time, Qt::LocalTime); }

namespace {

void appendDigits(QString& out, int value, int width) {
    char buffer[8];
    for (int i = width - 1; i >= 0; --i) {
        // Fills from the right with zero padding. width must not exceed the buffer's 8, and a
        // value with more digits than width keeps only its last ones: 12345 at width 4 writes
        // "2345".
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1StringView(buffer, width));
}

// The common stored form "yyyy-MM-ddTHH:mm:ss.fff" with 3 or 6 fraction digits, read without a
// regular expression.
std::optional<LocalTimestamp> parseCommonForm(QStringView text) {
    const qsizetype n = text.size();
    // Only the 23-character (milliseconds) and 26-character (microseconds) shapes are tried here;
    // any other length goes to the regular expression.
    if (n != 23 && n != 26) {
        return std::nullopt;
    }
    auto digits = [&](qsizetype from, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            // -1 marks a non-digit; no real field is negative, so one check below catches a bad
            // character anywhere.
            if (c < u'0' || c > u'9') {
                return -1;
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
        text[19] != u'.') {
        return std::nullopt;
    }
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2), ms = digits(20, 3);
    const int us = n == 26 ? digits(23, 3) : 0;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0 || us < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // QDate and QTime reject fields such as month 13 or hour 24. "2024-01-01T24:00:00.000" fails
    // here, and parse then reads it through the regular expression, which handles hour 24.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return LocalTimestamp(date, time, us);
}

} // namespace

QString LocalTimestamp::toIsoString() const {
    QString text;
    text.reserve(26);
    appendDigits(text, date.year(), 4);
    text.append(u'-');
    appendDigits(text, date.month(), 2);
    text.append(u'-');
    appendDigits(text, date.day(), 2);
    text.append(u'T');
    appendDigits(text, time.hour(), 2);
    text.append(u':');
    appendDigits(text, time.minute(), 2);
    text.append(u':');
    appendDigits(text, time.second(), 2);
    text.append(u'.');
    appendDigits(text, time.msec(), 3);
    if (microsecond != 0) {
        appendDigits(text, microsecond, 3);
    }
    return text;
}

std::optional<LocalTimestamp> LocalTimestamp::parse(const QString& text) {
    // This shape is the one toIsoString writes, and a miss is not yet a failure.
    if (auto common = parseCommonForm(text)) {
        return common;
    }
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
        // A fraction ".5" yields 500 ms, 0 µs. ".1234567" yields 123 ms, 456 µs, with the seventh
        // digit dropped.
        const QString six = (fraction + QStringLiteral("000000")).left(6);
        ms = six.left(3).toInt();
        us = six.mid(3, 3).toInt();
    }
    bool nextDay = false;
    if (hour == 24 && minute == 0 && second == 0 && ms == 0 && us == 0) {
        hour = 0;
        nextDay = true;
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) {
        return std::nullopt;
    }
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        // Without a zone the fields are already local, so the roll-over is done on the QDate
        // alone: "2024-12-31T24:00" becomes 2025-01-01 00:00.
        if (!nextDay) {
            return LocalTimestamp(date, time, us);
        }
        const QDate following = date.addDays(1);
        return following.isValid() ? std::optional(LocalTimestamp(following, time, us)) : std::nullopt;
    }
    QDateTime dt;
    {
        int offsetSeconds = 0;
        if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) != 0) {
            const int sign = zone.front() == u'-' ? -1 : 1;
            const QString digits = zone.mid(1).remove(u':');
            const int hh = digits.left(2).toInt();
            const int mm = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
            // "-05:30" gives -(5*3600 + 30*60) = -19800 s; "+02" gives 7200 s.
            offsetSeconds = sign * (hh * 3600 + mm * 60);
        }
        dt = QDateTime(date, time, QTimeZone(offsetSeconds)).toLocalTime();
    }
    if (nextDay) {
        // The day is added after the conversion to local time, so midnight falls on the local
        // calendar.
        dt = dt.addDays(1);
    }
    if (!dt.isValid()) {
        return std::nullopt;
    }
    return LocalTimestamp(dt, us);
}

} // namespace zentrova
