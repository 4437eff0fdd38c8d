/*
 * Tests SettingsStore's split between the system credential store, reached through Credentials,
 * and the plain preference file behind QSettings and Preferences, and the DotEnv fallbacks for the
 * Ollama key and model. Each test starts with the preference file cleared, DotEnv emptied and,
 * outside the child process, both keychain entries removed, so results depend only on what the
 * test writes. One test reruns this same binary as a child process with an unreachable session
 * bus. In that child, childWithoutKeychain checks that keychain failures come back as errors
 * instead of falling back to clear text.
 */
#include "base/dotenv.h"
#include "store/credentials.h"
#include "store/preferences.h"
#include "store/settings_store.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// Runs against the real credential store: the test command starts a D-Bus session with an
// unlocked gnome-keyring, so these tests see what the program sees.
using namespace zentrova;

namespace {
// These names serve both as keychain entries and as the preference keys that older clear-text
// copies were stored under.
const QString nexusEntry = QStringLiteral("zentrova_nexus_api_key");
const QString ollamaEntry = QStringLiteral("zentrova_ollama_api_key");

// sync flushes pending writes so the file on disk shows them; if the file cannot be opened, the
// result is an empty string.
QString settingsFileText() {
    QSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// A single store instance is shared by every test function.
class TestSettingsStore : public QObject {
    Q_OBJECT
    SettingsStore settings;

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaSettingsTest"));
    }

    void init() {
        QSettings().clear();
        DotEnv::clear();
        // In the child the keychain is unreachable, so the removals are skipped.
        if (qEnvironmentVariableIsSet("ZENTROVA_CHILD_NO_KEYCHAIN")) {
            return;
        }
        test::await(Credentials::remove(nexusEntry));
        test::await(Credentials::remove(ollamaEntry));
    }

    void nothingStoredGivesTheFallbacks() {
        QCOMPARE(test::await(settings.getNexusApiKey()), std::nullopt);
        QCOMPARE(test::await(settings.getOllamaApiKey()), std::nullopt);
        // With nothing stored, the model falls back to this default.
        QCOMPARE(test::await(settings.getOllamaModel()), QStringLiteral("gpt-oss:20b-cloud"));
    }

    void nexusKeyRoundTripsThroughTheKeychain() {
        test::await(settings.setNexusApiKey(QStringLiteral("abc-ÑÑ-123")));
        QCOMPARE(test::await(settings.getNexusApiKey()), QStringLiteral("abc-ÑÑ-123"));
        QCOMPARE(test::await(Credentials::read(nexusEntry)), QStringLiteral("abc-ÑÑ-123"));
        // The secret never reaches the preference file.
        QVERIFY(!settingsFileText().contains(QStringLiteral("abc-")));

        // Saving an empty key reads back as an empty string.
        test::await(settings.setNexusApiKey(QString()));
        QCOMPARE(test::await(settings.getNexusApiKey()), QString());
    }

    void clearTextKeysMoveToTheKeychainOnFirstRead_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("nexus") << nexusEntry;
        QTest::newRow("ollama") << ollamaEntry;
    }

    void clearTextKeysMoveToTheKeychainOnFirstRead() {
        QFETCH(QString, entry);
        // A clear-text copy is planted; the first read must return it, delete it from the
        // preferences and move it into the keychain.
        Preferences::write(entry, QStringLiteral("viejo-en-claro"));
        const auto value = entry == nexusEntry ? test::await(settings.getNexusApiKey())
                                               : test::await(settings.getOllamaApiKey());
        QCOMPARE(value, QStringLiteral("viejo-en-claro"));
        QVERIFY(!Preferences::contains(entry));
        QCOMPARE(test::await(Credentials::read(entry)), QStringLiteral("viejo-en-claro"));
        QVERIFY(!settingsFileText().contains(QStringLiteral("viejo-en-claro")));
    }

    void setNexusKeyRemovesAnOldClearTextCopy() {
        Preferences::write(nexusEntry, QStringLiteral("viejo"));
        test::await(settings.setNexusApiKey(QStringLiteral("nuevo")));
        QVERIFY(!Preferences::contains(nexusEntry));
        QCOMPARE(test::await(settings.getNexusApiKey()), QStringLiteral("nuevo"));
    }

    // Trace, "empty stored key falls back": the stored key "" loses to k-env, and with no env
    // model the stored "" model gives the default. "empty env values": an empty env key counts as
    // no key, while an empty env model is kept. "blank model kept": a stored "   " beats the env
    // model unchanged.
    void ollamaFallbacks_data() {
        QTest::addColumn<QString>("storedKey"); // "<none>" when nothing is stored
        QTest::addColumn<QString>("storedModel");
        QTest::addColumn<QString>("envKey"); // "<none>" when the variable is absent
        QTest::addColumn<QString>("envModel");
        QTest::addColumn<QString>("expectedKey"); // "<none>" for no key
        QTest::addColumn<QString>("expectedModel");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("env only") << none << none << "k-env" << "m-env" << "k-env" << "m-env";
        QTest::newRow("stored wins") << "k-store" << "m-store" << "k-env" << "m-env" << "k-store" << "m-store";
        QTest::newRow("empty env values") << none << none << "" << "" << none << "";
        QTest::newRow("empty stored key falls back") << "" << "" << "k-env" << none << "k-env" << "gpt-oss:20b-cloud";
        QTest::newRow("blank model kept") << none << "   " << none << "m-env" << none << "   ";
    }

