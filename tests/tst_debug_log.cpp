/*
 * Checks the debug log's masking of key query parameters and the shape of the lines it writes. It
 * also checks that the log file is created again after removal and that a failed open is dropped
 * silently. The masking rows call DebugLog::maskKeys directly. The other tests write through
 * DebugLog::write, awaiting each write, or DebugLog::writeNow, then read the whole file back with
 * readLog. Because init deletes the file before every test and every data row, each check sees
 * only the lines its own row wrote.
 */
#include "base/debug_log.h"
#include "desktop/nxm_protocol.h"
#include "base/timestamp.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace zentrova;

class TestDebugLog : public QObject {
    Q_OBJECT

    static QString readLog() {
        QFile file(DebugLog::logFilePath());
        // A missing or unreadable file yields an empty string, so a check on an absent log
        // compares against empty text instead of failing here.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll());
    }

    static QRegularExpression lineShape() {
        // Matches from the start of a line: a date-time with three fractional digits, an optional
        // three more captured as group 1, then two spaces. "…T07:08:09.012007  x" captures "007";
        // "…T07:08:09.012  x" captures nothing.
        return QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?  )"));
    }

private Q_SLOTS:
    void initTestCase() {
        // Test mode makes QStandardPaths resolve to test locations, and the organization and
        // application names below become part of those paths, so DebugLog::logFilePath lands
        // inside them.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("Zentrova"));
    }

    // Runs before every test and every data row, which is what lets later tests count exact line
    // feeds in the file.
    void init() { QFile::remove(DebugLog::logFilePath()); }

    void masking_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // Each row holds an input and the exact output expected. Only a name following ? or & is
        // masked. Its value runs to the next &, quote, space or the end, and is replaced by ***
        // even when empty. The name may be in capitals or percent-encoded.
        QTest::newRow("key in the middle") << "nxm://skyrim/mods/1/files/2?key=abc123&expires=99&user_id=7"
                                           << "nxm://skyrim/mods/1/files/2?key=***&expires=99&user_id=7";
        QTest::newRow("key after &") << "https://x/y?a=1&key=SECRET"
                                     << "https://x/y?a=1&key=***";
        QTest::newRow("no key") << "nxm://skyrim/mods/1/files/2?expires=99"
                                << "nxm://skyrim/mods/1/files/2?expires=99";
        QTest::newRow("key ends at quote") << "Enlace: \"nxm://a/mods/1/files/2?key=zz\" fin"
                                           << "Enlace: \"nxm://a/mods/1/files/2?key=***\" fin";
        QTest::newRow("key ends at space") << "url ?key=abc siguiente"
                                           << "url ?key=*** siguiente";
        QTest::newRow("two urls") << "a?key=1 b&key=2&c=3"
                                  << "a?key=*** b&key=***&c=3";
        // Here "key=" follows letters rather than ? or &, so nothing is masked.
        QTest::newRow("not a query parameter") << "monkey=1 turnkey=2"
                                               << "monkey=1 turnkey=2";
        QTest::newRow("empty value") << "x?key=&y=1"
                                     << "x?key=***&y=1";
        QTest::newRow("name with an encoded letter") << "nxm://a/mods/1/files/2?k%65y=SECRET&expires=9"
                                                     << "nxm://a/mods/1/files/2?k%65y=***&expires=9";
        QTest::newRow("name fully encoded") << "x?%6B%65%79=S&%6b%65%79=T"
                                            << "x?%6B%65%79=***&%6b%65%79=***";
        QTest::newRow("name in capitals") << "x?KEY=S"
                                          << "x?KEY=***";
        // Names that only contain an encoded spelling of the key name plus other characters are
        // left alone, in both the plain and encoded forms.
        QTest::newRow("other encoded names stay") << "x?k%65ys=1&%6Bey2=2"
                                                  << "x?k%65ys=1&%6Bey2=2";
    }

    // Whatever the link parser takes for the key never reaches the log, in the lines that carry a
    // link: neither as the parser reads it nor as the link spells it.
    void parsedKeyNeverReachesTheLog_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("spelled"); // the key as the link writes it
        const QString base = QStringLiteral("nxm://skyrim/mods/1/files/2");
        QTest::newRow("plain") << base + "?key=SECRET&expires=9"
                               << "SECRET";
        QTest::newRow("name with an encoded letter") << base + "?k%65y=SECRET&expires=9"
                                                     << "SECRET";
        QTest::newRow("name fully encoded") << base + "?%6b%65%79=SECRET"
                                            << "SECRET";
        // The parser may read the encoded value differently from how the link spells it; the test
        // checks that neither form appears in the log.
        QTest::newRow("value encoded") << base + "?key=S%45CR%45T&expires=9"
                                       << "S%45CR%45T";
        QTest::newRow("encoded ampersand in the value") << base + "?key=SEC%26RET&expires=9"
                                                        << "SEC%26RET";
        QTest::newRow("empty parameter before") << base + "?&&key=SECRET"
                                                << "SECRET";
        QTest::newRow("fragment after") << base + "?key=SECRET#x"
                                        << "SECRET";
        // The link spells the value as "SEC;RET=1", so the mask must not stop at the ';' or '='.
        QTest::newRow("semicolon inside") << base + "?key=SEC;RET=1&expires=9"
                                          << "SEC;RET=1";
        // With the parameter given twice, this row's spelled value is the first one, "SECRET".
        QTest::newRow("twice") << base + "?key=SECRET&key=OTHER"
                               << "SECRET";
    }
    void parsedKeyNeverReachesTheLog() {
        QFETCH(QString, link);
        QFETCH(QString, spelled);
        const auto parsed = NxmLink::tryParse(link);
        // Requires a non-empty parsed key; otherwise the absence checks below would pass without
        // proving anything.
        QVERIFY(parsed && parsed->key && !parsed->key->isEmpty());
        // Four messages shaped like the program's own link messages, each awaited so that the file
        // is complete before it is read back.
        test::await(DebugLog::write(QStringLiteral("main() lanzado con args: [--x, %1]").arg(link)));
        test::await(
            DebugLog::write(QStringLiteral("Instancia SECUNDARIA. Reenviando enlace: \"%1\"").arg(link)));
        test::await(DebugLog::write(QStringLiteral("Instancia principal RECIBIÓ enlace reenviado: ") + link));
        test::await(DebugLog::write(QStringLiteral("_handleNxmLink recibido: ") + link));
        const QString log = readLog();
        // Exactly one line feed per write, since init emptied the file.
        QCOMPARE(log.count(u'\n'), 4);
        QVERIFY2(!log.contains(*parsed->key), qPrintable(log));
        QVERIFY2(!log.contains(spelled), qPrintable(log));
    }

    void masking() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(DebugLog::maskKeys(message), expected);
    }

    void timestampForm() {
        // The second field of LocalTimestamp adds microseconds after the millisecond, zero-padded
        // to three digits: 12 ms with 0 gives ".012", with 7 gives ".012007", with 450 gives
        // ".012450".
        const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 12), Qt::LocalTime);
        QCOMPARE((LocalTimestamp{when, 0}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012"));
        QCOMPARE((LocalTimestamp{when, 7}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012007"));
        QCOMPARE((LocalTimestamp{when, 450}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012450"));
    }

    void writesOneLinePerCallAndRecreatesTheFile() {
        test::await(DebugLog::write(QStringLiteral("primera línea ?key=abc")));
        // writeNow is called without awaiting, yet its line must already be in the file when
        // readLog runs next.
        DebugLog::writeNow(QString());
        const QStringList lines = readLog().split(u'\n');
        // Splitting "a\nb\n" on line feeds gives three parts, the last one empty.
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the final line feed
        QVERIFY(lines.last().isEmpty());
        QVERIFY(lines[0].contains(lineShape()));
        QVERIFY(lines[0].endsWith(QStringLiteral("  primera línea ?key=***")));
        // An empty message still yields the time stamp and the two spaces.
        QVERIFY(lines[1].contains(lineShape()));
        QVERIFY(lines[1].endsWith(QStringLiteral("  ")));
        const auto micro = lineShape().match(lines[0]).captured(1);
        // write must produce the six-digit form with a non-zero microsecond part in this run.
        QVERIFY(micro != QStringLiteral("000"));

        // Removing the file mid-run checks that the next write creates it afresh rather than
        // appending through an old handle: only one line is found afterwards.
        QVERIFY(QFile::remove(DebugLog::logFilePath()));
        test::await(DebugLog::write(QStringLiteral("otra")));
        const QString after = readLog();
        QCOMPARE(after.count(u'\n'), 1);
        QVERIFY(after.endsWith(QStringLiteral("  otra\n")));
    }

    void failuresAreSwallowed() {
        // A folder where the file should be makes every open fail.
        QDir().mkpath(DebugLog::logFilePath());
        test::await(DebugLog::write(QStringLiteral("se pierde")));
        // The write returned without failing the test and left the directory as it was; removing
        // it afterwards lets later tests create the file again.
        QVERIFY(QFileInfo(DebugLog::logFilePath()).isDir());
        QVERIFY(QDir().rmdir(DebugLog::logFilePath()));
    }
};

// Runs the tests under a QCoreApplication; these checks need no windows.
QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debug_log.moc"
