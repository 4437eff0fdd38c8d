/*
 * Tests the mod installer's disable, enable, uninstall and missing-entry checks on real folders.
 * Each test gets a fresh mods folder from modsFolder, filled by build from a Tree that maps
 * relative paths to contents, where a key ending in '/' is a directory. The installer's
 * asynchronous calls run through test::await or test::errorOf, and the result is compared with
 * test::tree or with single file reads. A disabled mod's entries are expected under
 * .zentrova_disabled/ in a folder named by ModInstaller::safeName, so two mod names with the same
 * safe name share one folder.
 */
#include "install/mod_installer.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

namespace {

// Keys come in QMap's sorted order. A key ending in '/' only creates that directory and its
// "<dir>" value is never written; every other key becomes a file holding its value.
void build(const QString& root, const Tree& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key().endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + it.key());
        } else {
            test::writeFile(root + QLatin1Char('/') + it.key(), it.value());
        }
    }
}

// What a mods folder looks like with two mods installed: "Better UI 1.2" placed a folder and a
// file, "Other" placed a file; both filled the shared "Common" folder.
const Tree installed{{"BetterUI/", "<dir>"},       {"BetterUI/ui.dll", "ui"},
                     {"BetterUI/cfg/", "<dir>"},   {"BetterUI/cfg/ui.ini", "x"},
                     {"betterui.esp", "esp"},      {"Common/", "<dir>"},
                     {"Common/from-ui.txt", "ui"}, {"Common/from-other.txt", "other"},
                     {"other.pak", "pak"}};
// The top-level names the "Better UI 1.2" mod recorded. "Common" is listed whole although it also
// holds the other mod's file, so operations on this mod carry that file along.
const QStringList betterUiEntries = {"BetterUI", "betterui.esp", "Common"};

// Returns a copy without each key that starts with the prefix. The match is a plain,
// case-sensitive prefix, so "BetterUI" drops "BetterUI/cfg/ui.ini" but not "betterui.esp". erase
// hands back the following iterator, so the loop advances with std::next only when nothing was
// removed.
Tree without(Tree tree, const QString& prefix) {
    for (auto it = tree.begin(); it != tree.end();) {
        it = it.key().startsWith(prefix) ? tree.erase(it) : std::next(it);
    }
    return tree;
}

} // namespace

class TestModLifecycle : public QObject {
    Q_OBJECT
    ModInstaller installer;
    QTemporaryDir work;
    int counter = 0;

