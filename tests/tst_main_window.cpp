/*
 * Tests the main window loaded through the QML harness. Most slots either save profiles with
 * ProfileStore or drive a Home state object directly. They then load the main QML with that object
 * passed under the name "home", dismiss the early access notice, and check visible texts, the
 * properties of named items, and screenshots. initTestCase runs once to set the application names
 * and the harness's process setup. init runs before every slot to clear recorded QML warnings and
 * QSettings. Most slots end by asserting that no QML warnings were logged. A few slots test single
 * pieces without the window: the asset picture provider, the theme's colours and the desktop
 * handler check.
 */
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile_store.h"
#include "support/install_fixtures.h"
#include "support/qml_harness.h"
#include "support/test_helpers.h"
#include "ui/home_page_state.h"
#include "ui/qml_engine_setup.h"

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>

using namespace zentrova;
using zentrova::test::QmlHarness;

namespace {

// The state with the setters of its fields open, so a test can draw any state the flows reach.
class Home : public HomePageState {
public:
    using HomePageState::setAvailableMods;
    using HomePageState::setBusy;
    using HomePageState::setCoverUrl;
    using HomePageState::setLoadingMods;
    using HomePageState::setModsError;
    using HomePageState::setProgress;
    using HomePageState::setSelected;
    using HomePageState::setStatusText;
};

// A picture file: a diagonal gradient between two colours with a light disc, so cropping and
// blurring show in the screenshots.
QString writePicture(const QTemporaryDir& dir, const QString& name, QSize size, QColor from, QColor to) {
    // Returns a file URL string rather than a path, because the state's picture fields hold URLs.
    // The disc is centred two thirds across and one third down, with a radius of a quarter of the
    // height. For a 200x200 image that is a centre of (133, 66) and a radius of 50, in integer
    // arithmetic.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // Translucent white (alpha 90 of 255), so the gradient shows through the disc.
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 4,
                        size.height() / 4);
    // Painting is ended before the image is saved, so every drawing call has reached the image.
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

// Builds a record with a fixed install timestamp, so the date texts the tests look for never vary,
// and with a source URL built from the name. A picture left as nullopt means there is none;
// callers may also pass an empty string. selectedProfileWithCoverInstalledModsAndGrid expects the
// puzzle piece for such an empty picture.
InstalledMod installed(const QString& name, bool enabled,
                       const std::optional<QString>& picture = std::nullopt) {
    InstalledMod mod;
    mod.name = name;
    mod.sourceUrl = QStringLiteral("https://example.org/") + name + QStringLiteral(".zip");
    mod.installedAt = LocalTimestamp(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    mod.isEnabled = enabled;
    mod.pictureUrl = picture;
    return mod;
}

// Returns true when every expected string is in texts, and also when expected is empty. It stops
// at the first absent one and stores it in missing, so the failure names only that one.
bool allShown(const QStringList& texts, const QStringList& expected, QString* missing) {
    for (const QString& text : expected) {
        if (!texts.contains(text)) {
            *missing = text;
            return false;
        }
    }
    return true;
}

// Polls with waitFor until every listed text is visible. On timeout it fails with the first
// missing text and all visible texts joined by " | ". The do/while(false) makes the macro a single
// statement. QFAIL returns from the calling slot.
#define VERIFY_TEXTS(qml, ...)                                                                               \
    do {                                                                                                     \
        QString missing;                                                                                     \
        const QStringList expected{__VA_ARGS__};                                                             \
        if (!(qml).waitFor([&] { return allShown((qml).visibleTexts(), expected, &missing); })) {            \
            QFAIL(qPrintable(QStringLiteral("not on screen: \"%1\"; shown: %2")                              \
                                 .arg(missing, (qml).visibleTexts().join(QStringLiteral(" | ")))));          \
        }                                                                                                    \
    } while (false)

// A profile with only a name and a mods path. Every other field keeps its default.
GameProfile profileNamed(const QString& name, const QString& modsPath) {
    GameProfile profile;
    profile.name = name;
    profile.modsPath = modsPath;
    return profile;
}

// A page for the page transition: opaque, with one text.
const QByteArray testPage = R"(
import QtQuick
import QtQuick.Controls
Page {
    objectName: "testPage"
    Label { anchors.centerIn: parent; text: "Página de prueba" }
}
)";

} // namespace

