/*
 * Tests PromptHost, which turns each dialog a flow asks for into a PromptRequest row in a list
 * model. When the row is replied to or dismissed, the waiting coroutine resumes, and the row is
 * then removed. callOf maps each kind string to a coroutine that makes one call and writes its
 * result as text through shown, so a single data table checks every dialog's answer and dismissal.
 * The other tests cover answering once, two dialogs open together, the thinking dialog, deleting
 * the host while flows wait, which URLs are opened, and copying to the clipboard.
 */
#include "support/test_helpers.h"
#include "ui/home_page_state.h"
#include "ui/prompt_host.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;

namespace {

// What a call completed with, written out so that a table can compare it: "none", "true",
// "false", a number or a text in brackets.
template <typename T> QString shown(const std::optional<T>& value) {
    // An absent result is written as "none". if constexpr then picks the form by type: bool, int,
    // NewProfileResult as name, domain or "-", and pirated state; anything else is treated as text
    // in brackets, so an empty text shows as "[]" and never as "none".
    if (!value) {
        return QStringLiteral("none");
    }
    if constexpr (std::is_same_v<T, bool>) {
        return *value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_same_v<T, int>) {
        return QString::number(*value);
    } else if constexpr (std::is_same_v<T, NewProfileResult>) {
        return QStringLiteral("[%1|%2|%3]")
            .arg(value->name, value->nexusGameDomain.value_or(QStringLiteral("-")),
                 value->isPirated ? QStringLiteral("pirata") : QStringLiteral("comprado"));
    } else {
        return QStringLiteral("[") + *value + QStringLiteral("]");
    }
}

// Overload for calls that complete with a plain bool. On those, a dismissal comes back as false,
// as the table rows expect.
QString shown(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Starts one call of the port and gives a way to read its outcome once it completed.
using Call = std::function<QCoro::Task<QString>(PromptHost&)>;

// Each kind string must match the request kind the host reports, because answersReachTheCaller
// compares the two. An unknown kind gives an empty function.
Call callOf(const QString& kind) {
    if (kind == QLatin1String("confirm")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            const ConfirmDialog request0{QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("Cancelar"),
                                         QStringLiteral("Sí")};
            co_return shown(co_await host.confirm(request0));
        };
    }
    if (kind == QLatin1String("askText")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            // Only the title is set; the dialog's other fields keep their defaults.
            TextDialog dialog;
            dialog.title = QStringLiteral("Renombrar perfil");
            co_return shown(co_await host.askText(dialog));
        };
    }
    if (kind == QLatin1String("choose")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            ChoiceDialog dialog;
            // With two options, index 2 is out of range, which the "choice out of range" row
            // relies on.
            dialog.options = QStringList{QStringLiteral("a"), QStringLiteral("b")};
            co_return shown(co_await host.choose(dialog));
        };
    }
    if (kind == QLatin1String("pickFile")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            const FilePickDialog request1{QStringLiteral("t"), QStringList{QStringLiteral("exe")}};
            co_return shown(co_await host.pickFile(request1));
        };
    }
    if (kind == QLatin1String("pickFolder")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            const FolderPickDialog request2{QStringLiteral("t")};
            co_return shown(co_await host.pickFolder(request2));
        };
    }
    if (kind == QLatin1String("downloadSource")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.askDownloadSource(DownloadSourceDialog{}));
        };
    }
    if (kind == QLatin1String("dependencies")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.askInstallDependencies(DependencyDialog{}));
        };
    }
    if (kind == QLatin1String("fileChooser")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            FileChooserSheet sheet;
            // With three cards, index 3 lies beyond the files, which is the "chooser beyond the
            // files" row.
            sheet.files = {FileChoiceCard{}, FileChoiceCard{}, FileChoiceCard{}};
            co_return shown(co_await host.showFileChooser(sheet));
        };
    }
    if (kind == QLatin1String("fileDescription")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.showFileDescription(FileDescriptionDialog{}));
        };
    }
    if (kind == QLatin1String("modpackCode")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.askModpackCode(ModpackCodeDialog{}));
        };
    }
    if (kind == QLatin1String("nexusDescription")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.showNexusDescription(ModDescriptionDialog{}));
        };
    }
    if (kind == QLatin1String("thunderstoreDescription")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.showThunderstoreDescription(ModDescriptionDialog{}));
        };
    }
    if (kind == QLatin1String("conflicts")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            // showConflicts and notify complete without a value. "closed" only records that the
            // caller resumed.
            co_await host.showConflicts(ConflictsDialog{});
            co_return QStringLiteral("closed");
        };
    }
    if (kind == QLatin1String("linkGame")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.linkNexusGame(LinkGameDialog{}));
        };
    }
    if (kind == QLatin1String("newProfile")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_return shown(co_await host.showNewProfileDialog());
        };
    }
    if (kind == QLatin1String("notify")) {
        return [](PromptHost& host) -> QCoro::Task<QString> {
            co_await host.notify(NoticeDialog{});
            co_return QStringLiteral("closed");
        };
    }
    return {};
}

