/*
 * Tests ProfileStore, which keeps every game profile in one JSON text under a single preference
 * key and runs its reads and changes on the store's own thread. The helpers build profiles and
 * mods with fixed values and read or write the raw stored text through Preferences, so tests can
 * compare exact bytes and plant documents as an outside edit would. init clears the settings
 * before each test, but one ProfileStore member serves the whole run, so any decoded copy it keeps
 * carries over between tests. Several tests hold StoreThread with a semaphore to check that queued
 * calls keep their order, that changes queued together are written once (counted by
 * documentWrites), and that the caller's event loop keeps running.
 */
#include "base/error.h"
#include "store/preferences.h"
#include "store/profile_store.h"
#include "store/store_thread.h"
#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <vector>

using namespace zentrova;

namespace {

// The one preference key that holds the whole profiles document.
const QString key = QStringLiteral("zentrova_profiles");

QString stored() {
    return Preferences::read(key).value_or(QStringLiteral("<none>"));
}

// Writes raw text without going through ProfileStore, the way another process or a hand edit
// would.
void store(const QString& document) {
    Preferences::write(key, document);
}

// Every field is derived from the name: the source URL, one entry file, and a fixed local install
// time with microsecond 0. Two installations of one name therefore differ only where a test
// changes microsecond or installationId.
InstalledMod mod(const QString& name, bool enabled = true) {
    InstalledMod m;
    m.name = name;
    m.sourceUrl = QStringLiteral("https://example.org/") + name;
    m.entries = {name + QStringLiteral(".dll")};
    m.installedAt = LocalTimestamp{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime), 0};
    m.isEnabled = enabled;
    return m;
}

// modsPath is built from the name, so no two profiles with different names share a path.
GameProfile profile(const QString& name, const std::optional<QString>& domain = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = QStringLiteral("C:\\Games\\") + name + QStringLiteral("\\Mods");
    p.nexusGameDomain = domain;
    return p;
}

// Profile names in list order, for checks on order after changes.
QStringList names(const QList<GameProfile>& profiles) {
    QStringList out;
    for (const auto& p : profiles) {
        out << p.name;
    }
    return out;
}

} // namespace

class TestProfileStore : public QObject {
    Q_OBJECT
    ProfileStore profiles;
    // initTestCase points XDG_DATA_HOME inside this directory, so data files on platforms that
    // read that variable go into a place removed with the test object.
    QTemporaryDir logHome;

private Q_SLOTS:
    void initTestCase() {
        // Test mode makes QStandardPaths return test-specific locations, which leaves the user's
        // real files alone.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_DATA_HOME", logHome.filePath(QStringLiteral("xdg-data")).toUtf8());
        // These names select the settings file. Preferences reads and writes it, and so does the
        // default-constructed QSettings used in these tests.
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaProfileTest"));
    }

    // Each test therefore starts with no stored value at all.
    void init() { QSettings().clear(); }

    void documentIsWrittenByteForByte() {
        // This profile sets every optional field at once, and the second profile leaves them
        // absent, so the fixture covers both ways a key is written or omitted.
        GameProfile p = profile(QStringLiteral("Skyrim"), QStringLiteral("skyrimspecialedition"));
        p.exePath = QStringLiteral("C:\\Games\\Skyrim\\SkyrimSE.exe");
        // Non-ASCII letters and embedded quotes test UTF-8 output and JSON escaping in the written
        // bytes.
        InstalledMod a = mod(QStringLiteral("Ñandú \"Mod\""));
        a.pictureUrl = QStringLiteral("https://img/x.png");
        a.nexusModId = 12345;
        a.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        // QDateTime only holds milliseconds, so a nonzero microsecond field checks that the extra
        // precision is stored and read back.
        a.installedAt.microsecond = 789;
        InstalledMod b = mod(QStringLiteral("B"), false);
        // An empty entries list must survive as an empty array.
        b.entries = {};
        p.mods = {a, b};
        test::await(profiles.saveProfiles({p, profile(QStringLiteral("Otro"))}));

        // The expected bytes live in a fixture so that quotes and backslashes stay literal.
        QFile fixture(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/profile_document.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(fixture.readAll());
        // The whole text is compared, so key order, spacing and escaping are all pinned down, not
        // just the values.
        QCOMPARE(stored(), expected);

        // And it reads back to the same values, microseconds included.
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded.size(), 2);
        // Only the first profile is compared field by field. Encoding the loaded list back to the
        // same bytes covers the second.
        QVERIFY(loaded[0] == p);
        // encode is static and does not go through the store's thread.
        QCOMPARE(ProfileStore::encode(loaded), expected);
    }

