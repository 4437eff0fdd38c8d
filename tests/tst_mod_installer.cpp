/*
 * Checks ModInstaller end to end: installs from local files and from URLs served by a local
 * DownloadServer, the file name guessed for a download, and how each failure is reported.
 * initTestCase starts the server once and builds three ZIP fixtures from JSON descriptions. 7z
 * archives are made on demand by running the 7z tool in a fresh folder. Every test works in
 * folders from freshFolder under one temporary directory, and all share a single installer and
 * counter. Results are read from InstallResult, from the tree of the mods folder, and from the
 * error text errorOfInstall returns. After every test, cleanup asserts that no temporary folder
 * was left behind.
 */
#include "base/error.h"
#include "install/archive_extraction.h"
#include "install/download.h"
#include "install/fs_helpers.h"
#include "install/mod_installer.h"
#include "support/download_server.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;
using Tree = QMap<QString, QByteArray>;
using Server = test::DownloadServer;

// Registered so the framing can be a data column in the download tests.
Q_DECLARE_METATYPE(zentrova::test::DownloadServer::Framing)

namespace {

// Lower-case top-level names that a Thunderstore-style install drops. In
// optionsFlattenAndSkipTopLevelNames, "README.md" and "Manifest.JSON" are dropped too, so the
// match ignores case. "plugins/readme.md" is kept, so only top-level names count.
const QSet<QString> thunderstoreSkips = {"readme.md",    "readme.txt",    "license.txt",   "license.md",
                                         "changelog.md", "changelog.txt", "manifest.json", "icon.png"};

// Records every progress call in order, so the tests can check how many blocks came, that counts
// grow, and what total was reported. The callback captures this, so the Progress must outlive the
// install it is passed to.
struct Progress {
    QList<qint64> received;
    QList<std::optional<qint64>> totals;
    ProgressCallback callback() {
        return [this](qint64 r, std::optional<qint64> t) {
            received.append(r);
            totals.append(t);
        };
    }
};

} // namespace

class TestModInstaller : public QObject {
    Q_OBJECT
    ModInstaller installer;
    QTemporaryDir work;
    Server server;
    QByteArray modZip;    // Mod/plugin.dll + Mod/config/a.ini + README.md
    QByteArray flatZip;   // one folder holding files and a read-me
    QByteArray badCrcZip; // modZip's files with a wrong CRC on the first
    // Shared by freshFolder, sevenZipArchive and the URL paths, so folder, archive and route names
    // never repeat within a run.
    int counter = 0;

    // Gives f1, f2, … under the work directory, creating each one so installs have an existing
    // target.
    QString freshFolder() {
        const QString path = work.filePath(QStringLiteral("f%1").arg(++counter));
        QDir().mkpath(path);
        return path;
    }

    // Lays the files out in a fresh folder and runs "7z a -bd <switches> <out> ." there, so paths
    // inside the archive are relative to that folder. It uses the 7z the installer would find, or
    // "7z" from PATH, and aborts the whole run if the tool fails.
    QString sevenZipArchive(const Tree& files, const QStringList& extraSwitches = {}) {
        const QString source = freshFolder();
        for (auto it = files.begin(); it != files.end(); ++it) {
            test::writeFile(source + QLatin1Char('/') + it.key(), it.value());
        }
        const QString out = work.filePath(QStringLiteral("s%1.7z").arg(++counter));
        QStringList arguments = {QStringLiteral("a"), QStringLiteral("-bd")};
        arguments << extraSwitches << out << QStringLiteral(".");
        if (!test::runTool(archive::find7zExecutable().value_or(QStringLiteral("7z")), arguments, source)) {
            qFatal("could not make a 7z archive");
        }
        return out;
    }

