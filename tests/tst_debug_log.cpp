#include "app/debug_log.h"
#include "app/timestamp.h"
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
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll());
    }

    static QRegularExpression lineShape() {
        return QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?  )"));
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("Zentrova"));
    }

    void init() { QFile::remove(DebugLog::logFilePath()); }

    void masking_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key in the middle")
            << "nxm://skyrim/mods/1/files/2?key=abc123&expires=99&user_id=7"
            << "nxm://skyrim/mods/1/files/2?key=***&expires=99&user_id=7";
        QTest::newRow("key after &") << "https://x/y?a=1&key=SECRET" << "https://x/y?a=1&key=***";
        QTest::newRow("no key") << "nxm://skyrim/mods/1/files/2?expires=99" << "nxm://skyrim/mods/1/files/2?expires=99";
        QTest::newRow("key ends at quote") << "Enlace: \"nxm://a/mods/1/files/2?key=zz\" fin"
                                           << "Enlace: \"nxm://a/mods/1/files/2?key=***\" fin";
        QTest::newRow("key ends at space") << "url ?key=abc siguiente" << "url ?key=*** siguiente";
        QTest::newRow("two urls") << "a?key=1 b&key=2&c=3" << "a?key=*** b&key=***&c=3";
        QTest::newRow("not a query parameter") << "monkey=1 turnkey=2" << "monkey=1 turnkey=2";
        QTest::newRow("empty value") << "x?key=&y=1" << "x?key=***&y=1";
    }

    void masking() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(DebugLog::maskKeys(message), expected);
    }

    void timestampForm() {
        const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 12), Qt::LocalTime);
        QCOMPARE((LocalTimestamp{when, 0}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012"));
        QCOMPARE((LocalTimestamp{when, 7}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012007"));
        QCOMPARE((LocalTimestamp{when, 450}.toIsoString()), QStringLiteral("2024-03-05T07:08:09.012450"));
    }

    void writesOneLinePerCallAndRecreatesTheFile() {
        test::await(DebugLog::write(QStringLiteral("primera línea ?key=abc")));
        DebugLog::writeNow(QString());
        const QStringList lines = readLog().split(u'\n');
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the final line feed
        QVERIFY(lines.last().isEmpty());
        QVERIFY(lines[0].contains(lineShape()));
        QVERIFY(lines[0].endsWith(QStringLiteral("  primera línea ?key=***")));
        // An empty message still yields the time stamp and the two spaces.
        QVERIFY(lines[1].contains(lineShape()));
        QVERIFY(lines[1].endsWith(QStringLiteral("  ")));
        const auto micro = lineShape().match(lines[0]).captured(1);
        QVERIFY(micro != QStringLiteral("000"));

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
        QVERIFY(QFileInfo(DebugLog::logFilePath()).isDir());
        QVERIFY(QDir().rmdir(DebugLog::logFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debug_log.moc"
