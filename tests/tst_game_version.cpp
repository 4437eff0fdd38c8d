/*
 * Tests the game-version helpers: splitting Windows-style paths into a folder and its components,
 * reading a version out of folder names, finding a Build.version file below the executable's
 * folder, detecting the store a game came from, and building and reading the PowerShell call that
 * asks an executable for its version. Each data-driven check pairs a _data slot, which declares
 * columns and rows, with the slot of the same name, which fetches one row and compares. Cases that
 * touch the disk build their layout inside a QTemporaryDir. Readers that return tasks are run to
 * completion with test::await before their results are compared.
 */
#include "base/error.h"
#include "game/game_version_reader.h"
#include "base/windows_path.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;

namespace {

// The data-directory macro is joined to the literal at compile time, so it must expand to a string
// literal; the name is then appended at run time.
QString unrealFixture(const QString& name) {
    return QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/unreal/") + name;
}

// Creates the file (and its folders) with the given content.
void writeFile(const QString& path, const QByteArray& content = QByteArray("x")) {
    // mkpath comes first because QFile::open does not create missing parent folders; without it,
    // nested placements such as Engine/Build/Build.version could not be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY2 returns only from this helper on failure, skipping the write and printing the path;
    // the calling test still records the failure.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

QByteArray fixtureBytes(const QString& name) {
    QFile file(unrealFixture(name));
    // A missing or unreadable fixture yields empty bytes rather than a failure, so a wrong fixture
    // name shows up as a wrong version instead of a setup error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs each private slot as a test function, and a slot ending in _data supplies the rows
// for the slot of the same name.
class TestGameVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a path, the folder that WindowsPath::folder should return, and the components
    // that WindowsPath::components should return for that folder. A root keeps its trailing
    // separator as written, so "C:\" and "C:/" are both kept.
    void splitsPathsByWindowsRules_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("components"); // of the folder
        QTest::newRow("drive") << QStringLiteral("D:\\Juegos\\MiJuego_v1.2.3\\bin\\game.exe")
                               << QStringLiteral("D:\\Juegos\\MiJuego_v1.2.3\\bin")
                               << QStringList{QStringLiteral("D:\\"), QStringLiteral("Juegos"),
                                              QStringLiteral("MiJuego_v1.2.3"), QStringLiteral("bin")};
        QTest::newRow("forward slashes")
            << QStringLiteral("C:/Games/X/game.exe") << QStringLiteral("C:/Games/X")
            << QStringList{QStringLiteral("C:/"), QStringLiteral("Games"), QStringLiteral("X")};
        // Doubled separators inside the folder are kept verbatim in the folder text but split away
        // in the components. The separator pair before the file name disappears entirely.
        QTest::newRow("mixed and doubled separators")
            << QStringLiteral("C:\\Games//X\\\\game.exe") << QStringLiteral("C:\\Games//X")
            << QStringList{QStringLiteral("C:\\"), QStringLiteral("Games"), QStringLiteral("X")};
        // The folder keeps its backslash, so it stays the root "C:\" rather than the
        // drive-relative "C:".
        QTest::newRow("drive root") << QStringLiteral("C:\\game.exe") << QStringLiteral("C:\\")
                                    << QStringList{QStringLiteral("C:\\")};
        // The server and share together, with their trailing backslash, form one component, so Foo
        // is the only folder below it.
        QTest::newRow("network share")
            << QStringLiteral("\\\\nas\\juegos\\Foo\\foo.exe") << QStringLiteral("\\\\nas\\juegos\\Foo")
            << QStringList{QStringLiteral("\\\\nas\\juegos\\"), QStringLiteral("Foo")};
        QTest::newRow("POSIX") << QStringLiteral("/home/ana/Games/g.exe") << QStringLiteral("/home/ana/Games")
                               << QStringList{QStringLiteral("/"), QStringLiteral("home"),
                                              QStringLiteral("ana"), QStringLiteral("Games")};
        // With no separator at all, the folder is a null QString and there are no components.
        QTest::newRow("bare name") << QStringLiteral("game.exe") << QString() << QStringList{};
    }
    // Components are taken from the expected folder rather than from the computed one, so each row
    // checks the two functions on their own inputs.
    void splitsPathsByWindowsRules() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QStringList, components);
        QCOMPARE(WindowsPath::folder(path), folder);
        QCOMPARE(WindowsPath::components(folder), components);
    }

    // Only folders are read, innermost first. Within a folder, the first v or V followed by two to
    // four dot-separated numbers gives the version, and extra numbers are cut at four. For
    // example, in D:\Juegos\MiJuego_v1.2.3\bin\game.exe, game.exe is skipped, bin has no match and
    // MiJuego_v1.2.3 gives 1.2.3.
    void versionFromFolderNames_data() {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("second component from the inside")
            << QStringLiteral("D:\\Juegos\\MiJuego_v1.2.3\\bin\\game.exe") << QStringLiteral("1.2.3");
        QTest::newRow("at most four numbers")
            << QStringLiteral("C:\\Games\\Build_v2.0.1.5.7\\game.exe") << QStringLiteral("2.0.1.5");
        // A single number after the v is not a version, and no other folder matches, so nothing is
        // returned.
        QTest::newRow("at least two numbers")
            << QStringLiteral("C:\\Games\\Release_v12\\game.exe") << QString();
        QTest::newRow("the executable's own name is not read")
            << QStringLiteral("C:\\Games\\Juego\\game_v1.2.exe") << QString();
        // Juego V2.5 is closer to the executable than Games_v1.0, so its 2.5 wins, and the capital
        // V counts.
        QTest::newRow("innermost folder first, capital V")
            << QStringLiteral("C:\\Games_v1.0\\Juego V2.5\\bin\\game.exe") << QStringLiteral("2.5");
        // The v that ends "Nov" starts the match, so the letter need not begin a word.
        QTest::newRow("inside a longer word")
            << QStringLiteral("C:\\Juegos\\Nov1.2\\game.exe") << QStringLiteral("1.2");
        // Only the first match within a folder counts, so 2.0 is never reached.
        QTest::newRow("first match of a folder")
            << QStringLiteral("C:\\Juegos\\Foo v1.0-v2.0\\game.exe") << QStringLiteral("1.0");
        QTest::newRow("POSIX path") << QStringLiteral("/home/ana/Juegos/Foo v3.10/game.exe")
                                    << QStringLiteral("3.10");
        QTest::newRow("nothing") << QStringLiteral("C:\\Program Files\\Foo\\game.exe") << QString();
    }
    void versionFromFolderNames() {
        QFETCH(QString, exePath);
        QFETCH(QString, expected);
        // None of these paths exists on the test machine, so the name reading works from the text
        // alone. An absent result compares as an empty string.
        QCOMPARE(detail::readVersionFromPathName(exePath).value_or(QString()), expected);
    }

    // The executable sits in <tmp>/Juego_v1.4.2/Binaries; Build.version fixtures are placed below
    // it. Whatever the Unreal step cannot use leaves the folder name's version.
    void versionFromBuildVersion_data() {
        // The fixture is copied to placedAt under the executable's folder. Rows expecting 1.4.2
        // show the fallback to the folder name Juego_v1.4.2.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("placedAt"); // relative to the executable's folder
        QTest::addColumn<QString>("expected");
        // The file is two folders below the executable, so the search goes down into subfolders,
        // and CRLF line ends in the fixture do not stop the parse.
        QTest::newRow("Unreal 5, two folders down, CRLF")
            << QStringLiteral("ue5.3.2.version") << QStringLiteral("Engine/Build/Build.version")
            << QStringLiteral("5.3.2");
        // A leading byte-order mark in the file is tolerated, and the file beside the executable
        // is found too.
        QTest::newRow("Unreal 4 with a byte-order mark")
            << QStringLiteral("ue4.27.2-bom.version") << QStringLiteral("Build.version")
            << QStringLiteral("4.27.2");
        QTest::newRow("values of other types as written")
            << QStringLiteral("mixed-types.version") << QStringLiteral("a/Build.version")
            << QStringLiteral("4.26.2.5");
        // A part missing from the file is filled with zero, so a 5.1 file reads as 5.1.0.
        QTest::newRow("a missing part reads as zero")
            << QStringLiteral("missing-patch.version") << QStringLiteral("Build.version")
            << QStringLiteral("5.1.0");
        // A null major version makes the file unusable, so the folder name's 1.4.2 is returned
        // instead.
        QTest::newRow("null major version") << QStringLiteral("null-major.version")
                                            << QStringLiteral("x/Build.version") << QStringLiteral("1.4.2");
        // Text that is not JSON, and JSON whose top level is not an object (the next row), both
        // fall back to the folder name.
        QTest::newRow("not JSON") << QStringLiteral("not-json.version") << QStringLiteral("Build.version")
                                  << QStringLiteral("1.4.2");
        QTest::newRow("JSON but no object")
            << QStringLiteral("array.version") << QStringLiteral("Build.version") << QStringLiteral("1.4.2");
        // A file named build.version in lower case is not taken, so names are matched exactly even
        // where the file system ignores case.
        QTest::newRow("name compared case-sensitively")
            << QStringLiteral("ue5.3.2.version") << QStringLiteral("Engine/build.version")
            << QStringLiteral("1.4.2");
        // No fixture is written here, which leaves only the folder name to read.
        QTest::newRow("no Build.version") << QString() << QString() << QStringLiteral("1.4.2");
    }
    void versionFromBuildVersion() {
        QFETCH(QString, fixture);
        QFETCH(QString, placedAt);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString exeFolder = root.path() + QStringLiteral("/Juego_v1.4.2/Binaries");
        // A two-byte stub executable makes the folder exist and gives the reader a real file path.
        writeFile(exeFolder + QStringLiteral("/Juego.exe"), "MZ");
        if (!fixture.isEmpty()) {
            writeFile(exeFolder + u'/' + placedAt, fixtureBytes(fixture));
        }
        // readGameVersionFromFolder takes the executable's path, not the folder, and returns a
        // task that test::await runs to the end.
        QCOMPARE(test::await(readGameVersionFromFolder(exeFolder + QStringLiteral("/Juego.exe")))
                     .value_or(QString()),
                 expected);
    }

    // The walk never follows links and counts only regular files. The folder is named Game, with
    // no version in it, so any result could only have come through a link.
    void buildVersionThroughLinksIsNotFound() {
        QTemporaryDir root;
        const QString exeFolder = root.path() + QStringLiteral("/Game");
        writeFile(exeFolder + QStringLiteral("/Game.exe"), "MZ");
        writeFile(root.path() + QStringLiteral("/elsewhere/Engine/Build.version"),
                  fixtureBytes(QStringLiteral("ue5.3.2.version")));
        // A link to a folder that holds one, a link named Build.version to a real one, and a
        // folder named Build.version: none of them is the file.
        QVERIFY(
            QFile::link(root.path() + QStringLiteral("/elsewhere"), exeFolder + QStringLiteral("/linked")));
        // This link has the exact name Build.version and points at a real, readable file, yet it
        // is still not taken.
        QVERIFY(QFile::link(root.path() + QStringLiteral("/elsewhere/Engine/Build.version"),
                            exeFolder + QStringLiteral("/Build.version")));
        // A directory named Build.version matches by name alone and must also be skipped.
        QVERIFY(QDir().mkpath(exeFolder + QStringLiteral("/sub/Build.version")));
        QCOMPARE(test::await(readGameVersionFromFolder(exeFolder + QStringLiteral("/Game.exe"))),
                 std::nullopt);
        // readUnrealBuildVersion is also checked on its own, with the folder rather than the
        // executable as its argument.
        QCOMPARE(test::await(detail::readUnrealBuildVersion(exeFolder)), std::nullopt);
    }

    void firstBuildVersionOfADepthFirstWalkInListingOrder() {
        // Folders each holding a Build.version at some depth, and one beside the executable. The
        // file system's own listing order decides which is met first; a depth-first walk takes
        // the whole of a folder before the entries listed after it.
        QTemporaryDir root;
        const QString exeFolder = root.path();
        const QByteArray ue5 = fixtureBytes(QStringLiteral("ue5.3.2.version"));
        QMap<QString, QString> versionOf;
        // Eight folders, dir0 to dir7, are made. Each gets a Build.version i % 3 levels down and
        // major version 10 + i; for example, dir4 gets dir4/deeper/Build.version reading 14.3.2.
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("dir%1").arg(i);
            QString path = exeFolder + u'/' + name;
            for (int depth = 0; depth < i % 3; ++depth) {
                path += QStringLiteral("/deeper");
            }
            QByteArray content = ue5;
            // The replace only works if the fixture holds exactly "MajorVersion": 5, and only then
            // does each copy carry its own distinct version.
            content.replace("\"MajorVersion\": 5",
                            QStringLiteral("\"MajorVersion\": %1").arg(10 + i).toUtf8());
            writeFile(path + QStringLiteral("/Build.version"), content);
            versionOf.insert(name, QStringLiteral("%1.3.2").arg(10 + i));
        }
        // One more file sits directly beside the executable and is keyed by its own name, so it is
        // expected when the listing yields it first.
        writeFile(exeFolder + QStringLiteral("/Build.version"), ue5);
        versionOf.insert(QStringLiteral("Build.version"), QStringLiteral("5.3.2"));

        // QDir::Unsorted gives the file system's raw order, and Hidden adds dot-entries. The first
        // entry decides the expected version, whether it is a folder or the file itself.
        const QStringList listing =
            QDir(exeFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        QVERIFY(!listing.isEmpty());
        QCOMPARE(test::await(detail::readUnrealBuildVersion(exeFolder)).value_or(QString()),
                 versionOf.value(listing.first()));
    }

    void folderThatDoesNotExistGivesNone() {
        // Even a version in a folder name is not read when the folder is not there.
        QCOMPARE(test::await(
                     readGameVersionFromFolder(QStringLiteral("C:\\Juegos\\MiJuego_v1.2.3\\bin\\game.exe"))),
                 std::nullopt);
        // An empty path also gives no result.
        QCOMPARE(test::await(readGameVersionFromFolder(QString())), std::nullopt);
    }

    // Each row gives an executable path, names to create beside it (a trailing slash makes a
    // folder), and the expected store text. The first path marker beats a library file beside the
    // executable, which in turn beats the last path marker.
    void detectsTheStore_data() {
        QTest::addColumn<QString>("exePath");    // "@" stands for a temporary folder
        QTest::addColumn<QStringList>("beside"); // files created in the executable's folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QStringList{} << QString();
        // This path never exists on disk, so path markers are read from the text alone. Only the
        // library-file check needs the disk.
        QTest::newRow("XboxGames") << QStringLiteral("C:\\XboxGames\\Foo\\Content\\foo.exe") << QStringList{}
                                   << QStringLiteral("Game Pass");
        // Here the marker is in the executable's own file name rather than in a folder.
        QTest::newRow("WinGDK in the file name") << QStringLiteral("C:\\Games\\Foo\\Foo-WinGDK-Shipping.exe")
                                                 << QStringList{} << QStringLiteral("Game Pass");
        QTest::newRow("XboxGames beats the Steam library")
            << QStringLiteral("@/XboxGames/Foo/foo.exe") << QStringList{QStringLiteral("steam_api64.dll")}
            << QStringLiteral("Game Pass");
        QTest::newRow("the Steam library beats Epic Games")
            << QStringLiteral("@/Epic Games/Foo/foo.exe") << QStringList{QStringLiteral("steam_api.dll")}
            << QStringLiteral("Steam");
        QTest::newRow("64-bit Steam library")
            << QStringLiteral("@/steamapps/common/Foo/foo.exe")
            << QStringList{QStringLiteral("steam_api64.dll")} << QStringLiteral("Steam");
        // The trailing slash makes a folder with the library's name, and a folder with that name
        // does not count.
        QTest::newRow("a folder named like the library")
            << QStringLiteral("@/Foo/foo.exe") << QStringList{QStringLiteral("steam_api64.dll/")}
            << QString();
        // The library sits in the parent folder, and only the executable's own folder is checked.
        QTest::newRow("the library one folder up")
            << QStringLiteral("@/Foo/bin/foo.exe") << QStringList{QStringLiteral("../steam_api.dll")}
            << QString();
        QTest::newRow("Epic Games") << QStringLiteral("D:\\Epic Games\\Foo\\foo.exe") << QStringList{}
                                    << QStringLiteral("Epic Games");
        // The folder name is matched in any letter case, with or without the space.
        QTest::newRow("EpicGames in capitals")
            << QStringLiteral("D:\\EPICGAMES\\Foo\\foo.exe") << QStringList{} << QStringLiteral("Epic Games");
        QTest::newRow("nothing known")
            << QStringLiteral("C:\\Games\\Foo\\foo.exe") << QStringList{} << QString();
    }
    void detectsTheStore() {
        QFETCH(QString, exePath);
        QFETCH(QStringList, beside);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // "@" becomes the temporary folder so that library rows can create real files. Rows
        // without "@" stay as Windows paths that never exist.
        exePath.replace(u'@', root.path());
        const QString folder = QFileInfo(exePath).absolutePath();
        // An empty path creates no folder.
        if (!exePath.isEmpty()) {
            QDir().mkpath(folder);
        }
        for (const QString& name : beside) {
            // A name ending in a slash is made as a folder, and any other name as a one-byte file.
            if (name.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(folder + u'/' + name));
            } else {
                writeFile(folder + u'/' + name);
            }
        }
        // The empty row passes an empty string, not nullopt, and still expects no store. The
        // nullopt call is checked separately below.
        QCOMPARE(detectInstallPlatform(exePath).value_or(QString()), expected);
    }

    void noPathGivesNoStore() { QCOMPARE(detectInstallPlatform(std::nullopt), std::nullopt); }

    // The path goes into a PowerShell single-quoted literal. The apostrophe and each typographic
    // single quote in the row are doubled. Everything else, including $(), brackets, double quotes
    // and backticks, stays as written, because single-quoted strings expand nothing.
    void powershellCommandKeepsThePathInsideItsLiteral_data() {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("literal");
        QTest::newRow("apostrophe") << QStringLiteral("C:\\Juegos\\O'Brien\\game.exe")
                                    << QStringLiteral("'C:\\Juegos\\O''Brien\\game.exe'");
        // PowerShell ends a single-quoted string at typographic quotes as well.
        QTest::newRow("typographic quotes")
            << QStringLiteral("C:\\Juegos\\Assassin\u2019s \u2018Creed\u201B\u201A\\g.exe")
            << QStringLiteral(
                   "'C:\\Juegos\\Assassin\u2019\u2019s \u2018\u2018Creed\u201B\u201B\u201A\u201A\\g.exe'");
        QTest::newRow("other characters stay") << QStringLiteral("D:\\$(calc) [x] \"y\" `z`\\g.exe")
                                               << QStringLiteral("'D:\\$(calc) [x] \"y\" `z`\\g.exe'");
    }
    // There are exactly three arguments. The script gets the item by literal path and prints
    // FileVersion, else ProductVersion, else an empty string.
    void powershellCommandKeepsThePathInsideItsLiteral() {
        QFETCH(QString, exePath);
        QFETCH(QString, literal);
        const QStringList expected{
            QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
            QStringLiteral("$v = Get-Item -LiteralPath ") + literal +
                QStringLiteral(
                    "; if ($v.VersionInfo.FileVersion) { $v.VersionInfo.FileVersion } elseif "
                    "($v.VersionInfo.ProductVersion) { $v.VersionInfo.ProductVersion } else { '' }")};
        QCOMPARE(powershellVersionArguments(exePath), expected);
    }

    // output is what the runner reports as standard output, exitCode its status, and fails makes
    // the runner throw as if the process could not start. Surrounding white space is trimmed, the
    // exit code is ignored, and a blank or empty output gives no version.
    void powershellOutputIsTheVersion_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file version")
            << QByteArray("4.27.2.0\r\n") << 0 << false << QStringLiteral("4.27.2.0");
        QTest::newRow("white space around")
            << QByteArray("  1.0 (build 7)\t\r\n") << 0 << false << QStringLiteral("1.0 (build 7)");
        QTest::newRow("exit code not looked at")
            << QByteArray("2.1\r\n") << 1 << false << QStringLiteral("2.1");
        QTest::newRow("no version resource") << QByteArray("\r\n") << 0 << false << QString();
        QTest::newRow("nothing at all") << QByteArray() << 0 << false << QString();
        QTest::newRow("cannot start") << QByteArray() << 0 << true << QString();
    }
    void powershellOutputIsTheVersion() {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString exe = root.path() + QStringLiteral("/game.exe");
        writeFile(exe, "MZ");
        QStringList calls;
        // The runner records the program name plus the script (argument index 2) and never starts
        // anything. The third field of the result is never expected to appear in the version.
        ProcessRunner runner = [&](QString program, QStringList arguments) -> QCoro::Task<ProcessResult> {
            calls << program + u' ' + arguments.value(2);
            if (fails) {
                // A throw stands for a start failure. The expected empty result shows that
                // readExeVersionWithPowerShell does not let it escape.
                throw Error(QStringLiteral("Process failed to start: No such file or directory"));
            }
            co_return ProcessResult{exitCode, output, QByteArray("ignored")};
        };
        QCOMPARE(test::await(readExeVersionWithPowerShell(exe, runner)).value_or(QString()), expected);
        // The call is recorded before any throw, so even the failing row shows exactly one call,
        // to powershell, with the script built for this path.
        QCOMPARE(calls, QStringList{QStringLiteral("powershell ") + powershellVersionArguments(exe).at(2)});
    }

    // Neither a missing file nor a folder starts the process: the counter stays at zero and both
    // calls give no version.
    void powershellIsNotStartedWithoutAFile() {
        int calls = 0;
        ProcessRunner runner = [&](QString, QStringList) -> QCoro::Task<ProcessResult> {
            ++calls;
            co_return ProcessResult{0, QByteArray("1.0"), {}};
        };
        QTemporaryDir root;
        QCOMPARE(
            test::await(readExeVersionWithPowerShell(root.path() + QStringLiteral("/missing.exe"), runner)),
            std::nullopt);
        QCOMPARE(test::await(readExeVersionWithPowerShell(root.path(), runner)), std::nullopt);
        QCOMPARE(calls, 0);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the coroutines an event loop. The
// .moc include is needed because Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestGameVersion)
#include "tst_game_version.moc"
