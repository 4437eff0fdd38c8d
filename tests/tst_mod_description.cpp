/*
 * Checks the description dialogs that HomePageState asks its prompts to show, the text and byline
 * helpers behind them, and what their install answer triggers. initTestCase sends settings and
 * data into a temporary home and builds the fake catalogue server plus the environment wired to
 * it, once for the whole run. Before each test, init wipes settings and every cache, resets the
 * server, stores the server's Nexus key and creates a fresh ScriptedPrompts and HomePageState;
 * cleanup deletes both. A test queues its answers in the prompts, awaits a show call, then reads
 * the dialogs the prompts recorded. Some inputs come back as full Spanish sentences and others
 * with an "[es] " prefix.
 */
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "store/credentials.h"
#include "store/settings_store.h"
#include "support/fake_catalogue_server.h"
#include "support/scripted_prompts.h"
#include "support/test_helpers.h"
#include "text/translator.h"
#include "ui/home_page_state.h"
#include "ui/mod_description.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The three description dialogs: which text a Nexus mod shows and its author line, the
// Thunderstore package's line, the installed-mod card, and what "Instalar" starts. The details
// and the translation come from a local server.
using namespace zentrova;

// QTest::addColumn and QFETCH only accept registered metatypes, so both optional column types are
// declared here.
Q_DECLARE_METATYPE(std::optional<zentrova::NexusModDetails>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Shared sample mod. Its id 12604 and game domain make up the details path
// "/v1/games/skyrimspecialedition/mods/12604.json" that the tests register on the server and count
// requests to.
const NexusMod skyui(12604, QStringLiteral("SkyUI"), QStringLiteral("Short summary."),
                     QStringLiteral("https://pics.example/skyui.png"),
                     QStringLiteral("skyrimspecialedition"));

// The second field of NexusModDetails is always left empty here; the rows only vary description,
// author and version.
NexusModDetails details(const QString& description, const QString& author, const QString& version) {
    return NexusModDetails{description, QString(), author, version};
}

} // namespace

class TestModDescription : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    // Built once in initTestCase and kept for every test; init calls reset() on it so routes and
    // recorded requests don't carry over.
    test::FakeCatalogueServer* server = nullptr;
    std::unique_ptr<test::CatalogueEnvironment> env;
    // Recreated in init and deleted in cleanup, so queued answers and recorded dialogs start empty
    // in each test.
    test::ScriptedPrompts* prompts = nullptr;
    // Holds a pointer to prompts through setPrompts, so cleanup deletes it before prompts.
    HomePageState* state = nullptr;

