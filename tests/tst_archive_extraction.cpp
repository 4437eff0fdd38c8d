/*
 * Tests the installer's archive code: recognising archive kinds from a file's first bytes,
 * unpacking ZIPs in-process with name filtering, link refusal and CRC checks, and running an
 * external 7-Zip for other formats. initTestCase builds every ZIP once through the fixture
 * generator from JSON entry lists. Each test then unpacks into a folder that freshFolder empties
 * inside the shared temporary directory, and compares the result as a tree. The 7-Zip tests need a
 * real installed 7-Zip, while others steer the search through overrideSevenZipFixedPlaces and
 * PATH, which init resets before every test function. Failures are compared as the exact Spanish
 * messages shown to the user.
 */
#include "base/error.h"
#include "install/archive_extraction.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;
using Tree = QMap<QString, QByteArray>;

namespace {

// Turns a throw from extractZip into its message so failures can be compared as text; an empty
// result means extraction returned normally, so an exception with an empty message would look like
// success.
QString extractError(const QString& archive, const QString& target) {
    try {
        archive::extractZip(archive, target);
    } catch (const std::exception& e) {
        // Decoded as UTF-8 because the expected messages carry accented letters, as in the CRC
        // test, and must compare equal character for character.
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A stand-in for 7-Zip that records how it was started for extraction: its arguments one per
// line, then whether its standard input was closed (a read that ends at once) or left open.
const QByteArray fakeSevenZip = R"(#!/bin/bash
# The listing asked for before extraction: an archive without entries.
if [ "$1" = l ]; then exit 0; fi
printf '%s\n' "$@" > "$(dirname "$0")/arguments.txt"
if read -r -t 3 line; then echo open > "$(dirname "$0")/stdin.txt"; else
  if [ $? -gt 128 ]; then echo open > "$(dirname "$0")/stdin.txt"; else echo closed > "$(dirname "$0")/stdin.txt"; fi
fi
echo "fake 7-Zip output"
printf 'ERROR: broken archive\nsecond line\n' >&2
exit 2
)";

// Each name is packed beside "ok.txt" and unpacked into sandbox/deep/target; the second value
// is where it lands relative to the sandbox, empty when it is skipped.
const QList<QPair<QString, QString>> hostileNames = {
    {"../up.txt", ""},
    {"a/../../up.txt", ""},
    {"a/b/../../../up.txt", ""},
    {"/abs.txt", ""},
    {"/tmp/zentrova-escape/x.txt", ""},
    {"a/..", ""},
    {"a/./b/../c.txt", "deep/target/a/c.txt"},
    {"..hidden..txt", "deep/target/..hidden..txt"},
    // Backslashes in names made on Windows are separators to the reader, on every platform.
    {"..\\up.txt", ""},
    {"a\\b.txt", "deep/target/a/b.txt"},
    // Names that Windows reads as a drive, a stream or a device are refused everywhere.
    {"C:/evil.txt", ""},
    {"C:evil.exe", ""},
    {"a/D:/x.dll", ""},
    {"Mod/plugin.dll:hidden", ""},
    {"Mod./plugin.dll", ""},
    {"Mod/plugin.dll ", ""},
    {"CON", ""},
    {"Mod/nul.txt", ""},
    {"com1.dll", ""},
    // Control characters: a Mac folder's icon file, a tab, a line feed.
    {"Icon\r", ""},
    {"Mod/a\tb.txt", ""},
    {"Mod\n/plugin.dll", ""},
};

// A name as a row of the test's report can show it.
QString visible(QString name) {
    // Takes the name by value so replace works on a copy; each control character becomes its
    // escape, e.g. "Icon\r" is shown as Icon\r, which keeps the data row's name on one readable
    // line.
    return name.replace(u'\r', QLatin1String("\\r"))
        .replace(u'\t', QLatin1String("\\t"))
        .replace(u'\n', QLatin1String("\\n"));
}

} // namespace

// Each private slot is one QtTest function. The QTemporaryDir member lives for the whole run, so
// archives made in initTestCase stay available to every later test and are all removed when the
// object is destroyed.
class TestArchiveExtraction : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    // Every archive, source folder and output folder of the test lives inside the one temporary
    // directory.
    QString path(const QString& name) const { return work.filePath(name); }

