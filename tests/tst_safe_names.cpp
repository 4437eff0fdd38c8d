/*
 * Table-driven Qt tests of two name checks: `isSafeName`, which decides whether one path component
 * can serve as a file name on Windows, and `safeRelativeParts`, which splits an archive entry path
 * into components that stay below the extraction folder or refuses the whole path. Each `_data`
 * slot fills rows of input and expected result. The slot of the same name without `_data` then
 * runs once per row, reading the row through `QFETCH`.
 */
#include "install/safe_names.h"

#include <QtTest>

using namespace zentrova;

class TestSafeNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One component, as a downloaded file's name or a recorded entry.
    void windowsReadsTheseAsSomethingElse_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        // Accepted rows come first. Dots or blanks inside a name are fine, and so is a leading
        // dot; only the whole name or its ending decides.
        QTest::newRow("plain") << "plugin.dll" << true;
        QTest::newRow("dots inside") << "..hidden..txt" << true;
        QTest::newRow("leading dot") << ".config" << true;
        QTest::newRow("blank inside") << "My Mod 1.2.zip" << true;
        QTest::newRow("unicode") << "Ñandú über.txt" << true;
        // Device words count only as the whole name, or as the part before the first dot. So
        // `CONFIG.ini`, `nullmod.zip`, `COM.txt` and `COM10` pass, because their stem is longer
        // than the device word or has no single digit after `COM`.
        QTest::newRow("device as a longer word") << "CONFIG.ini" << true;
        QTest::newRow("device with more letters") << "nullmod.zip" << true;
        QTest::newRow("COM without a digit") << "COM.txt" << true;
        QTest::newRow("COM10") << "COM10" << true;
        // Here the device word sits after the dot, which is an extension, not the stem, so the
        // name passes.
        QTest::newRow("device name after a dot") << "mod.con" << true;

        // Refused rows. Names made only of dots would point at the folder itself or at its parent.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("three dots") << "..." << false;
        // A colon anywhere is refused. Before it Windows reads a drive letter; after it, an
        // alternate data stream of the file.
        QTest::newRow("drive relative") << "C:evil.exe" << false;
        QTest::newRow("drive absolute") << "D:\\x.dll" << false;
        QTest::newRow("stream") << "readme.txt:hidden" << false;
        QTest::newRow("default data stream") << "a.dll::$DATA" << false;
        // Windows drops a trailing dot or blank, so these names would open a different file from
        // the one written.
        QTest::newRow("trailing dot") << "plugin.dll." << false;
        QTest::newRow("trailing blank") << "plugin.dll " << false;
        QTest::newRow("only blanks") << "   " << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("CON") << "CON" << false;
        QTest::newRow("con lower case") << "con" << false;
        QTest::newRow("NUL with extension") << "NUL.txt" << false;
        QTest::newRow("CON with extension") << "CON.txt" << false;
        QTest::newRow("PRN with two extensions") << "prn.tar.gz" << false;
        // Blanks between the device word and the dot are ignored when the stem is matched, so `AUX
        // .log` still names the device.
        QTest::newRow("AUX blank before dot") << "AUX .log" << false;
        QTest::newRow("COM1") << "COM1" << false;
        QTest::newRow("com9 with extension") << "com9.dll" << false;
        QTest::newRow("LPT0") << "LPT0" << false;
        // A superscript digit after `LPT` or `COM` also names a port, so a check that accepts only
        // ASCII digits would miss this row.
        QTest::newRow("LPT superscript") << QStringLiteral("LPT\u00B9") << false;
        QTest::newRow("CONIN$") << "CONIN$" << false;
        QTest::newRow("conout$ with extension") << "conout$.txt" << false;
        // Windows allows none of the codes below the blank in a name, and a manifest holding one
        // could not be read back.
        QTest::newRow("carriage return (Mac folder icon)") << "Icon\r" << false;
        QTest::newRow("tab inside") << "a\tb.txt" << false;
        QTest::newRow("line feed inside") << "line\nfeed.txt" << false;
        QTest::newRow("first control code") << QStringLiteral("\x01x") << false;
        QTest::newRow("last control code") << QStringLiteral("x\x1F") << false;
    }

    void windowsReadsTheseAsSomethingElse() {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        // Compares `isSafeName` with the expected verdict for each row.
        QCOMPARE(names::isSafeName(name), safe);
    }

    // Archive entry names: "" means the entry is refused.
    void entryPathsBelowTheirFolder_data() {
        QTest::addColumn<QString>("path");
        // The expected components are joined with `|`, so a whole list compares as one string.
        QTest::addColumn<QString>("parts");
        QTest::newRow("nested") << "Mod/plugins/a.dll"
                                << "Mod|plugins|a.dll";
        // A trailing separator leaves no empty last component.
        QTest::newRow("folder entry") << "Mod/config/"
                                      << "Mod|config";
        QTest::newRow("backslashes") << "Mod\\plugins\\a.dll"
                                     << "Mod|plugins|a.dll";
        // `.` is dropped and `..` removes the component before it. `a/./b/../c.txt` becomes `a`,
        // then `b`, then `b` is removed, giving `a|c.txt`.
        QTest::newRow("dot and climb inside") << "a/./b/../c.txt"
                                              << "a|c.txt";
        QTest::newRow("doubled separators") << "a//b.txt"
                                            << "a|b.txt";

        QTest::newRow("climbs out") << "../up.txt"
                                    << "";
        // Two climbs return to the top of the folder, and the third would leave it, so the whole
        // path is refused.
        QTest::newRow("climbs out later") << "a/b/../../../up.txt"
                                          << "";
        QTest::newRow("climbs with backslashes") << "..\\up.txt"
                                                 << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
        QTest::newRow("absolute backslash") << "\\Windows\\x.dll"
                                            << "";
        QTest::newRow("unc") << "\\\\server\\share\\x.dll"
                             << "";
        // Resolves to no component at all, and is refused rather than naming the extraction folder
        // itself.
        QTest::newRow("the folder itself") << "a/.."
                                           << "";
        QTest::newRow("only a dot") << "./"
                                    << "";
        QTest::newRow("drive letter first") << "C:/evil.txt"
                                            << "";
        QTest::newRow("drive letter inside") << "a/D:/x.dll"
                                             << "";
        // Every component goes through the same rules as single names, so a colon, a trailing dot
        // or blank, a device word or a control code anywhere refuses the whole path.
        QTest::newRow("drive relative inside") << "Mod/C:evil.exe"
                                               << "";
        QTest::newRow("stream") << "Mod/a.dll:payload"
                                << "";
        QTest::newRow("trailing dot in a folder") << "Mod./a.dll"
                                                  << "";
        QTest::newRow("trailing blank in a file") << "Mod/a.dll "
                                                  << "";
        QTest::newRow("device folder") << "Mod/CON/a.dll"
                                       << "";
        QTest::newRow("device file") << "Mod/nul.txt"
                                     << "";
        QTest::newRow("device port") << "COM1.ini"
                                     << "";
        QTest::newRow("control code in a file") << "Mod/Icon\r"
                                                << "";
        QTest::newRow("control code in a folder") << "Mod\t/a.dll"
                                                  << "";
    }

    void entryPathsBelowTheirFolder() {
        QFETCH(QString, path);
        QFETCH(QString, parts);
        const auto got = names::safeRelativeParts(path);
        // An empty optional becomes an empty `QString`, which is how refusals match the `""` rows.
        QCOMPARE(got ? got->join(QLatin1Char('|')) : QString(), parts);
    }
};

QTEST_GUILESS_MAIN(TestSafeNames)
#include "tst_safe_names.moc"
