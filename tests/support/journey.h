#pragma once

// A user journey through the program's real window: Main.qml with its own HomePageState, the real
// dialog host and picture cache, driven by synthesized mouse and keyboard events on named items,
// against the local fake services.
//
// Each journey is a test program of its own, because the things it isolates are fixed for the
// life of a process (the preference file's path, the D-Bus session of the credential store):
//
//   class TestJourneyX : public QObject { ... };
//   ZENTROVA_JOURNEY_MAIN(TestJourneyX)     // instead of QTEST_MAIN
//   #include "tst_journey_x.moc"
//
// Before the application object exists, the process gets (JourneyProcess):
//   - a private HOME (with an empty Downloads folder) and XDG folders under it, so preferences,
//     the diagnostic log, the picture cache and Downloads are the journey's own;
//   - a private D-Bus session with its own unlocked gnome-keyring, so the API keys it saves touch
//     no other test's credential store;
//   - a free loopback port as ZENTROVA_RELAY_PORT, so a second start relays to this process only.
//
// In a test function:
//
//   Journey j;                                   // fake catalogue + download servers, pictures local
//   j.catalogue().on("GET", "/v1/games.json", ...);   // script the services as the journey needs
//   QVERIFY(j.openWindow());                      // Main.qml as the program loads it
//   QVERIFY(j.qml().dismissEarlyAccessNotice());
//   QVERIFY(j.clickButton(QStringLiteral("Continuar")));
//   QVERIFY(j.chooseFile(exePath));              // Qt's own file picker, driven by the mouse
//   QCOMPARE(j.profileDocument()[0]["name"], "Valheim");
//   QVERIFY(j.logLines().contains(...));
//   j.screenshot("created");                     // <build>/screenshots/journey_created.png
//
// Every picture address in the fake services' answers (the fixtures name real hosts) is rewritten
// to a route of the catalogue server that draws a small picture, so windows show pictures without
// the internet; pictureRequests() tells which were fetched.

#include "net/http.h"
#include "support/download_server.h"
#include "support/fake_catalogue_server.h"
#include "support/qml_harness.h"
#include "ui/qt_spanish.h"

#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace zentrova {
class HomePageState;
struct GameProfile;
} // namespace zentrova

namespace zentrova::test {

// The process-wide isolation of a journey program. Made first thing in main, before the
// application object; undone (daemons stopped, HOME removed) when main returns.
class JourneyProcess {
public:
    JourneyProcess();
    ~JourneyProcess();
    JourneyProcess(const JourneyProcess&) = delete;
    JourneyProcess& operator=(const JourneyProcess&) = delete;

    static JourneyProcess* current();
    // The program's own names, so its files land where the program puts them.
    static void nameApplication();

    QString home() const { return homeDir; }
    quint16 relayPort() const { return relay; }
    // False when the private credential store could not be started (the reason was printed).
    bool hasKeyring() const { return keyringReady; }

private:
    QString homeDir;
    quint16 relay = 0;
    qint64 busPid = 0;
    bool keyringReady = false;
};

// Stands in for the user's browser: every web page the program opens lands here instead of in a
// real browser (QDesktopServices' URL handler for http and https).
class JourneyBrowser : public QObject {
    Q_OBJECT
public:
    using Visit = std::function<void(const QUrl&)>;

    explicit JourneyBrowser(QObject* parent = nullptr);
    ~JourneyBrowser() override;

    // What the user does on the page (for example: download a file into Downloads).
    void onVisit(Visit action) { visit = std::move(action); }
    QList<QUrl> visited() const { return pages; }

public Q_SLOTS:
    void open(const QUrl& url);

private:
    Visit visit;
    QList<QUrl> pages;
};

class Journey {
public:
    Journey();
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    // --- services ----------------------------------------------------------------------------
    FakeCatalogueServer& catalogue() { return *server; }
    DownloadServer& downloads() { return *downloadServer; }
    JourneyBrowser& browser() { return *webBrowser; }

    // A local picture (a coloured PNG showing its name) at "/pictures/{name}.png" on the
    // catalogue server.
    QString pictureUrl(const QString& name) const;
    // How often each local picture was fetched, by its name; the rewritten ones are named
    // "p1", "p2", … in the order their addresses were first met.
    int pictureRequests(const QString& name) const { return pictureHits.value(name); }
    // The local address that stands for a picture address of the fixtures, or empty.
    QString localPictureFor(const QString& originalUrl) const { return localPictures.value(originalUrl); }

    // --- files --------------------------------------------------------------------------------
    QString home() const;
    QString downloadsDir() const;
    // Makes the folders above path and writes it.
    static void writeFile(const QString& path, const QByteArray& content);
    // The files and folders below root, relative, sorted; folders end with "/".
    static QStringList listTree(const QString& root);