    // Data-driven tests call this on every row with the same name, so removing the old contents
    // first keeps one row's output out of the next row's tree comparison.
    QString freshFolder(const QString& name) const {
        const QString folder = path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    // Every ZIP of this test in one run of the generator.
    void initTestCase() {
        // Test mode points QStandardPaths at test locations, so any standard folder the code under
        // test resolves stays away from the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        // Keyed by output path; each value is JSON, either a plain list of entries or an object
        // with "streamed" and "entries", and all are handed to the generator in one call at the
        // end.
        QMap<QString, QByteArray> zips;
        // No folder entries except one empty folder: parents come from the file names.
        zips.insert(path("methods.zip"), R"([
            {"name": "stored.txt", "method": "stored", "text": "stored content"},
            {"name": "deep/er/deflated.txt", "method": "deflate", "text": "deflated deflated deflated"},
            {"name": "deep/bzip2.bin", "method": "bzip2", "size": 1500000},
            {"name": "Ñandú/über ÿ 日本.txt", "method": "deflate", "text": "unicode"},
            {"name": "empty folder/", "kind": "dir"}
        ])");
        // Archive i holds hostileNames[i], so the data function can rebuild the same
        // "hostile<i>.zip" path; ok.txt comes after the hostile entry, so a skipped entry must not
        // stop the rest.
        for (qsizetype i = 0; i < hostileNames.size(); ++i) {
            QJsonArray list;
            list.append(QJsonObject{{"name", hostileNames.at(i).first}, {"text", "payload"}});
            list.append(QJsonObject{{"name", "ok.txt"}, {"text", "ok"}});
            zips.insert(path(QStringLiteral("hostile%1.zip").arg(i)), QJsonDocument(list).toJson());
        }
        // A link to the parent followed by a file "through" it is the classic way out of a folder.
        zips.insert(path("links.zip"), R"([
            {"name": "up", "kind": "symlink", "text": ".."},
            {"name": "up/escaped.txt", "text": "through the link"},
            {"name": "etc", "kind": "symlink", "text": "/etc"},
            {"name": "sub/dir-link", "kind": "symlink", "text": "../../.."},
            {"name": "real.txt", "text": "real"}
        ])");
        // No entries at all; emptyArchiveUnpacksNothing expects an empty folder and no exception.
        zips.insert(path("empty.zip"), "[]");
        // A wrong CRC in the headers (stored and deflated), and in the data descriptor that an
        // archiver writing to a pipe puts after each entry. The good entry comes first, so
        // something is written before the damage shows.
        for (const char* method : {"stored", "deflate"}) {
            // One template serves both methods by textual replacement of METHOD; "crc": "wrong"
            // asks the generator for a bad checksum on the 70000-byte entry only.
            const QByteArray entries = QByteArray(R"([
                {"name": "good.txt", "method": "METHOD", "text": "intact"},
                {"name": "Mod/broken.dll", "method": "METHOD", "size": 70000, "crc": "wrong"}
            ])")
                                           .replace("METHOD", method);
            // Yields crc-stored.zip and crc-deflate.zip, names that wrongChecksumsAreDamage_data
            // builds again from its own list.
            zips.insert(path(QStringLiteral("crc-%1.zip").arg(QLatin1String(method))), entries);
            // The streamed variants wrap the same entries, giving crc-streamed-stored.zip and
            // crc-streamed-deflate.zip.
            zips.insert(path(QStringLiteral("crc-streamed-%1.zip").arg(QLatin1String(method))),
                        "{\"streamed\": true, \"entries\": " + entries + "}");
        }
        zips.insert(path("streamed-good.zip"), R"({"streamed": true, "entries": [
            {"name": "foo.txt", "method": "stored", "text": "foo\n"},
            {"name": "bar.txt", "method": "deflate", "text": "bar\n"}
        ]})");
        // About 200000 bytes of deflated data, so cutting the file at 120000 bytes in the
        // damaged-archive test lands inside the entry.
        zips.insert(path("good.zip"), R"([{"name": "a.bin", "method": "deflate", "size": 200000}])");
        // A failure here aborts the whole run, since every ZIP test after it reads these files.
        QVERIFY(test::makeZips(zips));
    }

    // Passing std::nullopt undoes the empty list that the PATH-based tests install, so each test
    // starts from the same 7-Zip search.
    void init() { archive::overrideSevenZipFixedPlaces(std::nullopt); }

    // Each row pairs leading bytes with the expected extension, "" for none; the "in N bytes" rows
    // cut a known signature one byte short, so a partial prefix must never match.
    void detectsArchivesByTheirFirstBytes_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("kind");
        QTest::newRow("zip local header") << QByteArray("PK\x03\x04rest", 8) << ".zip";
        QTest::newRow("zip empty archive") << QByteArray("PK\x05\x06", 4) << ".zip";
        QTest::newRow("zip spanned") << QByteArray("PK\x07\x08", 4) << ".zip";
        QTest::newRow("zip signature in 3 bytes") << QByteArray("PK\x03", 3) << "";
        QTest::newRow("PK with another third byte") << QByteArray("PK\x01\x02", 4) << "";
        // The explicit length 7 keeps the final zero byte, which the constructor would otherwise
        // stop at.
        QTest::newRow("rar") << QByteArray("Rar!\x1a\x07\x00", 7) << ".rar";
        QTest::newRow("rar signature in 6 bytes") << QByteArray("Rar!\x1a\x07", 6) << "";
        QTest::newRow("7z") << QByteArray("7z\xbc\xaf\x27\x1c", 6) << ".7z";
        QTest::newRow("7z signature in 5 bytes") << QByteArray("7z\xbc\xaf\x27", 5) << "";
        QTest::newRow("text") << QByteArray("hello world") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    // probe.bin is overwritten on each row; value_or maps "not an archive" to "", so both outcomes
    // compare as strings.
    void detectsArchivesByTheirFirstBytes() {
        QFETCH(QByteArray, head);
        QFETCH(QString, kind);
        const QString file = path(QStringLiteral("probe.bin"));
        test::writeFile(file, head);
        QCOMPARE(archive::detectArchiveExtension(file).value_or(QString()), kind);
    }

    // A path that cannot be opened gives an empty optional rather than an exception.
    void unreadableFileIsNoArchive() {
        QVERIFY(!archive::detectArchiveExtension(path(QStringLiteral("does-not-exist"))));
    }

    // One archive covers stored, deflate and bzip2 entries together with non-ASCII names.
    void unpacksEveryCompressionMethodAndUnicodeNames() {
        const QString zip = path(QStringLiteral("methods.zip"));
        const QString target = freshFolder(QStringLiteral("out"));
        archive::extractZip(zip, target);

        // Folders appear with a trailing slash although only "empty folder/" had its own entry, so
        // parents must come from file names; "Ñandú/" sorts after "stored.txt" because QString
        // compares UTF-16 units and Ñ (0xD1) is above 's'.
        const Tree got = test::tree(target);
        QCOMPARE(got.keys(), QStringList({"deep/", "deep/bzip2.bin", "deep/er/", "deep/er/deflated.txt",
                                          "empty folder/", "stored.txt", "Ñandú/", "Ñandú/über ÿ 日本.txt"}));
        QCOMPARE(got.value("stored.txt"), QByteArray("stored content"));
        QCOMPARE(got.value("deep/er/deflated.txt"), QByteArray("deflated deflated deflated"));
        QCOMPARE(got.value("Ñandú/über ÿ 日本.txt"), QByteArray("unicode"));
        // Several read blocks' worth, compared with what the zip tool itself reads back.
        const QString reference = freshFolder(QStringLiteral("reference"));
        // unzip extracts only the bzip2 entry into its own folder; its bytes become the reference,
        // so the 1500000-byte content need not be restated here.
        QVERIFY(test::runTool(
            QStringLiteral("unzip"),
            {QStringLiteral("-q"), zip, QStringLiteral("deep/bzip2.bin"), QStringLiteral("-d"), reference}));
        QCOMPARE(got.value("deep/bzip2.bin").size(), 1500000);
        QCOMPARE(got.value("deep/bzip2.bin"), test::readFile(reference + QStringLiteral("/deep/bzip2.bin")));
    }

    // An archive from the system zip tool rather than the generator; the extracted tree must equal
    // the source tree exactly, folders included.
    void unpacksWhatTheZipToolWrites() {
        const QString source = freshFolder(QStringLiteral("zip-source"));
        test::writeFile(source + QStringLiteral("/Mod/plugin.dll"), QByteArray(70000, 'x'));
        test::writeFile(source + QStringLiteral("/Mod/config/settings.ini"), "[a]\nb=1\n");
        test::writeFile(source + QStringLiteral("/README.md"), "read me");
        const QString zip = path(QStringLiteral("tool.zip"));
        // Removed first because zip adds to an existing archive instead of replacing it, which
        // would leave entries from an earlier run.
        QFile::remove(zip);
        QVERIFY(
            test::runTool(QStringLiteral("zip"), {QStringLiteral("-qr"), zip, QStringLiteral(".")}, source));

        const QString target = freshFolder(QStringLiteral("tool-out"));
        archive::extractZip(zip, target);
        QCOMPARE(test::tree(target), test::tree(source));
    }

    // Row names pass through visible, so control characters show as escapes in the report.
    void namesThatLeaveTheTargetAreSkipped_data() {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("writtenAs");
        for (qsizetype i = 0; i < hostileNames.size(); ++i) {
            QTest::newRow(qPrintable(visible(hostileNames.at(i).first)))
                << path(QStringLiteral("hostile%1.zip").arg(i)) << hostileNames.at(i).second;
        }
    }

    // The target sits two levels below the sandbox, so a name that climbs out, e.g. "../up.txt"
    // giving sandbox/deep/up.txt, would still land where the tree comparison sees it.
    void namesThatLeaveTheTargetAreSkipped() {
        QFETCH(QString, zip);
        QFETCH(QString, writtenAs);
        const QString sandbox = freshFolder(QStringLiteral("sandbox"));
        const QString target = sandbox + QStringLiteral("/deep/target");
        QDir().mkpath(target);
        archive::extractZip(zip, target);

        // The baseline every row shares: both folders, marked "<dir>" by test::tree, and ok.txt.
        Tree expected{{"deep/", "<dir>"}, {"deep/target/", "<dir>"}, {"deep/target/ok.txt", "ok"}};
        if (!writtenAs.isEmpty()) {
            expected.insert(writtenAs, "payload");
            // A name under "a/" also creates folder a; "a/./b/../c.txt" resolves to a/c.txt, so
            // deep/target/a/ joins the expectation but no b folder does.
            if (writtenAs.startsWith(QLatin1String("deep/target/a/"))) {
                expected.insert("deep/target/a/", "<dir>");
            }
        }
        QCOMPARE(test::tree(sandbox), expected);
        // The absolute-name row is outside the sandbox, so it is checked directly by path.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/zentrova-escape")));
    }

    void linkEntriesAreNeverCreated() {
        const QString zip = path(QStringLiteral("links.zip"));
        const QString sandbox = freshFolder(QStringLiteral("link-sandbox"));
        const QString target = sandbox + QStringLiteral("/target");
        QDir().mkpath(target);
        // Symbolic link entries are refused: "etc" and "sub/dir-link" leave nothing, not even a
        // "sub/" folder, and "up" exists only as an ordinary folder because escaped.txt needs a
        // parent.
        archive::extractZip(zip, target);

        // The file meant to pass through "up" lands in a plain folder of that name instead.
        const Tree expected{{"target/", "<dir>"},
                            {"target/real.txt", "real"},
                            {"target/up/", "<dir>"},
                            {"target/up/escaped.txt", "through the link"}};
        QCOMPARE(test::tree(sandbox), expected);
    }

    void emptyArchiveUnpacksNothing() {
        const QString zip = path(QStringLiteral("empty.zip"));
        const QString target = freshFolder(QStringLiteral("empty-out"));
        archive::extractZip(zip, target);
        // Neither files nor folders may appear.
        QVERIFY(test::tree(target).isEmpty());
    }

    void damagedArchivesFailWithTheReadersError_data() {
        QTest::addColumn<QByteArray>("content");
        // A valid local header signature followed by filler, so the damage shows only when the
        // header is read.
        QTest::newRow("garbage after a signature") << QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x7f');
        QTest::newRow("not a zip at all") << QByteArray("this is plain text, not an archive");
        QTest::newRow("truncated") << QByteArray(); // filled from a real archive below
    }

    void damagedArchivesFailWithTheReadersError() {
        QFETCH(QByteArray, content);
        // The empty row becomes the first 120000 bytes of good.zip, which cut through a.bin and
        // drop the central directory at the end of the file.
        if (content.isEmpty()) {
            content = test::readFile(path(QStringLiteral("good.zip"))).left(120000);
        }
        const QString zip = path(QStringLiteral("damaged.zip"));
        test::writeFile(zip, content);
        const QString target = freshFolder(QStringLiteral("damaged-out"));
        // Only that some message came back is checked, since its wording comes from the reader.
        const QString error = extractError(zip, target);
        QVERIFY2(!error.isEmpty(), "a damaged archive must fail");
    }

    void wrongChecksumsAreDamage_data() {
        QTest::addColumn<QString>("zip");
        for (const char* form :
             {"crc-stored", "crc-deflate", "crc-streamed-stored", "crc-streamed-deflate"}) {
            QTest::newRow(form) << path(QStringLiteral("%1.zip").arg(QLatin1String(form)));
        }
    }

    // good.txt comes first, so something may already be written when the bad entry fails; the
    // message names the archive by file name only, not its path, and the failing entry by its full
    // name.
    void wrongChecksumsAreDamage() {
        QFETCH(QString, zip);
        const QString target = freshFolder(QStringLiteral("crc-out"));
        const QString error = extractError(zip, target);
        QCOMPARE(error, QStringLiteral("El archivo \"%1\" está dañado: el contenido de \"Mod/broken.dll\" no "
                                       "supera la comprobación de integridad (CRC).")
                            .arg(QFileInfo(zip).fileName()));
    }

    // The data descriptor is read, not ignored: correct CRCs there pass.
    void streamedArchiveWithRightChecksums() {
        // Both a stored and a deflated streamed entry must come out with exactly their content and
        // nothing else.
        const QString target = freshFolder(QStringLiteral("streamed-out"));
        archive::extractZip(path(QStringLiteral("streamed-good.zip")), target);
        QCOMPARE(test::tree(target), (Tree{{"foo.txt", "foo\n"}, {"bar.txt", "bar\n"}}));
    }

    // SevenZipSearch keeps the test independent of the machine: fixed places are tried before
    // PATH, PATH is split on pathSeparator, and each folder is tried for the given file names.
    void findsSevenZipInFixedPlacesThenPath() {
        const QString root = freshFolder(QStringLiteral("search"));
        for (const QString& file :
             {"fixed2/7z.exe", "path1/other", "path2/7z.exe", "path3/7z.exe", "7z.exe"}) {
            test::writeFile(root + QLatin1Char('/') + file, "exe");
        }
        const QString r = root + QLatin1Char('/');
        archive::SevenZipSearch search;
        search.fileNames = {QStringLiteral("7z.exe")};
        search.pathSeparator = QLatin1Char(';');

        // Only the second fixed place holds it (7-Zip in the 32-bit program folder).
        search.fixedPlaces = {r + "fixed1/7z.exe", r + "fixed2/7z.exe"};
        search.pathValue = r + "path2";
        // fixed2 wins although path2 on PATH also holds a 7z.exe, because fixed places come first.
        QCOMPARE(archive::find7zExecutable(search), std::optional<QString>(r + "fixed2/7z.exe"));

        // On PATH only: the first folder that holds it wins.
        search.fixedPlaces = {r + "fixed1/7z.exe"};
        // The missing folder is passed over, path1 holds only "other", and path3 comes before
        // path2, so path3 wins.
        search.pathValue = r + "missing;" + r + "path1;" + r + "path3;" + r + "path2";
        QCOMPARE(archive::find7zExecutable(search), std::optional<QString>(r + "path3/7z.exe"));

        // Empty parts never mean the working folder, which holds a 7z.exe here.
        const QString previous = QDir::currentPath();
        // root holds a 7z.exe, so reading an empty PATH part as the working folder would find
        // root/7z.exe.
        QDir::setCurrent(root);
        search.pathValue = QStringLiteral(";;") + r + "path1;";
        const auto fromEmptyParts = archive::find7zExecutable(search);
        search.pathValue.clear();
        const auto fromNoPath = archive::find7zExecutable(search);
        // Restored before the checks, so a failing QVERIFY cannot leave the process in root for
        // later tests.
        QDir::setCurrent(previous);
        QVERIFY(!fromEmptyParts);
        QVERIFY(!fromNoPath);

        // This platform's form: several names per folder, ":" between folders.
        search.fileNames = {QStringLiteral("7z"), QStringLiteral("7zz")};
        search.pathSeparator = QLatin1Char(':');
        test::writeFile(r + "unix/7zz", "exe");
        search.pathValue = r + "path1:" + r + "unix";
        // path1 holds neither 7z nor 7zz; in unix only the second name exists and is still found.
        QCOMPARE(archive::find7zExecutable(search), std::optional<QString>(r + "unix/7zz"));
    }

    void unpacksWithTheInstalledSevenZip() {
        // Fails rather than skips when 7-Zip is absent, since this and the following tests need
        // the real program.
        QVERIFY2(archive::find7zExecutable(), "7-Zip is installed by scripts/bootstrap");
        const QString source = freshFolder(QStringLiteral("7z-source"));
        test::writeFile(source + QStringLiteral("/Mod/plugin.dll"), QByteArray(50000, 'p'));
        test::writeFile(source + QStringLiteral("/Mod/ñ config/ü.ini"), "x=1");
        test::writeFile(source + QStringLiteral("/notes.txt"), "notes");
        const QString packed = path(QStringLiteral("mod.7z"));
        QFile::remove(packed);
        // The installed 7-Zip packs the source; "-bd" turns off its progress indicator.
        QVERIFY(test::runTool(*archive::find7zExecutable(),
                              {QStringLiteral("a"), QStringLiteral("-bd"), packed, QStringLiteral(".")},
                              source));

        const QString target = freshFolder(QStringLiteral("7z-out"));
        // test::await waits for the asynchronous result; the unpacked tree must equal the source,
        // non-ASCII names included.
        test::await(archive::extractWith7z(packed, target));
        QCOMPARE(test::tree(target), test::tree(source));
    }

    void passwordProtectedArchiveFailsWithSevenZipsError() {
        const QString source = freshFolder(QStringLiteral("secret-source"));
        test::writeFile(source + QStringLiteral("/secret.txt"), "secret");
        const QString packed = path(QStringLiteral("secret.7z"));
        QFile::remove(packed);
        // -pSECRET sets a password and -mhe=on encrypts the headers as well, so extraction without
        // the password fails.
        QVERIFY(test::runTool(*archive::find7zExecutable(),
                              {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-pSECRET"),
                               QStringLiteral("-mhe=on"), packed, QStringLiteral(".")},
                              source));
        const QString target = freshFolder(QStringLiteral("secret-out"));
        // Only the prefix is pinned; the remainder is 7-Zip's own error output and must not be
        // empty.
        const QString error = test::errorOf(archive::extractWith7z(packed, target));
        const QString prefix = QStringLiteral("Error al extraer con 7-Zip: ");
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        QVERIFY2(error.size() > prefix.size(), "the message carries 7-Zip's error output");
    }

    // 7-Zip is asked for its names before it writes anything; one unsafe name refuses the whole
    // archive, since 7-Zip cannot be told to pass over single entries reliably. A name its listing
    // shows in another form (a trailing carriage return taken for a line end, a line feed shown as
    // "_") is caught in what it wrote instead.
    void sevenZipArchivesWithUnsafeNamesAreRefused_data() {
        // "reported" is the name the message shows, "a/D:" for "a/D:/x.dll" because the folder is
        // refused before its file; "listed" is false for carriage return and line feed.
        QTest::addColumn<QString>("unsafe");
        QTest::addColumn<QString>("reported"); // 7-Zip lists a folder before what it holds
        QTest::addColumn<bool>("listed");      // caught in the listing, before anything is written
        QTest::newRow("drive relative") << "C:evil.exe"
                                        << "C:evil.exe" << true;
        QTest::newRow("drive inside a path") << "a/D:/x.dll"
                                             << "a/D:" << true;
        QTest::newRow("stream") << "Mod/a.dll:hidden"
                                << "Mod/a.dll:hidden" << true;
        QTest::newRow("device with extension") << "Mod/CON.txt"
                                               << "Mod/CON.txt" << true;
        QTest::newRow("trailing dot") << "Mod/plugin.dll."
                                      << "Mod/plugin.dll." << true;
        QTest::newRow("trailing blank") << "notes "
                                        << "notes " << true;
        QTest::newRow("tab") << "Mod/a\tb.txt"
                             << "Mod/a\tb.txt" << true;
        QTest::newRow("carriage return (Mac folder icon)") << "Icon\r"
                                                           << "Icon\r" << false;
        QTest::newRow("line feed") << "Mod/line\nfeed.txt"
                                   << "Mod/line\nfeed.txt" << false;
    }

    void sevenZipArchivesWithUnsafeNamesAreRefused() {
        QFETCH(QString, unsafe);
        QFETCH(QString, reported);
        QFETCH(bool, listed);
        const QString source = freshFolder(QStringLiteral("7z-unsafe-source"));
        test::writeFile(source + QStringLiteral("/Mod/ok.dll"), "ok");
        // The unsafe name is written as a real file, which needs a file system that accepts such
        // names.
        test::writeFile(source + QLatin1Char('/') + unsafe, "payload");
        const QString packed = path(QStringLiteral("unsafe.7z"));
        QFile::remove(packed);
        QVERIFY(test::runTool(*archive::find7zExecutable(),
                              {QStringLiteral("a"), QStringLiteral("-bd"), packed, QStringLiteral(".")},
                              source));

        const QString target = freshFolder(QStringLiteral("7z-unsafe-out"));
        const QString error = test::errorOf(archive::extractWith7z(packed, target));
        // The whole archive is refused with one message naming the first unsafe entry and the
        // archive's file name.
        QCOMPARE(error,
                 QStringLiteral("El archivo \"unsafe.7z\" contiene un nombre que no es seguro (\"%1\"): "
                                "sale de la carpeta de destino, lleva un carácter de control o Windows lo "
                                "leería como una unidad, un flujo o un dispositivo. No se ha instalado nada.")
                     .arg(reported));
        // What was written after the listing stays in the operation's temporary folder, which the
        // installer deletes.
        if (listed) {
            // Only names caught in the listing guarantee an empty target; the others are found
            // after 7-Zip has written.
            QVERIFY(test::tree(target).isEmpty());
        }
    }

    // The script in bin records its arguments and whether its standard input was closed, then
    // fails with two lines on standard error.
    void runsSevenZipWithExactlyItsArgumentsAndNoInput() {
        const QString bin = freshFolder(QStringLiteral("fake-bin"));
        test::writeFile(bin + QStringLiteral("/7z"), fakeSevenZip);
        // Execute permission lets it start as a program.
        QFile::setPermissions(bin + QStringLiteral("/7z"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty list of fixed places leaves PATH as the only source, and bin comes first on it.
        archive::overrideSevenZipFixedPlaces(QStringList());
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);

        const QString archiveFile = path(QStringLiteral("with space.rar"));
        const QString target = freshFolder(QStringLiteral("fake out"));
        // The archive need not exist, since the script never opens it; the space in its name must
        // survive as part of one argument.
        const QString error = test::errorOf(archive::extractWith7z(archiveFile, target));
        // PATH is restored before the checks, so a failure cannot leave it changed.
        qputenv("PATH", oldPath);

        // The message is the prefix plus standard error verbatim; the script's standard output is
        // not part of it.
        QCOMPARE(error, QStringLiteral("Error al extraer con 7-Zip: ERROR: broken archive\nsecond line\n"));
        // Exactly four arguments: x, the archive path, -o joined to the target with no space, and
        // -y.
        QCOMPARE(test::readFile(bin + QStringLiteral("/arguments.txt")),
                 QStringLiteral("x\n%1\n-o%2\n-y\n").arg(archiveFile, target).toUtf8());
        // An open input would make the script's read wait for three seconds and record "open".
        QCOMPARE(test::readFile(bin + QStringLiteral("/stdin.txt")), QByteArray("closed\n"));
    }

    // bin is empty and is the whole PATH, with no fixed places, so nothing named 7z can be found.
    void missingOrUnstartableSevenZip() {
        const QString bin = freshFolder(QStringLiteral("no-7z-bin"));
        archive::overrideSevenZipFixedPlaces(QStringList());
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin));
        const QString target = freshFolder(QStringLiteral("no-7z-out"));
        const QString missing = test::errorOf(archive::extractWith7z(path(QStringLiteral("a.7z")), target));

        // A file that is there but cannot be run.
        test::writeFile(bin + QStringLiteral("/7z"), "not a program");
        // Without execute permission the file is found but cannot start, which gives a different
        // message.
        QFile::setPermissions(bin + QStringLiteral("/7z"), QFile::ReadOwner | QFile::WriteOwner);
        const QString unstartable =
            test::errorOf(archive::extractWith7z(path(QStringLiteral("a.7z")), target));
        qputenv("PATH", oldPath);

        QCOMPARE(missing, QStringLiteral("Para extraer archivos .rar/.7z necesitas tener 7-Zip instalado "
                                         "(descárgalo de 7-zip.org). No se encontró 7z.exe en el sistema."));
        // The message names bin/7z, so the search still returned the file that lacks execute
        // permission; the failure shows up only when starting it.
        QCOMPARE(unstartable, QStringLiteral("No se pudo iniciar 7-Zip (\"%1/7z\").").arg(bin));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestArchiveExtraction)
#include "tst_archive_extraction.moc"