    void missingOptionalKeysTakeTheirDefaults() {
        // Profile A omits every optional key, and profile B has no "mods" key and a null
        // "isPirated". Both must load with defaults rather than fail.
        store(QStringLiteral(
            R"([{"name":"A","modsPath":"/m","mods":[{"name":"x","sourceUrl":"","entries":["e"],)"
            R"("installedAt":"2024-06-01T12:00:00Z"}]},{"name":"B","modsPath":"/b","isPirated":null}])"));
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded.size(), 2);
        // Defaults: isPirated false, isEnabled true, and the optional domain and mod id absent.
        QCOMPARE(loaded[0].isPirated, false);
        QCOMPARE(loaded[0].nexusGameDomain, std::nullopt);
        QCOMPARE(loaded[0].mods.size(), 1);
        QCOMPARE(loaded[0].mods[0].isEnabled, true);
        QCOMPARE(loaded[0].mods[0].nexusModId, std::nullopt);
        // A zone in the stored date is converted to local time.
        QCOMPARE(loaded[0].mods[0].installedAt.toDateTime().toUTC(),
                 QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
        // A profile with no "mods" key loads with an empty list.
        QVERIFY(loaded[1].mods.isEmpty());
    }

    void emptyOrMissingDocumentIsAnEmptyList() {
        // After init there is no key at all, which reads as an empty list, not as an error.
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
        // A lookup over no profiles completes with no match instead of failing.
        QCOMPARE(test::await(profiles.findByNexusDomain(QStringLiteral("x"))), std::nullopt);
        // An empty stored string is treated the same as no value.
        store(QString());
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
    }

