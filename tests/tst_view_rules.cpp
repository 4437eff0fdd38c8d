/*
 * Data-driven Qt tests of the display rules in ViewRules. Each `_data` slot fills a table of named
 * rows, and its partner slot fetches one row at a time and compares the rule's result with the
 * expected text, number or colour. The rules cover percentages, install lines built from a
 * LocalTimestamp, where a mod came from, avatar letters, mod counts, chip tones, paths, and the
 * timing curves of the neon title and badge animations. The only process-wide state touched is the
 * environment variable set in installationSource, which a scope guard clears when that slot ends.
 */
#include "ui/view_rules.h"

#include <QScopeGuard>
#include <QtTest>

using namespace zentrova;

class TestViewRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percentText_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("shown");
        // 0.456 is expected as 46% and 0.454 as 45%, so the fraction is shown rounded to the
        // nearest whole percent. The 0.005 row pins that exactly half a percent goes up to 1%.
        QTest::newRow("rounds up") << 0.456 << "46%";
        QTest::newRow("rounds down") << 0.454 << "45%";
        QTest::newRow("complete") << 1.0 << "100%";
        QTest::newRow("nothing yet") << 0.0 << "0%";
        QTest::newRow("half a percent goes up") << 0.005 << "1%";
    }
    void percentText() {
        QFETCH(double, progress);
        QFETCH(QString, shown);
        QCOMPARE(ViewRules::percentText(progress), shown);
    }

    void installedLine_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("line");
        // Every row expects the stored ISO stamp with the T turned into a space and any fractional
        // seconds dropped. Enabled rows get the "Instalado:" prefix and disabled rows the
        // "Desactivado ·" form.
        QTest::newRow("enabled, fraction cut") << true << "2024-03-05T07:08:09.123456"
                                               << "Instalado: 2024-03-05 07:08:09";
        QTest::newRow("disabled") << false << "2023-12-31T23:59:59.000"
                                  << "Desactivado · 2023-12-31 23:59:59";
        QTest::newRow("no fraction stored") << true << "2024-01-02T03:04:05"
                                            << "Instalado: 2024-01-02 03:04:05";
    }
    void installedLine() {
        QFETCH(bool, enabled);
        QFETCH(QString, stored);
        QFETCH(QString, line);
        // The same line is checked two ways: parsing first and passing the LocalTimestamp to the
        // static rule, and handing the raw stored string to an instance's installedText. The two
        // paths must agree for every row. QVERIFY stops the row if parsing fails.
        const std::optional<LocalTimestamp> stamp = LocalTimestamp::parse(stored);
        QVERIFY(stamp);
        QCOMPARE(ViewRules::installedLine(enabled, *stamp), line);
        QCOMPARE(ViewRules().installedText(enabled, stored), line);
    }

    void installedLineUsesLocalTime() {
        // A stamp written with an offset is shown in the local time of this machine.
        const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0, 0), Qt::UTC);
        // The expected text comes from Qt's own UTC-to-local conversion, so the test holds in any
        // time zone. The .500 fraction is dropped as in the rows above.
        const QString expected = utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(ViewRules().installedText(true, QStringLiteral("2024-06-01T12:00:00.500Z")),
                 QStringLiteral("Instalado: ") + expected);
    }

    // Rows of one mod name are told apart by where each came from; the download's server wins over
    // a Nexus identity, which a Nexus mod taken from Thunderstore also carries.
    void installationSource_data() {
        QTest::addColumn<QString>("sourceUrl");
        QTest::addColumn<bool>("nexusIds");
        QTest::addColumn<QString>("source");
        QTest::newRow("nexus ids, CDN link")
            << "https://cf-files.example.net/files/123?md5=x" << true << "Nexus Mods";
        QTest::newRow("nexus page without ids")
            << "https://www.nexusmods.com/skyrim/mods/3?tab=files" << false << "Nexus Mods";
        QTest::newRow("thunderstore")
            << "https://thunderstore.io/package/download/Owner/Pkg/1.0.0/" << false << "Thunderstore";
        QTest::newRow("thunderstore CDN, nexus ids")
            << "https://gcdn.thunderstore.io/live/repository/packages/Owner-Pkg-1.0.0.zip" << true
            << "Thunderstore";
        // The server named in ZENTROVA_THUNDERSTORE_URL counts as Thunderstore only for its exact
        // host and port. The port-48000 row falls back to the bare host, the other-host row
        // expects the host lower-cased, and an empty URL gives the Modpack/enlace label.
        QTest::newRow("configured thunderstore server")
            << "http://127.0.0.1:47999/package/download/O/P/1.0.0/" << false << "Thunderstore";
        QTest::newRow("same host, other port") << "http://127.0.0.1:48000/pack.zip" << false << "127.0.0.1";
        QTest::newRow("other host") << "https://GitHub.com/o/r/releases/download/v1/mod.zip" << false
                                    << "github.com";
        QTest::newRow("no host") << "" << false << "Modpack/enlace";
    }
    void installationSource() {
        QFETCH(QString, sourceUrl);
        QFETCH(bool, nexusIds);
        QFETCH(QString, source);
        // This is set before installationSource runs so the configured server is recognised. The
        // scope guard unsets it when the slot returns, including when a failed QCOMPARE returns
        // early, so other slots never see it.
        qputenv("ZENTROVA_THUNDERSTORE_URL", "http://127.0.0.1:47999");
        const auto restore = qScopeGuard([] { qunsetenv("ZENTROVA_THUNDERSTORE_URL"); });
        InstalledMod mod;
        mod.name = QStringLiteral("Mod");
        mod.sourceUrl = sourceUrl;
        if (nexusIds) {
            mod.nexusModId = 123;
            mod.nexusGameDomain = QStringLiteral("skyrim");
        }
        QCOMPARE(ViewRules::installationSource(mod), source);
        // Beyond the source label, this pins how installedLine appends it: a non-empty source
        // follows the disabled line after " · ", while an empty source leaves the enabled line as
        // it was.
        const LocalTimestamp at(QDate(2026, 12, 17), QTime(14, 3, 5));
        QCOMPARE(ViewRules::installedLine(false, at, source),
                 QStringLiteral("Desactivado · 2026-12-17 14:03:05 · ") + source);
        QCOMPARE(ViewRules::installedLine(true, at, QString()),
                 QStringLiteral("Instalado: 2026-12-17 14:03:05"));
    }

    void avatarLetter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("lower case") << "skyrim"
                                    << "S";
        QTest::newRow("accented") << "ñandú"
                                  << "Ñ";
        QTest::newRow("digit") << "7 Days"
                               << "7";
        // The letter is taken by code point, not by UTF-16 unit, so a name starting outside the
        // basic plane keeps both halves of its surrogate pair. Lower-case and accented letters
        // come back upper-cased, digits are kept, and an empty name gives "?".
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9D\x92\x9C"
                                                                      "bc")
                                                 << QString::fromUtf8("\xF0\x9D\x92\x9C");
    }
    void avatarLetter() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(ViewRules::avatarLetter(name), letter);
    }

    void modCountText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // The singular "mod" is expected only for exactly one; zero and two both take "mods".
        QTest::newRow("none") << 0 << "0 mods";
        QTest::newRow("one") << 1 << "1 mod";
        QTest::newRow("two") << 2 << "2 mods";
    }
    void modCountText() {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(ViewRules::modCountText(count), text);
    }

    void chipTone_data() {
        QTest::addColumn<bool>("accent");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<QString>("tone");
        QTest::newRow("plain") << false << false << "muted";
        QTest::newRow("accent") << true << false << "accent";
        QTest::newRow("danger") << false << true << "danger";
        // With both flags set, danger is chosen over accent.
        QTest::newRow("danger wins") << true << true << "danger";
    }
    void chipTone() {
        QFETCH(bool, accent);
        QFETCH(bool, danger);
        QFETCH(QString, tone);
        QCOMPARE(ViewRules::chipTone(accent, danger), tone);
    }

    void displayPathTurnsBackslashes() {
        QCOMPARE(ViewRules::displayPath(QStringLiteral("C:\\Games\\Lethal Company\\BepInEx\\plugins")),
                 QStringLiteral("C:/Games/Lethal Company/BepInEx/plugins"));
        // A path without backslashes comes back unchanged.
        QCOMPARE(ViewRules::displayPath(QStringLiteral("/juegos/a")), QStringLiteral("/juegos/a"));
    }

    void neonGlow_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<double>("k");
        // k = base + (1 - t)(0.5 sin(50 t) + 0.5); sin(25) = -0.132351750...
        QTest::newRow("rest before any hover") << 0.0 << false << 1.0;
        // base is 1 while hovered and 0.5 otherwise. At t = 0 the bracket is 0.5·sin 0 + 0.5 = 0.5
        // with weight 1, giving 1.5 on entry and 1.0 at rest. At t = 1 the (1 − t) factor removes
        // the wobble, leaving only the base.
        QTest::newRow("entry") << 0.0 << true << 1.5;
        QTest::newRow("half way hovered") << 0.5 << true << 1.0 + 0.5 * (0.5 * -0.13235175009777303 + 0.5);
        QTest::newRow("half way left") << 0.5 << false << 0.5 + 0.5 * (0.5 * -0.13235175009777303 + 0.5);
        QTest::newRow("settled hovered") << 1.0 << true << 1.0;
        QTest::newRow("settled after leaving") << 1.0 << false << 0.5;
    }
    void neonGlow() {
        QFETCH(double, t);
        QFETCH(bool, hovered);
        QFETCH(double, k);
        // A tolerance of 1e-9 is used instead of exact equality because the value goes through
        // sin. On failure the message prints the value to twelve significant digits.
        QVERIFY2(qAbs(ViewRules::neonGlowStrength(t, hovered) - k) < 1e-9,
                 qPrintable(QString::number(ViewRules::neonGlowStrength(t, hovered), 'g', 12)));
    }

    void neonColour() {
        const QColor primary(QStringLiteral("#A78BFA"));
        // Both ends return the primary colour unchanged, while the checks below show the sweep
        // leaves it in between. So near t = 1 the colour jumps back from around 300°.
        QCOMPARE(ViewRules::neonGlowColor(0.0, primary), primary);
        QCOMPARE(ViewRules::neonGlowColor(1.0, primary), primary);
        // Half way: hue 150°, saturation 0.55, value 1 → rgb(115, 255, 185), fully opaque.
        const QColor middle = ViewRules::neonGlowColor(0.5, primary);
        QCOMPARE(middle.red(), 115);
        QCOMPARE(middle.green(), 255);
        QCOMPARE(middle.blue(), 185);
        QCOMPARE(middle.alpha(), 255);
        // Just before the end the hue is near 300° (magenta), not the primary colour.
        QVERIFY(qAbs(ViewRules::neonGlowColor(0.999, primary).hueF() * 360 - 299.7) < 0.5);
    }

    void badgeSweep_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<QList<double>>("stops");
        // The expected rows fit a band centred at 1.6t − 0.3 with edges 0.35 either side, each
        // clamped to [0, 1]. At t = 0 the centre is −0.3, so the stops are 0, 0 and 0.05; at t = 1
        // it is 1.3, giving 0.95, 1 and 1.
        QTest::newRow("start: all clamped to the left") << 0.0 << QList<double>{0.0, 0.0, 0.05};
        QTest::newRow("middle") << 0.5 << QList<double>{0.15, 0.5, 0.85};
        QTest::newRow("end: clamped to the right") << 1.0 << QList<double>{0.95, 1.0, 1.0};
    }
    void badgeSweep() {
        QFETCH(double, t);
        QFETCH(QList<double>, stops);
        const QList<double> got = ViewRules::badgeSweepStops(t);
        // Exactly three stops are required before the loop indexes both lists up to 2.
        QCOMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(qAbs(got[i] - stops[i]) < 1e-9, qPrintable(QString::number(got[i])));
        }
    }

    void badgePulse() {
        // Over one pulse the opacity starts at 0, is 0.65 half way, and is back to 0 at the end.
        QVERIFY(qAbs(ViewRules::badgePulseOpacity(0.0)) < 1e-9);
        QVERIFY(qAbs(ViewRules::badgePulseOpacity(0.5) - 0.65) < 1e-9);
        QVERIFY(qAbs(ViewRules::badgePulseOpacity(1.0)) < 1e-9);
    }
};

// The GUI-less main runs every slot without creating a window.
QTEST_GUILESS_MAIN(TestViewRules)
#include "tst_view_rules.moc"
