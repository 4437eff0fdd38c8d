/*
 * Tests DownloadWatcher, which waits for a newly finished archive to appear in the Downloads
 * folder, and its check of whether a downloaded file name belongs to a chosen file. initTestCase
 * points HOME at a temporary directory, so the Downloads folder is one the tests control, and init
 * empties it before each test. place writes a file and sets its modification time relative to a
 * "since" moment. Each wait test starts waitForNewArchive, blocks on it with test::await, and
 * compares the returned path, or none, with the expected one. quick() shortens the timing, so a
 * wait that finds nothing ends in well under a second.
 */
#include "install/download_watcher.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

// The product's timing scaled down; the 2 s tolerance stays, file times are set around it.
DownloadWatcher::Timing quick() {
    DownloadWatcher::Timing timing;
    // A wait that finds nothing ends after about 700 ms, which keeps the "none" rows short.
    timing.overallTimeout = 700ms;
    timing.pollInterval = 50ms;
    // From waitsUntilTheSizeSettles: the size must agree across two looks this far apart before a
    // file is taken.
    timing.settleTime = 150ms;
    return timing;
}

struct FileSpec {
    QString name;
    // For example, -3000 sets the file's time three seconds before "since", which is outside the 2
    // s tolerance.
    int modifiedOffsetMs; // relative to "since"
    int size;
};

} // namespace

// This is needed so QList<FileSpec> can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<FileSpec>)