    // --- stores --------------------------------------------------------------------------------
    // The stored profile document ("zentrova_profiles" in the preference store); null when none.
    nlohmann::json profileDocument() const;
    // A profile stored before the window opens, as an earlier session left it.
    void storeProfile(const GameProfile& profile);
    // The Nexus key in the journey's credential store, as an earlier session left it.
    void storeNexusKey(const QString& key);
    std::optional<QString> storedNexusKey();
    // The diagnostic log's messages without their time stamps, and its path.
    QStringList logLines() const;
    static QString logPath();

    // --- the window ----------------------------------------------------------------------------
    QmlHarness& qml() { return harness; }
    // Loads Main.qml as the program does, with its own HomePageState. Transient messages are
    // shortened to 1.2 s and the Downloads watcher polls every 100 ms, so steps do not wait on
    // the product's human-scale clocks; everything else is as shipped.
    QQuickWindow* openWindow();
    HomePageState* state() const;
    // Every transient message the window was asked to show, in order.
    QStringList snacks() const { return snackLog; }
    bool waitForSnack(const QString& text, int timeoutMs = 10000);

    // Makes this process the running Zentrova: it takes the relay port, so a second start of the
    // real executable relays its link to this window.
    bool becomePrimary();

    // --- input ----------------------------------------------------------------------------------
    // The first shown item with that objectName, once it shows (null after the time-out).
    QQuickItem* waitShown(const QString& objectName, int timeoutMs = 5000);
    // Waits until no shown item has that objectName.
    bool waitGone(const QString& objectName, int timeoutMs = 5000);
    // The shown, enabled button (any AbstractButton) whose text is text (an icon glyph before it
    // aside), the topmost when several match; null when none.
    QQuickItem* button(const QString& text) const;
    // Waits for that button, lets it come to rest (dialogs grow in) and clicks it.
    bool clickButton(const QString& text, int timeoutMs = 5000);
    // Clicks the item's centre once the page stack is at rest (a page that slides in takes no
    // input until it has arrived), scrolled into view first as a user would.
    void click(QQuickItem* target);
    // Scrolls every list or scrolling page around the item so that it shows whole.
    void scrollIntoView(QQuickItem* target);
    bool waitForPagesAtRest(int timeoutMs = 3000);
    // Waits for the shown item and clicks its centre.
    bool clickItem(const QString& objectName, int timeoutMs = 5000);
    // Types ASCII text into the item that has the keyboard focus, one key press per character.
    void type(const QString& text);
    // Whether the text is drawn somewhere in the window (or under root).
    bool showsText(const QString& text, QQuickItem* root = nullptr) const;
    bool waitForText(const QString& text, int timeoutMs = 5000);
    // For failure messages: every text the window draws.
    QString drawnTexts() const;

    // --- dialogs --------------------------------------------------------------------------------
    // The dialogs are popups drawn by the window's dialog host. The open one with that objectName
    // ("verificationDialog", "fileChooserSheet", …) once it has finished opening; null after the
    // time-out. Its drawn content is its "contentItem".
    QObject* waitDialog(const QString& objectName, int timeoutMs = 5000);
    QQuickItem* dialogContent(const QString& objectName) const;
    // Waits until the host holds no dialog of that name.
    bool waitDialogGone(const QString& objectName, int timeoutMs = 5000);

    // --- pickers --------------------------------------------------------------------------------
    // The file picker is Qt's own file dialog (no platform theme is loaded in journeys, so it is
    // drawn in the window and can be driven): the user goes to the folder (as typing it into the
    // location field would), clicks the entry and presses the dialog's accept button. The folder
    // picker is Zentrova's own: the user types the path into its location field, presses Enter and
    // "Elegir esta carpeta".
    bool chooseFile(const QString& path, int timeoutMs = 8000);
    bool chooseFolder(const QString& path, int timeoutMs = 8000);

    // --- records --------------------------------------------------------------------------------
    // <build>/screenshots/journey_{state}.png
    QImage screenshot(const QString& state);

private:
    QObject* hosted(const QString& objectName) const;
    bool pickIn(const QString& pickerName, const QString& folder, const QString& entry, int timeoutMs);
    void servePictures();

    std::unique_ptr<FakeCatalogueServer> server;
    std::unique_ptr<CatalogueEnvironment> environment;
    std::unique_ptr<DownloadServer> downloadServer;
    std::unique_ptr<JourneyBrowser> webBrowser;
    QHash<QString, QString> localPictures; // original address → local address
    QHash<QString, int> pictureHits;
    QStringList snackLog;
    QmlHarness harness;
};

} // namespace zentrova::test

// A journey program's main: the isolation first, then the application as the program sets it up
// (its names, Qt's own texts in Spanish), then the tests.
#define ZENTROVA_JOURNEY_MAIN(TestObject)                                                                    \
    int main(int argc, char* argv[]) {                                                                       \
        ::zentrova::test::JourneyProcess journeyProcess;                                                     \
        QGuiApplication app(argc, argv);                                                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        ::zentrova::test::JourneyProcess::nameApplication();                                                 \
        ::zentrova::installQtSpanishTranslations(app);                                                       \
        const ::zentrova::NetworkScope network;                                                              \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