// QtTest runs the private slots in declaration order and calls init before each of them.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QSettings takes its storage location from the organisation and application names. A test
    // name of its own keeps the clear() in init off the program's real settings.
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setApplicationName(QStringLiteral("ZentrovaWindowTest"));
        QmlHarness::setUpProcess();
    }

    // Every slot starts from empty settings and an empty warning list, so
    // ZENTROVA_VERIFY_NO_QML_WARNINGS only sees warnings from the slot itself.
    void init() {
        QmlHarness::clearQmlWarnings();
        QSettings().clear();
    }

    // The notice shows on start. Its texts must be present and contain no pictograph. The badge
    // animates for a bounded number of sweeps and then rests. A click outside and Escape leave it
    // open, and only its own button closes it.
    void earlyAccessNoticeGreetsAndOnlyItsButtonClosesIt() {
        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        QQuickItem* button = nullptr;
        // Waits until the button exists and is shown. It is kept for the click that closes the
        // notice at the end.
        QVERIFY(qml.waitFor([&] {
            button = qml.item(QStringLiteral("earlyAccessButton"));
            return button && QmlHarness::isShown(button);
        }));
        QObject* notice = window->findChild<QObject*>(QStringLiteral("earlyAccessNotice"));
        QVERIFY(notice);
        qml.settle(400);
        const QStringList texts = qml.visibleTexts();
        for (const QString& expected :
             {QStringLiteral("EARLY ACCESS"), QStringLiteral("Zentrova está en desarrollo"),
              QStringLiteral("Entendido, ¡a modear!")}) {
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        }
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const QString& text) {
            return text.startsWith(QStringLiteral("Esta es una versión Early Access.")) &&
                   text.endsWith(QStringLiteral("Gracias por probarla."));
        }));
        // No emoji anywhere (a box where no emoji font is installed): the rocket is an icon glyph.
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("earlyAccessRocket"))));
        // toUcs4 gives whole code points. A pictograph stored as a surrogate pair of UTF-16 units
        // would never reach 0x1F000 if the units were checked one by one.
        for (const QString& text : texts) {
            for (const uint code : text.toUcs4()) {
                QVERIFY2(code < 0x1F000, qPrintable(text));
            }
        }
        // The badge's clock runs while the notice is open.
        const double t1 = notice->property("sweep").toDouble();
        qml.settle(120);
        QVERIFY(notice->property("sweep").toDouble() != t1);
        qml.screenshot(QStringLiteral("early_access_notice"));

        // A click on the shade beside the notice and the escape key leave it open.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        qml.key(Qt::Key_Escape);
        qml.settle(300);
        QVERIFY(notice->property("visible").toBool());

        // After its few sweeps the badge rests, though the notice stays open: nothing is drawn any
        // more while the user reads it.
        auto* animation = notice->findChild<QObject*>(QStringLiteral("earlyAccessBadgeAnimation"));
        QVERIFY(animation);
        // The wait below is scaled by the sweep count. For example, 3 sweeps give 3 × 1600 + 2000
        // = 6800 ms.
        const int sweeps = notice->property("sweeps").toInt();
        QVERIFY(sweeps >= 1 && sweeps <= 5);
        QTRY_VERIFY_WITH_TIMEOUT(!animation->property("running").toBool(), sweeps * 1600 + 2000);
        QVERIFY(notice->property("visible").toBool());
        // An unchanged sweep after 200 ms shows that nothing is animating while the notice stays
        // open.
        const double resting = notice->property("sweep").toDouble();
        qml.settle(200);
        QCOMPARE(notice->property("sweep").toDouble(), resting);

        qml.click(button);
        QTRY_VERIFY(!notice->property("visible").toBool());
        // Closed: the badge's animation has stopped.
        QVERIFY(!animation->property("running").toBool());
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Checking the nxm:// handler runs desktop tools; they wait until the window's first frame is on
    // screen, and then run.
    void nxmHandlerCheckWaitsForTheFirstFrame() {
        // Writes fake xdg-mime and gio scripts. Each one appends its own name and arguments as one
        // line to ran.txt, so the log exists only once a tool has run.
        QTemporaryDir tools;
        const QString log = tools.filePath(QStringLiteral("ran.txt"));
        for (const QString& name : {QStringLiteral("xdg-mime"), QStringLiteral("gio")}) {
            QFile script(tools.filePath(name));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + log.toUtf8() + "'\n");
            script.close();
            // Without the owner's execute bit, the shell lookup through PATH would not run the
            // script.
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // Prepended with the Unix ':' separator, so these scripts are found before any real tools.
        qputenv("PATH", tools.path().toLocal8Bit() + ':' + path);
        // The guard puts PATH back when the slot returns, including an early return from a failed
        // QVERIFY.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        QmlHarness qml;
        // Whether a tool had run when the first frame was swapped; -1 before that frame.
        std::atomic<int> ranBeforeFirstFrame{-1};
        // Connected before loadMain, so the window's frameSwapped hook is in place before its
        // first frame can be swapped.
        QObject::connect(&qml.engine(), &QQmlApplicationEngine::objectCreated, &qml.engine(),
                         [&](QObject* object, const QUrl&) {
                             auto* created = qobject_cast<QQuickWindow*>(object);
                             if (!created) {
                                 return;
                             }
                             QObject::connect(
                                 created, &QQuickWindow::frameSwapped, created,
                                 [&, log] {
                                     // The exchange only succeeds while the value is still -1. The
                                     // first frame records whether the log existed, and later
                                     // frames leave that value alone.
                                     int none = -1;
                                     ranBeforeFirstFrame.compare_exchange_strong(none,
                                                                                 QFileInfo::exists(log) ? 1 : 0);
                                 },
                                 Qt::DirectConnection);
                         });
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        QTRY_VERIFY(ranBeforeFirstFrame.load() >= 0);
        // 0 means no tool had run when the first frame went out.
        QCOMPARE(ranBeforeFirstFrame.load(), 0);
        // The shell creates the file before it writes the line: wait for the whole line.
        QByteArray lines;
        // The assignment inside the macro re-reads the log on every retry until a full line ends
        // in a newline.
        QTRY_VERIFY((lines = test::readFile(log)).contains('\n'));
        QVERIFY2(lines.startsWith("xdg-mime query default x-scheme-handler/nxm"), lines.constData());
    }

    // openPage receives the component and an empty map and returns the pushed item. pageDepth goes
    // from 1 to 2 and back to 1 after closePage. The fade is checked part way through, by polling.
    void pagesOpenAndCloseThroughTheFadeThroughRoute() {
        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        QVERIFY(qml.dismissEarlyAccessNotice());
        QQmlComponent page(&qml.engine());
        // Compiled from the in-memory source with a qrc URL. isReady being false means the QML did
        // not compile, and errorString says why.
        page.setData(testPage, QUrl(QStringLiteral("qrc:/zentrova_test_page.qml")));
        QVERIFY2(page.isReady(), qPrintable(page.errorString()));

        QVariant opened;
        // QML functions return var, so the result arrives as a QVariant that holds the pushed
        // item.
        QVERIFY(QMetaObject::invokeMethod(window, "openPage", Q_RETURN_ARG(QVariant, opened),
                                          Q_ARG(QVariant, QVariant::fromValue(&page)),
                                          Q_ARG(QVariant, QVariantMap())));
        auto* pushed = opened.value<QQuickItem*>();
        QVERIFY(pushed);
        QCOMPARE(window->property("pageDepth").toInt(), 2);
        // It fades and grows in: part way through it is neither transparent nor at full size.
        QTRY_VERIFY(pushed->opacity() > 0.05 && pushed->opacity() < 0.95);
        // During the fade-in, scale starts at 0.98 or above and stays below full size.
        QVERIFY(pushed->scale() >= 0.98 && pushed->scale() < 1.0);
        QTRY_COMPARE(pushed->opacity(), 1.0);
        QCOMPARE(pushed->scale(), 1.0);
        QVERIFY(qml.visibleTexts().contains(QStringLiteral("Página de prueba")));

        // It fades out the same way. (Seen part way through rather than timed by the clock: Qt
        // Quick's animations advance per frame, and a burst of quick frames ended a 260 ms fade in
        // 156 ms of wall time on a loaded machine.)
        const QPointer<QQuickItem> leaving(pushed);
        QVERIFY(QMetaObject::invokeMethod(window, "closePage"));
        QTRY_VERIFY(!leaving || (leaving->opacity() > 0.05 && leaving->opacity() < 0.95));
        QVERIFY(leaving);
        // The 1e-9 allows for floating-point error when the scale sits at exactly 0.98.
        QVERIFY(leaving->scale() > 0.98 - 1e-9 && leaving->scale() < 1.0);
        QTRY_COMPARE(window->property("pageDepth").toInt(), 1);
        QTRY_VERIFY(!qml.visibleTexts().contains(QStringLiteral("Página de prueba")));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void sidebarListsStoredProfiles() {
        ProfileStore store;
        const GameProfile a =
            profileNamed(QStringLiteral("Lethal Company"), QStringLiteral("/juegos/lc/BepInEx/plugins"));
        const GameProfile b = profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim/Data"));
        test::await(store.saveProfiles({a, b}));

        QmlHarness qml;
        QQuickWindow* window = qml.loadMain();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Zentrova"));
        QVERIFY(qml.dismissEarlyAccessNotice());
        // Profiles load asynchronously, so the first name is waited for. The second is then
        // checked at once.
        QTRY_VERIFY(qml.visibleTexts().contains(a.name));
        QVERIFY(qml.visibleTexts().contains(b.name));

        // The window draws: the dark surface with the sidebar and the text on it, not one flat colour.
        qml.settle(300);
        const QImage frame = qml.screenshot(QStringLiteral("main_window"));
        QVERIFY(!frame.isNull());
        QSet<QRgb> colours;
        // Samples every 7th pixel in both directions. More than 10 distinct colours rules out a
        // window filled with one flat colour.
        for (int y = 0; y < frame.height(); y += 7) {
            for (int x = 0; x < frame.width(); x += 7) {
                colours.insert(frame.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Only file names of the program's own pictures are served, at the size asked for.
    void assetPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected"); // invalid: nothing
        // An invalid asked size means the picture's own size, 256x256.
        QTest::newRow("own size") << "logo.png" << QSize() << QSize(256, 256);
        QTest::newRow("drawn size") << "logo.png" << QSize(60, 60) << QSize(60, 60);
        // The square logo is fitted inside a 120x40 box keeping its shape, so it comes out 40x40,
        // bounded by the smaller side.
        QTest::newRow("within a wide box") << "logo.png" << QSize(120, 40) << QSize(40, 40);
        QTest::newRow("missing") << "nothing.png" << QSize() << QSize();
        QTest::newRow("empty") << "" << QSize() << QSize();
        // Only plain names of files directly in the assets folder load. A subfolder, a parent
        // reference and an absolute path all give a null image.
        QTest::newRow("in a subfolder") << "fonts/MaterialIcons-Regular.ttf" << QSize() << QSize();
        QTest::newRow("beyond the folder") << "../assets/logo.png" << QSize() << QSize();
        QTest::newRow("a path of its own") << "/etc/hostname" << QSize() << QSize();
    }

    void assetPictures() {
        QFETCH(QString, name);
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);
        const QImage picture = AssetPictureProvider::load(name, asked);
        // A null image is mapped to an invalid QSize, so the "nothing" rows compare equal to their
        // expected value.
        QCOMPARE(picture.isNull() ? QSize() : picture.size(), expected);
    }

    void noProfiles() {
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        VERIFY_TEXTS(qml, "Zentrova", "PERFILES", "Crea tu primer perfil de juego para empezar.",
                     "Bienvenido a Zentrova", "Selecciona o crea un perfil de juego para empezar.",
                     "Creado por Qorvath el mejor :)");
        // With no profile shown, the delete button is hidden.
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("deleteProfileButton"))));
        QCOMPARE(qml.item(QStringLiteral("sidebar"))->width(), 264.0);
        QCOMPARE(qml.item(QStringLiteral("titleLogo"))->size(), QSizeF(30, 30));
        qml.settle(500);
        const QImage frame = qml.screenshot(QStringLiteral("no_profiles"));
        // Both logos come from the program's own pictures (a texture of their own, outside the
        // atlas): each shows the logo's middle where it is drawn.
        const QImage logo = AssetPictureProvider::load(QStringLiteral("logo.png"), {});
        // The logo's centre pixel is the reference colour. Each drawn logo's centre must be within
        // a summed channel difference of 40. For example, (100, 50, 200) against (110, 55, 210)
        // gives 10 + 5 + 10 = 25, which passes.
        const QColor middle = logo.pixelColor(logo.width() / 2, logo.height() / 2);
        for (const QString& name : {QStringLiteral("titleLogo"), QStringLiteral("welcomeLogo")}) {
            QQuickItem* drawn = qml.item(name);
            const QPointF at = drawn->mapToScene(QPointF(drawn->width() / 2, drawn->height() / 2));
            const QColor seen = frame.pixelColor(int(at.x()), int(at.y()));
            QVERIFY2(std::abs(seen.red() - middle.red()) + std::abs(seen.green() - middle.green()) +
                             std::abs(seen.blue() - middle.blue()) < 40,
                     qPrintable(QStringLiteral("%1 shows %2, the logo %3")
                                    .arg(name, seen.name(), middle.name())));
        }
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void profilesButNoneSelected() {
        ProfileStore store;
        // A profile with an empty name is expected in the sidebar as "?", with its count "2 mods".
        GameProfile empty = profileNamed(QString(), QStringLiteral("/juegos/sin-nombre"));
        empty.mods = {installed(QStringLiteral("Uno"), true), installed(QStringLiteral("Dos"), false)};
        test::await(store.saveProfiles(
            {profileNamed(QStringLiteral("Lethal Company"), QStringLiteral("/juegos/lc")), empty}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        // Waits for the window's own first selection, then clears it, so the page falls back to
        // the welcome view.
        QTRY_VERIFY(home.hasSelection());
        home.setSelected(std::nullopt);
        VERIFY_TEXTS(qml, "Lethal Company", "0 mods", "?", "2 mods", "Bienvenido a Zentrova");
        // The change of content runs a transition. The tiles are checked once it has ended.
        QTRY_VERIFY(!qml.item(QStringLiteral("contentArea"))->property("transitioning").toBool());
        for (QQuickItem* tile : qml.items(QStringLiteral("profileTile"))) {
            QVERIFY(!tile->property("selected").toBool());
        }
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("deleteProfileButton"))));
        qml.settle(300);
        qml.screenshot(QStringLiteral("profiles_none_selected"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void selectedProfileWithCoverInstalledModsAndGrid() {
        QTemporaryDir pictures;
        ProfileStore store;
        GameProfile game = profileNamed(QStringLiteral("Lethal Company"),
                                        QStringLiteral("C:\\Juegos\\Lethal Company\\BepInEx\\plugins"));
        // A Nexus domain and a game version make the header show "Versión: 1.2.3" and the chips
        // that the texts below expect.
        game.nexusGameDomain = QStringLiteral("lethalcompany");
        game.gameVersion = QStringLiteral("1.2.3");
        game.mods = {installed(QStringLiteral("MoreCompany"), true,
                               writePicture(pictures, QStringLiteral("m1.png"), {200, 200}, QColor("#f59e0b"),
                                            QColor("#b45309"))),
                     installed(QStringLiteral("<b>ShipLoot</b>"), false),
                     installed(QStringLiteral("LateCompany"), true, QString())};
        test::await(store.saveProfiles(
            {game, profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim"))}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_COMPARE(home.selectedProfileName(), game.name);
        // The game's own load (no key stored: it ends with the configure message and no mods) is
        // over before the test shows its own cover and mods; ending later, it would clear them.
        QTRY_VERIFY(!home.loadingMods() && !home.modsError().isEmpty());
        // Clears the configure message, so the grid of offered mods can show.
        home.setModsError(QString());
        home.setCoverUrl(writePicture(pictures, QStringLiteral("cover.png"), {1400, 500}, QColor("#1e3a8a"),
                                      QColor("#9333ea")));
        QList<NexusMod> offered;
        const QColor tones[] = {QColor("#0ea5e9"), QColor("#22c55e"), QColor("#ef4444"), QColor("#eab308")};
        // Four offered mods with ids 100 to 103. The last one has no picture.
        for (int i = 0; i < 4; ++i) {
            offered << NexusMod(
                100 + i, QStringLiteral("Mod de Nexus %1").arg(i + 1),
                QStringLiteral(
                    "Resumen del mod %1, con texto suficiente para ocupar dos líneas en la tarjeta.")
                    .arg(i + 1),
                i == 3 ? QString()
                       : writePicture(pictures, QStringLiteral("n%1.png").arg(i), {640, 360}, tones[i],
                                      QColor("#111827")),
                QStringLiteral("lethalcompany"));
        }
        home.setAvailableMods(offered);

        // The Windows path is expected with forward slashes. The mod count "3 mods" is expected
        // for the selected tile.
        VERIFY_TEXTS(qml, "Lethal Company", "C:/Juegos/Lethal Company/BepInEx/plugins", "Versión: 1.2.3",
                     "Editar a mano", "Comprado", "Jugar", "Mods", "Ver todos", "Mod de Nexus 1", "Instalar",
                     "Mods instalados", "MoreCompany", "<b>ShipLoot</b>", "Instalado: 2024-03-05 14:07:09",
                     "Desactivado · 2024-03-05 14:07:09", "3 mods", "Eliminar perfil");
        // Fixed sizes: a 230-pixel header, a path no wider than 460, and cards at most 260 wide
        // and exactly 280 tall.
        QCOMPARE(qml.item(QStringLiteral("profileHeader"))->height(), 230.0);
        QVERIFY(qml.item(QStringLiteral("headerPath"))->width() <= 460);
        QCOMPARE(qml.items(QStringLiteral("modCard")).size(), 4);
        for (QQuickItem* card : qml.items(QStringLiteral("modCard"))) {
            QVERIFY(card->width() <= 260);
            QCOMPARE(card->height(), 280.0);
        }
        // The disabled row is drawn at 55 %, the others fully.
        const QList<QQuickItem*> rows = qml.items(QStringLiteral("installedModRow"));
        QCOMPARE(rows.size(), 3);
        // A row's first child carries its opacity. rows[1] is ShipLoot, the disabled mod, drawn at
        // 0.55.
        QCOMPARE(rows[0]->childItems().constFirst()->opacity(), 1.0);
        QCOMPARE(rows[1]->childItems().constFirst()->opacity(), 0.55);
        // A missing picture shows the puzzle piece; a present one shows itself.
        QTRY_VERIFY(QmlHarness::isShown(rows[0]->findChild<QQuickItem*>(QStringLiteral("rowPicture"))));
        QVERIFY(QmlHarness::isShown(rows[2]->findChild<QQuickItem*>(QStringLiteral("rowPuzzle"))));
        // The selected tile is highlighted; no status bar while idle without text.
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusBar"))));
        // The cover comes through the game page and the picture cache: slow when the machine is busy.
        QTRY_VERIFY_WITH_TIMEOUT(qml.item(QStringLiteral("headerCover"))
                                     ->property("shownUrl")
                                     .toString()
                                     .endsWith(QStringLiteral("cover.png")),
                                 15000);
        qml.settle(900);
        // The header stays in view although it grew when the grid came.
        QVERIFY(qml.item(QStringLiteral("profileScroll"))->property("atYBeginning").toBool());
        qml.screenshot(QStringLiteral("profile_selected"));

        // Toggling the pirated chip redraws in place: same content, no cross-fade.
        QQuickItem* content =
            qml.item(QStringLiteral("contentArea"))->property("currentItem").value<QQuickItem*>();
        qml.click(QStringLiteral("piratedChip"));
        VERIFY_TEXTS(qml, "Pirata");
        QCOMPARE(qml.item(QStringLiteral("contentArea"))->property("currentItem").value<QQuickItem*>(),
                 content);
        QVERIFY(!qml.item(QStringLiteral("contentArea"))->property("transitioning").toBool());

        // Another profile cross-fades; the old content keeps its own name while it leaves.
        QQuickItem* skyrimTile = nullptr;
        // Picks the tile whose name property is Skyrim. Without a break, the last match wins.
        for (QQuickItem* tile : qml.items(QStringLiteral("profileTile"))) {
            if (tile->property("name").toString() == QStringLiteral("Skyrim")) {
                skyrimTile = tile;
            }
        }
        QVERIFY(skyrimTile);
        qml.click(skyrimTile);
        QTRY_COMPARE(home.selectedProfileName(), QStringLiteral("Skyrim"));
        // Right after the switch the area is still transitioning, and the leaving content's view
        // still holds the old profile.
        QVERIFY(qml.item(QStringLiteral("contentArea"))->property("transitioning").toBool());
        QCOMPARE(
            content->property("view").value<QObject*>()->property("profile").toMap().value("name").toString(),
            game.name);
        QTRY_VERIFY(!qml.item(QStringLiteral("contentArea"))->property("transitioning").toBool());
        VERIFY_TEXTS(qml, "Skyrim", "Todavía no hay mods instalados en este perfil.");
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // The "Mods" section's cards of mods the profile has read "Instalado": after the reload that
    // ends an installation or an uninstallation, and for the profile selected next.
    void cardsOfInstalledModsFollowTheProfile() {
        // Profile one records Nexus mod 101. Profile two is of the same game with no mods. Each
        // card's button text must follow the selected profile's records through reloads and a
        // switch.
        QTemporaryDir folder;
        InstalledMod second = installed(QStringLiteral("Mod de Nexus 2"), true);
        second.nexusModId = 101;
        second.nexusGameDomain = QStringLiteral("lethalcompany");
        GameProfile game =
            profileNamed(QStringLiteral("Lethal Company"), folder.filePath(QStringLiteral("lc")));
        game.nexusGameDomain = QStringLiteral("lethalcompany");
        game.mods = {second};
        GameProfile vanilla =
            profileNamed(QStringLiteral("LC sin mods"), folder.filePath(QStringLiteral("lc2")));
        vanilla.nexusGameDomain = QStringLiteral("lethalcompany");
        ProfileStore store;
        test::await(store.saveProfiles({game, vanilla}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_COMPARE(home.selectedProfileName(), game.name);
        // Waits for the profile's own mod load to end with its error before offering cards, so
        // that load cannot clear them afterwards.
        QTRY_VERIFY(!home.loadingMods() && !home.modsError().isEmpty());
        QList<NexusMod> offered;
        for (int i = 0; i < 3; ++i) {
            offered << NexusMod(100 + i, QStringLiteral("Mod de Nexus %1").arg(i + 1),
                                QStringLiteral("Resumen"), QString(), QStringLiteral("lethalcompany"));
        }
        // Clears the error, then sets the three offered mods, ids 100 to 102.
        auto offer = [&] {
            home.setModsError(QString());
            home.setAvailableMods(offered);
        };
        // The cards of the content shown now, as "title=button".
        auto marks = [&qml] {
            QStringList out;
            auto* content =
                qml.item(QStringLiteral("contentArea"))->property("currentItem").value<QQuickItem*>();
            QList<QQuickItem*> cards;
            // A breadth-first walk through childItems, starting from the current content. Only the
            // page now shown is searched, not one that is leaving.
            QList<QQuickItem*> pending{content};
            while (!pending.isEmpty()) {
                QQuickItem* item = pending.takeFirst();
                if (item->objectName() == u"modCard") {
                    cards << item;
                }
                pending << item->childItems();
            }
            // In the grid's order: the index of each card's entry.
            std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) {
                return a->parentItem()->property("index").toInt() <
                       b->parentItem()->property("index").toInt();
            });
            for (QQuickItem* card : cards) {
                out << card->property("title").toString() + u'=' +
                           card->findChild<QQuickItem*>(QStringLiteral("modCardInstall"))
                               ->property("text")
                               .toString();
            }
            return out;
        };
        offer();
        QTRY_COMPARE(marks(), (QStringList{"Mod de Nexus 1=Instalar", "Mod de Nexus 2=Instalado",
                                           "Mod de Nexus 3=Instalar"}));

        // An installation of the third and an uninstallation of the second, each ending in the
        // reload the flows end with.
        InstalledMod third = installed(QStringLiteral("Mod de Nexus 3"), true);
        // This record has no nexusModId. Only its source URL names mod 102, and the card with id
        // 102 is still expected to read Instalado.
        third.sourceUrl =
            QStringLiteral("https://www.nexusmods.com/lethalcompany/mods/102?tab=files&file_id=7");
        game.mods = {second, third};
        test::await(store.saveProfiles({game, vanilla}));
        // Reloading through home is the same step the install and uninstall flows end with.
        test::await(home.loadProfiles());
        QTRY_COMPARE(marks(), (QStringList{"Mod de Nexus 1=Instalar", "Mod de Nexus 2=Instalado",
                                           "Mod de Nexus 3=Instalado"}));
        game.mods = {third};
        test::await(store.saveProfiles({game, vanilla}));
        test::await(home.loadProfiles());
        QTRY_COMPARE(marks(), (QStringList{"Mod de Nexus 1=Instalar", "Mod de Nexus 2=Instalar",
                                           "Mod de Nexus 3=Instalado"}));

        // The other profile of the same game has none of them.
        home.selectProfileByName(vanilla.name);
        QTRY_COMPARE(home.selectedProfileName(), vanilla.name);
        // Waits for the switch and the new profile's load to end before offering, so the offer is
        // not cleared.
        QTRY_VERIFY(!qml.item(QStringLiteral("contentArea"))->property("transitioning").toBool());
        QTRY_VERIFY(!home.loadingMods());
        offer();
        QTRY_COMPARE(marks(), (QStringList{"Mod de Nexus 1=Instalar", "Mod de Nexus 2=Instalar",
                                           "Mod de Nexus 3=Instalar"}));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Two installations of one name: each row says where it came from, the row being uninstalled
    // shows busy and takes no second click while its question is open, and the answer removes
    // exactly that installation.
    void rowsOfOneNameInTheWindow() {
        // Two records named MoreCompany, one from each source, plus a disabled LateCompany. Each
        // record owns distinct files on disk, so the test can tell which files the uninstall
        // removes.
        QTemporaryDir folder;
        const QString mods = folder.filePath(QStringLiteral("BepInEx/plugins"));
        // The contents differ, so the remaining Nexus file can be checked byte for byte
        // afterwards.
        test::writeFile(mods + QStringLiteral("/MoreCompany.dll"), "nexus");
        test::writeFile(mods + QStringLiteral("/MoreCompanyTS/MoreCompany.dll"), "thunderstore");
        test::writeFile(mods + QStringLiteral("/LateCompany.dll"), "late");
        InstalledMod nexus = installed(QStringLiteral("MoreCompany"), true);
        nexus.sourceUrl = QStringLiteral("https://cf-files.example.net/files/MoreCompany.zip");
        nexus.nexusModId = 1;
        nexus.nexusGameDomain = QStringLiteral("lethalcompany");
        nexus.entries = {QStringLiteral("MoreCompany.dll")};
        InstalledMod late = installed(QStringLiteral("LateCompany"), false);
        late.entries = {QStringLiteral("LateCompany.dll")};
        InstalledMod thunderstore = installed(QStringLiteral("MoreCompany"), true);
        thunderstore.sourceUrl =
            QStringLiteral("https://thunderstore.io/package/download/notnotnotswipez/MoreCompany/1.9.1/");
        thunderstore.installedAt = LocalTimestamp(QDate(2026, 12, 17), QTime(14, 3, 5));
        thunderstore.entries = {QStringLiteral("MoreCompanyTS")};
        GameProfile game = profileNamed(QStringLiteral("Lethal Company"), mods);
        game.mods = {nexus, late, thunderstore};
        ProfileStore store;
        test::await(store.saveProfiles({game}));

        Home home;
        QmlHarness qml;
        QQuickWindow* window = qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}});
        QVERIFY(window);
        QVERIFY(qml.dismissEarlyAccessNotice());
        // While two records share a name, each enabled row adds its source. The disabled row shows
        // no source.
        VERIFY_TEXTS(qml, "Instalado: 2024-03-05 14:07:09 · Nexus Mods", "Desactivado · 2024-03-05 14:07:09",
                     "Instalado: 2026-12-17 14:03:05 · Thunderstore");
        qml.settle(500);
        qml.screenshot(QStringLiteral("installed_rows_same_name"));
        QList<QQuickItem*> rows = qml.items(QStringLiteral("installedModRow"));
        QCOMPARE(rows.size(), 3);
        // Looks up a named control anywhere inside a row.
        auto control = [](QQuickItem* row, const char* name) {
            return row->findChild<QQuickItem*>(QString::fromLatin1(name));
        };

        // rows[2] is the Thunderstore installation, the later of the two of that name.
        qml.click(control(rows[2], "rowUninstall"));
        // The question dialog exists once its accept button appears.
        QVERIFY(qml.waitFor([&] { return qml.item(QStringLiteral("acceptButton")) != nullptr; }));
        QVERIFY(qml.waitFor([&] { return QmlHarness::isShown(control(rows[2], "rowBusy")); }));
        // While its question is open, the row shows busy and disables its switch and uninstall
        // button. Other rows stay enabled.
        QVERIFY(!control(rows[2], "rowSwitch")->isEnabled());
        QVERIFY(!control(rows[2], "rowUninstall")->isEnabled());
        QVERIFY(!QmlHarness::isShown(control(rows[0], "rowBusy")));
        QVERIFY(control(rows[0], "rowSwitch")->isEnabled());
        VERIFY_TEXTS(
            qml,
            QStringLiteral("¿Eliminar \"MoreCompany\" (Thunderstore, instalado el 2026-12-17 14:03:05) de ") +
                mods + QStringLiteral("?"));
        qml.settle(400);
        qml.screenshot(QStringLiteral("installed_rows_same_name_one_busy"));
        // Exactly one accept button, so only one question was opened.
        QCOMPARE(qml.items(QStringLiteral("acceptButton")).size(), 1);

        qml.click(qml.item(QStringLiteral("acceptButton")));
        // The uninstall is asynchronous. It is done when the selected profile holds two records.
        QVERIFY(
            qml.waitFor([&] { return home.selectedProfile() && home.selectedProfile()->mods.size() == 2; }));
        // The remaining records are matched by key: the Nexus one first, then LateCompany.
        QVERIFY(home.selectedProfile()->mods[0].hasKey(nexus.key()));
        QVERIFY(home.selectedProfile()->mods[1].hasKey(late.key()));
        QVERIFY(!QFileInfo::exists(mods + QStringLiteral("/MoreCompanyTS")));
        // The same-named Nexus file in the folder root is untouched.
        QCOMPARE(test::readFile(mods + QStringLiteral("/MoreCompany.dll")), QByteArray("nexus"));
        // Alone again, the remaining row goes back to the plain line.
        VERIFY_TEXTS(qml, "Instalado: 2024-03-05 14:07:09", "Mod \"MoreCompany\" desinstalado.");
        QVERIFY(!qml.visibleTexts().contains(QStringLiteral("Instalado: 2024-03-05 14:07:09 · Nexus Mods")));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Every text colour of the theme reads at WCAG AA (4.5:1) on every background it is drawn on,
    // and every Theme.<name> a screen uses exists: a misspelt one is undefined, and the control
    // silently falls back to its default colour (white on light violet, once).
    void themeColoursReadAndExist() {
        // Covers two things: contrast ratios between pairs of theme colours, and every
        // Theme.<name> used in the program's QML resources.
        QmlHarness qml;
        QQuickItem* scene =
            qml.loadQml("import QtQuick\nimport Zentrova\nItem { property QtObject theme: Theme }");
        QVERIFY(scene);
        QObject* theme = scene->property("theme").value<QObject*>();
        QVERIFY(theme);
        const auto colour = [&](const char* name) {
            const QVariant value = theme->property(name);
            // QVERIFY2 expands to a bare return, which cannot sit in a lambda returning QColor.
            // The inner lambda takes that return, so a missing name is logged as a failure and an
            // invalid colour is returned.
            [&] { QVERIFY2(value.isValid(), name); }();
            return value.value<QColor>();
        };
        // Relative luminance: each channel is linearised from sRGB, then the three are weighted by
        // 0.2126, 0.7152 and 0.0722.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The lighter luminance plus 0.05 over the darker plus 0.05, so the order of the two
        // colours does not matter. White on black gives 1.05 / 0.05 = 21.
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a);
            const double lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // Each text colour is paired with every background it is drawn on.
        const QList<QPair<const char*, QList<const char*>>> pairs = {
            {"textPrimary", {"background", "surface", "surfaceRaised", "surfaceHigh", "primaryContainer"}},
            {"textMuted", {"background", "surface", "surfaceRaised", "surfaceHigh", "primaryContainer"}},
            {"primary", {"background", "surface", "surfaceRaised", "surfaceHigh"}},
            {"danger", {"background", "surface", "surfaceRaised", "surfaceHigh"}},
            {"textOnPrimary", {"primary"}},
            {"primaryContainerText", {"primaryContainer"}},
        };
        for (const auto& [text, backgrounds] : pairs) {
            for (const char* background : backgrounds) {
                const double ratio = contrast(colour(text), colour(background));
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                      .arg(QLatin1String(text), QLatin1String(background))
                                                      .arg(ratio, 0, 'f', 2)));
            }
        }

        // Walks every .qml file in the resource tree under the program's ui folder, subfolders
        // included.
        QDirIterator files(QStringLiteral(":/Zentrova/ui/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        // Captures the letters after "Theme.", so "Theme.surface.x" yields "surface".
        const QRegularExpression use(QStringLiteral("\\bTheme\\.([A-Za-z]+)"));
        int uses = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            QFile qmlFile(file);
            QVERIFY(qmlFile.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(qmlFile.readAll());
            for (auto it = use.globalMatch(source); it.hasNext();) {
                const QString name = it.next().captured(1);
                ++uses;
                const QByteArray member = name.toUtf8();
                bool isFunction = false;
                // Names used as calls, Theme.fn(...), are methods rather than properties, so the
                // metaobject's methods are searched too.
                for (int i = 0; i < theme->metaObject()->methodCount(); ++i) {
                    isFunction = isFunction || theme->metaObject()->method(i).name() == member;
                }
                QVERIFY2(
                    theme->property(member.constData()).isValid() || isFunction,
                    qPrintable(QStringLiteral("%1 uses Theme.%2, which does not exist").arg(file, name)));
            }
        }
        // At least one match proves the walk found QML files at all, so the loop above was not
        // trivially empty.
        QVERIFY(uses > 0);
    }

    void statusBarStates() {
        ProfileStore store;
        test::await(
            store.saveProfiles({profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim"))}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_VERIFY(home.hasSelection());
        const QString skyrim = QStringLiteral("Skyrim");

        // The status line is keyed by profile name. Skyrim is the one shown.
        home.setBusy(skyrim, true);
        home.setStatusText(skyrim, QStringLiteral("Descargando MoreCompany..."));
        home.setProgress(skyrim, 0.456);
        // Progress 0.456 is shown rounded as "46%".
        VERIFY_TEXTS(qml, "Descargando MoreCompany...", "46%");
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusSpinner"))));
        QCOMPARE(qml.item(QStringLiteral("statusSpinner"))->width(), 18.0);
        qml.settle(600);
        qml.screenshot(QStringLiteral("busy_with_percentage"));
        home.setProgress(skyrim, 1.0);
        VERIFY_TEXTS(qml, "100%");

        // Busy without a text or a progress: "Procesando..." and no percentage.
        home.setStatusText(skyrim, QString());
        // A null progress hides the percentage.
        home.setProgress(skyrim, std::nullopt);
        VERIFY_TEXTS(qml, "Procesando...");
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusPercent"))));

        // Idle with a text: the bar stays with the check mark.
        home.setStatusText(skyrim, QStringLiteral("Instalado: MoreCompany"));
        // The text is set before busy is turned off, so the bar stays up with the check mark.
        home.setBusy(skyrim, false);
        VERIFY_TEXTS(qml, "Instalado: MoreCompany");
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusDone"))));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusSpinner"))));

        // A failure: the error mark in the danger colour instead of the check mark.
        home.setStatusText(skyrim, QStringLiteral("Error: la descarga falló"), Session::StatusTone::Error);
        VERIFY_TEXTS(qml, "Error: la descarga falló");
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusError"))));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusDone"))));
        // The error tone also paints the text in the danger colour.
        QCOMPARE(qml.item(QStringLiteral("statusText"))->property("color").value<QColor>(),
                 QColor("#F87171"));
        qml.settle(300);
        qml.screenshot(QStringLiteral("status_error"));

        // Idle without text: no bar.
        home.setStatusText(skyrim, QString());
        // Only when the profile is neither busy nor holding a text does the bar hide.
        QTRY_VERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusBar"))));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // "Cancelar" shows on the status line only while the shown profile's operation offers it; a
    // press stops that operation once, and an ended operation withdraws only its own offer.
    void statusBarCancelBelongsToItsOperation() {
        // Two profiles, so a cancel offered in the background for Fallout can be told apart from
        // Skyrim's.
        ProfileStore store;
        test::await(
            store.saveProfiles({profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim")),
                                profileNamed(QStringLiteral("Fallout"), QStringLiteral("/juegos/fallout"))}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_COMPARE(home.selectedProfileName(), QStringLiteral("Skyrim"));
        const QString skyrim = QStringLiteral("Skyrim");
        const QString fallout = QStringLiteral("Fallout");
        QStringList stopped;

        home.setBusy(fallout, true);
        home.setStatusText(fallout, QStringLiteral("Esperando en Fallout"));
        // Fallout is not shown, so its offer waits until Fallout is selected.
        home.offerCancel(fallout, [&] { stopped << QStringLiteral("fallout"); });
        home.setBusy(skyrim, true);
        home.setStatusText(skyrim, QStringLiteral("Esperando a que pulses \"Slow download\" en Nexus y termine la "
                                                  "descarga... (quedan 4:59)"));
        // offerCancel returns an id for that offer. withdrawCancel with a stale id leaves a newer
        // offer alone.
        const quint64 first = home.offerCancel(skyrim, [&] { stopped << QStringLiteral("first"); });
        // A later operation on the same profile offers its own; the first one, ending, takes nothing.
        home.offerCancel(skyrim, [&] { stopped << QStringLiteral("second"); });
        home.withdrawCancel(skyrim, first);
        QVERIFY(home.statusCancellable());
        VERIFY_TEXTS(qml, "Esperando a que pulses \"Slow download\" en Nexus y termine la descarga... (quedan 4:59)");
        QQuickItem* cancel = qml.item(QStringLiteral("statusCancel"));
        QTRY_VERIFY(cancel && QmlHarness::isShown(cancel));
        QVERIFY(cancel->property("text").toString().endsWith(QStringLiteral("Cancelar")));
        // The text keeps clear of the button.
        QQuickItem* label = qml.item(QStringLiteral("statusText"));
        // The label's right edge must sit at or left of the button's left edge in scene
        // coordinates.
        QVERIFY(label->mapToScene(QPointF(label->width(), 0)).x() <= cancel->mapToScene(QPointF(0, 0)).x());
        qml.settle(300);
        qml.screenshot(QStringLiteral("status_cancellable"));

        QVERIFY(qml.click(QStringLiteral("statusCancel")));
        // Only the newest offer ran, and only once.
        QCOMPARE(stopped, QStringList{QStringLiteral("second")});
        QTRY_VERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusCancel"))));
        QVERIFY(!home.statusCancellable());
        // Once used, the offer is gone, so this call stops nothing.
        home.cancelOperation(skyrim); // nothing left to stop
        QCOMPARE(stopped, QStringList{QStringLiteral("second")});

        home.selectProfileByName(fallout);
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusCancel"))));
        QVERIFY(home.statusCancellable());
        // During the slide several statusCancel items can exist, one per page. The loop keeps the
        // last one that is shown.
        qml.settle(400); // the profile's page slides in
        QQuickItem* shownCancel = nullptr;
        for (QQuickItem* item : qml.items(QStringLiteral("statusCancel"))) {
            if (QmlHarness::isShown(item)) {
                shownCancel = item;
            }
        }
        QVERIFY(shownCancel);
        qml.click(shownCancel);
        QCOMPARE(stopped, (QStringList{QStringLiteral("second"), QStringLiteral("fallout")}));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Each profile keeps its own status line: after a switch the bar shows that profile's last
    // line, or none; a line too long for the bar wraps to three lines and opens whole on a click.
    void statusBelongsToItsProfile() {
        ProfileStore store;
        test::await(
            store.saveProfiles({profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim")),
                                profileNamed(QStringLiteral("Fallout"), QStringLiteral("/juegos/fallout"))}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_COMPARE(home.selectedProfileName(), QStringLiteral("Skyrim"));

        // The sentence is repeated three times, which is long enough to need more than three lines
        // in the bar.
        const QString longLine =
            QStringLiteral("No detecté ninguna descarga. Asegúrate de pulsar \"Slow download\" "
                           "(descarga manual) y de que el archivo se guarde en tu carpeta "
                           "Descargas. ")
                .repeated(3);
        // Skyrim, the profile shown, gets the error. Fallout is busy in the background.
        home.setStatusText(QStringLiteral("Skyrim"), longLine, Session::StatusTone::Error);
        home.setBusy(QStringLiteral("Fallout"), true);
        home.setStatusText(QStringLiteral("Fallout"),
                           QStringLiteral("Descargando \"Armas\" desde Thunderstore..."));
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusError"))));
        // busy() reflects the shown profile, Skyrim, which is not busy.
        QVERIFY(!home.busy());
        QQuickItem* label = qml.item(QStringLiteral("statusText"));
        QCOMPARE(label->property("text").toString(), longLine);
        QTRY_VERIFY(label->property("lineCount").toInt() == 3);
        // The text is cut at three lines and reports truncated.
        QVERIFY(label->property("truncated").toBool());
        qml.settle(300);
        qml.screenshot(QStringLiteral("status_long_error"));

        home.selectProfileByName(QStringLiteral("Fallout"));
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusSpinner"))));
        // After the switch, the state reads Fallout's line in the normal tone.
        QCOMPARE(home.statusText(), QStringLiteral("Descargando \"Armas\" desde Thunderstore..."));
        QVERIFY(!home.statusIsError());
        home.setBusy(QStringLiteral("Fallout"), false);
        home.setStatusText(QStringLiteral("Fallout"), QString());
        QTRY_VERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("statusBar"))));

        home.selectProfileByName(QStringLiteral("Skyrim"));
        QTRY_VERIFY(QmlHarness::isShown(qml.item(QStringLiteral("statusError"))));
        QCOMPARE(home.statusText(), longLine);
        // The open button shows the whole text, which then appears among the visible texts.
        QVERIFY(qml.click(QStringLiteral("statusOpen")));
        QTRY_VERIFY(qml.visibleTexts().contains(longLine));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void profileWithoutNexusDomain() {
        ProfileStore store;
        GameProfile game =
            profileNamed(QStringLiteral("Juego sin Nexus"), QStringLiteral("/juegos/propio/mods"));
        // Marked pirated and with no Nexus domain set: the header shows "Pirata" and the link
        // offer, and the available mods section stays hidden.
        game.isPirated = true;
        game.mods = {installed(QStringLiteral("MiMod"), true)};
        test::await(store.saveProfiles({game}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        VERIFY_TEXTS(qml, "Juego sin Nexus", "Detectar versión", "Pirata", "Mods instalados", "MiMod");
        QVERIFY(!qml.visibleTexts().contains(QStringLiteral("Ver todos")));
        QVERIFY(!QmlHarness::isShown(qml.item(QStringLiteral("availableModsSection"))));
        // The header says why and offers the link.
        VERIFY_TEXTS(qml, "Sin vincular a Nexus", "Vincular");
        QVERIFY(QmlHarness::isShown(qml.item(QStringLiteral("linkNexusButton"))));
        qml.settle(500);
        qml.screenshot(QStringLiteral("profile_without_nexus_domain"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Moving with Tab shows where the keyboard is: every control the focus reaches draws its ring,
    // and a click with the mouse draws none.
    void keyboardFocusIsVisible() {
        // Tabs through the window, up to 40 presses, collecting every distinct focused item. Each
        // must draw a focus ring unless it is a text field. Space selects a focused tile. A mouse
        // click must draw no ring.
        ProfileStore store;
        GameProfile skyrim = profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim"));
        skyrim.mods = {installed(QStringLiteral("MiMod"), true)};
        test::await(store.saveProfiles(
            {skyrim, profileNamed(QStringLiteral("Fallout"), QStringLiteral("/juegos/fallout"))}));
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_VERIFY(home.hasSelection());
        qml.settle(300);

        // The ring drawn for the focused item: its own, or that of the control it belongs to.
        const auto ringOf = [](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* at = item; at; at = at->parentItem()) {
                for (QQuickItem* child : at->findChildren<QQuickItem*>()) {
                    if (child->objectName() == u"focusRing" && child->isVisible()) {
                        return child;
                    }
                }
                if (at->inherits("QQuickControl") || at->activeFocusOnTab()) {
                    break;
                }
            }
            return nullptr;
        };
        QStringList reached;
        QStringList withoutRing;
        QSet<QQuickItem*> seen;
        // Focus cycles back to items already visited. seen skips those, so each item is recorded
        // once.
        for (int step = 0; step < 40; ++step) {
            QTest::keyClick(qml.window(), Qt::Key_Tab);
            qml.settle(30);
            QQuickItem* focused = qml.window()->activeFocusItem();
            if (!focused || seen.contains(focused)) {
                continue;
            }
            seen.insert(focused);
            // Items without an object name are recorded by class name, which keeps the failure
            // list readable.
            const QString name = focused->objectName().isEmpty()
                                     ? QString::fromLatin1(focused->metaObject()->className())
                                     : focused->objectName();
            reached << name;
            // Text fields show their own caret and underline.
            if (!focused->inherits("QQuickTextInput") && !focused->inherits("QQuickTextEdit") && !ringOf(focused)) {
                withoutRing << name;
            }
        }
        // At least 8 distinct stops, and the named controls among them.
        QVERIFY2(reached.size() >= 8, qPrintable(reached.join(u',')));
        for (const char* control : {"profileTile", "playButton", "versionChip", "nexusLinkChip", "rowSwitch"}) {
            QVERIFY2(reached.contains(QLatin1String(control)), qPrintable(reached.join(u',')));
        }
        QVERIFY2(withoutRing.isEmpty(), qPrintable(withoutRing.join(u',')));

        // Reached with the keyboard, a tile is selected with Space.
        QQuickItem* fallout = nullptr;
        for (QQuickItem* tile : qml.items(QStringLiteral("profileTile"))) {
            if (tile->property("name").toString() == u"Fallout") {
                fallout = tile;
            }
        }
        QVERIFY(fallout);
        // TabFocusReason makes the focus count as keyboard focus, so the tile's ring shows and
        // Space reaches it.
        fallout->forceActiveFocus(Qt::TabFocusReason);
        qml.screenshot(QStringLiteral("focus_ring_tile"));
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QTRY_COMPARE(home.selectedProfileName(), QStringLiteral("Fallout"));

        // A click draws no ring.
        QVERIFY(qml.click(QStringLiteral("verifyModsButton")));
        qml.settle(200);
        QQuickItem* verify = qml.item(QStringLiteral("verifyModsButton"));
        QVERIFY(!ringOf(verify));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    // Two mods over one file: each row shows its chip, and a click lists which mod overwrites which.
    void conflictsChipOpensTheList() {
        // Two archives install into one folder. base writes rock.dds and tree.dds. hd writes
        // rock.dds again, so the two records share one file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mods = dir.filePath(QStringLiteral("mods"));
        QVERIFY(QDir().mkpath(mods));
        ProfileStore store;
        test::await(store.saveProfiles({profileNamed(QStringLiteral("Skyrim"), mods)}));
        QVERIFY(test::makeZip(dir.filePath("base.zip"),
                              R"([{"name": "Data/rock.dds", "text": "base"}, {"name": "Data/tree.dds", "text": "base"}])"));
        QVERIFY(test::makeZip(dir.filePath("hd.zip"), R"([{"name": "Data/rock.dds", "text": "hd"}])"));
        {
            ModInstaller installer;
            InstallationService installs(installer, store);
            for (const QString& name : {QStringLiteral("BaseTextures"), QStringLiteral("HDRocks")}) {
                // Reloaded each pass, so HDRocks is installed over the record that BaseTextures
                // left. HDRocks goes second and becomes the overwriter.
                const GameProfile profile = test::await(store.loadProfiles()).value(0);
                const InstallResult result = test::await(installs.installFromFile(
                    profile, dir.filePath(name == u"HDRocks" ? "hd.zip" : "base.zip"), mods));
                InstalledMod mod;
                mod.name = name;
                mod.entries = result.entries;
                mod.installedAt = LocalTimestamp::now();
                mod.isEnabled = true;
                test::await(installs.record(profile, result, mod));
            }
        }
        Home home;
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_VERIFY(home.hasSelection());
        // Both rows' chips count the single shared file.
        QTRY_COMPARE(qml.items(QStringLiteral("rowConflicts")).size(), 2);
        QTRY_VERIFY(QmlHarness::isShown(qml.items(QStringLiteral("rowConflicts")).value(1)));
        for (QQuickItem* chip : qml.items(QStringLiteral("rowConflicts"))) {
            QCOMPARE(chip->property("text").toString(), QStringLiteral("Conflictos: 1"));
        }
        qml.settle(400);
        qml.screenshot(QStringLiteral("installed_conflicts_chip"));

        // Row 1 is HDRocks, so the dialog lists it as overwriting BaseTextures at Data/rock.dds.
        qml.click(qml.items(QStringLiteral("rowConflicts")).value(1));
        VERIFY_TEXTS(qml, "Conflictos de \"HDRocks\"", "Sobrescribe a BaseTextures", "Data/rock.dds", "Cerrar");
        qml.settle(400);
        qml.screenshot(QStringLiteral("conflicts_dialog"));
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }

    void controlsStartTheirOperations() {
        ProfileStore store;
        test::await(
            store.saveProfiles({profileNamed(QStringLiteral("Skyrim"), QStringLiteral("/juegos/skyrim"))}));
        Home home;
        // Long enough that a busy machine still looks at each message while it shows.
        home.setSnackDuration(std::chrono::milliseconds(1500));
        QmlHarness qml;
        QVERIFY(qml.loadMain({{"home", QVariant::fromValue<QObject*>(&home)}}));
        QVERIFY(qml.dismissEarlyAccessNotice());
        QTRY_VERIFY(home.hasSelection());
        // Counts every snack request, including the one the play button makes.
        QSignalSpy snacks(&home, &HomePageState::snackRequested);

        // "Jugar" without an executable: the launch tells so in the snack bar.
        QVERIFY(qml.click(QStringLiteral("playButton")));
        VERIFY_TEXTS(qml, "Este perfil no tiene un ejecutable asignado. Detéctalo desde \"Versión\".");
        // Messages come one after another.
        home.showSnack(QStringLiteral("Segundo mensaje"));
        // The first message is still showing, so the second waits its turn and only appears once
        // the first ends.
        QVERIFY(!qml.visibleTexts().contains(QStringLiteral("Segundo mensaje")));
        VERIFY_TEXTS(qml, "Segundo mensaje");
        QCOMPARE(snacks.size(), 2);
        qml.screenshot(QStringLiteral("snack_bar"));

        // A right click on a tile offers "Compartir modpack".
        qml.click(qml.item(QStringLiteral("profileTile")), Qt::RightButton);
        VERIFY_TEXTS(qml, "Compartir modpack");
        qml.key(Qt::Key_Escape);
        ZENTROVA_VERIFY_NO_QML_WARNINGS();
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
