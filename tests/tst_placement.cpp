#include "install/placement.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

Q_DECLARE_METATYPE(zentrova::placement::SourceUse)

namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Builds a tree from "path" -> content; a path ending in "/" is an empty folder.
void build(const QString& root, const Tree& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key().endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + it.key());
        } else {
            test::writeFile(root + QLatin1Char('/') + it.key(), it.value());
        }
    }
}

const QSet<QString> thunderstoreSkips = {"readme.md",    "readme.txt",    "license.txt",   "license.md",
                                         "changelog.md", "changelog.txt", "manifest.json", "icon.png"};

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    int counter = 0;

    // A new, empty folder for each use.
    QString folder() {
        const QString path = work.filePath(QString::number(++counter));
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void copySourceIsChosenOnce_data() {
        QTest::addColumn<Tree>("extracted");
        QTest::addColumn<bool>("flatten");
        QTest::addColumn<QString>("source"); // relative to the extracted folder
        QTest::newRow("no flattening asked") << Tree{{"Mod/a.dll", "a"}} << false << "";
        QTest::newRow("one folder") << Tree{{"Mod/a.dll", "a"}} << true << "Mod";
        QTest::newRow("one folder in one folder: once only")
            << Tree{{"Outer/Inner/a.dll", "a"}} << true << "Outer";
        QTest::newRow("folder and read-me") << Tree{{"Mod/a.dll", "a"}, {"README.md", "r"}} << true << "";
        QTest::newRow("one file") << Tree{{"a.dll", "a"}} << true << "";
        QTest::newRow("empty") << Tree{} << true << "";
        QTest::newRow("two folders") << Tree{{"A/", ""}, {"B/", ""}} << true << "";
    }

    void copySourceIsChosenOnce() {
        QFETCH(Tree, extracted);
        QFETCH(bool, flatten);
        QFETCH(QString, source);
        const QString root = folder();
        build(root, extracted);
        const QString expected = source.isEmpty() ? root : root + QLatin1Char('/') + source;
        QCOMPARE(test::await(placement::resolveCopySource(root, flatten)), expected);
    }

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
        QTest::newRow("copy") << placement::SourceUse::Keep << false;
        QTest::newRow("move, same volume") << placement::SourceUse::Consume << false;
        QTest::newRow("move, other volume") << placement::SourceUse::Consume << true;
    }

    void placesChildrenMergingAndReplacing() {
        QFETCH(placement::SourceUse, use);
        QFETCH(bool, otherVolume);
        QTemporaryDir shm(QStringLiteral("/dev/shm/zentrova-placement-XXXXXX"));
        if (otherVolume && !shm.isValid()) {
            QSKIP("no /dev/shm here");
        }
        const QString source = otherVolume ? shm.path() : folder();
        build(source, {{"Mod/new.dll", "new"},
                       {"Mod/shared.cfg", "from the archive"},
                       {"Mod/sub/deep.txt", "deep"},
                       {"top.esp", "top v2"},
                       {"Empty/", ""}});
        QVERIFY(QFile::link(source + QStringLiteral("/top.esp"), source + QStringLiteral("/Mod/link.esp")));
        const Tree sourceBefore = test::tree(source);
        const QString target = folder();
        build(target, {{"Mod/shared.cfg", "old"},
                       {"Mod/other.dll", "another mod's"},
                       {"top.esp", "top v1"},
                       {"Unrelated/x", "x"}});

        const QStringList entries = test::await(placement::copyDirContents(source, target, {}, use));
        QCOMPARE(sorted(entries), QStringList({"Empty", "Mod", "top.esp"}));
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
        if (use == placement::SourceUse::Keep) {
            QCOMPARE(test::tree(source), sourceBefore);
        }
    }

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
            test::await(placement::copyDirContents(source, target, thunderstoreSkips));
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
        const QSet<QString> skip = {QStringLiteral("NOTES.TXT")};
        QCOMPARE(test::await(placement::copyDirContents(source, target, skip)), QStringList({"keep.txt"}));
    }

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
        QCOMPARE(test::await(placement::copyDirContents(source, target, {})), QStringList({"Mod"}));
        const Tree expected{{"Mod/", "<dir>"}, {"Mod/real.txt", "real"}};
        QCOMPARE(test::tree(target), expected);
    }

    void emptySourcePlacesNothing() {
        QCOMPARE(test::await(placement::copyDirContents(folder(), folder(), {})), QStringList());
    }

    void failureEndsPlacementWithThePlatformError() {
        const QString source = folder();
        build(source, {{"Mod/a.txt", "a"}});
        const QString target = folder();
        build(target, {{"Mod", "a file where the archive has a folder"}});
        const QString error = test::errorOf(placement::copyDirContents(source, target, {}));
        QVERIFY2(!error.isEmpty(), "copying a folder over a file must fail");
        QCOMPARE(test::readFile(target + QStringLiteral("/Mod")),
                 QByteArray("a file where the archive has a folder"));
    }

    void recursiveCopyMergesIntoAnExistingFolder() {
        const QString source = folder();
        build(source, {{"a.txt", "new a"}, {"sub/b.txt", "b"}});
        const QString target = folder() + QStringLiteral("/created/on/demand");
        test::await(placement::copyDirRecursive(source, target));
        test::writeFile(target + QStringLiteral("/kept.txt"), "kept");
        test::writeFile(source + QStringLiteral("/a.txt"), "newer a");
        test::await(placement::copyDirRecursive(source, target));
        const Tree expected{
            {"a.txt", "newer a"}, {"kept.txt", "kept"}, {"sub/", "<dir>"}, {"sub/b.txt", "b"}};
        QCOMPARE(test::tree(target), expected);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
