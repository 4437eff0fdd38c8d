/*
 * Checks that file system failures thrown by std::filesystem or seen on a QFile are turned into an
 * Error with a Spanish message, while the diagnostic log gets that message followed by the
 * system's own text in parentheses. initTestCase builds a few fixture files once in a shared
 * temporary folder. Every data row depends on those files being there. Each row only makes a call
 * that fails, so the fixtures stay the same for the next row.
 */
#include "base/error.h"
#include "install/fs_helpers.h"
#include "support/install_fixtures.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <functional>

using namespace zentrova;
namespace stdfs = std::filesystem;

// Real failures of the file system, as the install engine meets them, reach the user in Spanish;
// the system's own text goes to the diagnostic log only.
class TestFsHelpers : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    // Resolves a name inside the temporary folder, which is removed together with everything in it
    // when the test object is destroyed.
    QString path(const QString& name) const { return work.filePath(name); }

    // Any std::exception from the call goes through fs::raise, which must throw an Error; the
    // outer catch reads its message. A call that throws nothing returns an empty string, so an
    // operation that unexpectedly succeeds fails the comparison instead of passing quietly.
    static QString messageOf(const std::function<void()>& call, fs::Action action) {
        try {
            try {
                call();
            } catch (const std::exception& e) {
                fs::raise(e, action);
            }
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() {
        // Test mode is turned on before anything else asks QStandardPaths for a location. The old
        // log is removed so that logLines only holds lines from this run.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(DebugLog::logFilePath());
        // "full" is a folder that is not empty, "moving" is a folder that is not empty to move
        // onto it, and "plain-file" is a file that blocks creating a folder below it.
        test::writeFile(path("full/a.txt"), "a");
        test::writeFile(path("moving/b.txt"), "b");
        test::writeFile(path("plain-file"), "x");
    }

    void failuresAreToldInSpanish_data() {
        QTest::addColumn<QString>("operation");
        // The Unknown rows still expect the verb that matches the operation, so the wording cannot
        // come from the action alone.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("message");
        const QString full = path("full");
        QTest::newRow("move onto a folder that is not empty")
            << "rename" << int(fs::Action::Unknown)
            << QStringLiteral("No se pudo mover \"%1\" a \"%2\": la carpeta de destino no está vacía")
                   .arg(path("moving"), full);
        QTest::newRow("remove a folder that is not empty")
            << "remove" << int(fs::Action::Unknown)
            << QStringLiteral("No se pudo eliminar \"%1\": la carpeta no está vacía").arg(full);
        QTest::newRow("copy a file that is not there")
            << "copy" << int(fs::Action::Unknown)
            << QStringLiteral("No se pudo copiar \"%1\" a \"%2\": no existe")
                   .arg(path("missing"), path("copy"));
        QTest::newRow("folder below a file")
            << "mkdir" << int(fs::Action::CreateFolder)
            << QStringLiteral("No se pudo crear la carpeta \"%1\": una parte de la ruta no es una carpeta")
                   .arg(path("plain-file/sub"));
        QTest::newRow("list a missing folder")
            << "list" << int(fs::Action::List)
            << QStringLiteral("No se pudo leer la carpeta \"%1\": no existe").arg(path("missing"));
    }

    void failuresAreToldInSpanish() {
        QFETCH(QString, operation);
        QFETCH(int, action);
        QFETCH(QString, message);
        // Each lambda sits at the same index as its name in operations, e.g. "copy" is index 2 and
        // picks copy_file.
        const std::function<void()> calls[] = {
            [&] { stdfs::rename(fs::toPath(path("moving")), fs::toPath(path("full"))); },
            [&] { stdfs::remove(fs::toPath(path("full"))); },
            [&] { stdfs::copy_file(fs::toPath(path("missing")), fs::toPath(path("copy"))); },
            [&] { stdfs::create_directories(fs::toPath(path("plain-file/sub"))); },
            [&] { stdfs::directory_iterator it(fs::toPath(path("missing"))); },
        };
        const QStringList operations = {"rename", "remove", "copy", "mkdir", "list"};
        const QString got = messageOf(calls[operations.indexOf(operation)], static_cast<fs::Action>(action));
        QCOMPARE(got, message);
        // The technical text is kept for whoever reads the diagnostic log.
        const QString logged = test::logLines().constLast();
        // The logged line must start with the Spanish message and " (". The size check then
        // requires the system's text to add more than those two characters.
        QVERIFY2(logged.startsWith(message + QStringLiteral(" (")), qPrintable(logged));
        QVERIFY2(logged.size() > message.size() + 3, qPrintable(logged));
    }

    void aFullDiskIsToldInSpanish() {
        QFile full(QStringLiteral("/dev/full"));
        // Writes to /dev/full always fail with no space left. Unbuffered makes the write fail at
        // once rather than on a later flush.
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            QSKIP("no /dev/full here");
        }
        QString message;
        try {
            // Only a short write raises the error. raiseFileError then works from the QFile's
            // error state.
            if (full.write(QByteArray(4096, 'x')) != 4096) {
                fs::raiseFileError(full, fs::FileStep::Write);
            }
        } catch (const Error& e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("No se pudo escribir \"/dev/full\": no queda espacio en el disco"));
        QVERIFY(test::logLines().constLast().startsWith(message + QStringLiteral(" (")));
    }

    void ownErrorsPassUnchanged() {
        // An Error that is already in Spanish keeps its exact text, even though it is given a Copy
        // action.
        const QString got = messageOf([] { throw Error(QStringLiteral("La carpeta de mods no existe: x")); },
                                      fs::Action::Copy);
        QCOMPARE(got, QStringLiteral("La carpeta de mods no existe: x"));
    }
};

// Runs the private slots without a GUI, with initTestCase first.
QTEST_GUILESS_MAIN(TestFsHelpers)
#include "tst_fs_helpers.moc"