class TestDownloadWatcher : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QString downloads;
    // This keeps the caller's HOME so cleanupTestCase can put it back.
    QByteArray oldHome;

    // The file is written first and its time is set afterwards, because the write itself would
    // otherwise leave a current modification time.
    void place(const FileSpec& spec, const QDateTime& since) {
        const QString path = downloads + QLatin1Char('/') + spec.name;
        test::writeFile(path, QByteArray(spec.size, 'a'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(since.addMSecs(spec.modifiedOffsetMs), QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    void initTestCase() {
        // The Downloads folder of this platform's path service and of the HOME fallback alike.
        oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // These are cleared so the Downloads lookups fall back to the temporary HOME rather than
        // to a real user folder.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("USERPROFILE");
        downloads = home.filePath(QStringLiteral("Downloads"));
    }

    void cleanupTestCase() { qputenv("HOME", oldHome); }

    void init() {
        // This clears files left by an earlier row, which would otherwise count as candidates. The
        // folder is recreated because noDownloadsFolderAnswersAtOnce deletes it.
        QDir(downloads).removeRecursively();
        QDir().mkpath(downloads);
    }

    void takesTheNewestFinishedArchive_data() {
        QTest::addColumn<QList<FileSpec>>("files");
        QTest::addColumn<QString>("taken"); // empty: none within the time-out
        // A file 3 s older than "since" is rejected, while one 1 s older is still accepted.
        QTest::newRow("older than the tolerance") << QList<FileSpec>{{"old.zip", -3000, 10}} << "";
        QTest::newRow("within the tolerance") << QList<FileSpec>{{"recent.zip", -1000, 10}} << "recent.zip";
        // These rows cover the accepted extensions (.zip, .7z, .7zip, .rar) in any letter case, as
        // well as the names and sizes that are rejected.
        QTest::newRow(".7zip qualifies") << QList<FileSpec>{{"mod.7zip", 0, 10}} << "mod.7zip";
        QTest::newRow("capitals qualify") << QList<FileSpec>{{"MOD.ZIP", 0, 10}} << "MOD.ZIP";
        QTest::newRow("rar and 7z") << QList<FileSpec>{{"a.rar", 100, 10}, {"b.7z", 200, 10}} << "b.7z";
        QTest::newRow("compressed tar does not") << QList<FileSpec>{{"mod.tar.gz", 0, 10}} << "";
        QTest::newRow("no extension, only a dot") << QList<FileSpec>{{".zip", 0, 10}} << "";
        QTest::newRow("empty archive never") << QList<FileSpec>{{"empty.zip", 0, 0}} << "";
        // When two archives qualify, the later modification time wins, whatever the names' order.
        QTest::newRow("the newest of two")
            << QList<FileSpec>{{"first.zip", 100, 10}, {"second.zip", 900, 10}} << "second.zip";
        QTest::newRow("newest regardless of name")
            << QList<FileSpec>{{"z.zip", 900, 10}, {"a.zip", 100, 10}} << "z.zip";
    }

    void takesTheNewestFinishedArchive() {
        QFETCH(QList<FileSpec>, files);
        QFETCH(QString, taken);
        // "since" is taken before the files are placed, so each offset is counted from the moment
        // the wait starts.
        const QDateTime since = QDateTime::currentDateTime();
        for (const FileSpec& spec : files) {
            place(spec, since);
        }
        QDir().mkpath(downloads + QStringLiteral("/folder.zip")); // folders are never candidates
        const auto found = test::await(DownloadWatcher::waitForNewArchive(since, quick()));
        // An empty "taken" means the wait must end with no path at all.
        QCOMPARE(found.value_or(QString()),
                 taken.isEmpty() ? QString() : downloads + QLatin1Char('/') + taken);
    }

    void waitsWhileTheBrowserIsStillWriting() {
        const QDateTime since = QDateTime::currentDateTime();
        place({"mod.zip", 0, 100}, since);
        test::writeFile(downloads + QStringLiteral("/mod.zip.crdownload"), "");
        // The marker goes after 500 ms; until then the finished-looking archive must not be taken.
        QTimer::singleShot(500, [this] { QFile::remove(downloads + QStringLiteral("/mod.zip.crdownload")); });
        QElapsedTimer clock;
        clock.start();
        const auto found = test::await(DownloadWatcher::waitForNewArchive(since, quick()));
        QCOMPARE(found.value_or(QString()), downloads + QStringLiteral("/mod.zip"));
        // An elapsed time of at least 500 ms shows the archive was not taken while its .crdownload
        // marker existed.
        QVERIFY2(clock.elapsed() >= 500, "taken while the marker was still there");

        place({"other.zip", 0, 100}, since);
        test::writeFile(downloads + QStringLiteral("/other.zip.part"), "");
        // With a .part marker present, this wait ends with none at its time-out, even though
        // mod.zip is still in the folder.
        QVERIFY(!test::await(DownloadWatcher::waitForNewArchive(since, quick())));
    }

    void waitsUntilTheSizeSettles() {
        const QDateTime since = QDateTime::currentDateTime();
        const QString path = downloads + QStringLiteral("/growing.zip");
        test::writeFile(path, "x");
        // Grows every 40 ms for 600 ms: no two looks 150 ms apart agree before it stops.
        QTimer grower;
        int steps = 0;
        connect(&grower, &QTimer::timeout, this, [&] {
            QFile file(path);
            if (file.open(QIODevice::Append)) {
                file.write("more");
            }
            // 15 appends of 4 bytes at 40 ms apart keep the file growing for 600 ms.
            if (++steps == 15) {
                grower.stop();
            }
        });
        grower.start(40);
        DownloadWatcher::Timing timing = quick();
        // The time-out is raised to 3 s to leave room for the 600 ms of growth plus the settle
        // time.
        timing.overallTimeout = 3s;
        const auto found = test::await(DownloadWatcher::waitForNewArchive(since, timing));
        QCOMPARE(found.value_or(QString()), path);
        QCOMPARE(steps, 15);
        // The size 1 + 15 × 4 = 61 bytes confirms the file was taken only after the last append.
        QCOMPARE(QFileInfo(path).size(), qint64(1 + 15 * 4));
    }

    // A cancelled wait ends at its next look with none, even with an archive there by then, and
    // hears no more ticks; before that, each look tells the time left, going down.
    void cancelledWaitEndsWithNone() {
        const QDateTime since = QDateTime::currentDateTime();
        auto watch = std::make_shared<DownloadWatch>();
        QList<qint64> left;
        watch->onTick = [&left](std::chrono::milliseconds remaining) { left << remaining.count(); };
        // The archive is placed only after cancelling, so finding none shows the cancel is checked
        // before the folder is looked at.
        QTimer::singleShot(300, [&] {
            watch->cancel();
            place({"late.zip", 0, 100}, since);
        });
        DownloadWatcher::Timing timing = quick();
        // With a 5 s time-out, ending in under 1000 ms can only come from the cancel.
        timing.overallTimeout = 5s;
        QElapsedTimer clock;
        clock.start();
        const auto found = test::await(DownloadWatcher::waitForNewArchive(since, timing, watch));
        QVERIFY(!found);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(left.size() >= 2);
        // The first tick reports nearly the full 5000 ms, so it comes at the start of the wait.
        QVERIFY(left.first() <= 5000 && left.first() > 4500);
        for (qsizetype i = 1; i < left.size(); ++i) {
            QVERIFY(left[i] < left[i - 1]);
        }
        // Waiting 200 ms more and finding the count unchanged shows no tick arrives after the wait
        // has ended.
        const qsizetype ticks = left.size();
        QTest::qWait(200);
        QCOMPARE(left.size(), ticks);

        // Cancelled before it starts: it does not look at all.
        auto early = std::make_shared<DownloadWatch>();
        // Here the cancel happens before waitForNewArchive is called.
        early->cancel();
        bool ticked = false;
        early->onTick = [&ticked](std::chrono::milliseconds) { ticked = true; };
        QVERIFY(!test::await(DownloadWatcher::waitForNewArchive(since, timing, early)));
        QVERIFY(!ticked);
    }

    // Only the chosen file's own download may be deleted after installing it.
    void recognisesTheChosenFilesDownload_data() {
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("same");
        QTest::newRow("same name") << "SkyUI_5_2-3863-5-2.7z"
                                   << "SkyUI_5_2-3863-5-2.7z" << true;
        QTest::newRow("letter case") << "skyui.ZIP"
                                     << "SkyUI.zip" << true;
        // A browser's "(n)" copy suffix before the extension matches, with or without a blank
        // before it.
        QTest::newRow("second copy, blank") << "SkyUI (1).zip"
                                            << "SkyUI.zip" << true;
        QTest::newRow("tenth copy, no blank") << "SkyUI(10).zip"
                                              << "SkyUI.zip" << true;
        QTest::newRow("dots in the stem") << "Mod.v1.2 (3).rar"
                                          << "Mod.v1.2.rar" << true;
        QTest::newRow("other archive") << "Unrelated.zip"
                                       << "SkyUI.zip" << false;
        QTest::newRow("longer name") << "SkyUI Extra.zip"
                                     << "SkyUI.zip" << false;
        QTest::newRow("other extension") << "SkyUI.7z"
                                         << "SkyUI.zip" << false;
        QTest::newRow("suffix after the extension") << "SkyUI.zip (1)"
                                                    << "SkyUI.zip" << false;
        QTest::newRow("no number") << "SkyUI ().zip"
                                   << "SkyUI.zip" << false;
        // The '+' in the chosen name must be matched literally, so "Mod+X" does not count as a
        // copy of "Mod+".
        QTest::newRow("regex characters in the name") << "Mod+X.zip"
                                                      << "Mod+.zip" << false;
        // An empty chosen name matches nothing.
        QTest::newRow("chosen name unknown") << "SkyUI.zip"
                                             << "" << false;
    }

    void recognisesTheChosenFilesDownload() {
        QFETCH(QString, downloaded);
        QFETCH(QString, chosen);
        QFETCH(bool, same);
        QCOMPARE(DownloadWatcher::isDownloadOf(downloads + QLatin1Char('/') + downloaded, chosen), same);
    }

    void noDownloadsFolderAnswersAtOnce() {
        // With no Downloads folder, a 10 s time-out must still answer within 2 s.
        QDir(downloads).removeRecursively();
        DownloadWatcher::Timing timing = quick();
        timing.overallTimeout = 10s;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!test::await(DownloadWatcher::waitForNewArchive(QDateTime::currentDateTime(), timing)));
        QVERIFY(clock.elapsed() < 2000);
    }
};

// This runs the tests with only a core event loop, which is what the timers and waits rely on.
QTEST_GUILESS_MAIN(TestDownloadWatcher)
#include "tst_download_watcher.moc"