private Q_SLOTS:
    // Test mode together with the organisation and application names keeps QSettings and standard
    // paths away from real user data. XDG_DATA_HOME is set before the server or the environment is
    // built.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaDescriptionTest"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("xdg-data")));
        server = new test::FakeCatalogueServer(this);
        env = std::make_unique<test::CatalogueEnvironment>(*server);
        // The probe runs once per report file; start without one.
        QFile::remove(NexusApi::mediaProbeFilePath());
    }

    // The settings, the Nexus caches and the translation cache are cleared, so a test never sees a
    // description or translation fetched by an earlier one. The key has to be stored before any
    // show call, because without it nothing opens at all (see withoutKeyNothingOpens).
    void init() {
        QSettings().clear();
        NexusApi::clearCaches();
        clearTranslationCache();
        server->reset();
        test::await(SettingsStore().setNexusApiKey(QString::fromLatin1(server->nexusApiKey())));
        prompts = new test::ScriptedPrompts;
        state = new HomePageState;
        state->setLaunchArgs({});
        state->setPrompts(prompts);
    }

    // Deletion order matters: state keeps the prompts pointer it was given, so it goes first.
    void cleanup() {
        delete state;
        state = nullptr;
        delete prompts;
        prompts = nullptr;
    }

    // Worked cases: with details that have a description, the description wins over the summary,
    // and the byline joins "por <author>" and "v<version>" with " · ". With "version without
    // author", the empty description falls back to the summary "Sum" and the line is just "v3".
    // With "neither" the summary is empty too, so the placeholder is shown and there is no line.
    // With no details at all there is also no line.
    void nexusTextAndAuthorLine_data() {
        QTest::addColumn<std::optional<NexusModDetails>>("given");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("line");
        using Line = std::optional<QString>;
        QTest::newRow("details with everything") << std::optional(details("Desc", "Ann", "1.2")) << "Sum"
                                                 << "Desc" << Line(QStringLiteral("por Ann · v1.2"));
        QTest::newRow("author without version") << std::optional(details("Desc", "Ann", "")) << "Sum"
                                                << "Desc" << Line(QStringLiteral("por Ann"));
        QTest::newRow("version without author") << std::optional(details("", "", "3")) << "Sum"
                                                << "Sum" << Line(QStringLiteral("v3"));
        QTest::newRow("neither") << std::optional(details("", "", "")) << ""
                                 << "Sin descripción disponible." << Line();
        QTest::newRow("no details") << std::optional<NexusModDetails>() << "Sum"
                                    << "Sum" << Line();
    }

    // Only the summary changes between rows, on a copy of the shared sample. Both helpers are
    // checked directly, without going through the server or the prompts.
    void nexusTextAndAuthorLine() {
        QFETCH(std::optional<NexusModDetails>, given);
        QFETCH(QString, summary);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, line);
        NexusMod mod = skyui;
        mod.summary = summary;
        QCOMPARE(nexusDescriptionSource(mod, given), text);
        QCOMPARE(nexusAuthorLine(given), line);
    }

    // The body mixes BBCode with an HTML line break and gives an empty version. The expected text
    // has the tags gone, the break as a newline and the result in Spanish, and the byline leaves
    // out the version part.
    void nexusDescriptionIsCleanedAndTranslated() {
        server->on("GET", "/v1/games/skyrimspecialedition/mods/12604.json",
                   test::FakeResponse::json(
                       "{\"mod_id\":12604,\"name\":\"SkyUI\",\"description\":\"[b]Hello world.[/b]<br "
                       "/>[i]Enjoy![/i]\", \"author\":\"SkyUI Team\",\"version\":\"\"}"));
        // false means the dialog is closed rather than installed from, so no install flow starts.
        prompts->nexusDescriptionAnswers.enqueue(false);
        test::await(state->showModDescription(skyui));
        QCOMPARE(prompts->nexusDescriptions.size(), 1);
        const ModDescriptionDialog& dialog = prompts->nexusDescriptions[0];
        QCOMPARE(dialog.title, QStringLiteral("SkyUI"));
        QCOMPARE(dialog.pictureUrl, skyui.pictureUrl);
        QCOMPARE(dialog.byline, QStringLiteral("por SkyUI Team"));
        QCOMPARE(dialog.text, QStringLiteral("Hola mundo.\n¡Disfruta!"));
        QCOMPARE(dialog.closeLabel, QStringLiteral("Cerrar"));
        QCOMPARE(dialog.installLabel, QStringLiteral("Instalar"));
        // The one-time media probe is asked on the side; its report is written once it has all its
        // answers (the later tests count requests and must not see its last ones).
        QTRY_VERIFY(!server->requestsTo("/v2/graphql").isEmpty());
        QTRY_VERIFY(QFileInfo::exists(NexusApi::mediaProbeFilePath()));
    }

    // With a 500 from the details endpoint, the dialog still opens. Its text is the mod's own
    // summary run through translation, and it has no byline because there are no details to take
    // an author from.
    void failedDetailsFallBackToTheSummary() {
        server->on("GET", "/v1/games/skyrimspecialedition/mods/12604.json",
                   test::FakeResponse::httpStatus(500, "boom"));
        test::await(state->showModDescription(skyui));
        QCOMPARE(prompts->nexusDescriptions.size(), 1);
        QCOMPARE(prompts->nexusDescriptions[0].text, QStringLiteral("[es] Short summary."));
        QCOMPARE(prompts->nexusDescriptions[0].byline, std::nullopt);
    }

    // Once the stored key is removed, showModDescription opens no prompt and sends no request to
    // the server. A bare ModDescription loaded for the same mod reports itself neither available
    // nor loading.
    void withoutKeyNothingOpens() {
        test::await(Credentials::remove(QStringLiteral("zentrova_nexus_api_key")));
        test::await(state->showModDescription(skyui));
        QVERIFY(prompts->calls.isEmpty());
        QStringList asked;
        for (const auto& request : server->requests()) {
            asked << request.path;
        }
        // On failure, the message lists every path that was requested.
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u", ")));

        ModDescription view;
        test::await(view.loadNexus(skyui));
        QVERIFY(!view.available());
        QVERIFY(!view.loading());
    }

    // true stands for "Instalar". The file chooser shows up later, so it is waited for rather than
    // checked right away.
    void installFromTheNexusDialogStartsTheNexusFlow() {
        prompts->nexusDescriptionAnswers.enqueue(true);
        test::await(state->showModDescription(skyui));
        // Without a selected profile the flow goes straight to the mod's files.
        QTRY_COMPARE(prompts->fileChoosers.size(), 1);
        QCOMPARE(prompts->fileChoosers[0].modName, QStringLiteral("SkyUI"));
    }

    // A Thunderstore package needs no server details. Title, picture and description come from the
    // package itself, and the byline adds owner, version and the word "Thunderstore".
    void thunderstoreDescription() {
        ThunderstoreMod package;
        package.name = QStringLiteral("MoreCompany");
        package.owner = QStringLiteral("notnotnotswipez");
        package.versionNumber = QStringLiteral("1.11.0");
        package.icon = QStringLiteral("https://cdn.example/mc.png");
        package.description = QStringLiteral("This mod adds new weapons.");
        prompts->thunderstoreDescriptionAnswers.enqueue(true);
        QStringList snacks;
        connect(state, &HomePageState::snackRequested, this, [&](const QString& m) { snacks << m; });
        test::await(state->showThunderstoreDescription(package));
        // value(0) returns a default dialog when none was recorded, so a missing dialog shows up
        // as failed comparisons rather than an out-of-range access.
        const ModDescriptionDialog& dialog = prompts->thunderstoreDescriptions.value(0);
        QCOMPARE(dialog.title, QStringLiteral("MoreCompany"));
        QCOMPARE(dialog.pictureUrl, QStringLiteral("https://cdn.example/mc.png"));
        QCOMPARE(dialog.byline, QStringLiteral("por notnotnotswipez · v1.11.0 · Thunderstore"));
        QCOMPARE(dialog.text, QStringLiteral("Este mod añade armas nuevas."));
        // "Instalar" starts the Thunderstore install, which needs a selected profile.
        QTRY_COMPARE(snacks, QStringList{"Selecciona un perfil primero."});

        // The placeholder goes through the translation too.
        package.description.clear();
        test::await(state->showThunderstoreDescription(package));
        QCOMPARE(prompts->thunderstoreDescriptions.value(1).text,
                 QStringLiteral("[es] Sin descripción disponible."));
    }

    // Without a Nexus identity, the card's lead depends on the source address: a Nexus page, a
    // Thunderstore download, an empty address, or any other host. The host is shown in lower case,
    // so "Files.Example.org" becomes "files.example.org". The lead is followed by the entries
    // joined with ", ", for example "BepInEx, winhttp.dll". With no entries, the lead alone
    // remains. The identity row's lead is never read.
    void installedModDescription_data() {
        QTest::addColumn<bool>("withNexusIdentity");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("sourceUrl");
        QTest::addColumn<QString>("lead"); // the card's words before the files
        const QString nexusLead =
            QStringLiteral("Este mod se instaló antes de que Zentrova guardara su ficha de Nexus, así que no "
                           "puedo mostrarte la descripción original. Archivos instalados: ");
        QTest::newRow("with Nexus identity") << true << QStringList{"a.dll"} << "https://x.example/a.zip"
                                             << "";
        QTest::newRow("from Nexus, before its page was kept, two entries")
            << false << QStringList{"BepInEx", "winhttp.dll"}
            << "https://www.nexusmods.com/skyrimspecialedition/mods/12604" << nexusLead;
        QTest::newRow("from Nexus, no entries")
            << false << QStringList{} << "https://www.nexusmods.com/skyrimspecialedition/mods/12604"
            << nexusLead;
        QTest::newRow("from Thunderstore")
            << false << QStringList{"BepInEx"} << "https://thunderstore.io/package/download/A/B/1.0.0/"
            << QStringLiteral("Este mod se instaló desde Thunderstore y su descripción está en la página del "
                              "paquete; aquí no puedo mostrarla. Archivos instalados: ");
        QTest::newRow("from a modpack without an address")
            << false << QStringList{"a.dll"} << ""
            << QStringLiteral(
                   "Este mod llegó con un modpack o un enlace directo, sin ficha de la que leer su "
                   "descripción. Archivos instalados: ");
        QTest::newRow("from another site")
            << false << QStringList{"a.dll"} << "https://Files.Example.org/mods/a.zip"
            << QStringLiteral("Este mod se descargó de files.example.org, que no ofrece una descripción que "
                              "pueda mostrarte. Archivos instalados: ");
    }

    // With a Nexus identity set, the installed mod opens the same Nexus dialog as a catalogue mod
    // and fetches its details exactly once. Otherwise only the card is shown, with no network use
    // checked.
    void installedModDescription() {
        QFETCH(bool, withNexusIdentity);
        QFETCH(QStringList, entries);
        QFETCH(QString, sourceUrl);
        QFETCH(QString, lead);
        InstalledMod mod;
        mod.name = QStringLiteral("SkyUI");
        mod.sourceUrl = sourceUrl;
        mod.entries = entries;
        // The time carries milliseconds 123 and a further 456, but the card's line stops at
        // seconds: "2024-03-05 07:08:09".
        mod.installedAt = LocalTimestamp(QDate(2024, 3, 5), QTime(7, 8, 9, 123), 456);
        mod.pictureUrl = QStringLiteral("https://pics.example/skyui.png");
        if (withNexusIdentity) {
            mod.nexusModId = 12604;
            mod.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        }
        test::await(state->showInstalledModDescription(mod));
        if (withNexusIdentity) {
            QCOMPARE(prompts->calls, QStringList{"showNexusDescription"});
            QCOMPARE(prompts->nexusDescriptions[0].title, QStringLiteral("SkyUI"));
            QCOMPARE(prompts->nexusDescriptions[0].pictureUrl,
                     QStringLiteral("https://pics.example/skyui.png"));
            QCOMPARE(server->requestsTo("/v1/games/skyrimspecialedition/mods/12604.json").size(), 1);
            return;
        }
        QCOMPARE(prompts->calls, QStringList{"showInstalledModCard"});
        const InstalledModCardDialog& card = prompts->installedModCards[0];
        QCOMPARE(card.title, QStringLiteral("SkyUI"));
        QCOMPARE(card.pictureUrl, QStringLiteral("https://pics.example/skyui.png"));
        QCOMPARE(card.installedLine, QStringLiteral("Instalado: 2024-03-05 07:08:09"));
        QCOMPARE(card.note, lead + entries.join(QStringLiteral(", ")));
        QCOMPARE(card.closeLabel, QStringLiteral("Cerrar"));
    }
};

// The tests need no GUI. The moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestModDescription)
#include "tst_mod_description.moc"
