/*
 * Exercises placement::resolveCopySource and placement::copyDirContents against real folders on
 * disk. Each test builds a source tree, and often a target tree, with build(), runs the
 * asynchronous call through test::await or test::errorOf, and compares test::tree snapshots, in
 * which a folder shows as "path/" mapped to "<dir>". All tests share the fixture's work directory,
 * and folder() hands out numbered subfolders so no two trees overlap. The cases cover choosing
 * which folder to copy from, merging into a filled target with a backup of what was replaced,
 * skipping top-level names, and leaving out links, unsafe names and the app's own folders. They
 * also cover undoing everything when placement fails.
 */
#include "install/placement.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

// Registers SourceUse with the meta-type system so it can be a QTest data column;
// addColumn<placement::SourceUse> needs this to compile.
Q_DECLARE_METATYPE(zentrova::placement::SourceUse)

namespace {

// Takes the list by value and sorts the copy, so the comparisons below do not depend on the order
// placement reports names in.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Builds a tree from "path" -> content; a path ending in "/" is an empty folder.
void build(const QString& root, const Tree& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key().endsWith(QLatin1Char('/'))) {
            // Only file keys carry content; the value of a folder key is ignored and the folder is
            // made with mkpath under root.
            QDir().mkpath(root + QLatin1Char('/') + it.key());
        } else {
            test::writeFile(root + QLatin1Char('/') + it.key(), it.value());
        }
    }
}

// Lower-case whole file names given to copyDirContents as its skip set; the tests below show that
// matching ignores letter case, so "README.MD" or "Manifest.JSON" at the top of a source are
// dropped through these entries.
const QSet<QString> thunderstoreSkips = {"readme.md",    "readme.txt",    "license.txt",   "license.md",
                                         "changelog.md", "changelog.txt", "manifest.json", "icon.png"};

} // namespace