// The one request the host shows, once it is there.
PromptRequest* shownRequest(PromptHost& host) {
    // Waits up to 2000 ms for exactly one row. On timeout it returns nullptr, so the caller's
    // QVERIFY fails instead of dereferencing.
    if (!QTest::qWaitFor([&] { return host.requests()->rowCount() == 1; }, 2000)) {
        return nullptr;
    }
    return host.requests()->at(0);
}

} // namespace

// Receives the URLs handed to the desktop instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Only a reference to the list is kept, so the list must outlive the catcher.
    explicit UrlCatcher(QList<QUrl>& into) : urls(into) {}

public Q_SLOTS:
    // This must stay a slot named "open", because setUrlHandler is given the method by that name
    // and the URL is delivered to it.
    void open(const QUrl& url) { urls.append(url); }

private:
    QList<QUrl>& urls;
};

class TestPromptHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaPromptHostTest"));
        // Settings are cleared once for the whole run.
        QSettings().clear();
    }

    // Each dialog's answer as its caller receives it, and what a dismissal gives.
    void answersReachTheCaller_data() {
        // When dismissed is true the request is dismissed and answer is unused; otherwise
        // reply(answer) is called. expected is the outcome as written by shown.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("expected");

        // The invalid QVariant used only in dismissal rows.
        const QVariant none;
        QTest::newRow("confirm yes") << "confirm" << false << QVariant(true) << "true";
        QTest::newRow("confirm cancel button") << "confirm" << false << QVariant(false) << "false";
        QTest::newRow("confirm dismissed") << "confirm" << true << none << "false";
        QTest::newRow("text trimmed")
            << "askText" << false << QVariant(QStringLiteral("  Skyrim SE \n")) << "[Skyrim SE]";
        // Text made only of spaces trims to an empty text, which is still an answer and not
        // "none".
        QTest::newRow("text emptied") << "askText" << false << QVariant(QStringLiteral("   ")) << "[]";
        QTest::newRow("text dismissed") << "askText" << true << none << "none";
        QTest::newRow("choice") << "choose" << false << QVariant(1) << "1";
        QTest::newRow("choice out of range") << "choose" << false << QVariant(2) << "none";
        QTest::newRow("choice dismissed") << "choose" << true << none << "none";
        // A picked file is accepted both as a local file URL and as a plain path, and either way
        // the caller gets the local path.
        QTest::newRow("file as URL") << "pickFile" << false
                                     << QVariant(
                                            QUrl::fromLocalFile(QStringLiteral("/juegos/Mi Juego/juego.exe")))
                                     << "[/juegos/Mi Juego/juego.exe]";
        QTest::newRow("file as path")
            << "pickFile" << false << QVariant(QStringLiteral("/juegos/a.exe")) << "[/juegos/a.exe]";
        QTest::newRow("file cancelled") << "pickFile" << true << none << "none";
        QTest::newRow("folder") << "pickFolder" << false
                                << QVariant(QUrl::fromLocalFile(QStringLiteral("/juegos/mods ñ")))
                                << "[/juegos/mods ñ]";
        QTest::newRow("folder cancelled") << "pickFolder" << true << none << "none";
        QTest::newRow("source thunderstore") << "downloadSource" << false << QVariant(true) << "true";
        QTest::newRow("source nexus") << "downloadSource" << false << QVariant(false) << "false";
        QTest::newRow("source dismissed") << "downloadSource" << true << none << "none";
        QTest::newRow("dependencies all") << "dependencies" << false << QVariant(true) << "true";
        QTest::newRow("dependencies only this") << "dependencies" << false << QVariant(false) << "false";
        QTest::newRow("dependencies dismissed") << "dependencies" << true << none << "none";
        QTest::newRow("chooser download") << "fileChooser" << false << QVariant(2) << "2";
        QTest::newRow("chooser beyond the files") << "fileChooser" << false << QVariant(3) << "none";
        QTest::newRow("chooser closed") << "fileChooser" << true << none << "none";
        QTest::newRow("file description download") << "fileDescription" << false << QVariant(true) << "true";
        QTest::newRow("file description closed") << "fileDescription" << false << QVariant(false) << "false";
        // A file description closed from outside completes with false, not "none".
        QTest::newRow("file description beside") << "fileDescription" << true << none << "false";
        QTest::newRow("modpack code trimmed")
            << "modpackCode" << false << QVariant(QStringLiteral("\n eyJ2Ijox \n")) << "[eyJ2Ijox]";
        QTest::newRow("modpack code cancelled") << "modpackCode" << true << none << "none";
        QTest::newRow("nexus install") << "nexusDescription" << false << QVariant(true) << "true";
        QTest::newRow("nexus beside") << "nexusDescription" << true << none << "false";
        QTest::newRow("thunderstore install")
            << "thunderstoreDescription" << false << QVariant(true) << "true";
        QTest::newRow("thunderstore closed")
            << "thunderstoreDescription" << false << QVariant(false) << "false";
        // A notice has no buttons to reply with, so only the dismissal is checked.
        QTest::newRow("notice") << "notify" << true << none << "closed";
        QTest::newRow("new profile picked")
            << "newProfile" << false
            << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral(" Skyrim ")},
                                    {QStringLiteral("nexusGameDomain"), QStringLiteral("skyrim")},
                                    {QStringLiteral("isPirated"), true}})
            << "[Skyrim|skyrim|pirata]";
        QTest::newRow("new profile typed")
            << "newProfile" << false
            << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("Juego")},
                                    {QStringLiteral("isPirated"), false}})
            << "[Juego|-|comprado]";
        // A name that trims to nothing gives no profile. A map with no domain shows as "-", and
        // with no isPirated as "comprado".
        QTest::newRow("new profile blank")
            << "newProfile" << false << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("  ")}})
            << "none";
        QTest::newRow("new profile cancelled") << "newProfile" << true << none << "none";
        QTest::newRow("game linked")
            << "linkGame" << false
            << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("Skyrim")},
                                    {QStringLiteral("nexusGameDomain"), QStringLiteral("skyrim")}})
            << "[Skyrim|skyrim|comprado]";
        // Linking without a domain gives no result.
        QTest::newRow("link without a game")
            << "linkGame" << false << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("Skyrim")}})
            << "none";
    }

    void answersReachTheCaller() {
        QFETCH(QString, kind);
        QFETCH(bool, dismissed);
        QFETCH(QVariant, answer);
        QFETCH(QString, expected);

        // A fresh host for each row, so no earlier request is left in its list.
        PromptHost host;
        std::optional<QString> outcome;
        // outcome is set only once the call completes. Because the task starts at once, the
        // request is already being shown when it returns.
        auto run = [](Call call, PromptHost& h, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await call(h);
        };
        auto task = run(callOf(kind), host, outcome);

        PromptRequest* request = shownRequest(host);
        QVERIFY(request);
        // The kind is checked both on the request and through the model's KindRole, which is what
        // a view bound to the model reads.
        QCOMPARE(request->kind(), kind);
        QCOMPARE(host.requests()->data(host.requests()->index(0), PromptRequestModel::KindRole).toString(),
                 kind);
        // The caller has not resumed before an answer is given.
        QVERIFY(!outcome);
        // reply and dismiss return true when they are the first answer.
        QVERIFY(dismissed ? request->dismiss() : request->reply(answer));

        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 2000);
        QCOMPARE(*outcome, expected);
        // The answered request leaves the list.
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 0, 2000);
    }

    // The first answer wins; a second one (a button pressed while the dialog closes by Escape) is
    // ignored and the caller resumes once.
    void aRequestIsAnsweredOnce() {
        PromptHost host;
        int completions = 0;
        std::optional<bool> result;
        auto run = [](PromptHost& h, int& count, std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await h.askDownloadSource(DownloadSourceDialog{});
            ++count;
        };
        auto task = run(host, completions, result);
        // QPointer turns null when the request is deleted, which the check further down waits for.
        QPointer<PromptRequest> request = shownRequest(host);
        QVERIFY(request);
        QSignalSpy finished(request.data(), &PromptRequest::finished);

        QVERIFY(request->dismiss());
        // Once the request is answered, both further reply and dismiss return false and change
        // nothing.
        QVERIFY(!request->reply(true));
        QVERIFY(!request->dismiss());
        QVERIFY(request->isDone());
        // finished is emitted only for the first answer.
        QCOMPARE(finished.count(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 2000);
        // The caller receives the dismissal: no value.
        QCOMPARE(result, std::optional<bool>());
        QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 2000);
        // The extra 50 ms gives a late second resume time to show up as a second completion.
        QTest::qWait(50);
        QCOMPARE(completions, 1);
    }

    // Two dialogs open at once (a file's description over the file chooser) are listed in the
    // order they were asked, and each is answered on its own.
    void stackedRequestsAreAnsweredSeparately() {
        PromptHost host;
        std::optional<int> chosen;
        bool chooserDone = false;
        bool download = false;
        bool descriptionDone = false;
        QList<int> tapped;

        auto chooser = [](PromptHost& h, QList<int>& taps, std::optional<int>& out,
                          bool& done) -> QCoro::Task<> {
            FileChooserSheet sheet;
            sheet.files = {FileChoiceCard{}, FileChoiceCard{}};
            // The sheet's callback records each card tapped for its description.
            sheet.openDescription = [&taps](int index) { taps.append(index); };
            out = co_await h.showFileChooser(sheet);
            done = true;
        };
        auto chooserTask = chooser(host, tapped, chosen, chooserDone);
        PromptRequest* sheetRequest = shownRequest(host);
        QVERIFY(sheetRequest);

        // The request forwards the tap to the sheet's callback with the card's index.
        sheetRequest->openDescription(1);
        QCOMPARE(tapped, QList<int>{1});
        auto description = [](PromptHost& h, bool& out, bool& done) -> QCoro::Task<> {
            out = co_await h.showFileDescription(FileDescriptionDialog{});
            done = true;
        };
        auto descriptionTask = description(host, download, descriptionDone);
        // The second dialog is appended after the chooser, so at(1) is the description.
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 2, 2000);
        QCOMPARE(host.requests()->at(1)->kind(), QStringLiteral("fileDescription"));

        // Answering the top dialog resumes only its own caller. The chooser keeps waiting.
        QVERIFY(host.requests()->at(1)->reply(true));
        QTRY_VERIFY_WITH_TIMEOUT(descriptionDone, 2000);
        QVERIFY(download);
        QVERIFY(!chooserDone);
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 1, 2000);

        // Once the description row is gone, the chooser is at(0) again, and its reply is the
        // chosen index.
        QVERIFY(host.requests()->at(0)->reply(0));
        QTRY_VERIFY_WITH_TIMEOUT(chooserDone, 2000);
        QCOMPARE(chosen, std::optional<int>(0));
        // A card tapped after the sheet has closed opens nothing.
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 0, 2000);
    }

    // The thinking dialog stays until the flow closes it; opening it again replaces it.
    void thinkingDialogOpensAndCloses() {
        PromptHost host;
        host.openAiThinking(QStringLiteral("Pensando dónde van los mods de Foo"));
        // Opening the thinking dialog adds its row at once, with no waiting.
        QCOMPARE(host.requests()->rowCount(), 1);
        QCOMPARE(host.requests()->at(0)->kind(), QStringLiteral("aiThinking"));
        QCOMPARE(host.requests()->at(0)->content().value<AiThinkingNote>().message,
                 QStringLiteral("Pensando dónde van los mods de Foo"));
        // A second open replaces the first, so there is still one row.
        host.openAiThinking(QStringLiteral("otra vez"));
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 1, 2000);
        host.closeAiThinking();
        QTRY_COMPARE_WITH_TIMEOUT(host.requests()->rowCount(), 0, 2000);
        // A second close with nothing open is exercised too.
        host.closeAiThinking();
    }

    // A host that goes away answers what is still open as dismissed, so every waiting flow ends,
    // and the home state falls back to answering by itself instead of calling a dead host.
    void destroyedHostEndsWaitingFlows() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings().clear();

        HomePageState state;
        auto* host = new PromptHost;
        // The host is attached to the home state so the state's flows ask their questions through
        // it.
        host->setHome(&state);
        QCOMPARE(host->home(), &state);

        std::optional<bool> confirmed;
        std::optional<QString> text;
        bool noticeClosed = false;
        auto ask = [](PromptHost& h, std::optional<bool>& yes) -> QCoro::Task<> {
            yes = co_await h.confirm(ConfirmDialog{});
        };
        auto askText = [](PromptHost& h, std::optional<QString>& typed) -> QCoro::Task<> {
            typed = co_await h.askText(TextDialog{});
            if (!typed) {
                typed = QStringLiteral("none");
            }
        };
        auto notice = [](PromptHost& h, bool& closed) -> QCoro::Task<> {
            co_await h.notify(NoticeDialog{});
            closed = true;
        };
        auto t1 = ask(*host, confirmed);
        auto t2 = askText(*host, text);
        auto t3 = notice(*host, noticeClosed);
        host->openAiThinking(QStringLiteral("Pensando"));
        // Four rows: the three awaited requests plus the thinking dialog.
        QTRY_COMPARE_WITH_TIMEOUT(host->requests()->rowCount(), 4, 2000);

        // Deleting the host dismisses every open request. Each answer below is the dismissal
        // result for that kind: false, no text, a closed notice.
        delete host;
        QTRY_VERIFY_WITH_TIMEOUT(confirmed.has_value() && text.has_value() && noticeClosed, 2000);
        QCOMPARE(*confirmed, false);
        QCOMPARE(*text, QStringLiteral("none"));

        // The state's flows now meet the fallback: deleting a profile is not confirmed.
        GameProfile profile;
        profile.name = QStringLiteral("Juego");
        profile.modsPath = dir.path();
        ProfileStore store;
        test::await(store.saveProfiles({profile}));
        test::await(state.loadProfiles());
        // With the host gone, the delete flow's confirmation gets the fallback answer, which does
        // not confirm, so the stored profile remains.
        test::await(state.deleteProfile());
        QCOMPARE(test::await(store.loadProfiles()).size(), 1);
    }

    // Browser: only web pages are handed to the desktop.
    void openUrlHandsOnlyWebPagesToTheDesktop() {
        QList<QUrl> opened;
        UrlCatcher catcher(opened);
        // https, http and file are caught here, so anything the host hands to QDesktopServices is
        // recorded. javascript has no handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        PromptHost host;
        test::await(
            host.openUrl(QStringLiteral("https://www.nexusmods.com/skyrim/mods/1?tab=files&file_id=2")));
        test::await(host.openUrl(QStringLiteral("http://127.0.0.1:8080/page")));
        test::await(host.openUrl(QStringLiteral("file:///etc/passwd")));
        test::await(host.openUrl(QStringLiteral("javascript:alert(1)")));
        // The handlers are removed before the stack-allocated catcher goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Only the http and https URLs reached the desktop, unchanged and in call order. The file
        // and javascript URLs were held back.
        QCOMPARE(
            opened,
            (QList<QUrl>{QUrl(QStringLiteral("https://www.nexusmods.com/skyrim/mods/1?tab=files&file_id=2")),
                         QUrl(QStringLiteral("http://127.0.0.1:8080/page"))}));
    }

    void copyGoesToTheApplicationsClipboard() {
        PromptHost host;
        // The text is read straight back from the application's clipboard, so the copy must have
        // been done by the time copyToClipboard returns.
        host.copyToClipboard(QStringLiteral("eyJ2IjoxLCJnYW1lIjoiSnVlZ28iLCJtb2RzIjpbXX0="));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("eyJ2IjoxLCJnYW1lIjoiSnVlZ28iLCJtb2RzIjpbXX0="));
    }
};

// QTEST_MAIN creates a GUI application object, which the clipboard test needs.
QTEST_MAIN(TestPromptHost)
#include "tst_prompt_host.moc"