    void ollamaFallbacks() {
        QFETCH(QString, storedKey);
        QFETCH(QString, storedModel);
        QFETCH(QString, envKey);
        QFETCH(QString, envModel);
        QFETCH(QString, expectedKey);
        QFETCH(QString, expectedModel);
        const QString none = QStringLiteral("<none>");
        if (storedKey != none) {
            test::await(Credentials::write(ollamaEntry, storedKey));
        }
        if (storedModel != none) {
            Preferences::write(QStringLiteral("zentrova_ollama_model"), storedModel);
        }
        QHash<QString, QString> env;
        if (envKey != none) {
            env.insert(QStringLiteral("OLLAMA_API_KEY"), envKey);
        }
        if (envModel != none) {
            env.insert(QStringLiteral("OLLAMA_MODEL"), envModel);
        }
        DotEnv::set(env);
        const auto key = test::await(settings.getOllamaApiKey());
        // value_or maps an absent key to the sentinel so it can be compared with the data column.
        QCOMPARE(key.value_or(none), expectedKey);
        QCOMPARE(test::await(settings.getOllamaModel()), expectedModel);
    }

    void dotEnvFileIsParsed() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".env"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Covers a comment line, a quoted value, an export prefix with a trailing comment, and an
        // empty value.
        file.write("# comentario\nOLLAMA_API_KEY=\"con espacios\"\nexport OLLAMA_MODEL=llama3 # nota\nVACIA=\n");
        file.close();
        DotEnv::load(path);
        QCOMPARE(DotEnv::value(QStringLiteral("OLLAMA_API_KEY")), QStringLiteral("con espacios"));
        QCOMPARE(DotEnv::value(QStringLiteral("OLLAMA_MODEL")), QStringLiteral("llama3"));
        // An empty value reads as an empty string; an unknown name reads as nullopt.
        QCOMPARE(DotEnv::value(QStringLiteral("VACIA")), QString());
        QCOMPARE(DotEnv::value(QStringLiteral("OTRA")), std::nullopt);

        DotEnv::clear();
        // A missing file throws and leaves DotEnv unloaded and empty.
        QVERIFY_THROWS_EXCEPTION(std::exception, DotEnv::load(dir.filePath(QStringLiteral("no-existe"))));
        QVERIFY(!DotEnv::isLoaded());
        QCOMPARE(DotEnv::value(QStringLiteral("OLLAMA_API_KEY")), std::nullopt);
    }

    // A keychain that cannot be reached is an error for the caller, and nothing is written in the
    // clear instead. Checked in a child process whose session bus does not exist.
    void unreachableKeychainRaises() {
        if (qEnvironmentVariableIsSet("ZENTROVA_CHILD_NO_KEYCHAIN")) {
            // Skipped in the child, so the child does not start another child.
            QSKIP("runs in the child only");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTROVA_CHILD_NO_KEYCHAIN"), QStringLiteral("1"));
        // The session bus points at a path that does not exist and DISPLAY is removed, so no
        // keychain can be reached.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        env.remove(QStringLiteral("DISPLAY"));
        child.setProcessEnvironment(env);
        // The argument makes the child run only childWithoutKeychain.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childWithoutKeychain")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        // A skip also exits with 0, so the PASS line is what proves the child check actually ran.
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestSettingsStore::childWithoutKeychain")), qPrintable(out));
    }

    void childWithoutKeychain() {
        if (!qEnvironmentVariableIsSet("ZENTROVA_CHILD_NO_KEYCHAIN")) {
            QSKIP("runs in the child only");
        }
        // errorOf gives the error text of the failed operation.
        const QString setError = test::errorOf(settings.setNexusApiKey(QStringLiteral("secreto-123")));
        QVERIFY2(setError.startsWith(QStringLiteral("No se pudo acceder al almacén de credenciales del sistema")),
                 qPrintable(setError));
        Preferences::write(nexusEntry, QStringLiteral("en-claro-456"));
        // Even with a clear-text copy present, the read fails, because migrating the copy needs
        // the keychain.
        const QString getError = test::errorOf(settings.getNexusApiKey());
        QVERIFY2(getError.startsWith(QStringLiteral("No se pudo acceder")), qPrintable(getError));
        // The clear-text copy stays where it was (it is not lost) and nothing new is written.
        QCOMPARE(Preferences::read(nexusEntry), QStringLiteral("en-claro-456"));
        QVERIFY(!settingsFileText().contains(QStringLiteral("secreto-123")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
