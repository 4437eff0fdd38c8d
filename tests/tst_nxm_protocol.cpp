#include "base/error.h"
#include "desktop/nxm_protocol.h"
#include "base/process_runner.h"
#include "support/test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace zentrova;

namespace {

// Marks "no value" in the data tables. A domain of none means the text must not parse. A key or
// expiry of none means the optional is absent, which value_or(none) turns into a comparable
// string.
const QString none = QStringLiteral("<none>");

// One recorded run: the program and arguments exactly as the registrar handed them to the runner.
struct Call {
    QString program;
    QStringList arguments;
};

// Stands in for the system tools: records every run and answers from a script of results.
struct FakeTools {
    // Runs are appended before the start checks, so a run that then throws is still counted.
    QList<Call> calls;
    QList<ProcessResult> answers; // consumed in order; when empty, runs succeed silently
    // Runs after the call is recorded and before any error or answer. A test can use it to look at
    // the file system at the moment of the run, or to prepend an answer that this same run will
    // take.
    std::function<void(const Call&)> onCall;
    QString startError;  // when set, no program can be started
    QStringList missing; // programs that cannot be started

    // The returned coroutine lambda captures this, so the FakeTools must outlive the registrar and
    // every task it starts; each test keeps both in one scope.
    ProcessRunner runner() {
        return [this](QString program, QStringList arguments) -> QCoro::Task<ProcessResult> {
            calls.append({program, arguments});
            if (onCall) {
                onCall(calls.last());
            }
            // The start error is checked before the missing list and before an answer is taken, so
            // a run that fails to start never consumes a scripted result.
            if (!startError.isEmpty()) {
                throw Error(startError);
            }
            // A listed program throws the same text as a failed exec, so one tool can fail to
            // start while the others answer from the queue.
            if (missing.contains(program)) {
                throw Error(QStringLiteral("execvp: No such file or directory"));
            }
            // takeFirst removes the answer, so runs consume the queued results in order: the first
            // run gets the first result, the second run the second, and so on. The freeDesktop
            // tests rely on this to answer xdg-mime first and gio second.
            co_return answers.isEmpty() ? ProcessResult{} : answers.takeFirst();
        };
    }
};

// An empty program file in a folder whose name holds "%" under root; answers its path.
QString programUnderPercent(const QTemporaryDir& root) {
    // mkpath creates both levels. The folder name holds "%", which desktop entries must write as
    // "%%".
    QDir().mkpath(root.path() + QStringLiteral("/100% juegos"));
    const QString exe = root.path() + QStringLiteral("/100% juegos/zentrova");
    QFile program(exe);
    // The path is returned even if the file could not be created; callers check that it exists
    // with QVERIFY.
    if (program.open(QIODevice::WriteOnly)) {
        program.close();
    }
    return exe;
}

// Gives an empty string when the file cannot be opened, so a missing file compares as empty text.
// Tests that need the file to exist check QFileInfo::exists separately.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A private desktop: its own data and configuration folders, and no desktop environment, so that
// xdg-mime and GLib use the freedesktop.org files themselves. Answers the data folder.
QString usePrivateDesktop(const QTemporaryDir& home) {
    // qputenv changes the environment of the whole test process. These values stay in force for
    // any test that runs after this one.
    const QString dataHome = home.path() + QStringLiteral("/data");
    const QString configHome = home.path() + QStringLiteral("/config");
    QDir().mkpath(configHome);
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    // The system data and configuration folders point at paths that are never created, so no
    // installed entry or system default list can answer a query.
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/system")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home.path() + QStringLiteral("/system-config")).toUtf8());
    // Each of these variables can make the desktop tools pick a desktop-specific path; removing
    // them leaves the plain file-based lookup.
    for (const char* variable :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
        qunsetenv(variable);
    }
    return dataHome;
}

// A stand-in "program": a script that writes the arguments it was started with, one per line,
// after their count.
bool writeRecorder(const QString& exe, const QString& received) {
    // The received path is placed inside single quotes in the script, so it must not itself
    // contain a single quote; the temporary paths used here do not.
    QFile script(exe);
    if (!script.open(QIODevice::WriteOnly)) {
        return false;
    }
    // printf repeats its format for each argument, so the count and each element of "$@" land on
    // their own line. For example, one argument "a b" gives "1\na b\n".
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + received.toUtf8() + "'\n");
    script.close();
    // Without the owner execute bit the desktop tools could not start the script through its
    // shebang line. Returns false if the write or the permission change fails.
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// Follows a link as a browser would: GLib reads the default entry, expands %u and starts it.
bool openWithGio(const QString& link, QByteArray* error) {
    // gio is looked up on PATH, and callers skip when it is missing. Success only means gio exited
    // normally with code 0; the handler it started may still be running, which is why callers wait
    // for the recorder's output.
    QProcess open;
    open.start(QStandardPaths::findExecutable(QStringLiteral("gio")), {QStringLiteral("open"), link});
    // After ten seconds the function gives up and returns false, leaving error untouched.
    if (!open.waitForFinished(10000)) {
        return false;
    }
    *error = open.readAllStandardError();
    return open.exitStatus() == QProcess::NormalExit && open.exitCode() == 0;
}

} // namespace

