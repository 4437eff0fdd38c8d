/*
 * Tests the modpack share-code feature end to end with Qt Test. A single fixture object owns a
 * temporary directory, a profile store and a local download server that serves zip archives built
 * once in initTestCase. Before every test it also creates scripted prompts and a HomePageState,
 * and collects that state's snack messages into a list. Codes from encodeModpackCode are checked
 * against an external Python script, and decodeModpackCode is fed hand-built Base64 strings. The
 * import tests queue answers in the prompts before calling importModpack, then inspect the
 * recorded dialogs, snacks, status texts, stored profiles and extracted files.
 */
#include "store/profile_store.h"
#include "support/download_server.h"
#include "support/install_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/status_recorder.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"
#include "ui/modpack_code.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Share codes: the code byte for byte against an independent encoder, reading codes in both
// alphabets and rejecting damaged ones, the share dialog and its copy button, and the import
// into a profile with real archives from a local server.
using namespace zentrova;

namespace {

// Builds an installed mod whose only entry is the name plus ".dll", so mod("A", …) gets entries
// {"A.dll"} and is stamped with the current time. A picture of std::nullopt and a picture of empty
// QString() are separate cases that the data rows use on purpose.
InstalledMod mod(const QString& name, const QString& url, const std::optional<QString>& pic,
                 bool enabled = true) {
    InstalledMod m;
    m.name = name;
    m.sourceUrl = url;
    m.pictureUrl = pic;
    m.entries = {name + QStringLiteral(".dll")};
    m.installedAt = LocalTimestamp::now();
    m.isEnabled = enabled;
    return m;
}

// Builds a profile with no executable path set. Tests that need files placed beside a game set
// exePath themselves afterwards.
GameProfile profile(const QString& name, const QString& modsPath, const QList<InstalledMod>& mods = {}) {
    GameProfile p;
    p.name = name;
    p.modsPath = modsPath;
    p.mods = mods;
    return p;
}

// The code Python's json and base64 modules make of the same profile.
QString referenceCode(const GameProfile& p) {
    QJsonArray mods;
    for (const InstalledMod& m : p.mods) {
        // Each mod becomes a three-element array of name, URL and picture. A missing picture
        // becomes JSON null, while an empty QString picture stays an empty string.
        mods.append(QJsonArray{m.name, m.sourceUrl, m.pictureUrl ? QJsonValue(*m.pictureUrl) : QJsonValue()});
    }
    // The script gets only the game name and the mod triples as JSON on standard input, and prints
    // the code on standard output.
    const QByteArray input = QJsonDocument(QJsonObject{{"game", p.name}, {"mods", mods}}).toJson();
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(ZENTROVA_TEST_DATA_DIR "/flows/share_code.py")});
    python.write(input);
    python.closeWriteChannel();
    // On a 30-second timeout or a non-zero exit, the error output is logged and an empty string is
    // returned. Callers check for a non-empty result first, so a missing python3 fails the test
    // instead of comparing against nothing.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    // Base64 output is ASCII, so Latin-1 conversion is lossless. The output is not trimmed, so
    // every byte the script prints takes part in the comparison.
    return QString::fromLatin1(python.readAllStandardOutput());
}

// Only the URL-safe flag is passed, so the '=' padding is kept. The reading rows depend on this
// when they check for and then remove padding.
QString base64Url(const QByteArray& text) {
    return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding));
}

// Reads a file by name from the flows test-data directory and returns its raw bytes.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/flows/") + name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// These declarations let the status enum, the travel enum, modpacks, profiles and optional strings
// be used as QTest data columns read back with QFETCH.
Q_DECLARE_METATYPE(ModpackDecoding::Status)
Q_DECLARE_METATYPE(zentrova::ModTravel)
Q_DECLARE_METATYPE(zentrova::Modpack)
Q_DECLARE_METATYPE(zentrova::GameProfile)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestModpackCodes : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Tests write profiles here and then call state->loadProfiles(), so the state works on exactly
    // the profiles that test set up.
    ProfileStore store;
    // Listens once for the whole run. Its routes are registered in initTestCase, and its URLs are
    // built with server.url().
    test::DownloadServer server;
    // Created in init and deleted in cleanup; answers queued on it are consumed by the next import
    // or share call.
    test::ScriptedPrompts* prompts = nullptr;
    // Recreated for each test so that selection, busy flags and status never carry over from one
    // test to the next.
    HomePageState* state = nullptr;
    // Receives every snackRequested message in emission order and is cleared in init.
    QStringList snacks;

    // Resolves a relative path inside the temporary directory, so all games and archives live
    // there and vanish with it.
    QString path(const QString& relative) const { return dir.filePath(relative); }

