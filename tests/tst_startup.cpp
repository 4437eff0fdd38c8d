/*
 * Starts the built program twice, as separate processes, with HOME, the XDG folders and the relay
 * port pointed at a temporary home. It waits until the first one logs that it opened the local
 * channel, then starts a second one with a link. It checks that the second one exits normally with
 * code 0, and that the first one logs the link with its key masked and keeps running. Last, it
 * ends the first process, by force if it does not end on request.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Starts the real program twice: the second start, with an nxm:// link, must relay the link to
// the first over the local channel and end at once with exit code 0.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartRelaysItsLinkAndExits() {
        const QString exe = qEnvironmentVariable("ZENTROVA_EXE");
        // A missing program is a failure; a missing display, checked next, only skips the test.
        if (exe.isEmpty() || !QFile::exists(exe)) {
            QFAIL("ZENTROVA_EXE does not name the built program");
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            QSKIP("needs a display (the test command runs under xvfb-run)");
        }
        QTemporaryDir home;
        // The probe lives only inside the inner block, so the port is released before the program
        // is started and can bind it.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG data and config folders all point into the temporary home, so the
        // program's log and settings never touch the real ones.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("ZENTROVA_RELAY_PORT"), QString::number(port));
        // A runtime folder of this test's own, as the session gives each user one: the relay's
        // local channel lives there.
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // The runtime folder is made readable, writable and searchable by its owner only.
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The log is expected under XDG_DATA_HOME in the program's own data folder; the lambda
        // rereads it on each call and gives an empty string while it does not exist.
        const QString logPath = home.filePath(QStringLiteral("data/Zentrova/Zentrova/nxm_log.txt"));
        auto log = [&] {
            QFile f(logPath);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };

        QProcess primary;
        primary.setProcessEnvironment(env);
        // Forwarded channels let the primary's own output appear in the test's output.
        primary.setProcessChannelMode(QProcess::ForwardedChannels);
        primary.start(exe, {});
        QVERIFY(primary.waitForStarted(10000));
        // Up to 20 s for the primary to start and open its channel at run/zentrova-relay.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Esta es la instancia PRINCIPAL (canal local %1 abierto).")
                                                    .arg(runtime + QStringLiteral("/zentrova-relay"))),
                                 20000);

        QProcess secondary;
        secondary.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        secondary.start(exe, {QStringLiteral("nxm://skyrimspecialedition/mods/266/files/999?key=ABCSECRET&expires=1700000000&user_id=5")});
        // The secondary must end on its own within 20 s; the time it took is printed for
        // information only.
        QVERIFY(secondary.waitForFinished(20000));
        QCOMPARE(secondary.exitStatus(), QProcess::NormalExit);
        QCOMPARE(secondary.exitCode(), 0);
        qInfo("secondary ended after %lld ms", static_cast<long long>(timer.elapsed()));

        // The link must reach the primary with its key value masked; the next checks confirm the
        // forward was logged and the key value appears nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(
            log().contains(QStringLiteral("Instancia principal RECIBIÓ enlace reenviado: "
                                          "nxm://skyrimspecialedition/mods/266/files/999?key=***&expires=1700000000&user_id=5")),
            10000);
        QVERIFY(log().contains(QStringLiteral("Enlace reenviado correctamente.")));
        QVERIFY(!log().contains(QStringLiteral("ABCSECRET")));
        // The secondary ending did not stop or replace the primary.
        QCOMPARE(primary.state(), QProcess::Running);

        // terminate asks politely; after 5 s without exit, kill ends the process.
        primary.terminate();
        if (!primary.waitForFinished(5000)) {
            primary.kill();
            primary.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