    QString modsFolder(const Tree& content = installed) {
        // The counter is raised before use, so the first folder is mods1 and each call gets a
        // folder no other test has touched.
        const QString path = work.filePath(QStringLiteral("mods%1").arg(++counter));
        QDir().mkpath(path);
        build(path, content);
        return path;
    }

private Q_SLOTS:
    // Each character other than an ASCII letter, digit, underscore or dash becomes exactly one
    // underscore. In "Ñandú Café" the Ñ, ú, space and é each give one, so ten characters stay ten:
    // "_and__Caf_". Dots, slashes and backslashes are replaced too.
    void safeNameKeepsOnlyAsciiLettersDigitsUnderscoreAndDash_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("spaces and dots") << "Better UI 1.2"
                                         << "Better_UI_1_2";
        QTest::newRow("accents") << "Ñandú Café"
                                 << "_and__Caf_";
        QTest::newRow("kept as is") << "Mod_Name-2"
                                    << "Mod_Name-2";
        QTest::newRow("separators") << "../a\\b/c"
                                    << "___a_b_c";
    }

    void safeNameKeepsOnlyAsciiLettersDigitsUnderscoreAndDash() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(ModInstaller::safeName(name), safe);
    }

    // Disable moves each listed entry, with everything below it, into
    // .zentrova_disabled/Better_UI_1_2 under its relative path; enable moves them back.
    void disableThenEnableRestoresEveryEntry() {
        const QString mods = modsFolder();
        test::await(installer.disableMod(mods, QStringLiteral("Better UI 1.2"), betterUiEntries));

        Tree disabled = without(without(without(installed, "BetterUI"), "betterui.esp"), "Common");
        disabled.insert(".zentrova_disabled/", "<dir>");
        disabled.insert(".zentrova_disabled/Better_UI_1_2/", "<dir>");
        for (auto it = installed.begin(); it != installed.end(); ++it) {
            for (const QString& entry : betterUiEntries) {
                // Matching entry + '/' takes a key only if it is the entry itself or lies below
                // it, never a sibling whose name merely begins with the same letters.
                if (it.key() == entry || it.key().startsWith(entry + QLatin1Char('/'))) {
                    disabled.insert(".zentrova_disabled/Better_UI_1_2/" + it.key(), it.value());
                }
            }
        }
        QCOMPARE(test::tree(mods), disabled);
        // With false the entries are looked for in the mod's disabled folder, where all three now
        // are, so none is reported missing.
        QCOMPARE(test::await(installer.findMissingEntries(mods, QStringLiteral("Better UI 1.2"),
                                                          betterUiEntries, false)),
                 QStringList());

        test::await(installer.enableMod(mods, QStringLiteral("Better UI 1.2"), betterUiEntries));
        Tree restored = installed;
        restored.insert(".zentrova_disabled/", "<dir>"); // the parent stays, empty
        // The mod's own Better_UI_1_2 folder is gone after enabling, which is why the expected
        // tree lacks it.
        QCOMPARE(test::tree(mods), restored);
    }

    // vanished.dll never existed; disable, enable and uninstall all skip it, BetterUI goes out and
    // back, and M's disabled folder does not remain.
    void entriesThatAreGoneAreSkippedEverywhere() {
        const QString mods = modsFolder();
        const QStringList entries = {"BetterUI", "vanished.dll"};
        test::await(installer.disableMod(mods, QStringLiteral("M"), entries));
        test::await(installer.enableMod(mods, QStringLiteral("M"), entries));
        test::await(installer.uninstall(mods, {QStringLiteral("vanished.dll")}, false, QStringLiteral("M")));
        Tree expected = installed;
        expected.insert(".zentrova_disabled/", "<dir>");
        QCOMPARE(test::tree(mods), expected);
    }

    // "A B" and "A.B" both become "A_B", so their disabled entries land in one folder.
    void modsWhoseSafeNamesCollideShareAFolder() {
        const QString mods = modsFolder();
        test::await(installer.disableMod(mods, QStringLiteral("A B"), {QStringLiteral("BetterUI")}));
        test::await(installer.disableMod(mods, QStringLiteral("A.B"), {QStringLiteral("other.pak")}));
        const QString shared = mods + QStringLiteral("/.zentrova_disabled/A_B");
        QVERIFY(QFileInfo(shared + QStringLiteral("/BetterUI/ui.dll")).isFile());
        QVERIFY(QFileInfo(shared + QStringLiteral("/other.pak")).isFile());

        test::await(installer.enableMod(mods, QStringLiteral("A B"), {QStringLiteral("BetterUI")}));
        QVERIFY(QFileInfo(mods + QStringLiteral("/BetterUI/ui.dll")).isFile());
        QVERIFY(QFileInfo(shared + QStringLiteral("/other.pak")).isFile()); // the other mod's stays

        test::await(installer.enableMod(mods, QStringLiteral("A.B"), {QStringLiteral("other.pak")}));
        QVERIFY(!QFileInfo::exists(shared)); // empty now, so removed
        // Only the mod's own folder is removed when empty; the .zentrova_disabled parent is kept.
        QVERIFY(QFileInfo(mods + QStringLiteral("/.zentrova_disabled")).isDir());
    }

    // Sharing a folder, the second mod's move must not replace the first one's file of the same
    // name: it fails instead, and both files stay.
    void aMoveNeverReplacesWhatStandsAtItsDestination() {
        const QString mods = modsFolder({{"same.dll", "first"}});
        test::await(installer.disableMod(mods, QStringLiteral("A B"), {QStringLiteral("same.dll")}));
        // A second same.dll appears where the first was, so the next disable aims at a name
        // already taken in the shared A_B folder.
        test::writeFile(mods + QStringLiteral("/same.dll"), "second");
        const QString error =
            test::errorOf(installer.disableMod(mods, QStringLiteral("A.B"), {QStringLiteral("same.dll")}));
        QVERIFY2(error.startsWith(QStringLiteral("No se pudo mover ")), qPrintable(error));
        QCOMPARE(test::readFile(mods + QStringLiteral("/.zentrova_disabled/A_B/same.dll")),
                 QByteArray("first"));
        QCOMPARE(test::readFile(mods + QStringLiteral("/same.dll")), QByteArray("second"));
    }

    void uninstallDeletesWhereTheStateSays() {
        // Enabled: the shared folder goes as a whole, the other mod's files inside it included.
        const QString mods = modsFolder();
        // With false the mod counts as enabled and its entries are deleted in the mods folder
        // itself; Common goes with from-other.txt inside.
        test::await(installer.uninstall(mods, betterUiEntries, false, QStringLiteral("Better UI 1.2")));
        QCOMPARE(test::tree(mods), (Tree{{"other.pak", "pak"}}));

        // Disabled: only the disabled folder is searched; a same-named file in the mods folder stays.
        const QString mods2 = modsFolder();
        test::await(installer.disableMod(mods2, QStringLiteral("Other"), {QStringLiteral("other.pak")}));
        test::writeFile(mods2 + QStringLiteral("/other.pak"), "a new copy");
        // Here true marks the mod as disabled; once its only entry is deleted, its disabled folder
        // is removed too.
        test::await(installer.uninstall(mods2, {QStringLiteral("other.pak")}, true, QStringLiteral("Other")));
        QVERIFY(!QFileInfo::exists(mods2 + QStringLiteral("/.zentrova_disabled/Other")));
        QCOMPARE(test::readFile(mods2 + QStringLiteral("/other.pak")), QByteArray("a new copy"));
    }

    void missingEntriesInRecordedOrder() {
        const QString mods = modsFolder();
        // The list is not sorted, and the missing names come back in this recorded order,
        // other.pak before Common.
        const QStringList entries = {"other.pak", "BetterUI", "Common", "betterui.esp"};
        QDir(mods + QStringLiteral("/Common")).removeRecursively();
        QFile::remove(mods + QStringLiteral("/other.pak"));
        // With true the entries are looked for in the mods folder, where Common and other.pak were
        // just deleted.
        QCOMPARE(test::await(installer.findMissingEntries(mods, QStringLiteral("X"), entries, true)),
                 QStringList({"other.pak", "Common"}));

        // Disabled, with its disabled folder deleted by hand: everything is missing.
        QCOMPARE(test::await(installer.findMissingEntries(mods, QStringLiteral("X"), entries, false)),
                 entries);
    }

    void entriesThatAreNoPlainNamesNeverReachOutside() {
        const QString mods = modsFolder();
        const QString parent = QFileInfo(mods).absolutePath();
        test::writeFile(parent + QStringLiteral("/beside-mods.txt"), "must survive");
        // None of these is a plain top-level name. Uninstall deletes none, disable moves none but
        // still creates the Hostile folder, and all five are reported missing, even
        // BetterUI/ui.dll, which exists.
        const QStringList hostile = {"", ".", "..", "../beside-mods.txt", "BetterUI/ui.dll"};

        test::await(installer.uninstall(mods, hostile, false, QStringLiteral("Hostile")));
        test::await(installer.disableMod(mods, QStringLiteral("Hostile"), hostile));
        Tree expected = installed;
        expected.insert(".zentrova_disabled/", "<dir>");
        expected.insert(".zentrova_disabled/Hostile/", "<dir>");
        QCOMPARE(test::tree(mods), expected);
        QCOMPARE(test::readFile(parent + QStringLiteral("/beside-mods.txt")), QByteArray("must survive"));
        QCOMPARE(test::await(installer.findMissingEntries(mods, QStringLiteral("Hostile"), hostile, true)),
                 hostile);
    }

    void aFailingMoveEndsTheOperationAndKeepsWhatMoved() {
        const QString mods = modsFolder();
        // The destination of the second entry is a folder that is not empty: the rename fails.
        build(mods, {{".zentrova_disabled/M/Common/blocker.txt", "b"}});
        // Entries are handled in list order: betterui.esp moves first, Common fails against the
        // blocker, and other.pak is never tried.
        const QStringList entries = {"betterui.esp", "Common", "other.pak"};
        const QString error = test::errorOf(installer.disableMod(mods, QStringLiteral("M"), entries));
        QVERIFY2(!error.isEmpty(), "renaming onto a folder that is not empty must fail");
        // The move that already happened is not undone.
        QVERIFY(QFileInfo(mods + QStringLiteral("/.zentrova_disabled/M/betterui.esp")).isFile());
        QVERIFY(QFileInfo(mods + QStringLiteral("/Common/from-ui.txt")).isFile());
        QVERIFY(QFileInfo(mods + QStringLiteral("/other.pak")).isFile()); // never reached
    }
};

// Runs the tests under a QCoreApplication without a GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestModLifecycle)
#include "tst_mod_lifecycle.moc"