    // Awaits the task and returns its error text. Success gives an empty string, which
    // localArchiveThroughALinkOrInAReadOnlyFolder relies on.
    static QString errorOfInstall(QCoro::Task<InstallResult>&& task) {
        return test::errorOf(std::move(task));
    }

private Q_SLOTS:
    // The three ZIP fixtures cover the stored, deflate and bzip2 methods. The 300000-byte plugin
    // gives the download tests a body larger than their 100000- and 32768-byte pieces. In crc.zip,
    // the plugin's stored CRC is set wrong so extraction must fail its integrity check.
    void initTestCase() {
        test::usePrivateTempFolder();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(server.listen());
        const QString modFile = work.filePath(QStringLiteral("mod.zip"));
        const QString flatFile = work.filePath(QStringLiteral("flat.zip"));
        QMap<QString, QByteArray> zips;
        zips.insert(modFile, R"([
            {"name": "Mod/plugin.dll", "method": "deflate", "size": 300000},
            {"name": "Mod/config/a.ini", "method": "bzip2", "text": "[a]"},
            {"name": "README.md", "method": "stored", "text": "read me"}
        ])");
        zips.insert(flatFile, R"([
            {"name": "Pack-1.0/plugins/Mod.dll", "text": "dll"},
            {"name": "Pack-1.0/README.md", "text": "skip me"},
            {"name": "Pack-1.0/Manifest.JSON", "text": "skip me too"},
            {"name": "Pack-1.0/plugins/readme.md", "text": "nested: kept"}
        ])");
        zips.insert(work.filePath(QStringLiteral("crc.zip")), R"([
            {"name": "Mod/plugin.dll", "method": "deflate", "size": 300000, "crc": "wrong"},
            {"name": "README.md", "method": "stored", "text": "read me"}
        ])");
        QVERIFY(test::makeZips(zips));
        badCrcZip = test::readFile(work.filePath(QStringLiteral("crc.zip")));
        modZip = test::readFile(modFile);
        flatZip = test::readFile(flatFile);
    }

    // Each test starts with the default places to look for 7-Zip. Only the "no-7zip" failure row
    // replaces them with an empty list.
    void init() { archive::overrideSevenZipFixedPlaces(std::nullopt); }

    void cleanup() {
        // Every operation, whatever its outcome, leaves nothing in the temporary folder.
        QCOMPARE(test::leftoverTempFolders(), QStringList());
    }

    // Worked cases: "Mod%20Pack.zip?x=1" gives "Mod Pack.zip", since the last segment is
    // percent-decoded and the query dropped. A usable Content-Disposition name wins over the
    // address, and any folder part in it is cut off, so "../../etc/passwd" gives "passwd". Names
    // that are only dots, end in a slash, name a drive, carry a stream, name a device or end in a
    // dot fall back to the address. So does a header with only the "filename*" form. When both are
    // unusable, "downloaded_mod" is used. "a%2F..%2Fb.zip" decodes to a path whose last part is
    // "b.zip".
    void fileNameIsGuessedFromHeaderThenUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("disposition"); // empty: no such header
        QTest::addColumn<QString>("name");
        QTest::newRow("url segment") << "https://h/files/Mod%20Pack.zip?x=1" << QByteArray()
                                     << "Mod Pack.zip";
        QTest::newRow("trailing slash") << "https://h/files/" << QByteArray() << "downloaded_mod";
        QTest::newRow("no path") << "https://h" << QByteArray() << "downloaded_mod";
        QTest::newRow("quoted with a space")
            << "https://h/x" << QByteArray("attachment; filename=\"My Mod.zip\"") << "My Mod.zip";
        QTest::newRow("unquoted then a parameter")
            << "https://h/x" << QByteArray("attachment; filename=mod.7z; size=10") << "mod.7z";
        QTest::newRow("white space trimmed")
            << "https://h/x" << QByteArray("attachment; filename=\"  a.zip \"") << "a.zip";
        QTest::newRow("windows folder parts")
            << "https://h/x" << QByteArray("attachment; filename=\"..\\..\\evil.zip\"") << "evil.zip";
        QTest::newRow("drive letter")
            << "https://h/x" << QByteArray("attachment; filename=\"C:\\Games\\m.rar\"") << "m.rar";
        QTest::newRow("unix folder parts")
            << "https://h/x" << QByteArray("attachment; filename=\"../../etc/passwd\"") << "passwd";
        QTest::newRow("header name is only dots")
            << "https://h/real.zip" << QByteArray("attachment; filename=\"..\"") << "real.zip";
        QTest::newRow("header name ends in a slash")
            << "https://h/real.zip" << QByteArray("inline; filename=\"dir/\"") << "real.zip";
        QTest::newRow("only the extended form")
            << "https://h/u.zip" << QByteArray("attachment; filename*=UTF-8''x.zip") << "u.zip";
        QTest::newRow("utf-8 name") << "https://h/x" << QByteArray("attachment; filename=\"Ñandú.zip\"")
                                    << "Ñandú.zip";
        QTest::newRow("encoded slash in url") << "https://h/a%2F..%2Fb.zip" << QByteArray() << "b.zip";
        QTest::newRow("url segment of dots") << "https://h/files/.." << QByteArray() << "downloaded_mod";
        // Names that Windows reads as a drive, a stream or a device fall back like ".." does.
        QTest::newRow("header name relative to a drive")
            << "https://h/real.zip" << QByteArray("attachment; filename=\"C:evil.exe\"") << "real.zip";
        QTest::newRow("header name with a stream")
            << "https://h/real.zip" << QByteArray("attachment; filename=\"mod.zip:payload\"") << "real.zip";
        QTest::newRow("header name is a device")
            << "https://h/real.zip" << QByteArray("attachment; filename=\"CON.zip\"") << "real.zip";
        QTest::newRow("header name with a trailing dot")
            << "https://h/real.zip" << QByteArray("attachment; filename=\"mod.zip.\"") << "real.zip";
        QTest::newRow("url segment is a device")
            << "https://h/files/nul.7z" << QByteArray() << "downloaded_mod";
        QTest::newRow("both unsafe") << "https://h/D:x.zip" << QByteArray("attachment; filename=\"aux.rar\"")
                                     << "downloaded_mod";
    }

    // Every row sends a Content-Type. Content-Disposition is added only when the row gives one, so
    // the fallback to the address is exercised as well.
    void fileNameIsGuessedFromHeaderThenUrl() {
        QFETCH(QString, url);
        QFETCH(QByteArray, disposition);
        QFETCH(QString, name);
        HttpHeaders headers = {{"Content-Type", "application/zip"}};
        if (!disposition.isEmpty()) {
            headers.append({"Content-Disposition", disposition});
        }
        QCOMPARE(download::guessFileName(QUrl(url), headers), name);
    }

    // The archive may lie on the temporary folder's volume or on another one (/dev/shm).
    void installsAZipFromAFileAndLeavesTheFileAlone_data() {
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("same volume") << false;
        QTest::newRow("other volume") << true;
    }

    // The name drops only the last extension, matched regardless of case: "My.Mod.v1.2.ZIP" gives
    // "My.Mod.v1.2". The nested mods folder, with a space in its name, does not exist beforehand
    // and is created by the install. The entries are the archive's top-level names, and the
    // archive's bytes and modification time are unchanged afterwards. The /dev/shm row is skipped
    // where that folder can't be used.
    void installsAZipFromAFileAndLeavesTheFileAlone() {
        QFETCH(bool, otherVolume);
        QTemporaryDir shm(QStringLiteral("/dev/shm/zentrova-archive-XXXXXX"));
        if (otherVolume && !shm.isValid()) {
            QSKIP("no /dev/shm here");
        }
        const QString archiveFile =
            (otherVolume ? shm.path() : freshFolder()) + QStringLiteral("/My.Mod.v1.2.ZIP");
        test::writeFile(archiveFile, modZip);
        const QDateTime modified = QFileInfo(archiveFile).lastModified();
        const QString mods = freshFolder() + QStringLiteral("/created/on demand");

        const InstallResult result = test::await(installer.installFromFile(archiveFile, mods));
        QCOMPARE(result.modName, QStringLiteral("My.Mod.v1.2"));
        QCOMPARE(result.message, QStringLiteral("Mod \"My.Mod.v1.2\" descomprimido e instalado en ") + mods);
        QStringList entries = result.entries;
        entries.sort();
        QCOMPARE(entries, QStringList({"Mod", "README.md"}));
        const Tree placed = test::tree(mods);
        QCOMPARE(placed.keys(),
                 QStringList({"Mod/", "Mod/config/", "Mod/config/a.ini", "Mod/plugin.dll", "README.md"}));
        QCOMPARE(placed.value("Mod/config/a.ini"), QByteArray("[a]"));
        QCOMPARE(placed.value("Mod/plugin.dll").size(), 300000);
        QCOMPARE(test::readFile(archiveFile), modZip);
        QCOMPARE(QFileInfo(archiveFile).lastModified(), modified);
    }

    // Files not recognised as archives are copied under their own name, and a file of that name
    // already in the mods folder is replaced. "PK\x03" is only three bytes, shorter than the
    // four-byte ZIP entry signature, so it is copied too. The mod name drops the extension, except
    // that ".config" keeps its leading dot as the whole name.
    void filesThatAreNoArchiveAreCopiedAsTheyAre_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("modName");
        QTest::newRow("game data file") << "Textures.pak" << QByteArray("pak data") << "Textures";
        QTest::newRow("three bytes like a zip") << "tiny.bin" << QByteArray("PK\x03", 3) << "tiny";
        QTest::newRow("no extension") << "README" << QByteArray("text") << "README";
        QTest::newRow("leading dot only") << ".config" << QByteArray("x") << ".config";
    }

    void filesThatAreNoArchiveAreCopiedAsTheyAre() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, modName);
        const QString file = freshFolder() + QLatin1Char('/') + fileName;
        test::writeFile(file, content);
        const QString mods = freshFolder();
        test::writeFile(mods + QLatin1Char('/') + fileName, "an older copy to replace");

        const InstallResult result = test::await(installer.installFromFile(file, mods));
        QCOMPARE(result.message, QStringLiteral("Archivo copiado a ") + mods);
        QCOMPARE(result.modName, modName);
        QCOMPARE(result.entries, QStringList({fileName}));
        QCOMPARE(test::tree(mods), (Tree{{fileName, content}}));
    }

    // Source and target are the same file here, and the install must not truncate or remove it.
    void aFileInstalledFromTheModsFolderItselfStaysIntact() {
        const QString mods = freshFolder();
        const QString file = mods + QStringLiteral("/Textures.pak");
        test::writeFile(file, "pak data");
        const InstallResult result = test::await(installer.installFromFile(file, mods));
        QCOMPARE(result.entries, QStringList({"Textures.pak"}));
        QCOMPARE(test::tree(mods), (Tree{{"Textures.pak", "pak data"}}));
    }

    // The archive is read where it lies: through a link as a browser or the user may leave one in
    // Downloads, or in a folder the program may not write to. Either way it stays as it was.
    void localArchiveThroughALinkOrInAReadOnlyFolder_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("relative link") << "relative";
        QTest::newRow("absolute link") << "absolute";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("relative link into a read-only folder") << "relative read-only";
    }

    // The relative link is made relative to the downloads folder and checked as really relative
    // before use. Read-only leaves the owner with read and search rights only. The store's tree is
    // read before its permissions are restored, and they are restored before any comparison, so a
    // failing check can't leave a folder the temporary directory can't delete. Link rows name the
    // mod "Linked Mod"; the others name it "real-name".
    void localArchiveThroughALinkOrInAReadOnlyFolder() {
        QFETCH(QString, form);
        const QString store = freshFolder();
        const QString downloads = freshFolder();
        const QString real = store + QStringLiteral("/real-name.zip");
        test::writeFile(real, modZip);
        QString given = real;
        if (form.contains(QLatin1String("relative"))) {
            given = downloads + QStringLiteral("/Linked Mod.zip");
            QVERIFY(QFile::link(QDir(downloads).relativeFilePath(real), given));
            QVERIFY(std::filesystem::read_symlink(fs::toPath(given)).is_relative());
        } else if (form == QLatin1String("absolute")) {
            given = downloads + QStringLiteral("/Linked Mod.zip");
            QVERIFY(QFile::link(real, given));
        }
        const bool readOnly = form.contains(QLatin1String("read-only"));
        const QFileDevice::Permissions writable = QFile::permissions(store);
        if (readOnly) {
            QVERIFY(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QDateTime modified = QFileInfo(real).lastModified();
        const Tree storeBefore = test::tree(store);
        const Tree downloadsBefore = test::tree(downloads);
        const QString mods = freshFolder();

        const QString error = errorOfInstall(installer.installFromFile(given, mods));
        const Tree storeAfter = test::tree(store);
        QFile::setPermissions(store, writable);

        QCOMPARE(error, QString());
        QCOMPARE(QFileInfo(real).lastModified(), modified);
        QCOMPARE(storeAfter, storeBefore);
        QCOMPARE(test::tree(downloads), downloadsBefore);
        QCOMPARE(test::readFile(mods + QStringLiteral("/README.md")), QByteArray("read me"));
        QCOMPARE(QFileInfo(mods + QStringLiteral("/Mod/plugin.dll")).size(), 300000);
        // The mod is named after the path it was given, the link's own name.
        const InstallResult again = test::await(installer.installFromFile(given, freshFolder()));
        QCOMPARE(again.modName, QFileInfo(given).completeBaseName());
    }

    // A ".php" file holding ZIP bytes is extracted, not copied. Its name still drops the
    // extension, leaving "download".
    void archivesWithoutAKnownExtensionAreRecognisedByTheirBytes() {
        const QString file = freshFolder() + QStringLiteral("/download.php");
        test::writeFile(file, modZip);
        const QString mods = freshFolder();
        const InstallResult result = test::await(installer.installFromFile(file, mods));
        QCOMPARE(result.modName, QStringLiteral("download"));
        QVERIFY(QFileInfo(mods + QStringLiteral("/Mod/plugin.dll")).isFile());
    }

    // Extraction of .7z goes through the external 7-Zip tool; the 40000-byte file must come back
    // byte for byte.
    void installsSevenZipArchives() {
        const QString packed =
            sevenZipArchive({{"Mod/plugin.dll", QByteArray(40000, 'p')}, {"notes.txt", "n"}});
        const QString mods = freshFolder();
        const InstallResult result = test::await(installer.installFromFile(packed, mods));
        QVERIFY(result.message.startsWith(QLatin1String("Mod \"")));
        QStringList entries = result.entries;
        entries.sort();
        QCOMPARE(entries, QStringList({"Mod", "notes.txt"}));
        QCOMPARE(test::readFile(mods + QStringLiteral("/Mod/plugin.dll")), QByteArray(40000, 'p'));
    }

    // "corrupt" is the first half of the mod ZIP. "password" also encrypts the headers (-mhe=on),
    // so even listing the archive fails without the password. "fake-rar" is a RAR signature
    // followed by 64 zero bytes in a ".bin" file, sent to 7-Zip by its bytes. "no-7zip" leaves no
    // fixed places to look and a PATH holding only an empty folder.
    void failuresLeaveNoTemporaryFolder_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("missing file") << "missing"
                                      << "No se encontró el archivo descargado: ";
        QTest::newRow("damaged zip") << "corrupt"
                                     << "El archivo \"archive.zip\" está dañado";
        QTest::newRow("wrong CRC") << "crc"
                                   << "El archivo \"archive.zip\" está dañado: el contenido de "
                                      "\"Mod/plugin.dll\" no supera la comprobación de integridad (CRC).";
        QTest::newRow("7z with a password") << "password"
                                            << "Error al extraer con 7-Zip: ";
        QTest::newRow("rar signature in a .bin") << "fake-rar"
                                                 << "Error al extraer con 7-Zip: ";
        QTest::newRow("7-Zip missing") << "no-7zip"
                                       << "Para extraer archivos .rar/.7z necesitas tener 7-Zip instalado "
                                          "(descárgalo de 7-zip.org). No se encontró 7z.exe en el sistema.";
    }

    // Only the "missing" row must match its message exactly, ending with the path that was given.
    // The other rows check only the start of the message.
    void failuresLeaveNoTemporaryFolder() {
        QFETCH(QString, what);
        QFETCH(QString, messageStart);
        const QString folder = freshFolder();
        QString file = folder + QStringLiteral("/archive.zip");
        QByteArray oldPath;
        if (what == QLatin1String("missing")) {
            file = folder + QStringLiteral("/not-there.zip");
        } else if (what == QLatin1String("corrupt")) {
            test::writeFile(file, modZip.left(modZip.size() / 2));
        } else if (what == QLatin1String("crc")) {
            test::writeFile(file, badCrcZip);
        } else if (what == QLatin1String("password")) {
            file = sevenZipArchive({{"secret.txt", "s"}},
                                   {QStringLiteral("-pSECRET"), QStringLiteral("-mhe=on")});
        } else if (what == QLatin1String("fake-rar")) {
            file = folder + QStringLiteral("/archive.bin");
            test::writeFile(file, QByteArray("Rar!\x1a\x07\x00", 7) + QByteArray(64, '\0'));
        } else if (what == QLatin1String("no-7zip")) {
            file = sevenZipArchive({{"a.txt", "a"}});
            archive::overrideSevenZipFixedPlaces(QStringList());
            oldPath = qgetenv("PATH");
            qputenv("PATH", QFile::encodeName(folder));
        }
        const QString mods = freshFolder();
        const QString error = errorOfInstall(installer.installFromFile(file, mods));
        // PATH is put back only when it was replaced; the empty check assumes the process had a
        // non-empty PATH.
        if (!oldPath.isEmpty()) {
            qputenv("PATH", oldPath);
        }
        QVERIFY2(!error.isEmpty(), "the installation must fail");
        QVERIFY2(error.startsWith(messageStart), qPrintable(error));
        if (what == QLatin1String("missing")) {
            QCOMPARE(error, messageStart + file);
        }
        QVERIFY(test::tree(mods).isEmpty());
        // cleanup() checks the temporary folder.
    }

    // Each framing sends the same body. Only Content-Length gives the installer a total to report.
    void downloadsAndInstallsWithProgressPerBlock_data() {
        QTest::addColumn<Server::Framing>("framing");
        QTest::addColumn<bool>("announced");
        QTest::newRow("with a length") << Server::Framing::ContentLength << true;
        QTest::newRow("chunked, no length") << Server::Framing::Chunked << false;
        QTest::newRow("closed at the end, no length") << Server::Framing::CloseDelimited << false;
    }

    // The body comes in 100000-byte pieces 50 ms apart, so there are several blocks. Progress must
    // hold at least two calls, strictly increasing, ending at the full size. The total is the body
    // size on every call when a length was sent, and empty on every call otherwise.
    // "Cool%20Mod.zip" in the path becomes the mod name "Cool Mod".
    void downloadsAndInstallsWithProgressPerBlock() {
        QFETCH(Server::Framing, framing);
        QFETCH(bool, announced);
        Server::Reply reply = Server::ok(modZip);
        reply.framing = framing;
        reply.pieceSize = 100 * 1000;
        reply.pieceDelayMs = 50;
        const QString path = QStringLiteral("/files/%1/Cool%20Mod.zip").arg(counter);
        server.on(path, reply);
        const QString mods = freshFolder();
        Progress progress;

        const InstallResult result =
            test::await(installer.installFromUrl(server.url(path).toString(), mods, progress.callback()));
        QCOMPARE(result.modName, QStringLiteral("Cool Mod"));
        QCOMPARE(result.message, QStringLiteral("Mod \"Cool Mod\" descomprimido e instalado en ") + mods);
        QVERIFY(QFileInfo(mods + QStringLiteral("/Mod/plugin.dll")).isFile());

        QVERIFY2(progress.received.size() >= 2, "one call per block, and the body came in several");
        QCOMPARE(progress.received.last(), qint64(modZip.size()));
        for (qsizetype i = 1; i < progress.received.size(); ++i) {
            QVERIFY(progress.received.at(i) > progress.received.at(i - 1));
        }
        const std::optional<qint64> total = announced ? std::optional<qint64>(modZip.size()) : std::nullopt;
        for (const auto& t : progress.totals) {
            QCOMPARE(t, total);
        }
        // A plain GET of the URL as given.
        QCOMPARE(server.requests().last().method, QByteArray("GET"));
    }

    // Flattening removes the single "Pack-1.0" folder, and the skip list then drops its top-level
    // read-me and manifest, leaving only "plugins". The second install, with no options, keeps
    // "Pack-1.0" as the only entry.
    void optionsFlattenAndSkipTopLevelNames() {
        server.on(QStringLiteral("/pack.zip"), Server::ok(flatZip));
        const QString mods = freshFolder();
        InstallOptions options;
        options.flattenSingleTopFolder = true;
        options.skipTopLevelNames = thunderstoreSkips;
        const InstallResult result =
            test::await(installer.installFromUrl(server.url("/pack.zip").toString(), mods, {}, options));
        QCOMPARE(result.entries, QStringList({"plugins"}));
        const Tree expected{
            {"plugins/", "<dir>"}, {"plugins/Mod.dll", "dll"}, {"plugins/readme.md", "nested: kept"}};
        QCOMPARE(test::tree(mods), expected);

        // Without the options the folder itself is placed.
        const QString plain = freshFolder();
        const InstallResult unflattened =
            test::await(installer.installFromUrl(server.url("/pack.zip").toString(), plain, {}));
        QCOMPARE(unflattened.entries, QStringList({"Pack-1.0"}));
    }

    // The same mods folder is reused across the three installs. Each check looks only at the
    // returned name and message.
    void nameComesFromTheHeaderOrTheAddressAsGiven() {
        // Trailing slash and no header: "downloaded_mod", recognised as ZIP by its bytes.
        server.on(QStringLiteral("/latest/"), Server::ok(modZip));
        const QString mods = freshFolder();
        const InstallResult byBytes =
            test::await(installer.installFromUrl(server.url("/latest/").toString(), mods, {}));
        QCOMPARE(byBytes.modName, QStringLiteral("downloaded_mod"));
        QCOMPARE(byBytes.message,
                 QStringLiteral("Mod \"downloaded_mod\" descomprimido e instalado en ") + mods);

        // A header name with a space wins over the address.
        Server::Reply named = Server::ok(modZip);
        named.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                       QByteArray("attachment; filename=\"Better Mod 2.zip\"")));
        server.on(QStringLiteral("/dl"), named);
        const InstallResult byHeader =
            test::await(installer.installFromUrl(server.url("/dl").toString(), mods, {}));
        QCOMPARE(byHeader.modName, QStringLiteral("Better Mod 2"));

        // Through redirects the name is that of the address given, not of the last one.
        server.on(QStringLiteral("/storage/final-name.zip"), Server::ok(modZip));
        server.redirect(QStringLiteral("/go/original.zip"), server.url("/storage/final-name.zip").toString());
        const InstallResult redirected =
            test::await(installer.installFromUrl(server.url("/go/original.zip").toString(), mods, {}));
        QCOMPARE(redirected.modName, QStringLiteral("original"));
    }

    // /hop6 leads through /hop5 … /hop1 down to /hop0, which serves the file, alternating 301 and
    // 302. Starting at /hop5 takes five redirects and succeeds, named "m" after the given address.
    // Starting at /hop6 takes six and fails without placing anything.
    void followsAtMostFiveRedirects() {
        server.on(QStringLiteral("/hop0/m.zip"), Server::ok(modZip));
        for (int i = 1; i <= 6; ++i) {
            server.redirect(QStringLiteral("/hop%1/m.zip").arg(i),
                            server.url(QStringLiteral("/hop%1/m.zip").arg(i - 1)).toString(),
                            i % 2 ? 302 : 301);
        }
        const QString mods = freshFolder();
        const InstallResult five =
            test::await(installer.installFromUrl(server.url("/hop5/m.zip").toString(), mods, {}));
        QCOMPARE(five.modName, QStringLiteral("m"));

        const QString mods2 = freshFolder();
        const QString error =
            errorOfInstall(installer.installFromUrl(server.url("/hop6/m.zip").toString(), mods2, {}));
        QVERIFY2(!error.isEmpty(), "a sixth redirect is one too many");
        QVERIFY(test::tree(mods2).isEmpty());
    }

    // 206 and 304 are rejected just like 404 and 500. dropAfter cuts the connection after 100000
    // bytes, with or without chunking; for those rows, "*" accepts any error that is not an HTTP
    // status message. The stall row answers only after 5000 ms, well past the 400 ms idle timeout
    // set in the test.
    void downloadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<Server::Framing>("framing");
        QTest::addColumn<qint64>("dropAfter");
        QTest::addColumn<int>("answerDelayMs");
        QTest::addColumn<QString>("message"); // exact, or the start when it ends in "*"
        QTest::newRow("500") << 500 << Server::Framing::ContentLength << qint64(-1) << 0
                             << "Error al descargar (HTTP 500)";
        QTest::newRow("206") << 206 << Server::Framing::ContentLength << qint64(-1) << 0
                             << "Error al descargar (HTTP 206)";
        QTest::newRow("304") << 304 << Server::Framing::ContentLength << qint64(-1) << 0
                             << "Error al descargar (HTTP 304)";
        QTest::newRow("404") << 404 << Server::Framing::ContentLength << qint64(-1) << 0
                             << "Error al descargar (HTTP 404)";
        QTest::newRow("dropped mid-body")
            << 200 << Server::Framing::ContentLength << qint64(100000) << 0 << "*";
        QTest::newRow("dropped mid-chunk") << 200 << Server::Framing::Chunked << qint64(100000) << 0 << "*";
        QTest::newRow("server stalls") << 200 << Server::Framing::ContentLength << qint64(-1) << 5000
                                       << "La descarga se detuvo: el servidor dejó de enviar datos.";
    }

    void downloadFailures() {
        QFETCH(int, status);
        QFETCH(Server::Framing, framing);
        QFETCH(qint64, dropAfter);
        QFETCH(int, answerDelayMs);
        QFETCH(QString, message);
        // A 304 is sent with no body.
        Server::Reply reply = Server::ok(status == 304 ? QByteArray() : modZip);
        reply.status = status;
        reply.framing = framing;
        reply.dropAfter = dropAfter;
        reply.answerDelayMs = answerDelayMs;
        reply.pieceSize = 32 * 1024;
        const QString path = QStringLiteral("/fail/%1/m.zip").arg(++counter);
        server.on(path, reply);
        const QString mods = freshFolder();
        // The shorter timeout lets the stall row fail in 400 ms. It is restored right after the
        // await, so later tests use the default.
        installer.setDownloadIdleTimeout(std::chrono::milliseconds{400});
        const QString error = errorOfInstall(installer.installFromUrl(server.url(path).toString(), mods, {}));
        installer.setDownloadIdleTimeout(ModInstaller::defaultIdleTimeout);
        if (message == QLatin1String("*")) {
            QVERIFY2(!error.isEmpty() && !error.startsWith(QLatin1String("Error al descargar (HTTP")),
                     qPrintable(error));
        } else {
            QCOMPARE(error, message);
        }
        QVERIFY(test::tree(mods).isEmpty());
    }

    // A share code or a server that hands out a mod's web page instead of its file.
    void webPagesAreNotInstalled_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("html") << QByteArray("text/html");
        QTest::newRow("html with a charset") << QByteArray("Text/HTML; charset=utf-8");
        QTest::newRow("xhtml") << QByteArray("application/xhtml+xml");
    }

    // The body is real HTML. The content type is matched regardless of case and parameters, and
    // XHTML counts as a web page too. In every case nothing is placed.
    void webPagesAreNotInstalled() {
        QFETCH(QByteArray, contentType);
        Server::Reply page = Server::ok("<!DOCTYPE html><html><body>Mod page</body></html>");
        page.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
        const QString path = QStringLiteral("/mods/%1").arg(++counter);
        server.on(path, page);
        const QString mods = freshFolder();
        const QString error = errorOfInstall(installer.installFromUrl(server.url(path).toString(), mods, {}));
        QCOMPARE(error, QStringLiteral("La descarga devolvió una página web en lugar de un archivo; no se ha "
                                       "instalado nada."));
        QVERIFY(test::tree(mods).isEmpty());
    }

    void onlyWebAddressesAreDownloaded_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://127.0.0.1/m.zip";
        QTest::newRow("qrc") << "qrc:/something.zip";
        QTest::newRow("no scheme") << "just some words";
        QTest::newRow("empty") << "";
    }

    // Anything other than http or https is refused before a request is made, so the server's
    // request count stays the same. The error quotes the address as given, even when it is empty.
    void onlyWebAddressesAreDownloaded() {
        QFETCH(QString, url);
        const QString mods = freshFolder();
        const qsizetype before = server.requests().size();
        const QString error = errorOfInstall(installer.installFromUrl(url, mods, {}));
        QCOMPARE(error, QStringLiteral("Dirección de descarga no admitida (solo http y https): ") + url);
        QCOMPARE(server.requests().size(), before);
        QVERIFY(test::tree(mods).isEmpty());
    }

    // Unlike installFromFile, which creates a missing mods folder, installFromUrl fails on a
    // missing folder before sending any request, and the folder is not created.
    void missingModsFolderFailsBeforeAnythingHappens() {
        const QString mods = work.filePath(QStringLiteral("no/such/mods"));
        server.on(QStringLiteral("/never.zip"), Server::ok(modZip));
        const qsizetype before = server.requests().size();
        const QString error =
            errorOfInstall(installer.installFromUrl(server.url("/never.zip").toString(), mods, {}));
        QCOMPARE(error, QStringLiteral("La carpeta de mods no existe: ") + mods);
        QCOMPARE(server.requests().size(), before);
        QVERIFY(!QFileInfo::exists(mods));
    }

    // Both installs start before either is awaited, and the second, faster one is awaited first.
    // They write different top-level names into the same mods folder, and both must end up
    // complete.
    void twoInstallationsMayRunAtOnce() {
        Server::Reply slow = Server::ok(modZip);
        slow.pieceSize = 50000;
        slow.pieceDelayMs = 10;
        server.on(QStringLiteral("/a/first.zip"), slow);
        server.on(QStringLiteral("/b/second.zip"), Server::ok(flatZip));
        const QString mods = freshFolder();
        auto first = installer.installFromUrl(server.url("/a/first.zip").toString(), mods, {});
        auto second = installer.installFromUrl(server.url("/b/second.zip").toString(), mods, {});
        const InstallResult b = test::await(std::move(second));
        const InstallResult a = test::await(std::move(first));
        QCOMPARE(a.modName, QStringLiteral("first"));
        QCOMPARE(b.modName, QStringLiteral("second"));
        QVERIFY(QFileInfo(mods + QStringLiteral("/Mod/plugin.dll")).isFile());
        QVERIFY(QFileInfo(mods + QStringLiteral("/Pack-1.0/plugins/Mod.dll")).isFile());
    }
};

// The tests need no GUI. The moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestModInstaller)
#include "tst_mod_installer.moc"