private Q_SLOTS:
    // Test mode on QStandardPaths and fixed organisation and application names keep QSettings and
    // data paths apart from a user's real ones. They must be set before any QSettings is used.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaModpackTest"));
        // The server must be listening before any route or URL is used.
        QVERIFY(server.listen());
        // The archive holds a readme, a manifest and a plugin DLL, all under one top-level folder.
        // The import test later expects only the DLL tree to reach the mods folder.
        QVERIFY(
            test::makeZip(path("MoreCompany.zip"),
                          "[{\"name\":\"MoreCompany/README.md\",\"text\":\"r\"}, "
                          "{\"name\":\"MoreCompany/manifest.json\",\"text\":\"{}\"},{\"name\":\"MoreCompany/"
                          "BepInEx/plugins/MoreCompany.dll\",\"text\":\"dll\"}]"));
        // Here winhttp.dll and the BepInEx folder sit at the root next to icon.png, which the
        // import test expects to be left out.
        QVERIFY(test::makeZip(path("BepInExPack.zip"),
                              "[{\"name\":\"winhttp.dll\",\"text\":\"w\"}, "
                              "{\"name\":\"BepInEx/core/"
                              "BepInEx.dll\",\"text\":\"core\"},{\"name\":\"icon.png\",\"text\":\"png\"}]"));
        server.on(QStringLiteral("/MoreCompany.zip"),
                  test::DownloadServer::ok(test::readFile(path("MoreCompany.zip"))));
        server.on(QStringLiteral("/BepInExPack.zip"),
                  test::DownloadServer::ok(test::readFile(path("BepInExPack.zip"))));
        // Serves the same bytes as the pack. It is used by the skip test, where no request to it
        // is expected.
        server.on(QStringLiteral("/Ya.zip"),
                  test::DownloadServer::ok(test::readFile(path("BepInExPack.zip"))));
    }

    // Clears settings and any game folders from the previous test, then rebuilds the prompts and
    // the state.
    void init() {
        QSettings().clear();
        snacks.clear();
        QDir(path("games")).removeRecursively();
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        // Empty launch arguments, so no command-line input affects the state under test.
        state->setLaunchArgs({});
        state->setPrompts(prompts);
        // A 5 ms snack duration keeps each queued snack from holding up the tests.
        state->setSnackDuration(std::chrono::milliseconds(5));
        // The lambda is bound to the state's lifetime, so deleting the state in cleanup also ends
        // the connection.
        connect(state, &HomePageState::snackRequested, this, [this](const QString& m) { snacks << m; });
    }

    // The state is deleted before the prompts it was given, so it never outlives the object it
    // points to.
    void cleanup() {
        delete state;
        state = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    // --- the code ----------------------------------------------------------------------------------

    void codeIsByteForByteTheReference_data() {
        QTest::addColumn<GameProfile>("source");
        // Mixes an enabled and a disabled mod, a missing and an empty picture, and a URL with '?'
        // and '&'. This covers every form a triple can take.
        QTest::newRow("enabled and disabled, with and without picture")
            << profile("Lethal Company", "/m",
                       {mod("MoreCompany", "https://thunderstore.io/package/download/x/MoreCompany/1.11.0/",
                            QStringLiteral("https://gcdn.thunderstore.io/icon.png")),
                        mod("Apagado", "https://example.org/a.zip?x=1&y=2", std::nullopt, false),
                        mod("VacíoPic", "https://example.org/b.zip", QString())});
        // Accented, CJK and emoji text, in both names and a URL host, must be encoded exactly as
        // the reference encodes them.
        QTest::newRow("letters beyond ASCII stay unescaped")
            << profile(QStringLiteral("Pokémon — Édition ✓ 🎮"), "/m",
                       {mod(QStringLiteral("¿Qué? ñandú 日本語"), QStringLiteral("https://例え.jp/パス"),
                            std::nullopt)});
        // Quotes, backslashes, C0 controls, DEL and U+2028 check that the encoder escapes JSON
        // strings the same way as the reference.
        QTest::newRow("quotes, backslashes and control characters")
            << profile(QStringLiteral("A \"quoted\" \\ game"), "/m",
                       {mod(QStringLiteral("tab\there\nline\r\x01\x1f\x7f end \u2028"),
                            QStringLiteral("/path/with/slashes"), QStringLiteral("\b\f"))});
        // A profile with no mods must still encode to a valid code with an empty mod list.
        QTest::newRow("no mods") << profile("Vacío", "/m");
    }

    void codeIsByteForByteTheReference() {
        QFETCH(GameProfile, source);
        const QString code = encodeModpackCode(source);
        const QString expected = referenceCode(source);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(code, expected);
        // Every code opens with the same fixed prefix whatever the game is called. The import
        // dialog's hint shows this same prefix.
        QVERIFY(code.startsWith(QStringLiteral("eyJ2IjoxLCJnYW1lIjoi")));

        // Decoding its own output must give back the game and every mod in order, disabled ones
        // included.
        const ModpackDecoding back = decodeModpackCode(code);
        QCOMPARE(back.status, ModpackDecoding::Status::Ok);
        QCOMPARE(back.modpack.game, source.name);
        QCOMPARE(back.modpack.mods.size(), source.mods.size());
        for (int i = 0; i < source.mods.size(); ++i) {
            QCOMPARE(back.modpack.mods[i].name, source.mods[i].name);
            QCOMPARE(back.modpack.mods[i].url, source.mods[i].sourceUrl);
            // A source with no picture is expected to read back as an empty string, so the source
            // side is compared through value_or(QString()).
            QCOMPARE(back.modpack.mods[i].pic, source.mods[i].pictureUrl.value_or(QString()));
        }
    }

    void reading_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<ModpackDecoding::Status>("status");
        QTest::addColumn<Modpack>("expected");
        using S = ModpackDecoding::Status;
        // "?>?>!" makes a "-" or "_" in the URL-safe alphabet, a "+" or "/" in the standard one.
        const QByteArray json =
            "{\"v\":1,\"game\":\"?>?>!\",\"mods\":[{\"name\":\"A\",\"url\":\"u\",\"pic\":\"p\"}]}";
        // The URL-safe text keeps its padding, which the "padding removed" row strips again.
        const QString urlSafe = base64Url(json);
        const QString standard = QString::fromLatin1(json.toBase64());
        // These checks guard the data itself. If the chosen game text ever stopped producing
        // alphabet-specific characters or padding, the alphabet rows would test nothing.
        QVERIFY(urlSafe.contains(u'-') || urlSafe.contains(u'_'));
        QVERIFY(urlSafe != standard && urlSafe.endsWith(u'='));
        // The expected modpack for every accepted form of this one JSON.
        const Modpack one{QStringLiteral("?>?>!"), {{"A", "u", QStringLiteral("p")}}};

        QTest::newRow("URL-safe alphabet") << urlSafe << S::Ok << one;
        QTest::newRow("standard alphabet") << standard << S::Ok << one;
        // Whitespace around the code is tolerated.
        QTest::newRow("white space at the ends") << "  \n" + urlSafe + "\t \n" << S::Ok << one;
        // Whitespace inside the code is not stripped, so a line break or blank inside makes the
        // code unreadable.
        QTest::newRow("line break inside")
            << urlSafe.left(12) + "\n" + urlSafe.mid(12) << S::Unreadable << Modpack{};
        QTest::newRow("blank inside")
            << urlSafe.left(12) + " " + urlSafe.mid(12) << S::Unreadable << Modpack{};
        // Padding is required; without it the code is unreadable.
        QTest::newRow("padding removed") << QString(urlSafe).remove(u'=') << S::Unreadable << Modpack{};
        // Dropping the last four characters removes a whole Base64 quantum, so decoding fails.
        QTest::newRow("cut short") << urlSafe.left(urlSafe.size() - 4) << S::Unreadable << Modpack{};
        QTest::newRow("not Base64") << QStringLiteral("¡hola amigo!") << S::Unreadable << Modpack{};
        // Valid Base64 whose bytes are not UTF-8 is rejected before any JSON parsing.
        QTest::newRow("not UTF-8") << base64Url("{\"game\":\"\xff\xfe\"}") << S::Unreadable << Modpack{};
        QTest::newRow("not JSON") << base64Url("hola") << S::Unreadable << Modpack{};
        // Only a JSON object is accepted at the top level.
        QTest::newRow("a JSON array") << base64Url("[1,2]") << S::Unreadable << Modpack{};
        // A higher version number is not refused; it is read the same way as version 1.
        QTest::newRow("version 2 reads the same")
            << base64Url("{\"v\":2,\"game\":\"G\",\"mods\":[]}") << S::Ok << Modpack{QStringLiteral("G"), {}};
        // Missing members fall back to defaults: game "?", mod name "Mod", an empty URL and no
        // picture.
        QTest::newRow("missing members") << base64Url("{\"mods\":[{}]}") << S::Ok
                                         << Modpack{QStringLiteral("?"), {{"Mod", "", std::nullopt}}};
        // Explicit nulls take the same defaults as absent members.
        QTest::newRow("null members read as missing")
            << base64Url("{\"game\":null,\"mods\":[{\"name\":null,\"url\":null,\"pic\":null}]}") << S::Ok
            << Modpack{QStringLiteral("?"), {{"Mod", "", std::nullopt}}};
        // The rows from here down parse as JSON but hold members of the wrong type. They must
        // yield WrongMembers, kept apart from Unreadable so the import can show a different
        // message.
        QTest::newRow("game is a number")
            << base64Url("{\"game\":5,\"mods\":[]}") << S::WrongMembers << Modpack{};
        QTest::newRow("mods is an object")
            << base64Url("{\"game\":\"G\",\"mods\":{}}") << S::WrongMembers << Modpack{};
        QTest::newRow("a mod is a string")
            << base64Url("{\"game\":\"G\",\"mods\":[\"A\"]}") << S::WrongMembers << Modpack{};
        QTest::newRow("name is a number")
            << base64Url("{\"game\":\"G\",\"mods\":[{\"name\":3}]}") << S::WrongMembers << Modpack{};
        QTest::newRow("url is a bool")
            << base64Url("{\"game\":\"G\",\"mods\":[{\"url\":true}]}") << S::WrongMembers << Modpack{};
        QTest::newRow("pic is a list")
            << base64Url("{\"game\":\"G\",\"mods\":[{\"pic\":[]}]}") << S::WrongMembers << Modpack{};
    }

    // The expected modpack is compared only for Ok rows; for failure rows the empty Modpack{}
    // column goes unused.
    void reading() {
        QFETCH(QString, code);
        QFETCH(ModpackDecoding::Status, status);
        QFETCH(Modpack, expected);
        const ModpackDecoding decoded = decodeModpackCode(code);
        QCOMPARE(decoded.status, status);
        if (status == ModpackDecoding::Status::Ok) {
            QCOMPARE(decoded.modpack, expected);
        }
    }

    // --- which mods travel in a code ----------------------------------------------------------------

    // What the install flows record: Thunderstore's and a Nexus link's download addresses, and a
    // code's own; the browser's manual download records the Nexus page of the file.
    void travelRule_data() {
        QTest::addColumn<QString>("sourceUrl");
        QTest::addColumn<ModTravel>("expected");
        // Adds one data row pairing a source URL with its expected travel class.
        const auto row = [](const char* name, const QString& url, ModTravel travel) {
            QTest::newRow(name) << url << travel;
        };
        row("thunderstore download", "https://thunderstore.io/package/download/Evaisa/LethalThings/0.10.7/",
            ModTravel::Direct);
        row("nexus download link", "https://cf-files.nexusmods.com/cdn/5522/4242/LethalThings.zip?md5=x&expires=1",
            ModTravel::Direct);
        // A loopback address with a port still counts as a direct download.
        row("archive on a server", "http://127.0.0.1:8080/dl/BaseLib.zip", ModTravel::Direct);
        row("mods folder of a file server", "https://example.org/mods/12/file.zip", ModTravel::Direct);
        row("nexus manual download page",
            "https://www.nexusmods.com/lethalcompany/mods/4242?tab=files&file_id=9001", ModTravel::NexusPage);
        row("nexus mod page", "https://www.nexusmods.com/skyrimspecialedition/mods/12604", ModTravel::NexusPage);
        // The site host is matched regardless of case and with or without a leading www, and any
        // path on it counts as a page.
        row("nexus site without www, any page", "https://NexusMods.com/games/skyrim", ModTravel::NexusPage);
        // The /<game>/mods/<id> path shape on a different host is also classed as a page.
        row("nexus page on another web root", "http://127.0.0.1:9000/lethalcompany/mods/4242/?tab=files",
            ModTravel::NexusPage);
        // The rows from here to the end expect no address: empty or blank text, local paths, file:
        // URLs, bare words and ftp URLs.
        row("nothing recorded", "", ModTravel::NoAddress);
        row("blank", "   ", ModTravel::NoAddress);
        row("a local path", "/home/ana/Descargas/mod.zip", ModTravel::NoAddress);
        row("a file address", "file:///home/ana/mod.zip", ModTravel::NoAddress);
        row("not an address", "MoreCompany", ModTravel::NoAddress);
        row("ftp", "ftp://example.org/mod.zip", ModTravel::NoAddress);
    }

    void travelRule() {
        QFETCH(QString, sourceUrl);
        QFETCH(ModTravel, expected);
        QCOMPARE(modTravel(sourceUrl), expected);
    }

    // --- sharing -----------------------------------------------------------------------------------

    void shareDialogShowsTheProfilesCode() {
        // The profile's only mod is disabled, yet the dialog still opens and counts it. Disabled
        // mods take part in sharing.
        const GameProfile p =
            profile("Valheim", path("games/v"),
                    {mod("Solo apagado", "https://example.org/s.zip", std::nullopt, false)});
        test::await(state->shareProfile(p));
        QCOMPARE(prompts->shareCodes.size(), 1);
        const ShareCodeDialog& dialog = prompts->shareCodes[0];
        QCOMPARE(dialog.title, QStringLiteral("Modpack — Valheim"));
        QCOMPARE(dialog.profileName, QStringLiteral("Valheim"));
        QCOMPARE(dialog.modCount, 1);
        QCOMPARE(dialog.text,
                 QStringLiteral("Comparte este código con tus amigos. Contiene 1 mod(s). Para importarlo, "
                                "pulsa el botón ↓ del sidebar y pega el código."));
        // The dialog carries the same code that the reference encoder makes for this profile.
        QCOMPARE(dialog.code, referenceCode(p));
        QCOMPARE(dialog.closeLabel, QStringLiteral("Cerrar"));
        QCOMPARE(dialog.copyLabel, QStringLiteral("Copiar código"));
        QCOMPARE(dialog.copiedLabel, QStringLiteral("¡Copiado!"));

        // A profile without mods opens no dialog, so the recorded count stays at 1 and only an
        // explanatory snack is shown.
        test::await(state->shareProfile(profile("Nada", path("games/n"))));
        QCOMPARE(prompts->shareCodes.size(), 1);
        QCOMPARE(snacks, QStringList{QStringLiteral("Este perfil no tiene mods instalados todavía.")});
    }

    void copyLabelReturnsTwoSecondsAfterTheFirstPress() {
        // The dialog state is tested on its own, with the copy action writing to the scripted
        // prompts' clipboard.
        ShareCodeDialogState dialog;
        dialog.setPrompts(prompts);
        dialog.setCode(QStringLiteral("eyJ2IjoxLCJnYW1lIjoiWCJ9"));
        // The copied period is set to 1000 ms, so the label is expected back between 1000 and 1450
        // ms after the first press.
        dialog.setCopiedDuration(std::chrono::milliseconds(1000));
        QCOMPARE(dialog.copyLabel(), QStringLiteral("Copiar código"));
        QElapsedTimer clock;
        clock.start();
        dialog.copy();
        QVERIFY(dialog.copied());
        QCOMPARE(dialog.copyLabel(), QStringLiteral("¡Copiado!"));
        QTest::qWait(500);
        dialog.copy(); // copies again, but does not push back the first press's reset
        // Each press records one clipboard write of the full code, so two presses give two
        // identical entries.
        QCOMPARE(prompts->clipboard, (QStringList{dialog.code(), dialog.code()}));
        // Polls for up to 3 seconds for the copied flag to clear.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.copied(), 3000);
        const qint64 elapsed = clock.elapsed();
        // The clock starts before the first press. If the second press at 500 ms had restarted the
        // timer, the label would return at about 1500 ms and fail the upper bound.
        QVERIFY2(elapsed >= 1000 && elapsed < 1450, qPrintable(QString::number(elapsed)));
        QCOMPARE(dialog.copyLabel(), QStringLiteral("Copiar código"));
    }

    // --- importing ---------------------------------------------------------------------------------

    void codeFromAProfilePastedBackSkipsEveryMod() {
        // Both mods point at the local server and one is disabled, so any download attempt would
        // show up in the server's request log.
        const GameProfile p =
            profile("Lethal", path("games/l"),
                    {mod("MoreCompany", server.url("/MoreCompany.zip").toString(), std::nullopt),
                     mod("Apagado", server.url("/Ya.zip").toString(), std::nullopt, false)});
        // The profile is stored and loaded, so it becomes the selected import target.
        test::await(store.saveProfiles({p}));
        test::await(state->loadProfiles());
        test::await(state->shareProfile(p));
        // The shared code is pasted straight back into the same profile, and the confirmation is
        // accepted.
        prompts->modpackCodeAnswers.enqueue(prompts->shareCodes[0].code);
        prompts->confirmAnswers.enqueue(true);
        test::await(state->importModpack());

        QCOMPARE(prompts->modpackCodeDialogs.size(), 1);
        const ModpackCodeDialog& ask = prompts->modpackCodeDialogs[0];
        QCOMPARE(ask.title, QStringLiteral("Importar modpack"));
        QCOMPARE(ask.text, QStringLiteral("Pega el código que te compartió tu amigo:"));
        // The hint shows the fixed code prefix followed by an ellipsis.
        QCOMPARE(ask.hint, QStringLiteral("eyJ2IjoxLCJnYW1lIjoi..."));
        QCOMPARE(ask.maxLines, 4);
        QCOMPARE(ask.cancelLabel, QStringLiteral("Cancelar"));
        QCOMPARE(ask.acceptLabel, QStringLiteral("Continuar"));
        QCOMPARE(prompts->confirms.size(), 1);
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Modpack de Lethal"));
        // The confirmation lists every mod in code order, disabled ones included.
        QCOMPARE(
            prompts->confirms[0].text,
            QStringLiteral("Se instalarán 2 mod(s) en el perfil \"Lethal\":\n\n• MoreCompany\n• Apagado"));
        QCOMPARE(prompts->confirms[0].cancelLabel, QStringLiteral("Cancelar"));
        QCOMPARE(prompts->confirms[0].acceptLabel, QStringLiteral("Instalar todo"));
        // Both mods are already in the profile, so each gets a skip snack, then a final success
        // snack.
        QCOMPARE(snacks, (QStringList{QStringLiteral("\"MoreCompany\" ya está instalado, lo salto."),
                                      QStringLiteral("\"Apagado\" ya está instalado, lo salto."),
                                      QStringLiteral("Modpack instalado en \"Lethal\".")}));
        // No request reached the server, so skipped mods are never downloaded.
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!state->busy());
        // After the import the state is no longer busy and its status text is empty.
        QCOMPARE(state->statusText(), QString());
    }

    void importInstallsEachModIntoTheProfileChosenFirst() {
        // A stub executable gives the profile a game folder, which is where the pack's root files
        // are expected to land.
        const QString exe = path("games/d/Game/Game.exe");
        test::writeFile(exe, "MZ");
        GameProfile target =
            profile("Destino", path("games/d/mods"), {mod("Ya", "https://example.org/ya.zip", std::nullopt)});
        target.exePath = exe;
        QDir().mkpath(target.modsPath);
        // Two profiles are stored; the check below shows the first is selected after loading.
        test::await(store.saveProfiles({target, profile("Otro", path("games/o"))}));
        test::await(state->loadProfiles());
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Destino"));

        QByteArray json = fixture("modpack_import.json");
        // The fixture holds a %BASE% placeholder that is replaced with the server's root URL, so
        // the code's mod URLs hit the local routes.
        json.replace("%BASE%", server.url(QString()).toString().toUtf8());
        prompts->modpackCodeAnswers.enqueue(base64Url(json));
        prompts->confirmAnswers.enqueue(true);
        // The user picks another profile while the confirmation is open.
        prompts->onCall = [this](const QString& kind) {
            if (kind == u"confirm") {
                state->selectProfileByName(QStringLiteral("Otro"));
            }
        };
        // The status belongs to the profile the mods go to, not to the one shown meanwhile.
        test::StatusRecorder status(state, QStringLiteral("Destino"));
        test::await(state->importModpack());

        // The title uses the game name stored in the code, not the target profile's name.
        QCOMPARE(prompts->confirms[0].title, QStringLiteral("Modpack de Origen"));
        QCOMPARE(
            prompts->confirms[0].text,
            QStringLiteral(
                "Se instalarán 6 mod(s) en el perfil \"Destino\":\n\n• MoreCompany\n• Roto\n• SinUrl\n• Ya\n"
                "• BepInExPack\n• MoreCompany"));
        // "Roto" fails to download and "SinUrl" has no address: the end counts them, the mods
        // already there among the ones the profile has.
        const QString summary =
            QStringLiteral("Modpack instalado: 4 de 6 mods. No se pudo instalar: Roto, SinUrl.");
        // Exactly four snacks appear: one download error, two skips and the summary. Successful
        // installs raise no snack of their own.
        QCOMPARE(snacks.size(), 4);
        // The error prefix is 25 characters long, so a size above 28 requires at least four
        // characters of error detail after it.
        QVERIFY2(snacks[0].startsWith(QStringLiteral("Error instalando \"Roto\": ")) && snacks[0].size() > 28,
                 qPrintable(snacks[0]));
        QCOMPARE(snacks.mid(1), (QStringList{QStringLiteral("\"Ya\" ya está instalado, lo salto."),
                                             QStringLiteral("\"MoreCompany\" ya está instalado, lo salto."),
                                             summary}));
        // A progress status appears only for mods that are downloaded: MoreCompany, Roto and
        // BepInExPack. SinUrl, Ya and the second MoreCompany get none. Worked count: 6 listed,
        // minus Roto and SinUrl, gives the 4 in the summary.
        QCOMPARE(status.texts, (QStringList{QStringLiteral("Instalando \"MoreCompany\"..."),
                                            QStringLiteral("Instalando \"Roto\"..."),
                                            QStringLiteral("Instalando \"BepInExPack\"..."), summary}));
        // Because some mods failed, the summary is kept as an error status on the target profile.
        QVERIFY(state->statusIsErrorOf(QStringLiteral("Destino")));
        // Busy is raised once and lowered once, so the whole import is a single busy span on
        // Destino.
        QCOMPARE(status.busy, (QList<bool>{true, false}));
        QCOMPARE(state->selectedProfileName(), QStringLiteral("Otro"));
        // The profile shown meanwhile, "Otro", has no status and is not busy; neither is Destino
        // once the import ends.
        QVERIFY(state->statusText().isEmpty() && !state->busy() && !state->busyOf(QStringLiteral("Destino")));

        // Destino ends with three mods: the original Ya followed by the two that installed. Failed
        // and duplicate mods are not recorded, and "Otro" stays empty.
        const QList<GameProfile> stored = test::await(store.loadProfiles());
        QCOMPARE(stored[1].mods.size(), 0);
        const QList<InstalledMod>& mods = stored[0].mods;
        QCOMPARE(mods.size(), 3);
        QCOMPARE(mods[1].name, QStringLiteral("MoreCompany"));
        QCOMPARE(mods[1].sourceUrl, server.url("/MoreCompany.zip").toString());
        QCOMPARE(mods[1].pictureUrl, QStringLiteral("https://cdn.example/morecompany.png"));
        // The archive's top-level folder is removed and only BepInEx is recorded as an entry.
        QCOMPARE(mods[1].entries, QStringList{"BepInEx"});
        QCOMPARE(mods[1].nexusModId, std::nullopt);
        QCOMPARE(mods[1].nexusGameDomain, std::nullopt);
        QVERIFY(mods[1].isEnabled);
        QCOMPARE(mods[2].name, QStringLiteral("BepInExPack"));
        QCOMPARE(mods[2].pictureUrl, std::nullopt);
        QStringList packEntries = mods[2].entries;
        // Entry order is not fixed, so the entries are sorted before comparing.
        packEntries.sort();
        QCOMPARE(packEntries, (QStringList{"BepInEx", "winhttp.dll"}));

        // The pack lands beside the executable; the site's own files are left out.
        QVERIFY(QFile::exists(path("games/d/Game/winhttp.dll")));
        QVERIFY(QFile::exists(path("games/d/Game/BepInEx/core/BepInEx.dll")));
        // icon.png, README.md and manifest.json from the archives are absent, and the pack's root
        // file does not land in the mods folder.
        QVERIFY(!QFile::exists(path("games/d/Game/icon.png")));
        QVERIFY(QFile::exists(path("games/d/mods/BepInEx/plugins/MoreCompany.dll")));
        QVERIFY(!QFile::exists(path("games/d/mods/README.md")));
        QVERIFY(!QFile::exists(path("games/d/mods/manifest.json")));
        QVERIFY(!QFile::exists(path("games/d/mods/winhttp.dll")));
    }

    void endingsWithoutInstalling_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("expectedSnacks");
        // A well-formed one-mod code used by the "declined" row, where nothing may install even
        // though the code is valid.
        const QString valid = base64Url("{\"v\":1,\"game\":\"G\",\"mods\":[{\"name\":\"A\",\"url\":\"http://"
                                        "127.0.0.1:9/a.zip\",\"pic\":\"\"}]}");
        // A dismissed prompt, a blank answer and a declined confirmation all end silently.
        QTest::newRow("dismissed") << std::optional<QString>() << true << QStringList{};
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << true << QStringList{};
        QTest::newRow("declined") << std::optional<QString>(valid) << false << QStringList{};
        // An undecodable code and a code with a line break inside both give the same "copy it
        // completely" message.
        QTest::newRow("not a code") << std::optional<QString>(QStringLiteral("no-es-un-codigo")) << true
                                    << QStringList{QStringLiteral(
                                           "Código inválido — asegúrate de copiarlo completo.")};
        QTest::newRow("line break inside")
            << std::optional<QString>(valid.left(20) + "\n" + valid.mid(20)) << true
            << QStringList{QStringLiteral("Código inválido — asegúrate de copiarlo completo.")};
        // A member of the wrong type gives the separate message about unexpected data formats.
        QTest::newRow("members of other types")
            << std::optional<QString>(
                   base64Url("{\"v\":1,\"game\":\"G\",\"mods\":[{\"name\":[\"A\"],\"url\":\"x\"}]}"))
            << true
            << QStringList{
                   QStringLiteral("Código inválido — el modpack tiene datos con un formato inesperado.")};
    }

    // Each row starts from one empty profile and feeds it one pasted answer and one confirmation
    // answer.
    void endingsWithoutInstalling() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, expectedSnacks);
        test::await(store.saveProfiles({profile("P", path("games/p"))}));
        test::await(state->loadProfiles());
        prompts->modpackCodeAnswers.enqueue(answer);
        prompts->confirmAnswers.enqueue(confirmed);
        // None of these endings may raise or lower busy, and the stored profile must stay without
        // mods.
        QSignalSpy busy(state, &HomePageState::busyChanged);
        test::await(state->importModpack());
        QCOMPARE(snacks, expectedSnacks);
        QCOMPARE(busy.size(), 0);
        QVERIFY(!state->busy());
        QVERIFY(test::await(store.loadProfiles())[0].mods.isEmpty());
    }

    // No profiles are loaded in this test, so nothing is selected. The code is still asked for
    // first, and the import then stops with a snack before any confirmation is shown.
    void importWithoutSelectionAsksForTheCodeFirst() {
        prompts->modpackCodeAnswers.enqueue(base64Url("{\"v\":1,\"game\":\"G\",\"mods\":[]}"));
        test::await(state->importModpack());
        QCOMPARE(prompts->calls, QStringList{"askModpackCode"});
        QCOMPARE(snacks,
                 QStringList{QStringLiteral("Selecciona primero un perfil donde instalar los mods.")});
    }
};

// Runs the tests under a QCoreApplication with no GUI. The generated moc file must be included
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestModpackCodes)
#include "tst_modpack_codes.moc"