// The QTemporaryDir member lives as long as the test object, so every folder handed out is removed
// when the run ends; counter only grows, so folder() never returns the same path twice in one run.
class TestPlacement : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    int counter = 0;

    // A new, empty folder for each use.
    QString folder() {
        // Pre-increment makes the first call return "<work>/1", the second "<work>/2", and so on.
        const QString path = work.filePath(QString::number(++counter));
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    // extracted is the archive's tree, flatten says whether the caller asks to step into a lone
    // top folder, and source is the expected answer relative to root, where empty means root
    // itself.
    void copySourceIsChosenOnce_data() {
        QTest::addColumn<Tree>("extracted");
        QTest::addColumn<bool>("flatten");
        QTest::addColumn<QString>("source"); // relative to the extracted folder
        QTest::newRow("no flattening asked") << Tree{{"Mod/a.dll", "a"}} << false << "";
        QTest::newRow("one folder") << Tree{{"Mod/a.dll", "a"}} << true << "Mod";
        // Expects "Outer", not "Outer/Inner": flattening steps down one level at most.
        QTest::newRow("one folder in one folder: once only")
            << Tree{{"Outer/Inner/a.dll", "a"}} << true << "Outer";
        // A file beside the folder that is not a package page file keeps root as the source.
        QTest::newRow("folder and another file")
            << Tree{{"Mod/a.dll", "a"}, {"notes.txt", "n"}} << true << "";
        // A package's page files beside its one folder are not placed: the folder still is the
        // content, as in a BepInEx pack.
        QTest::newRow("folder and read-me") << Tree{{"Mod/a.dll", "a"}, {"README.md", "r"}} << true << "Mod";
        // The page files differ in letter case ("Icon.PNG", "CHANGELOG.md") and include "LICENSE"
        // with no extension, and none of them stops the lone "BepInExPack" folder from being
        // chosen.
        QTest::newRow("pack beside every site file") << Tree{{"BepInExPack/BepInEx/core/BepInEx.dll", "b"},
                                                             {"BepInExPack/winhttp.dll", "w"},
                                                             {"manifest.json", "{}"},
                                                             {"Icon.PNG", "i"},
                                                             {"README.md", "r"},
                                                             {"readme.txt", "r"},
                                                             {"CHANGELOG.md", "c"},
                                                             {"changelog.txt", "c"},
                                                             {"LICENSE", "l"},
                                                             {"license.md", "l"},
                                                             {"License.txt", "l"}}
                                                     << true << "BepInExPack";
        // Once the site files are set aside two folders remain, so no single folder is picked and
        // root is returned.
        QTest::newRow("site files and two folders")
            << Tree{{"A/a.dll", "a"}, {"B/b.dll", "b"}, {"manifest.json", "{}"}} << true << "";
        // Nothing is left after the site files, so there is no folder to step into.
        QTest::newRow("only site files") << Tree{{"manifest.json", "{}"}, {"icon.png", "i"}} << true << "";
        // "icon.png/x" makes icon.png a folder; this row expects root, so a folder bearing a
        // site-file name still counts as a second entry.
        QTest::newRow("a folder named like a site file")
            << Tree{{"Mod/a.dll", "a"}, {"icon.png/x", "x"}} << true << "";
        QTest::newRow("site files, no flattening asked")
            << Tree{{"Mod/a.dll", "a"}, {"manifest.json", "{}"}} << false << "";
        // A lone file is not a folder to step into, so root stays.
        QTest::newRow("one file") << Tree{{"a.dll", "a"}} << true << "";
        QTest::newRow("empty") << Tree{} << true << "";
        // Keys ending in "/" make two empty folders; being empty, they still count as two entries
        // and root stays.
        QTest::newRow("two folders") << Tree{{"A/", ""}, {"B/", ""}} << true << "";
        // Zentrova's own folders are never placed into, so never flattened into either.
        QTest::newRow("only a disabled-mods folder")
            << Tree{{".zentrova_disabled/M/a.dll", "a"}} << true << "";
        // The capitals in ".ZENTROVA" do not matter: the folder is still recognised and not
        // flattened into.
        QTest::newRow("only a state folder, in capitals") << Tree{{".ZENTROVA/x.json", "{}"}} << true << "";
    }

    void copySourceIsChosenOnce() {
        QFETCH(Tree, extracted);
        QFETCH(bool, flatten);
        QFETCH(QString, source);
        const QString root = folder();
        build(root, extracted);
        // Each row runs in a fresh folder; an empty source column means resolveCopySource must
        // return root exactly, with no trailing slash added.
        const QString expected = source.isEmpty() ? root : root + QLatin1Char('/') + source;
        QCOMPARE(test::await(placement::resolveCopySource(root, flatten)), expected);
    }

    // The only entry is a symbolic link to another folder; resolveCopySource must return root
    // rather than treat the link as a folder to flatten into, which would point the copy outside
    // the extracted tree.
    void aLinkAloneIsNotAFolderToFlatten() {
        const QString root = folder();
        const QString elsewhere = folder();
        QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/linked")));
        QCOMPARE(test::await(placement::resolveCopySource(root, true)), root);
    }

    // Every way of placing gives the target the same result: copying from a source that stays,
    // moving out of a disposable one on the same volume, and the copy it falls back to across
    // volumes (/dev/shm is a memory file system, apart from the test's folder).
    void placesChildrenMergingAndReplacing_data() {
        QTest::addColumn<placement::SourceUse>("use");
        QTest::addColumn<bool>("otherVolume");
        // Keep leaves the source as it was; Consume may move entries out of it, and on another
        // volume falls back to copying.
        QTest::newRow("copy") << placement::SourceUse::Keep << false;
        QTest::newRow("move, same volume") << placement::SourceUse::Consume << false;
        QTest::newRow("move, other volume") << placement::SourceUse::Consume << true;
    }

    void placesChildrenMergingAndReplacing() {
        QFETCH(placement::SourceUse, use);
        QFETCH(bool, otherVolume);
        // Created on every row but used only for the other-volume row; it is removed when the test
        // function returns.
        QTemporaryDir shm(QStringLiteral("/dev/shm/zentrova-placement-XXXXXX"));
        // Where /dev/shm does not exist the folder is invalid and only that row is skipped.
        if (otherVolume && !shm.isValid()) {
            QSKIP("no /dev/shm here");
        }
        const QString source = otherVolume ? shm.path() : folder();
        build(source, {{"Mod/new.dll", "new"},
                       {"Mod/shared.cfg", "from the archive"},
                       {"Mod/sub/deep.txt", "deep"},
                       {"top.esp", "top v2"},
                       {"Empty/", ""}});
        // This link inside Mod points at top.esp; the placed lists below hold no "Mod/link.esp",
        // so links in a source are not placed.
        QVERIFY(QFile::link(source + QStringLiteral("/top.esp"), source + QStringLiteral("/Mod/link.esp")));
        // Snapshot taken before placing, compared at the end only for Keep, since Consume may
        // empty the source.
        const Tree sourceBefore = test::tree(source);
        const QString target = folder();
        build(target, {{"Mod/shared.cfg", "old"},
                       {"Mod/other.dll", "another mod's"},
                       {"top.esp", "top v1"},
                       {"Unrelated/x", "x"}});

        // The backup path does not exist yet; the tree compared below shows copyDirContents
        // creates it to hold what it displaced.
        const QString backup = folder() + QStringLiteral("/backup");
        const placement::PlacedFiles placed =
            test::await(placement::copyDirContents(source, target, {}, use, backup));
        // entries holds only top-level names, files holds every file at any depth, and
        // createdFolders holds only folders the target did not already have, which is why "Mod" is
        // absent from it while "Mod/sub" and "Empty" are present.
        QCOMPARE(sorted(placed.entries), QStringList({"Empty", "Mod", "top.esp"}));
        QCOMPARE(sorted(placed.files),
                 QStringList({"Mod/new.dll", "Mod/shared.cfg", "Mod/sub/deep.txt", "top.esp"}));
        QCOMPARE(sorted(placed.createdFolders), QStringList({"Empty", "Mod/sub"}));
        // Only the two files that already stood in the target count as replaced; Mod/other.dll is
        // untouched, so placing merges into existing folders rather than swapping them.
        QCOMPARE(sorted(placed.replaced), QStringList({"Mod/shared.cfg", "top.esp"}));
        // What stood in the way is kept, under the same paths.
        QCOMPARE(test::tree(backup),
                 (Tree{{"Mod/", "<dir>"}, {"Mod/shared.cfg", "old"}, {"top.esp", "top v1"}}));
        // Unrelated and Mod/other.dll survive as they were: only colliding files are replaced.
        const Tree expected{{"Empty/", "<dir>"},
                            {"Mod/", "<dir>"},
                            {"Mod/new.dll", "new"},
                            {"Mod/other.dll", "another mod's"},
                            {"Mod/shared.cfg", "from the archive"},
                            {"Mod/sub/", "<dir>"},
                            {"Mod/sub/deep.txt", "deep"},
                            {"Unrelated/", "<dir>"},
                            {"Unrelated/x", "x"},
                            {"top.esp", "top v2"}};
        QCOMPARE(test::tree(target), expected);
        // Under Consume the source may have been emptied, so only Keep is checked for an unchanged
        // source.
        if (use == placement::SourceUse::Keep) {
            QCOMPARE(test::tree(source), sourceBefore);
        }
    }

    // The skip set applies to whole top-level names in any letter case: "ReadMe.txt.bak" is kept
    // because only exact names match, and plugins/readme.md is copied because names below the top
    // are never skipped.
    void skipSetAppliesAtTheTopOnlyInAnyLetterCase() {
        const QString source = folder();
        build(source, {{"README.MD", "r"},
                       {"Manifest.JSON", "m"},
                       {"icon.png", "i"},
                       {"ReadMe.txt.bak", "kept: only whole names count"},
                       {"plugins/readme.md", "nested read-me is copied"},
                       {"plugins/Mod.dll", "dll"}});
        const QString target = folder();
        const QStringList entries =
            test::await(placement::copyDirContents(source, target, thunderstoreSkips)).entries;
        QCOMPARE(sorted(entries), QStringList({"ReadMe.txt.bak", "plugins"}));
        const Tree expected{{"ReadMe.txt.bak", "kept: only whole names count"},
                            {"plugins/", "<dir>"},
                            {"plugins/Mod.dll", "dll"},
                            {"plugins/readme.md", "nested read-me is copied"}};
        QCOMPARE(test::tree(target), expected);
    }

    void skipNamesGivenInCapitalsStillMatch() {
        const QString source = folder();
        build(source, {{"notes.txt", "n"}, {"keep.txt", "k"}});
        const QString target = folder();
        // Here the skip name is in capitals and the file in lower case; the match still holds, so
        // case is folded on both sides.
        const QSet<QString> skip = {QStringLiteral("NOTES.TXT")};
        QCOMPARE(test::await(placement::copyDirContents(source, target, skip)).entries,
                 QStringList({"keep.txt"}));
    }

    // Three links are set up, to a file at the top, to a folder at the top and to a folder inside
    // Mod; none reaches the target and nothing from outside is copied through them.
    void linksAreNeitherFollowedNorCopied() {
        const QString outside = folder();
        build(outside, {{"secret.txt", "private"}, {"docs/file.txt", "private"}});
        const QString source = folder();
        build(source, {{"Mod/real.txt", "real"}});
        QVERIFY(
            QFile::link(outside + QStringLiteral("/secret.txt"), source + QStringLiteral("/top-file-link")));
        QVERIFY(QFile::link(outside + QStringLiteral("/docs"), source + QStringLiteral("/top-dir-link")));
        QVERIFY(QFile::link(outside + QStringLiteral("/docs"), source + QStringLiteral("/Mod/inner-link")));

        const QString target = folder();
        QCOMPARE(test::await(placement::copyDirContents(source, target, {})).entries, QStringList({"Mod"}));
        const Tree expected{{"Mod/", "<dir>"}, {"Mod/real.txt", "real"}};
        QCOMPARE(test::tree(target), expected);
    }

    void emptySourcePlacesNothing() {
        const placement::PlacedFiles placed = test::await(placement::copyDirContents(folder(), folder(), {}));
        // Two fresh, empty folders: no top-level name, file or folder is reported.
        QVERIFY(placed.entries.isEmpty() && placed.files.isEmpty() && placed.createdFolders.isEmpty());
    }

    // A failure half-way leaves the target exactly as it was: files written are removed, files
    // replaced come back, folders created go, and the backup folder is gone.
    void failureUndoesEverythingAndGivesThePlatformError_data() {
        // Runs the same failure once with a backup folder, so replaced files can be given back,
        // and once without.
        QTest::addColumn<bool>("withBackup");
        QTest::newRow("with a backup folder") << true;
        QTest::newRow("without") << false;
    }

    void failureUndoesEverythingAndGivesThePlatformError() {
        QFETCH(bool, withBackup);
        const QString source = folder();
        build(source, {{"A/a.txt", "new a"}, {"B/new/b.txt", "b"}, {"C/c.txt", "c"}});
        const QString target = folder();
        // Target C is a file where the source has folder C, so the call must fail while placing;
        // A/a.txt collides as a file to replace and B/new is a folder to create, giving the
        // rollback work to undo.
        build(target, {{"A/a.txt", "own a"}, {"C", "a file where the archive has a folder"}});
        const Tree before = test::tree(target);
        const QString backup = folder() + QStringLiteral("/backup");
        const std::optional<QString> backupFolder =
            withBackup ? std::optional<QString>(backup) : std::nullopt;
        // errorOf yields the failure's message; a non-empty message is the sign the call failed
        // rather than succeeded.
        const QString error = test::errorOf(
            placement::copyDirContents(source, target, {}, placement::SourceUse::Keep, backupFolder));
        QVERIFY2(!error.isEmpty(), "copying a folder over a file must fail");
        if (withBackup) {
            // With a backup the whole target, contents included, matches the snapshot, and the
            // backup folder itself is removed.
            QCOMPARE(test::tree(target), before);
            QVERIFY(!QFileInfo::exists(backup));
        } else {
            // Nothing to give back without a backup; the rest is undone all the same.
            const Tree after = test::tree(target);
            // B/ created by the call is gone, A/a.txt no longer holds the archive's contents, and
            // the clashing file C is left untouched.
            QVERIFY(!after.contains("B/"));
            QVERIFY(after.value("A/a.txt") != "new a");
            QCOMPARE(after.value("C"), QByteArray("a file where the archive has a folder"));
        }
    }

    // A link in the target where a file goes is replaced as a link, never written through: the
    // file it points to, outside the target, stays as it was.
    void aLinkInTheTargetIsReplacedNeverWrittenThrough() {
        const QString outside = folder();
        build(outside, {{"user.cfg", "the user's own"}, {"Shared/x.txt", "x"}});
        const QString target = folder();
        // target/user.cfg is a link to a file outside the target.
        QVERIFY(QFile::link(outside + QStringLiteral("/user.cfg"), target + QStringLiteral("/user.cfg")));
        const QString source = folder();
        build(source, {{"user.cfg", "from the archive"}});
        const QString backup = folder() + QStringLiteral("/backup");
        const placement::PlacedFiles placed = test::await(
            placement::copyDirContents(source, target, {}, placement::SourceUse::Consume, backup));
        QCOMPARE(placed.replaced, QStringList({"user.cfg"}));
        QCOMPARE(test::readFile(outside + QStringLiteral("/user.cfg")), QByteArray("the user's own"));
        QVERIFY(!QFileInfo(target + QStringLiteral("/user.cfg")).isSymLink());
        QCOMPARE(test::readFile(target + QStringLiteral("/user.cfg")), QByteArray("from the archive"));
        QVERIFY(QFileInfo(backup + QStringLiteral("/user.cfg")).isSymLink()); // the link itself, kept

        // A link where the archive needs a folder is not followed out of the target either.
        QVERIFY(QFile::link(outside + QStringLiteral("/Shared"), target + QStringLiteral("/Shared")));
        const QString second = folder();
        build(second, {{"Shared/y.txt", "y"}});
        const Tree before = test::tree(target);
        // No backup and the default SourceUse; the call must fail, and its message is checked for
        // "enlace", the word it uses for a link.
        const QString error = test::errorOf(placement::copyDirContents(second, target, {}));
        QVERIFY2(error.contains(QStringLiteral("enlace")), qPrintable(error));
        // The target and the folder outside are unchanged, so y.txt was not written through the
        // link.
        QCOMPARE(test::tree(target), before);
        QCOMPARE(test::tree(outside),
                 (Tree{{"Shared/", "<dir>"}, {"Shared/x.txt", "x"}, {"user.cfg", "the user's own"}}));
    }

    // Names extraction refuses can still reach a source folder: they are left out at any depth,
    // so that no manifest records a name it cannot be read back with.
    void unsafeNamesAreNeitherPlacedNorRecorded_data() {
        // Each row is a name some platform refuses: control characters, a trailing dot, or a
        // device name.
        QTest::addColumn<QString>("unsafe");
        QTest::newRow("carriage return (Mac folder icon)") << "Icon\r";
        QTest::newRow("tab") << "a\tb.txt";
        QTest::newRow("line feed") << "line\nfeed.txt";
        QTest::newRow("trailing dot") << "plugin.dll.";
        QTest::newRow("device") << "nul.txt";
    }

    void unsafeNamesAreNeitherPlacedNorRecorded() {
        QFETCH(QString, unsafe);
        const QString source = folder();
        // The unsafe name is used at the top, as a folder inside Mod and as a file inside Mod/Sub,
        // to show it is left out at every depth.
        build(source,
              {{unsafe, "top-level file"},
               {QStringLiteral("Mod/") + unsafe + QStringLiteral("/inside.txt"), "in a folder of that name"},
               {QStringLiteral("Mod/Sub/") + unsafe, "nested file"},
               {QStringLiteral("Mod/ok.dll"), "ok"},
               {QStringLiteral("top.esp"), "esp"}});
        const QString target = folder();
        const placement::PlacedFiles placed = test::await(placement::copyDirContents(source, target, {}));
        // Neither list names the unsafe items; Mod/Sub is still created although its only file was
        // left out.
        QCOMPARE(sorted(placed.entries), QStringList({"Mod", "top.esp"}));
        QCOMPARE(sorted(placed.files), QStringList({"Mod/ok.dll", "top.esp"}));
        QCOMPARE(test::tree(target),
                 (Tree{{"Mod/", "<dir>"}, {"Mod/Sub/", "<dir>"}, {"Mod/ok.dll", "ok"}, {"top.esp", "esp"}}));
    }

    // Only top-level app folders are dropped, whatever their letter case (".Zentrova");
    // ".zentrova" below plugins is an ordinary name and is copied.
    void zentrovaFoldersInAnArchiveAreNeitherPlacedNorRecorded() {
        const QString source = folder();
        build(source, {{".zentrova_disabled/Other/x.dll", "forged"},
                       {".Zentrova/manifests/forged.json", "{}"},
                       {"plugins/.zentrova/kept.txt", "deeper down it is just a name"}});
        const QString target = folder();
        const placement::PlacedFiles placed = test::await(placement::copyDirContents(source, target, {}));
        QCOMPARE(placed.entries, QStringList({"plugins"}));
        QCOMPARE(test::tree(target), (Tree{{"plugins/", "<dir>"},
                                           {"plugins/.zentrova/", "<dir>"},
                                           {"plugins/.zentrova/kept.txt", "deeper down it is just a name"}}));
    }
};

// Runs the class under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
