#include "app/error.h"
#include "store/preferences.h"
#include "store/profile_store.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace zentrova;

namespace {

const QString key = QStringLiteral("zentrova_profiles");

QString stored() { return Preferences::read(key).value_or(QStringLiteral("<none>")); }

void store(const QString& document) { Preferences::write(key, document); }

InstalledMod mod(const QString& name, bool enabled = true) {
    InstalledMod m;
    m.name = name;
    m.sourceUrl = QStringLiteral("https://example.org/") + name;
    m.entries = {name + QStringLiteral(".dll")};
    m.installedAt = LocalTimestamp{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime), 0};
    m.isEnabled = enabled;
    return m;
}

GameProfile profile(const QString& name, const std::optional<QString>& domain = std::nullopt) {
    GameProfile p;
    p.name = name;
    p.modsPath = QStringLiteral("C:\\Games\\") + name + QStringLiteral("\\Mods");
    p.nexusGameDomain = domain;
    return p;
}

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

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaProfileTest"));
    }

    void init() { QSettings().clear(); }

    void documentIsWrittenByteForByte() {
        GameProfile p = profile(QStringLiteral("Skyrim"), QStringLiteral("skyrimspecialedition"));
        p.exePath = QStringLiteral("C:\\Games\\Skyrim\\SkyrimSE.exe");
        InstalledMod a = mod(QStringLiteral("Ñandú \"Mod\""));
        a.pictureUrl = QStringLiteral("https://img/x.png");
        a.nexusModId = 12345;
        a.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        a.installedAt.microsecond = 789;
        InstalledMod b = mod(QStringLiteral("B"), false);
        b.entries = {};
        p.mods = {a, b};
        test::await(profiles.saveProfiles({p, profile(QStringLiteral("Otro"))}));

        // The expected bytes live in a fixture so that quotes and backslashes stay literal.
        QFile fixture(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/profile_document.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(fixture.readAll());
        QCOMPARE(stored(), expected);

        // And it reads back to the same values, microseconds included.
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded.size(), 2);
        QVERIFY(loaded[0] == p);
        QCOMPARE(ProfileStore::encode(loaded), expected);
    }

    void missingOptionalKeysTakeTheirDefaults() {
        store(QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{"name":"x","sourceUrl":"","entries":["e"],)"
                             R"("installedAt":"2024-06-01T12:00:00Z"}]},{"name":"B","modsPath":"/b","isPirated":null}])"));
        const auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded[0].isPirated, false);
        QCOMPARE(loaded[0].nexusGameDomain, std::nullopt);
        QCOMPARE(loaded[0].mods.size(), 1);
        QCOMPARE(loaded[0].mods[0].isEnabled, true);
        QCOMPARE(loaded[0].mods[0].nexusModId, std::nullopt);
        // A zone in the stored date is converted to local time.
        QCOMPARE(loaded[0].mods[0].installedAt.toDateTime().toUTC(),
                 QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
        QVERIFY(loaded[1].mods.isEmpty());
    }

    void emptyOrMissingDocumentIsAnEmptyList() {
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
        QCOMPARE(test::await(profiles.findByNexusDomain(QStringLiteral("x"))), std::nullopt);
        store(QString());
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
    }

    void unreadableDocumentIsNeverOverwritten_data() {
        QTest::addColumn<QString>("document");
        const QString goodMod = QStringLiteral(R"("name":"m","sourceUrl":"u","entries":[],"installedAt":"2024-01-01T00:00:00.000")");
        QTest::newRow("not json") << QStringLiteral("[{\"name\":");
        QTest::newRow("not an array") << QStringLiteral(R"({"name":"A","modsPath":"/m"})");
        QTest::newRow("array of numbers") << QStringLiteral("[1]");
        QTest::newRow("missing name") << QStringLiteral(R"([{"modsPath":"/m"}])");
        QTest::newRow("null modsPath") << QStringLiteral(R"([{"name":"A","modsPath":null}])");
        QTest::newRow("number for name") << QStringLiteral(R"([{"name":5,"modsPath":"/m"}])");
        QTest::newRow("string for isPirated") << QStringLiteral(R"([{"name":"A","modsPath":"/m","isPirated":"no"}])");
        QTest::newRow("mods not a list") << QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":{}}])");
        QTest::newRow("entry not a string")
            << QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","sourceUrl":"u","entries":[1],"installedAt":"2024-01-01"}]}])");
        QTest::newRow("date not ISO")
            << QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","sourceUrl":"u","entries":[],"installedAt":"ayer"}]}])");
        QTest::newRow("missing sourceUrl")
            << QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{"name":"m","entries":[],"installedAt":"2024-01-01"}]}])");
        QTest::newRow("fractional nexusModId")
            << (QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{)") + goodMod + QStringLiteral(R"(,"nexusModId":1.5}]}])"));
        QTest::newRow("text nexusModId")
            << (QStringLiteral(R"([{"name":"A","modsPath":"/m","mods":[{)") + goodMod + QStringLiteral(R"(,"nexusModId":"7"}]}])"));
    }

    void unreadableDocumentIsNeverOverwritten() {
        QFETCH(QString, document);
        store(document);
        QVERIFY(!test::errorOf(profiles.loadProfiles()).isEmpty());
        QVERIFY(!test::errorOf(profiles.addProfile(profile(QStringLiteral("Nuevo")))).isEmpty());
        QVERIFY(!test::errorOf(profiles.removeProfile(QStringLiteral("A"))).isEmpty());
        QVERIFY(!test::errorOf(profiles.addModToProfile(QStringLiteral("A"), mod(QStringLiteral("z")))).isEmpty());
        QVERIFY(!test::errorOf(profiles.setPirated(QStringLiteral("A"), true)).isEmpty());
        QVERIFY(!test::errorOf(profiles.findByNexusDomain(QStringLiteral("a"))).isEmpty());
        QCOMPARE(stored(), document);
    }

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
        test::await(profiles.renameProfile("B", "A"));
        QCOMPARE(names(test::await(profiles.loadProfiles())), (QStringList{"A", "A"}));
        test::await(profiles.setGameVersion("A", "1.2"));
        auto loaded = test::await(profiles.loadProfiles());
        QCOMPARE(loaded[0].gameVersion, QStringLiteral("1.2"));
        QCOMPARE(loaded[1].gameVersion, std::nullopt);
        test::await(profiles.removeProfile("A"));
        QVERIFY(test::await(profiles.loadProfiles()).isEmpty());
    }

    void unknownProfileChangesNothingAndStoresNothing() {
        test::await(profiles.setExePath(QStringLiteral("nadie"), QStringLiteral("x.exe")));
        QVERIFY(!Preferences::contains(key));
    }

    void modOperationsTreatEqualNamesAlike() {
        GameProfile p = profile("A");
        p.mods = {mod("x"), mod("y"), mod("x")};
        test::await(profiles.saveProfiles({p}));

        test::await(profiles.setModEnabled("A", "x", false));
        auto mods = test::await(profiles.loadProfiles())[0].mods;
        QCOMPARE(mods.size(), 3);
        QCOMPARE(mods[0].isEnabled, false);
        QCOMPARE(mods[1].isEnabled, true);
        QCOMPARE(mods[2].isEnabled, false);

        test::await(profiles.removeModFromProfile("A", "x"));
        mods = test::await(profiles.loadProfiles())[0].mods;
        QCOMPARE(mods.size(), 1);
        QCOMPARE(mods[0].name, QStringLiteral("y"));
    }

    void copyWithKeepsWhatIsNotGiven() {
        GameProfile p = profile("A", QStringLiteral("dom"));
        p.gameVersion = QStringLiteral("1.0");
        const GameProfile q = p.copyWith({.isPirated = true});
        QCOMPARE(q.gameVersion, QStringLiteral("1.0"));
        QCOMPARE(q.nexusGameDomain, QStringLiteral("dom"));
        QCOMPARE(q.isPirated, true);
        const InstalledMod m = mod("m").copyWith(false);
        QCOMPARE(m.isEnabled, false);
        QCOMPARE(m.name, QStringLiteral("m"));
    }

    void findByNexusDomainIsCaseSensitive() {
        test::await(profiles.saveProfiles({profile("A"), profile("B", QStringLiteral("skyrim")), profile("C", QStringLiteral("skyrim"))}));
        QCOMPARE(test::await(profiles.findByNexusDomain("Skyrim")), std::nullopt);
        const auto found = test::await(profiles.findByNexusDomain("skyrim"));
        QVERIFY(found);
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
        QCOMPARE(loaded[0].mods.size(), 2);
        QCOMPARE(loaded[0].mods[0].name, QStringLiteral("uno"));
        QCOMPARE(loaded[0].mods[1].name, QStringLiteral("dos"));
        QCOMPARE(loaded[0].isPirated, true);
    }

    void isoDatesAreReadGenerously_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("milliseconds") << "2024-02-29T23:59:59.123" << "2024-02-29T23:59:59.123";
        QTest::newRow("microseconds") << "2024-02-29T23:59:59.123456" << "2024-02-29T23:59:59.123456";
        QTest::newRow("no fraction") << "2024-02-29T23:59:59" << "2024-02-29T23:59:59.000";
        QTest::newRow("space separator") << "2024-02-29 08:00:00.5" << "2024-02-29T08:00:00.500";
        QTest::newRow("date only") << "2024-02-29" << "2024-02-29T00:00:00.000";
        QTest::newRow("nanoseconds cut") << "2024-02-29T08:00:00.123456789" << "2024-02-29T08:00:00.123456";
    }

    void isoDatesAreReadGenerously() {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        const auto parsed = LocalTimestamp::parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->toIsoString(), normalised);
    }
};

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profile_store.moc"