// Qt Test suite. Each private slot is a test, and a slot ending in _data fills the rows for the
// slot of the same name.
class TestNxmProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives either every expected field or, through reject, none in every column.
    void parsesLinks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("domain"); // "<none>": the text is no link
        QTest::addColumn<qint64>("modId");
        QTest::addColumn<qint64>("fileId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expires");
        // reject fills the other columns with zero or none. Only the domain is read for these
        // rows, since parsesLinks returns right after checking that no link came back.
        const auto reject = [](const char* name, const QString& text) {
            QTest::newRow(name) << text << none << qint64(0) << qint64(0) << none << none;
        };

        // user_id has no column; this row shows that unknown query parameters do not stop a parse.
        QTest::newRow("full link") << QStringLiteral("nxm://skyrimspecialedition/mods/12345/files/"
                                                     "67890?key=abcDEF-123_x&expires=1735689600&user_id=42")
                                   << QStringLiteral("skyrimspecialedition") << qint64(12345) << qint64(67890)
                                   << QStringLiteral("abcDEF-123_x") << QStringLiteral("1735689600");
        // Segments after the file id are accepted and ignored, so the ids come from the fixed
        // positions after mods and files.
        QTest::newRow("one more segment")
            << QStringLiteral("nxm://valheim/mods/123/files/456/extra?key=k") << QStringLiteral("valheim")
            << qint64(123) << qint64(456) << QStringLiteral("k") << none;
        // With no query, key and expires come back absent and compare as none.
        QTest::newRow("without key") << QStringLiteral("nxm://valheim/mods/123/files/456")
                                     << QStringLiteral("valheim") << qint64(123) << qint64(456) << none
                                     << none;
        QTest::newRow("expires without key")
            << QStringLiteral("nxm://valheim/mods/1/files/2?expires=99") << QStringLiteral("valheim")
            << qint64(1) << qint64(2) << none << QStringLiteral("99");
        // Present but empty parameters must give an empty string rather than none. QString("") and
        // none differ, so the comparison keeps the two cases apart.
        QTest::newRow("empty values")
            << QStringLiteral("nxm://valheim/mods/1/files/2?key=&expires=") << QStringLiteral("valheim")
            << qint64(1) << qint64(2) << QString("") << QString("");
        // A leading sign is accepted on both ids: "+12" gives 12 and "-3" gives -3.
        QTest::newRow("signed numbers")
            << QStringLiteral("nxm://valheim/mods/+12/files/-3") << QStringLiteral("valheim") << qint64(12)
            << qint64(-3) << none << none;
        // Only the scheme and host are case-insensitive, and the domain comes back lowercased. The
        // words mods and files are matched exactly, as the Mods and FILES rows below show.
        QTest::newRow("scheme and host in capitals")
            << QStringLiteral("NXM://SkyrimSE/mods/1/files/2") << QStringLiteral("skyrimse") << qint64(1)
            << qint64(2) << none << none;
        // %2B and %3D decode to "+" and "=". In the next row a literal "+" stays "+" rather than
        // becoming a blank, as form encoding would make it.
        QTest::newRow("encoded key") << QStringLiteral("nxm://valheim/mods/1/files/2?key=a%2Bb%3D&expires=5")
                                     << QStringLiteral("valheim") << qint64(1) << qint64(2)
                                     << QStringLiteral("a+b=") << QStringLiteral("5");
        QTest::newRow("plus sign kept")
            << QStringLiteral("nxm://valheim/mods/1/files/2?key=a+b") << QStringLiteral("valheim")
            << qint64(1) << qint64(2) << QStringLiteral("a+b") << none;

        // The parser decodes parameter names: this spelling carries the key too.
        QTest::newRow("key name percent-encoded")
            << QStringLiteral("nxm://valheim/mods/1/files/2?k%65y=SECRET&expires=9")
            << QStringLiteral("valheim") << qint64(1) << qint64(2) << QStringLiteral("SECRET")
            << QStringLiteral("9");

        // Three segments lack the file id, so the text is no link.
        reject("three segments", QStringLiteral("nxm://valheim/mods/123/files"));
        // No URI holds these; a lenient reading would take them into the key.
        reject("blank in the key", QStringLiteral("nxm://valheim/mods/1/files/2?key=a b&expires=1"));
        reject("quote in the key", QStringLiteral("nxm://valheim/mods/1/files/2?key=a\"b"));
        reject("line feed in the key", QStringLiteral("nxm://valheim/mods/1/files/2?key=a\nb"));
        // Case matters in the path: "Mods" is not "mods".
        reject("Mods with a capital", QStringLiteral("nxm://valheim/Mods/123/files/456"));
        reject("FILES in capitals", QStringLiteral("nxm://valheim/mods/123/FILES/456"));
        // Ids must be whole numbers. Letters, a trailing letter, a leading blank or an empty
        // segment each make the text no link.
        reject("mod id not a number", QStringLiteral("nxm://valheim/mods/abc/files/456?key=k"));
        reject("file id with letters", QStringLiteral("nxm://valheim/mods/1/files/12a"));
        reject("blank inside a number", QStringLiteral("nxm://valheim/mods/ 1/files/2"));
        reject("empty mod id", QStringLiteral("nxm://valheim/mods//files/2"));
        // Twenty digits exceed qint64's largest value (about 9.2e18), so the number is rejected
        // rather than wrapped.
        reject("number out of range", QStringLiteral("nxm://valheim/mods/99999999999999999999/files/2"));
        // The doubled slash is not skipped: the empty segment moves mods out of first place.
        reject("empty segment first", QStringLiteral("nxm://valheim//mods/1/files/2"));
        // Only the nxm scheme is accepted, even when the path has the same shape.
        reject("another scheme", QStringLiteral("https://www.nexusmods.com/mods/1/files/2"));
        reject("empty text", QString());
        reject("plain text", QStringLiteral("descarga esto"));
        reject("scheme only", QStringLiteral("nxm:"));
        // 99999 is beyond the largest port, 65535. The text fails as a URL even though its path is
        // well formed.
        reject("invalid port", QStringLiteral("nxm://valheim:99999/mods/1/files/2"));
    }
    // tryParse returns an optional-like value: it tests as bool and gives fields through ->. key
    // and expires are optionals, and value_or(none) keeps "absent" apart from "empty".
    void parsesLinks() {
        QFETCH(QString, text);
        QFETCH(QString, domain);
        QFETCH(qint64, modId);
        QFETCH(qint64, fileId);
        QFETCH(QString, key);
        QFETCH(QString, expires);
        const auto link = NxmLink::tryParse(text);
        if (domain == none) {
            QVERIFY(!link);
            return;
        }
        QVERIFY(link);
        QCOMPARE(link->domain, domain);
        QCOMPARE(link->modId, modId);
        QCOMPARE(link->fileId, fileId);
        QCOMPARE(link->key.value_or(none), key);
        QCOMPARE(link->expires.value_or(none), expires);
    }

    // ---- Windows: the registry written with reg ----

    void windowsIsRegisteredAsksForTheCommandKey_data() {
        // reg query ends with 0 when the key exists and 1 when it does not; the registrar maps
        // these to registered and not registered.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("registered");
        QTest::newRow("key present") << 0 << true;
        QTest::newRow("key missing") << 1 << false;
    }
    void windowsIsRegisteredAsksForTheCommandKey() {
        QFETCH(int, exitCode);
        QFETCH(bool, registered);
        FakeTools tools;
        tools.answers = {ProcessResult{exitCode, {}, {}}};
        // The Options are built in order: style, program path, applications folder (empty here,
        // since the Windows style writes no file), then the runner.
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::Windows,
                                        QStringLiteral("C:\\Z\\zentrova.exe"),
                                        {},
                                        tools.runner()});
        QCOMPARE(test::await(registrar.isRegistered()), registered);
        // A single query of the open command key decides the answer; no other registry value is
        // checked.
        QCOMPARE(tools.calls.size(), 1);
        QCOMPARE(tools.calls[0].program, QStringLiteral("reg"));
        QCOMPARE(tools.calls[0].arguments,
                 (QStringList{QStringLiteral("query"),
                              QStringLiteral("HKCU\\Software\\Classes\\nxm\\shell\\open\\command")}));
    }

    // registerScheme runs four reg add commands in a fixed order: the scheme description, the
    // empty "URL Protocol" value, the icon, then the open command. /f lets reg overwrite existing
    // values without asking.
    void windowsRegistrationWritesFourValues() {
        FakeTools tools;
        // The program's own path as Qt reports it, with forward slashes.
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::Windows,
                                        QStringLiteral("C:/Program Files/Zentrova/zentrova.exe"),
                                        {},
                                        tools.runner()});
        test::await(registrar.registerScheme());
        const QString exe = QStringLiteral("C:\\Program Files\\Zentrova\\zentrova.exe");
        // The forward slashes of the configured path become backslashes in each value. The icon
        // appends ",1" to the path. The command quotes the program and "%1" separately, so a path
        // with blanks and the link each stay one argument.
        const QList<QStringList> expected{
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Classes\\nxm"), QStringLiteral("/ve"),
             QStringLiteral("/d"), QStringLiteral("URL:NXM Protocol"), QStringLiteral("/f")},
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Classes\\nxm"), QStringLiteral("/v"),
             QStringLiteral("URL Protocol"), QStringLiteral("/d"), QString(""), QStringLiteral("/f")},
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Classes\\nxm\\DefaultIcon"),
             QStringLiteral("/ve"), QStringLiteral("/d"),
             QStringLiteral("C:\\Program Files\\Zentrova\\zentrova.exe,1"), QStringLiteral("/f")},
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Classes\\nxm\\shell\\open\\command"),
             QStringLiteral("/ve"), QStringLiteral("/d"),
             QStringLiteral("\"C:\\Program Files\\Zentrova\\zentrova.exe\" \"%1\""), QStringLiteral("/f")},
        };
        // Exactly four runs, one per value, checked against the list in order.
        QCOMPARE(tools.calls.size(), 4);
        for (qsizetype i = 0; i < 4; ++i) {
            QCOMPARE(tools.calls[i].program, QStringLiteral("reg"));
            QCOMPARE(tools.calls[i].arguments, expected[i]);
        }
    }

    void windowsRegistrationStopsAtTheFirstFailure() {
        FakeTools tools;
        // The third answer fails with exit code 1, so the icon write fails and the open command is
        // never written.
        tools.answers = {ProcessResult{}, ProcessResult{},
                         ProcessResult{1, {}, QByteArray("ERROR: Acceso denegado.\r\n")}};
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::Windows,
                                        QStringLiteral("C:\\Z\\zentrova.exe"),
                                        {},
                                        tools.runner()});
        // The tool's standard error appears in parentheses after the fixed prefix, with its
        // trailing carriage return and line feed removed.
        QCOMPARE(test::errorOf(registrar.registerScheme()),
                 QStringLiteral("No se pudo registrar el protocolo nxm:// (ERROR: Acceso denegado.)"));
        // Three runs: the fourth reg add is never attempted after the failure.
        QCOMPARE(tools.calls.size(), 3);
    }

    // For both styles, a tool that cannot start makes isRegistered and registerScheme raise the
    // runner's own message unchanged. They neither return false nor wrap the message in the
    // registration prefix.
    void toolThatCannotStartRaisesItsError() {
        for (const auto style :
             {NxmProtocolRegistrar::Style::Windows, NxmProtocolRegistrar::Style::FreeDesktop}) {
            FakeTools tools;
            tools.startError = QStringLiteral("execvp: No such file or directory");
            QTemporaryDir applications;
            NxmProtocolRegistrar registrar(
                {style, QStringLiteral("/opt/zentrova"), applications.path(), tools.runner()});
            QCOMPARE(test::errorOf(registrar.isRegistered()), tools.startError);
            QCOMPARE(test::errorOf(registrar.registerScheme()), tools.startError);
        }
    }

    // ---- Linux and other free desktops: a desktop entry declared as the nxm handler ----

    void desktopExecQuotesTheProgram_data() {
        // The expected Exec value quotes the program path and escapes it twice. First, backslash
        // goes before a double quote, "$", "`" or "\" for the quoted argument. Then each backslash
        // is doubled again for the string value. For example, "/a$HOME" becomes "/a\$HOME" and
        // then "/a\\$HOME" inside the quotes.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/opt/Zentrova/zentrova")
                               << QStringLiteral("\"/opt/Zentrova/zentrova\"");
        QTest::newRow("blanks") << QStringLiteral("/home/ana/Mis Juegos/zentrova")
                                << QStringLiteral("\"/home/ana/Mis Juegos/zentrova\"");
        // Escaped for the quoted argument, then each backslash doubled for the string value.
        QTest::newRow("double quote") << QStringLiteral("/a\"b") << QStringLiteral("\"/a\\\\\"b\"");
        QTest::newRow("dollar") << QStringLiteral("/a$HOME") << QStringLiteral("\"/a\\\\$HOME\"");
        QTest::newRow("backtick") << QStringLiteral("/a`id`") << QStringLiteral("\"/a\\\\`id\\\\`\"");
        // One backslash becomes two for the quoted argument, then four for the string value.
        QTest::newRow("backslash") << QStringLiteral("/a\\b") << QStringLiteral("\"/a\\\\\\\\b\"");
        // "%" is doubled to "%%" so it is not read as a field code.
        QTest::newRow("percent") << QStringLiteral("/100%/z") << QStringLiteral("\"/100%%/z\"");
        // A line feed and a tab become the string escapes \n and \t with a single backslash; they
        // are not doubled like the quoting backslashes.
        QTest::newRow("line break and tab") << QStringLiteral("/a\nb\tc") << QStringLiteral("\"/a\\nb\\tc\"");
        // A single quote and a semicolon need no escape inside double quotes and pass through
        // unchanged.
        QTest::newRow("single quote and semicolon")
            << QStringLiteral("/it's;x") << QStringLiteral("\"/it's;x\"");
    }
    void desktopExecQuotesTheProgram() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(NxmProtocolRegistrar::desktopExecArgument(executable), exec);
    }

    void freeDesktopRegistrationWritesTheEntryThenMakesItTheDefault() {
        QTemporaryDir root;
        // The applications folder does not exist yet under root; the entry read back afterwards
        // shows the registrar creates it.
        const QString applications = root.path() + QStringLiteral("/share/applications");
        const QString entry = applications + QStringLiteral("/zentrova-nxm-handler.desktop");
        FakeTools tools;
        bool entryWasThere = false;
        // Samples whether the entry exists at the moment xdg-mime runs. If the default were set
        // before the file was written, entryWasThere would be false.
        tools.onCall = [&](const Call&) { entryWasThere = QFileInfo::exists(entry); };
        // The path mixes blanks, double quotes, "$", backticks and a backslash. The expected entry
        // in the test data holds the doubly escaped Exec line for it.
        const QString exe = QStringLiteral("/home/ana/Juegos \"$HOME\" y `x`\\z/zentrova");
        NxmProtocolRegistrar registrar(
            {NxmProtocolRegistrar::Style::FreeDesktop, exe, applications, tools.runner()});
        test::await(registrar.registerScheme());

        QCOMPARE(readText(entry),
                 readText(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/nxm/zentrova-nxm-handler.desktop")));
        // The only tool run is xdg-mime default; no query or gio check happens during
        // registration.
        QCOMPARE(tools.calls.size(), 1);
        QCOMPARE(tools.calls[0].program, QStringLiteral("xdg-mime"));
        QCOMPARE(tools.calls[0].arguments,
                 (QStringList{QStringLiteral("default"), QStringLiteral("zentrova-nxm-handler.desktop"),
                              QStringLiteral("x-scheme-handler/nxm")}));
        QVERIFY(entryWasThere);
    }

    void freeDesktopRegistrationFailures() {
        QTemporaryDir root;
        FakeTools tools;
        // xdg-mime ends with 4 and a message. The registrar wraps the message in the prefix after
        // removing its trailing newline.
        tools.answers = {ProcessResult{4, {}, QByteArray("xdg-mime: no writable mimeapps.list\n")}};
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::FreeDesktop,
                                        QStringLiteral("/opt/zentrova"), root.path(), tools.runner()});
        QCOMPARE(
            test::errorOf(registrar.registerScheme()),
            QStringLiteral("No se pudo registrar el protocolo nxm:// (xdg-mime: no writable mimeapps.list)"));

        // A file where the applications folder should be: nothing can be written, nothing is run.
        FakeTools unused;
        // This regular file stands where the applications folder should be, so creating the folder
        // or the entry fails before any tool runs.
        QFile blocker(root.path() + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        NxmProtocolRegistrar blocked({NxmProtocolRegistrar::Style::FreeDesktop,
                                      QStringLiteral("/opt/zentrova"), blocker.fileName(), unused.runner()});
        QVERIFY(test::errorOf(blocked.registerScheme())
                    .startsWith(QStringLiteral("No se pudo registrar el protocolo nxm:// (")));
        // No runs at all: a failed write stops registration before xdg-mime is called.
        QVERIFY(unused.calls.isEmpty());
    }

    // A path with "%": GLib looks for the program before undoing the "%%" escape and refuses the
    // entry, so the entry names a link without "%" instead.
    void freeDesktopEntryNeverNamesAPathWithPercent() {
        // launcherFolder is set after the aggregate initialisation. The registrar puts a symbolic
        // link named after the program there and writes an entry that is exactly desktopEntry of
        // the link's path.
        QTemporaryDir root;
        const QString exe = programUnderPercent(root);
        QVERIFY(QFileInfo::exists(exe));
        FakeTools tools;
        NxmProtocolRegistrar::Options options{NxmProtocolRegistrar::Style::FreeDesktop, exe,
                                              root.path() + QStringLiteral("/applications"), tools.runner()};
        options.launcherFolder = root.path() + QStringLiteral("/launcher");
        test::await(NxmProtocolRegistrar(options).registerScheme());
        const QString link = root.path() + QStringLiteral("/launcher/zentrova");
        // symLinkTarget gives the absolute target. Equality shows the link leads to the real
        // program path, not a copy.
        QCOMPARE(QFileInfo(link).symLinkTarget(), exe);
        QCOMPARE(readText(options.applicationsFolder + QStringLiteral("/zentrova-nxm-handler.desktop")),
                 NxmProtocolRegistrar::desktopEntry(link));
        // Registering again replaces the link.
        test::await(NxmProtocolRegistrar(options).registerScheme());
        // The second registration succeeds over the existing link and leaves it pointing at the
        // same program.
        QCOMPARE(QFileInfo(link).symLinkTarget(), exe);

        // With no folder free of "%" for the link, the registration fails instead of writing an
        // entry nothing can start.
        options.launcherFolder = root.path() + QStringLiteral("/100% juegos/launcher");
        // The launcher folder itself now lies under the "%" folder, so there is no "%"-free path
        // to name and registerScheme raises the usual prefix.
        QVERIFY(test::errorOf(NxmProtocolRegistrar(options).registerScheme())
                    .startsWith(QStringLiteral("No se pudo registrar el protocolo nxm:// (")));
    }

    void freeDesktopIsRegisteredWhenGlibCanStartTheHandler_data() {
        // Row rules: if gio answers, the name xdg-mime gives must appear whole in gio's listing; a
        // name that merely contains it is not enough. If gio cannot start, another handler counts
        // as registered, and our own entry counts only if its Exec line has no "%%".
        QTest::addColumn<QByteArray>("handler"); // what xdg-mime names
        QTest::addColumn<QByteArray>("glib");    // what gio lists; "missing": gio cannot start
        QTest::addColumn<QByteArray>("ownExec"); // the Exec line of our own entry on disk
        QTest::addColumn<bool>("registered");
        // Ends with a newline, as xdg-mime prints it, so the registrar must trim before comparing.
        const QByteArray ours = "zentrova-nxm-handler.desktop\n";
        const QByteArray listed =
            "Default application for \xe2\x80\x9cx-scheme-handler/nxm\xe2\x80\x9d: "
            "zentrova-nxm-handler.desktop\nRegistered applications:\n\tzentrova-nxm-handler.desktop\n";
        const QByteArray refused =
            "No default applications for \xe2\x80\x9cx-scheme-handler/nxm\xe2\x80\x9d\n";
        const QByteArray good = "Exec=\"/opt/zentrova\" %u";
        // "%%" is how a path holding "%" is escaped in an Exec line.
        const QByteArray broken = "Exec=\"/opt/100%%/zentrova\" %u";
        QTest::newRow("ours, GLib starts it") << ours << listed << good << true;
        QTest::newRow("ours, GLib refuses it") << ours << refused << good << false;
        QTest::newRow("another mod manager, GLib starts it")
            << QByteArray("other-manager.desktop\n")
            << QByteArray("Default application for \"x-scheme-handler/nxm\": other-manager.desktop\n") << good
            << true;
        QTest::newRow("a name that merely contains ours")
            << ours << QByteArray("Default application: old-zentrova-nxm-handler.desktop.bak\n") << good
            << false;
        // Without gio the registrar falls back on reading our own entry on disk. Another manager's
        // entry is not read, so the broken Exec line in that row still gives true.
        QTest::newRow("no gio, our entry is sound") << ours << QByteArray("missing") << good << true;
        QTest::newRow("no gio, our entry names a path with %")
            << ours << QByteArray("missing") << broken << false;
        QTest::newRow("no gio, another mod manager")
            << QByteArray("other-manager.desktop\n") << QByteArray("missing") << broken << true;
        // A blank answer means no default is set; the check ends there without asking gio.
        QTest::newRow("none") << QByteArray("\n") << listed << good << false;
    }
    void freeDesktopIsRegisteredWhenGlibCanStartTheHandler() {
        QFETCH(QByteArray, handler);
        QFETCH(QByteArray, glib);
        QFETCH(QByteArray, ownExec);
        QFETCH(bool, registered);
        QTemporaryDir applications;
        QFile entry(applications.filePath(QStringLiteral("zentrova-nxm-handler.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // Our entry on disk carries the row's Exec line between a minimal header and the scheme's
        // MimeType.
        entry.write("[Desktop Entry]\nType=Application\n" + ownExec + "\nMimeType=x-scheme-handler/nxm;\n");
        entry.close();
        FakeTools tools;
        // The first answer goes to the xdg-mime query. gio either takes the second answer or
        // throws before taking one, because it is in the missing list.
        tools.answers = {ProcessResult{0, handler, {}}};
        if (glib == "missing") {
            tools.missing << QStringLiteral("gio");
        } else {
            tools.answers << ProcessResult{0, glib, {}};
        }
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::FreeDesktop,
                                        QStringLiteral("/opt/zentrova"), applications.path(),
                                        tools.runner()});
        QCOMPARE(test::await(registrar.isRegistered()), registered);
        QCOMPARE(tools.calls[0].program, QStringLiteral("xdg-mime"));
        QCOMPARE(tools.calls[0].arguments, (QStringList{QStringLiteral("query"), QStringLiteral("default"),
                                                        QStringLiteral("x-scheme-handler/nxm")}));
        // trimmed() treats the lone newline of the "none" row as empty, which matches the
        // registrar stopping after the single query.
        if (handler.trimmed().isEmpty()) {
            QCOMPARE(tools.calls.size(), 1);
        } else {
            QCOMPARE(tools.calls.size(), 2);
            QCOMPARE(tools.calls[1].program, QStringLiteral("gio"));
            QCOMPARE(tools.calls[1].arguments,
                     (QStringList{QStringLiteral("mime"), QStringLiteral("x-scheme-handler/nxm")}));
        }
    }

    // At every start: a registration that already does its job is left as it is, without a write
    // and without asking GLib when the default is our own entry word for word.
    void ensureRegisteredWritesOnlyWhatDiffers_data() {
        QTest::addColumn<int>("queryExit");         // how "xdg-mime query default" ends
        QTest::addColumn<QByteArray>("handler");    // and what it names
        QTest::addColumn<QByteArray>("glib");       // what gio lists, when it is asked
        QTest::addColumn<QString>("entryProgram");  // the program our entry on disk names; empty: none
        QTest::addColumn<QStringList>("programs");  // the tools run, in order
        QTest::addColumn<bool>("written");
        const QByteArray ours = "zentrova-nxm-handler.desktop\n";
        const QByteArray other = "other-manager.desktop\n";
        const QByteArray otherListed = "Default application for \"x-scheme-handler/nxm\": other-manager.desktop\n";
        const QByteArray refused = "No default applications for \"x-scheme-handler/nxm\"\n";
        const QString xdg = QStringLiteral("xdg-mime");
        const QString gio = QStringLiteral("gio");
        const QString here = QStringLiteral("/opt/zentrova");
        // Our entry is the default and matches, byte for byte, what would be written. One query,
        // no gio, no write. glib stays empty because gio is never asked.
        QTest::newRow("ours, as we would write it") << 0 << ours << QByteArray() << here << QStringList{xdg} << false;
        // A desktop whose GLib never lists the entry used to get it written again at every start.
        QTest::newRow("ours as we would write it, GLib refuses it")
            << 0 << ours << refused << here << QStringList{xdg} << false;
        // Our entry names another path, so it is rewritten and made the default again without
        // asking gio. The second xdg-mime run is "default".
        QTest::newRow("ours, naming the program where it was before")
            << 0 << ours << QByteArray() << QStringLiteral("/old/zentrova") << QStringList{xdg, xdg} << true;
        // Our name is the default but the file is gone, so it is written and made the default
        // again.
        QTest::newRow("ours named the default, the entry deleted")
            << 0 << ours << QByteArray() << QString() << QStringList{xdg, xdg} << true;
        // Another program that gio lists as the default is left alone: no write, no second
        // xdg-mime run.
        QTest::newRow("another program GLib starts")
            << 0 << other << otherListed << here << QStringList{xdg, gio} << false;
        // Another program that gio does not list gets replaced: the entry is written, then
        // xdg-mime sets it as the default.
        QTest::newRow("another program GLib refuses")
            << 0 << other << refused << here << QStringList{xdg, gio, xdg} << true;
        QTest::newRow("none") << 0 << QByteArray("\n") << QByteArray() << here << QStringList{xdg, xdg}
                              << true;
        // A failed query (exit 4) counts as no registration, so the entry is written and made the
        // default without asking gio.
        QTest::newRow("query failed") << 4 << QByteArray() << QByteArray() << QString()
                                      << QStringList{xdg, xdg} << true;
    }
    void ensureRegisteredWritesOnlyWhatDiffers() {
        QFETCH(int, queryExit);
        QFETCH(QByteArray, handler);
        QFETCH(QByteArray, glib);
        QFETCH(QString, entryProgram);
        QFETCH(QStringList, programs);
        QFETCH(bool, written);
        QTemporaryDir applications;
        const QString entry = applications.filePath(QStringLiteral("zentrova-nxm-handler.desktop"));
        if (!entryProgram.isEmpty()) {
            // The QFile closes when this block ends. That flushes the entry before its
            // modification time is read below.
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(NxmProtocolRegistrar::desktopEntry(entryProgram).toUtf8());
        }
        // When no entry was written, lastModified gives an invalid time. Rows that write then
        // compare content rather than time.
        const QDateTime before = QFileInfo(entry).lastModified();
        FakeTools tools;
        tools.answers = {ProcessResult{queryExit, handler, {}}};
        // When gio runs, its listing is pushed to the front of the queue so this very run takes
        // it. A later xdg-mime default run then finds the queue empty and succeeds silently.
        tools.onCall = [&](const Call& call) {
            if (call.program == QStringLiteral("gio")) {
                tools.answers.prepend(ProcessResult{0, glib, {}});
            }
        };
        NxmProtocolRegistrar registrar({NxmProtocolRegistrar::Style::FreeDesktop,
                                        QStringLiteral("/opt/zentrova"), applications.path(),
                                        tools.runner()});
        // ensureRegistered returns true exactly when it rewrote the registration.
        QCOMPARE(test::await(registrar.ensureRegistered()), written);
        QStringList ran;
        for (const Call& call : tools.calls) {
            ran << call.program;
        }
        QCOMPARE(ran, programs);
        if (written) {
            // When a write happened, the last run must be the xdg-mime "default" call, after the
            // entry was written with the current program path.
            QCOMPARE(tools.calls.last().arguments.constFirst(), QStringLiteral("default"));
            QCOMPARE(readText(entry), NxmProtocolRegistrar::desktopEntry(QStringLiteral("/opt/zentrova")));
        } else {
            // An unchanged modification time shows the entry was not rewritten.
            QCOMPARE(QFileInfo(entry).lastModified(), before);
        }
    }

    // A program behind a launcher link (its path holds "%"): the entry is current only while the
    // link is there and still leads to the program.
    void ensureRegisteredChecksTheLauncherLink() {
        QTemporaryDir root;
        const QString exe = programUnderPercent(root);
        QVERIFY(QFileInfo::exists(exe));
        FakeTools tools;
        NxmProtocolRegistrar::Options options{NxmProtocolRegistrar::Style::FreeDesktop, exe,
                                              root.path() + QStringLiteral("/applications"), tools.runner()};
        options.launcherFolder = root.path() + QStringLiteral("/launcher");
        // The first registration creates the link and the entry. The recorded calls are then
        // cleared, so the counts below cover only ensureRegistered.
        test::await(NxmProtocolRegistrar(options).registerScheme());
        const ProcessResult ours{0, "zentrova-nxm-handler.desktop\n", {}};

        tools.calls.clear();
        tools.answers = {ours};
        // With the link in place and xdg-mime naming our entry, a single query suffices and
        // nothing is written.
        QCOMPARE(test::await(NxmProtocolRegistrar(options).ensureRegistered()), false);
        QCOMPARE(tools.calls.size(), 1);

        const QString link = options.launcherFolder + QStringLiteral("/zentrova");
        QVERIFY(QFile::remove(link));
        tools.calls.clear();
        tools.answers = {ours};
        // With the link removed, the entry counts as stale. It is registered again, the link is
        // recreated toward the program, and a query plus a default make two runs.
        QCOMPARE(test::await(NxmProtocolRegistrar(options).ensureRegistered()), true);
        QCOMPARE(QFileInfo(link).symLinkTarget(), exe);
        QCOMPARE(tools.calls.size(), 2);
    }

    void failedXdgQueryIsNoRegistration() {
        FakeTools tools;
        tools.answers = {ProcessResult{4, {}, {}}};
        // The empty applications folder is never read, because the failed query already gives
        // false.
        NxmProtocolRegistrar registrar(
            {NxmProtocolRegistrar::Style::FreeDesktop, QStringLiteral("/opt/zentrova"), {}, tools.runner()});
        QCOMPARE(test::await(registrar.isRegistered()), false);
        // One run: gio is not asked after a failed query.
        QCOMPARE(tools.calls.size(), 1);
    }

    void registersWithTheRealDesktopTools() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
            QSKIP("xdg-mime is not installed (scripts/bootstrap installs xdg-utils)");
        }
        // The temporary home holds every folder the private desktop points at, so all its lookups
        // stay inside it.
        QTemporaryDir home;
        const QString dataHome = usePrivateDesktop(home);
        const QString configHome = home.path() + QStringLiteral("/config");

        // The "program" lives in a folder whose name needs every kind of quoting.
        const QString folder = home.path() + QStringLiteral("/Juegos \"$HOME\" y `x` \\z");
        QVERIFY(QDir().mkpath(folder));
        const QString received = home.path() + QStringLiteral("/received.txt");
        const QString exe = folder + QStringLiteral("/zentrova");
        QVERIFY(writeRecorder(exe, received));

        // Default Options except the program path, so the default style, folders and runner are
        // used. With the private desktop, they resolve under the temporary home.
        NxmProtocolRegistrar::Options options;
        options.executable = exe; // everything else as in the program
        NxmProtocolRegistrar registrar(options);
        // The fresh private desktop has no nxm handler yet.
        QCOMPARE(test::await(registrar.isRegistered()), false);
        test::await(registrar.registerScheme());
        QVERIFY(test::await(registrar.isRegistered()));

        const QString entry = dataHome + QStringLiteral("/applications/zentrova-nxm-handler.desktop");
        QVERIFY(QFileInfo::exists(entry));
        // xdg-mime records the default in mimeapps.list under XDG_CONFIG_HOME, under the scheme's
        // handler type.
        QVERIFY(readText(configHome + QStringLiteral("/mimeapps.list"))
                    .contains(QStringLiteral("x-scheme-handler/nxm=zentrova-nxm-handler.desktop")));
        // desktop-file-validate is optional. If present, its report is shown when it rejects the
        // entry.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {entry});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        // This skip comes after the registration checks, so those still count on a machine without
        // gio.
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
            QSKIP("gio is not installed (scripts/bootstrap installs libglib2.0-bin)");
        }
        // The key holds a raw blank. GLib passes the link through %u as one argument, so the
        // recorder should see a count of 1 followed by the link unchanged.
        const QString link = QStringLiteral("nxm://valheim/mods/1/files/2?key=a b&expires=3");
        QByteArray error;
        QVERIFY2(openWithGio(link, &error), error.constData());
        // The recorder runs after gio returns. The wait lasts until its final newline shows the
        // file is complete.
        QTRY_VERIFY_WITH_TIMEOUT(readText(received).endsWith(u'\n'), 10000);
        QCOMPARE(readText(received), QStringLiteral("1\nnxm://valheim/mods/1/files/2?key=a b&expires=3\n"));
    }

    // A program in a folder whose name holds "%": an entry left by an earlier registration that
    // GLib refuses counts as no registration, is written again, and the link then starts the
    // program.
    void programPathWithPercentWithTheRealDesktopTools() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
            QSKIP(
                "xdg-mime or gio is not installed (scripts/bootstrap installs xdg-utils and libglib2.0-bin)");
        }
        QTemporaryDir home;
        const QString dataHome = usePrivateDesktop(home);
        // "%" in the folder name makes the program path need the "%%" escape in an Exec line.
        const QString folder = home.path() + QStringLiteral("/100% Juegos");
        QVERIFY(QDir().mkpath(folder));
        const QString received = home.path() + QStringLiteral("/received.txt");
        const QString exe = folder + QStringLiteral("/zentrova");
        QVERIFY(writeRecorder(exe, received));

        // The entry as it used to be written: the path itself, with "%%" for its "%".
        const QString applications = dataHome + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(applications));
        QFile old(applications + QStringLiteral("/zentrova-nxm-handler.desktop"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The entry is written straight from the program's path, so its Exec line contains "%%".
        old.write(NxmProtocolRegistrar::desktopEntry(exe).toUtf8());
        old.close();
        // Makes that entry the default, as an earlier registration would have left it.
        QCOMPARE(
            test::await(runProcess(QStringLiteral("xdg-mime"),
                                   {QStringLiteral("default"), QStringLiteral("zentrova-nxm-handler.desktop"),
                                    QStringLiteral("x-scheme-handler/nxm")}))
                .exitCode,
            0);
        const QString link = QStringLiteral("nxm://valheim/mods/1/files/2?key=K&expires=3");
        QByteArray error;
        QVERIFY(!openWithGio(link, &error)); // the fault itself

        NxmProtocolRegistrar::Options options;
        options.executable = exe; // everything else as in the program
        NxmProtocolRegistrar registrar(options);
        // xdg-mime names our entry, but gio cannot start it, so isRegistered reports false.
        QCOMPARE(test::await(registrar.isRegistered()), false);
        test::await(registrar.registerScheme());
        QVERIFY(test::await(registrar.isRegistered()));
        // The rewritten entry no longer contains "%%"; it names a path the desktop can start.
        QVERIFY(!readText(old.fileName()).contains(QStringLiteral("%%")));

        QVERIFY2(openWithGio(link, &error), error.constData());
        QTRY_VERIFY_WITH_TIMEOUT(readText(received).endsWith(u'\n'), 10000);
        QCOMPARE(readText(received), QStringLiteral("1\n") + link + u'\n');
    }

    // ---- the process runner itself ----

    void processRunnerCollectsTheRun() {
        // Under sh -c, the word after the script becomes $0 and the phrase becomes $1. The phrase
        // must arrive as one argument. Standard output and standard error are kept apart, and exit
        // code 3 is reported.
        const ProcessResult result = test::await(
            runProcess(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("echo \"$1\"; echo fallo >&2; exit 3"),
                        QStringLiteral("sh"), QStringLiteral("un solo argumento")}));
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QByteArray("un solo argumento\n"));
        QCOMPARE(result.standardError, QByteArray("fallo\n"));

        // Standard input is closed: a program that reads it ends instead of waiting.
        QCOMPARE(test::await(runProcess(QStringLiteral("cat"), {})).exitCode, 0);
        // A process ended by a signal reports exit code -1.
        QCOMPARE(test::await(runProcess(QStringLiteral("sh"),
                                        {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")}))
                     .exitCode,
                 -1);
        // A program that cannot be started raises an error rather than returning a result.
        QVERIFY(!test::errorOf(runProcess(QStringLiteral("/nonexistent/zentrova-tool"), {})).isEmpty());
    }

    // A window closed while its check runs a desktop tool: the tool is killed and the run ends at
    // once, instead of waiting on (and keeping its memory) after the window is gone.
    void aRunEndsWithItsOwner() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        auto owner = std::make_unique<QObject>();
        QElapsedTimer clock;
        clock.start();
        // runProcessWhile ties the run to the owner's lifetime. The script writes its pid, then
        // execs sleep, so that pid is the sleeping process itself.
        auto running = runProcessWhile(owner.get(), QStringLiteral("sh"),
                                       {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 30"),
                                        QStringLiteral("sh"), pidFile});
        // QTRY_VERIFY turns the event loop until the pid file has content.
        QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
        const pid_t pid = pid_t(readText(pidFile).trimmed().toLongLong());
        QVERIFY(pid > 0);
        // Signal 0 only checks that the pid exists; it is delivered to nothing.
        QCOMPARE(::kill(pid, 0), 0);

        owner.reset();
        // Destroying the owner makes the awaited run fail with "cancelado". The clock check shows
        // this happens well before the 30-second sleep ends.
        QCOMPARE(test::errorOf(std::move(running)), QStringLiteral("cancelado"));
        QVERIFY(clock.elapsed() < 10000);
        // kill(pid, 0) fails because the process was ended and then reaped; an unreaped process
        // would still exist.
        QCOMPARE(::kill(pid, 0), -1); // killed and reaped

        // The tool has ended and the owner goes before the run has resumed (a window closed just
        // as its check's tool ends): the run resumes once.
        for (int round = 0; round < 30; ++round) {
            // Each round uses its own pid file, so a pid left over from an earlier round is never
            // read.
            const QString quickPid = dir.filePath(QStringLiteral("quick%1").arg(round));
            auto closing = std::make_unique<QObject>();
            auto quick = runProcessWhile(closing.get(), QStringLiteral("sh"),
                                         {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\""),
                                          QStringLiteral("sh"), quickPid});
            // Ended but not yet reaped, without turning the event loop.
            QDeadlineTimer ending(5000);
            bool zombie = false;
            // Sleeps instead of turning the event loop, so Qt cannot notice the exit yet. The
            // third field of /proc/<pid>/stat is the state, and "Z" means exited but not reaped.
            // The name field "(sh)" has no blank, so the field count holds.
            while (!zombie && !ending.hasExpired()) {
                QThread::msleep(2);
                const QString pid = readText(quickPid).trimmed();
                zombie = !pid.isEmpty() &&
                         readText(QStringLiteral("/proc/%1/stat").arg(pid)).section(u' ', 2, 2) == u"Z";
            }
            QVERIFY(zombie);
            // One to three turns: the process's end is seen, its run not yet resumed.
            for (int turn = 0; turn <= round % 3; ++turn) {
                QCoreApplication::processEvents();
            }
            closing.reset();
            const QString error = test::errorOf(std::move(quick));
            // Both a normal end and a cancellation are accepted; any other error fails the round.
            QVERIFY2(error.isEmpty() || error == u"cancelado", qPrintable(error));
        }

        // An owner already gone: nothing is started.
        QObject* gone = new QObject;
        // QPointer becomes null when its object is deleted. runProcessWhile receives a null owner
        // and must not start the shell, as the absent file confirms.
        QPointer<QObject> stale(gone);
        delete gone;
        QCOMPARE(test::errorOf(runProcessWhile(stale, QStringLiteral("sh"),
                                               {QStringLiteral("-c"), QStringLiteral("echo x > \"$1\""),
                                                QStringLiteral("sh"), dir.filePath(QStringLiteral("started"))})),
                 QStringLiteral("cancelado"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("started"))));
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication with no GUI and runs every test slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNxmProtocol)
#include "tst_nxm_protocol.moc"