    // Each row fails decoding: bad JSON, wrong top-level type, a field of the wrong type, a
    // missing required field, a date that is not ISO, or a nexusModId that is not a whole number.
    void unreadableDocumentIsNeverOverwritten_data() {
        QTest::addColumn<QString>("document");
        // A complete, valid mod body. The two nexusModId rows add only that field to it, so they
        // fail on nothing else.
        const QString goodMod = QStringLiteral(
            R"("name":"m","sourceUrl":"u","entries":[],"installedAt":"2024-01-01T00:00:00.000")");
        QTest::newRow("not json") << QStringLiteral("[{\"name\":");
        QTest::newRow("not an array") << QStringLiteral(R"({"name":"A","modsPath":"/m"})");
        QTest::newRow("array of numbers") << QStringLiteral("[1]");
        QTest::newRow("missing name") << QStringLiteral(R"([{"modsPath":"/m"}])");
        // A required key that is null is rejected, unlike the optional "isPirated" set to null,
        // which loads.
        QTest::newRow("null modsPath") << QStringLiteral(R"([{"name":"A","modsPath":null}])");
        QTest::newRow("number for name") << QStringLiteral(R"([{"name":5,"modsPath":"/m"}])");
        QTest::newRow("string for isPirated")
            << QStringLiteral(R"([{"name":"A","modsPath":"/m","isPirated":"no"}])");
        QTest::newRow("mods not a list") << QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":{}}])");
        QTest::newRow("entry not a string") << QStringLiteral(
            R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","sourceUrl":"u","entries":[1],"installedAt":"2024-01-01"}]}])");
        QTest::newRow("date not ISO") << QStringLiteral(
            R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","sourceUrl":"u","entries":[],"installedAt":"ayer"}]}])");
        QTest::newRow("missing sourceUrl") << QStringLiteral(
            R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","entries":[],"installedAt":"2024-01-01"}]}])");
        QTest::newRow("fractional nexusModId")
            << (QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{)") + goodMod +
                QStringLiteral(R"(,"nexusModId":1.5}]}])"));
        QTest::newRow("text nexusModId") << (QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{)") +
                                             goodMod + QStringLiteral(R"(,"nexusModId":"7"}]}])"));
    }

    // Every operation, read or change, must report an error instead of treating the document as
    // empty. The final comparison proves none of them rewrote the text; removeProfile, for one,
    // would otherwise have saved a list without A.
    void unreadableDocumentIsNeverOverwritten() {
        QFETCH(QString, document);
        store(document);
        QVERIFY(!test::errorOf(profiles.loadProfiles()).isEmpty());
        QVERIFY(!test::errorOf(profiles.addProfile(profile(QStringLiteral("Nuevo")))).isEmpty());
        QVERIFY(!test::errorOf(profiles.removeProfile(QStringLiteral("A"))).isEmpty());
        QVERIFY(!test::errorOf(profiles.addModToProfile(QStringLiteral("A"), mod(QStringLiteral("z"))))
                     .isEmpty());
        QVERIFY(!test::errorOf(profiles.setPirated(QStringLiteral("A"), true)).isEmpty());
        QVERIFY(!test::errorOf(profiles.findByNexusDomain(QStringLiteral("a"))).isEmpty());
        QCOMPARE(stored(), document);
    }

    // A hand edit that drops the quotes around the document makes Qt read the value as a list (it
    // splits at the commas) or as some other type. That is an unreadable document, not "no
    // profiles": the next change would otherwise replace every profile with one.
    void handEditedValueOfAnotherTypeIsUnreadable_data() {
        // Each row is one INI line. Placed under [General], it becomes the top-level key that the
        // store reads.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("unquoted json")
            << QByteArray(R"(zentrova_profiles=[{"name":"A","modsPath":"/m"},{"name":"B","modsPath":"/b"}])");
        QTest::newRow("one unquoted comma") << QByteArray("zentrova_profiles=a, b");
        QTest::newRow("byte array") << QByteArray("zentrova_profiles=@ByteArray([])");
    }

    void handEditedValueOfAnotherTypeIsUnreadable() {
        QFETCH(QByteArray, line);
        // The settings file path is taken from a default QSettings, the same file the store uses.
        const QString path = QSettings().fileName();
        QSettings().clear();
        // The store's thread is drained before the file is planted, so nothing already queued
        // there rewrites the file afterwards.
        StoreThread::drain();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file is truncated and written raw, so QSettings parses the value in its own
            // syntax rather than as the quoted text Preferences would write.
            file.write("[General]\n" + line + "\n");
        }
        // These are the planted bytes. The end of the test checks the file still holds exactly
        // them.
        const auto before = [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();

        const QString error = test::errorOf(profiles.loadProfiles());
        // The user-facing error for this case is fixed word for word.
        QCOMPARE(error, QStringLiteral(
                            "No se pudieron leer los perfiles guardados: el valor guardado no es un texto "
                            "(¿se editó a mano el archivo de preferencias?)."));
        QVERIFY(!test::errorOf(profiles.addProfile(profile(QStringLiteral("Nuevo")))).isEmpty());
        QVERIFY(!test::errorOf(profiles.addModToProfile(QStringLiteral("A"), mod(QStringLiteral("z"))))
                     .isEmpty());
        QVERIFY(!test::errorOf(profiles.findByNexusDomain(QStringLiteral("a"))).isEmpty());
        // A second drain lets anything the failed calls queued finish before the file is compared.
        StoreThread::drain();
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        // What the preference store read instead is kept for whoever looks into the diagnostic log.
        QVERIFY(test::logLines().join(u'\n').contains(QStringLiteral("no es un texto")));
    }

    // The user sees Spanish; the parser's own (English) words go to the diagnostic log only.
    void invalidJsonIsReportedInSpanish() {
        // Deleting the log file first means the log check below sees only what this load wrote.
        QFile::remove(DebugLog::logFilePath());
        // The trailing comma inside the object makes the text invalid JSON.
        store(QStringLiteral("[{\"name\":\"A\",}]"));
        const QString error = test::errorOf(profiles.loadProfiles());
        QCOMPARE(error,
                 QStringLiteral(
                     "No se pudieron leer los perfiles guardados: el texto guardado no es JSON válido."));
        const QString log = test::logLines().join(u'\n');
        // If the check fails, QVERIFY2 prints the whole log.
        QVERIFY2(log.contains(QStringLiteral("parse error")), qPrintable(log));
    }

    // The window's thread never waits for the preference store: while the store's thread is busy
    // the caller's events keep flowing, and the queued operations then run in call order, a read
    // seeing the writes queued before it.
    void callerIsNeverHeldAndOrderIsKept() {
        test::await(profiles.saveProfiles({profile("A")}));
        QSemaphore release;
        // The posted task blocks the store's thread until the semaphore is released, so every
        // later store call queues behind it.
        StoreThread::post([&release] { release.acquire(); });

        bool firstDone = false;
        bool secondDone = false;
        QList<GameProfile> seen;
        // QCoro tasks start at once and run until their first co_await. The three calls below are
        // therefore queued on the store's thread in the order first, reading, second.
        auto add = [](ProfileStore& store, InstalledMod m, bool& done) -> QCoro::Task<> {
            co_await store.addModToProfile(QStringLiteral("A"), std::move(m));
            done = true;
        };
        auto read = [](ProfileStore& store, QList<GameProfile>& out) -> QCoro::Task<> {
            out = co_await store.loadProfiles();
        };
        QElapsedTimer clock;
        clock.start();
        auto first = add(profiles, mod("uno"), firstDone);
        auto reading = read(profiles, seen);
        auto second = add(profiles, mod("dos"), secondDone);
        // All three calls returning within 100 ms shows that none of them waited for the blocked
        // thread.
        QVERIFY(clock.elapsed() < 100);

        // The store's thread is held: nothing has landed, yet timers on this thread still fire.
        int ticks = 0;
        // A 5 ms timer reaching five ticks shows this thread's event loop keeps running while the
        // store is held.
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(!firstDone && !secondDone && seen.isEmpty());
        // The stored text is still the single profile without mods, so nothing queued has run yet.
        QCOMPARE(Preferences::read(key), ProfileStore::encode({profile("A")}));

        release.release();
        QTRY_VERIFY(firstDone && secondDone);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].mods.size(), 1); // queued after "uno", before "dos"
        QCOMPARE(seen[0].mods[0].name, QStringLiteral("uno"));
        // A fresh load, queued after everything else, sees both mods in call order.
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded[0].mods.size(), 2);
        QCOMPARE(loaded[0].mods[1].name, QStringLiteral("dos"));
    }

    // Starting from A, B, C, adding a profile named B removes the old B and appends the new one,
    // giving A, C, B.
    void addProfileReplacesAndMovesToTheEnd() {
        test::await(profiles.saveProfiles({profile("A"), profile("B"), profile("C")}));
        GameProfile replacement = profile("B");
        replacement.modsPath = QStringLiteral("/nuevo");
        test::await(profiles.addProfile(replacement));
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(names(loaded), (QStringList{"A", "C", "B"}));
        QCOMPARE(loaded.last().modsPath, QStringLiteral("/nuevo"));
    }

    void updatesActOnTheFirstProfileWithTheName() {
        test::await(profiles.saveProfiles({profile("A"), profile("B")}));
        // Renaming B to A is allowed and leaves two profiles with the same name.
        test::await(profiles.renameProfile("B", "A"));
        QCOMPARE(names(test::await(profiles.loadProfiles())), (QStringList{"A", "A"}));
        // Only the first "A" receives the version, as the next two checks show.
        test::await(profiles.setGameVersion("A", "1.2"));
        auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded[0].gameVersion, QStringLiteral("1.2"));
        QCOMPARE(loaded[1].gameVersion, std::nullopt);
        // Removal, unlike the updates, leaves no profile named A: both go.
        test::await(profiles.removeProfile("A"));
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
    }

    void unknownProfileChangesNothingAndStoresNothing() {
        // Settings were cleared and no profile matches, so the check below shows no document was
        // written at all.
        test::await(profiles.setExePath(QStringLiteral("nadie"), QStringLiteral("x.exe")));
        QVERIFY(!Preferences::contains(key));
    }

    // Two installations of one mod name (a main and an optional file) are told apart by their
    // time: a change to one never reaches the other.
    void modOperationsActOnOneInstallation() {
        // The first and third mods share the name "x". The third differs only by microsecond 7 and
        // an installationId, so key() must tell the two apart.
        GameProfile p = profile("A");
        InstalledMod later = mod("x");
        later.installedAt.microsecond = 7;
        later.installationId = QStringLiteral("0123456789abcdef0123456789abcdef");
        p.mods = {mod("x"), mod("y"), later};
        test::await(profiles.saveProfiles({p}));

        // Only the third record is disabled; the other "x" keeps its state.
        test::await(profiles.setModEnabled("A", later.key(), false));
        auto mods = test::await(profiles.loadProfiles())[0].mods;
        QCOMPARE(mods.size(), 3);
        QCOMPARE(mods[0].isEnabled, true);
        QCOMPARE(mods[1].isEnabled, true);
        QCOMPARE(mods[2].isEnabled, false);
        // The installationId survives the round trip through the stored text.
        QCOMPARE(mods[2].installationId, later.installationId);

        // mod("x").key() matches the first "x" only. The later one remains, which its installedAt
        // confirms.
        test::await(profiles.removeModFromProfile("A", mod("x").key()));
        mods = test::await(profiles.loadProfiles())[0].mods;
        QCOMPARE(mods.size(), 2);
        QCOMPARE(mods[0].name, QStringLiteral("y"));
        QCOMPARE(mods[1].installedAt, later.installedAt);

        // A record without an installation id is stored exactly as before.
        GameProfile b = profile("B");
        b.mods = {mod("z")};
        // Without an installationId, the key is left out of the JSON entirely.
        QVERIFY(!ProfileStore::encode({b}).contains(QStringLiteral("installationId")));
    }

    void copyWithKeepsWhatIsNotGiven() {
        GameProfile p = profile("A", QStringLiteral("dom"));
        p.gameVersion = QStringLiteral("1.0");
        // Only isPirated is named in the designated initializer, so every other field comes from
        // p.
        const GameProfile q = p.copyWith({.isPirated = true});
        QCOMPARE(q.gameVersion, QStringLiteral("1.0"));
        QCOMPARE(q.nexusGameDomain, QStringLiteral("dom"));
        QCOMPARE(q.isPirated, true);
        // InstalledMod::copyWith takes the new enabled state and keeps the rest.
        const InstalledMod m = mod("m").copyWith(false);
        QCOMPARE(m.isEnabled, false);
        QCOMPARE(m.name, QStringLiteral("m"));
    }

    void findByNexusDomainIsCaseSensitive() {
        test::await(profiles.saveProfiles(
            {profile("A"), profile("B", QStringLiteral("skyrim")), profile("C", QStringLiteral("skyrim"))}));
        // The domain match is exact, so "Skyrim" finds nothing.
        QCOMPARE(test::await(profiles.findByNexusDomain("Skyrim")), std::nullopt);
        const auto found = test::await(profiles.findByNexusDomain("skyrim"));
        QVERIFY(found);
        // When two profiles share a domain, the first in list order is returned.
        QCOMPARE(found->name, QStringLiteral("B"));
    }

    void overlappingChangesAllLandInCallOrder() {
        test::await(profiles.saveProfiles({profile("A")}));
        // Started without awaiting each other, as two relayed links would be.
        auto first = profiles.addModToProfile("A", mod("uno"));
        auto second = profiles.addModToProfile("A", mod("dos"));
        auto third = profiles.setPirated("A", true);
        test::await(std::move(first));
        test::await(std::move(second));
        test::await(std::move(third));
        const auto loaded = test::await(profiles.loadProfiles());
        // Both mods are present, in call order, and the pirated flag was applied to the same
        // profile, so no change overwrote another.
        QCOMPARE(loaded[0].mods.size(), 2);
        QCOMPARE(loaded[0].mods[0].name, QStringLiteral("uno"));
        QCOMPARE(loaded[0].mods[1].name, QStringLiteral("dos"));
        QCOMPARE(loaded[0].isPirated, true);
    }

    // Changes called while the store's thread is busy land together: one write, in call order,
    // and each caller hears only about its own change. The failing change sits among the others.
    void changesQueuedBehindABusyCycleAreWrittenOnce_data() {
        // Two ways for the fifth change to fail: its transform throws, or the document it would
        // produce cannot be decoded again.
        QTest::addColumn<QString>("failure");
        QTest::newRow("transform throws") << QStringLiteral("throws");
        QTest::newRow("result would not read back") << QStringLiteral("unreadable result");
    }

    // Eleven changes to A and B plus one for a name that does not exist are queued behind the
    // blocked thread. Only index 4 is meant to fail.
    void changesQueuedBehindABusyCycleAreWrittenOnce() {
        QFETCH(QString, failure);
        test::await(profiles.saveProfiles({profile("A"), profile("B")}));
        QSemaphore release;
        StoreThread::post([&release] { release.acquire(); });
        // documentWrites counts document writes so far; the test expects exactly one more by the
        // end.
        const quint64 writesBefore = ProfileStore::documentWrites();

        std::vector<QCoro::Task<>> calls;
        for (int i = 0; i < 10; ++i) {
            if (i != 4) {
                calls.push_back(profiles.addModToProfile("A", mod(QString::number(i))));
            } else if (failure == QStringLiteral("throws")) {
                calls.push_back(profiles.updateProfile("A", [](const GameProfile&) -> GameProfile {
                    // The Error's text is what the caller of this change receives.
                    throw Error(QStringLiteral("cambio rechazado"));
                }));
            } else {
                // No date: the document it would make could never be read again.
                InstalledMod undated = mod(QStringLiteral("sin fecha"));
                undated.installedAt = LocalTimestamp();
                calls.push_back(profiles.addModToProfile("A", undated));
            }
        }
        calls.push_back(profiles.setPirated("B", true));
        // A change for a profile nobody has completes without error and changes nothing.
        calls.push_back(profiles.setPirated(QStringLiteral("nadie"), true));
        release.release();

        QStringList errors;
        for (auto& call : calls) {
            errors << test::errorOf(std::move(call));
        }
        for (qsizetype i = 0; i < errors.size(); ++i) {
            // Index 4 is the only call with an error.
            QCOMPARE(errors[i].isEmpty(), i != 4);
        }
        if (failure == QStringLiteral("throws")) {
            QCOMPARE(errors[4], QStringLiteral("cambio rechazado"));
        }
        // All the successful changes reached the stored text in a single write.
        QCOMPARE(ProfileStore::documentWrites(), writesBefore + 1);

        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(names(loaded), (QStringList{"A", "B"}));
        QStringList modNames;
        for (const InstalledMod& m : loaded[0].mods) {
            modNames << m.name;
        }
        // Mod 4 is missing and every other mod is present in call order, so the failure dropped
        // only its own change.
        QCOMPARE(modNames, (QStringList{"0", "1", "2", "3", "5", "6", "7", "8", "9"}));
        QCOMPARE(loaded[1].isPirated, true);
        // What was written is what a fresh read of the stored text gives.
        QVERIFY(ProfileStore::decode(stored()) == loaded);
    }

    // A read queued between changes sees exactly the changes called before it, so the changes on
    // either side of it are written in two cycles.
    void readBetweenQueuedChangesSeesOnlyThoseBeforeIt() {
        // The queue below is two changes, a read, a lookup, then two more changes, all behind the
        // blocked thread.
        test::await(profiles.saveProfiles({profile("A")}));
        QSemaphore release;
        StoreThread::post([&release] { release.acquire(); });
        const quint64 writesBefore = ProfileStore::documentWrites();

        auto uno = profiles.addModToProfile("A", mod("uno"));
        auto dos = profiles.addModToProfile("A", mod("dos"));
        auto reading = profiles.loadProfiles();
        auto finding = profiles.findByNexusDomain(QStringLiteral("dominio"));
        auto tres = profiles.addModToProfile("A", mod("tres"));
        auto linking = profiles.setNexusGameDomain("A", QStringLiteral("dominio"));
        release.release();

        test::await(std::move(uno));
        test::await(std::move(dos));
        const auto seen = test::await(std::move(reading));
        // The read sees "uno" and "dos" but not "tres".
        QCOMPARE(seen[0].mods.size(), 2);
        QCOMPARE(seen[0].mods[1].name, QStringLiteral("dos"));
        // The domain is set only after the lookup, so the lookup finds nothing.
        QCOMPARE(test::await(std::move(finding)), std::nullopt);
        test::await(std::move(tres));
        test::await(std::move(linking));
        // Two writes: one for the changes before the read and one for those after it.
        QCOMPARE(ProfileStore::documentWrites(), writesBefore + 2);
        const auto found = test::await(profiles.findByNexusDomain(QStringLiteral("dominio")));
        QVERIFY(found);
        QCOMPARE(found->mods.size(), 3);
        QCOMPARE(found->mods[2].name, QStringLiteral("tres"));
    }

    // The store keeps what it decoded between cycles, but the stored text is what counts: a write
    // from outside (another process, the user's hand) between two cycles is read, not overwritten
    // with the kept copy.
    void outsideWriteBetweenCyclesIsNeverLost() {
        test::await(profiles.saveProfiles({profile("A")}));
        test::await(profiles.addModToProfile("A", mod("uno")));
        // This load leaves the store with a decoded copy that matches what it wrote.
        QCOMPARE(test::await(profiles.loadProfiles())[0].mods.size(), 1);

        GameProfile outside = profile("A");
        outside.mods = {mod("de fuera")};
        // The stored text is replaced from outside: A now has a different mod, and B is new.
        store(ProfileStore::encode({outside, profile("B")}));
        // The change is applied to the outside text, not to the kept copy, so the outside mod and
        // profile B both survive.
        test::await(profiles.addModToProfile("A", mod("dos")));
        auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(names(loaded), (QStringList{"A", "B"}));
        QCOMPARE(loaded[0].mods.size(), 2);
        QCOMPARE(loaded[0].mods[0].name, QStringLiteral("de fuera"));
        QCOMPARE(loaded[0].mods[1].name, QStringLiteral("dos"));

        // Reads see it too, even one of the same length as the text the store wrote last.
        QString edited = stored();
        // Swapping one one-letter name for another keeps the text the same length, so the store
        // cannot rely on length to notice a change.
        edited.replace(QStringLiteral("\"B\""), QStringLiteral("\"C\""));
        store(edited);
        QCOMPARE(names(test::await(profiles.loadProfiles())), (QStringList{"A", "C"}));
        QCOMPARE(test::await(profiles.findByNexusDomain(QStringLiteral("x"))), std::nullopt);

        // And a removed value is no profiles at all, not the kept ones.
        Preferences::remove(key);
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
        test::await(profiles.setPirated("A", true));
        QVERIFY(!Preferences::contains(key));
    }

    // A loaded list shares its data with what the store keeps; changing it must change nothing
    // the store reads or writes later.
    void loadedListIsTheCallersOwn() {
        test::await(profiles.saveProfiles({profile("A")}));
        test::await(profiles.addModToProfile("A", mod("uno")));
        auto mine = test::await(profiles.loadProfiles());
        // The store shares implicitly shared Qt data with this list. These edits must detach and
        // leave the store's copy alone.
        mine[0].mods.append(mod("solo mío"));
        mine[0].name = QStringLiteral("Cambiado");
        mine.append(profile("Extra"));
        // This change makes the store encode again. Any caller edit that had leaked in would now
        // be written.
        test::await(profiles.setPirated("A", true));
        const auto again = test::await(profiles.loadProfiles());
        QCOMPARE(names(again), (QStringList{"A"}));
        QCOMPARE(again[0].mods.size(), 1);
        QCOMPARE(again[0].isPirated, true);
    }

    // The rows show how parsing normalises: fractions are padded to at least three digits, six
    // digits are kept, anything past six is cut, a space may replace 'T', and a date alone means
    // midnight.
    void isoDatesAreReadGenerously_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("milliseconds") << "2024-02-29T23:59:59.123"
                                      << "2024-02-29T23:59:59.123";
        QTest::newRow("microseconds") << "2024-02-29T23:59:59.123456"
                                      << "2024-02-29T23:59:59.123456";
        QTest::newRow("no fraction") << "2024-02-29T23:59:59"
                                     << "2024-02-29T23:59:59.000";
        QTest::newRow("space separator") << "2024-02-29 08:00:00.5"
                                         << "2024-02-29T08:00:00.500";
        QTest::newRow("date only") << "2024-02-29"
                                   << "2024-02-29T00:00:00.000";
        QTest::newRow("nanoseconds cut") << "2024-02-29T08:00:00.123456789"
                                         << "2024-02-29T08:00:00.123456";
    }

    void isoDatesAreReadGenerously() {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        // parse returns an optional that is empty when the text cannot be read. toIsoString always
        // writes 'T' and at least milliseconds.
        const auto parsed = LocalTimestamp::parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->toIsoString(), normalised);
    }
};

// QTEST_GUILESS_MAIN uses a QCoreApplication, because the store needs an event loop but no GUI.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profile_store.moc"
