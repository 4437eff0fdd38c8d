/*
 * Test fixtures that drive the whole program the way a user would, inside an isolated process.
 * JourneyProcess must be built first, from the program's main: it clears environment variables
 * taken from the desktop and makes a private home under the build folder. It also picks a free
 * loopback port, starts its own D-Bus session with an unlocked keyring, and undoes all of this
 * when destroyed. JourneyBrowser takes over http and https URL opening and records the pages
 * instead of opening a browser. Journey checks that the process exists, clears the catalogue
 * caches, starts a fake catalogue server that rewrites picture addresses, and starts a download
 * server. Through the QML harness it then waits for items, clicks buttons once they are at rest,
 * scrolls, types and walks through file and folder pickers.
 */
#include "support/journey.h"

#include "base/debug_log.h"
#include "catalogues/nexus_api.h"
#include "catalogues/thunderstore_api.h"
#include "desktop/single_instance.h"
#include "store/preferences.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "store/settings_store.h"
#include "support/test_helpers.h"
#include "text/translator.h"
#include "ui/home_page_state.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::test {

namespace {

// Set by the JourneyProcess constructor and cleared by its destructor. A second JourneyProcess
// would replace the first in this pointer.
JourneyProcess* runningProcess = nullptr;

// Runs a shell command and gives its output; empty with ok false when it fails.
std::string runCommand(const std::string& command, bool& ok) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ok = false;
        return output;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    ok = pclose(pipe) == 0;
    return output;
}

// Binding port 0 lets the kernel choose a port, and getsockname reads the choice back. The socket
// is then closed, so the port is free but not reserved. Any failure gives 0.
quint16 freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Each name gives the same picture every time: a 320x180 PNG with the name drawn in the centre.
// The background hue comes from the first MD5 byte of the name; for example, byte 128 gives hue
// 128*360/256 = 180.
QByteArray drawPicture(const QString& name) {
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    QImage image(320, 180, QImage::Format_RGB32);
    // The cast matters because a QByteArray element is a char, which may be signed; without it a
    // byte of 0x80 or above would give a negative hue.
    image.fill(QColor::fromHsv(static_cast<unsigned char>(digest[0]) * 360 / 256, 140, 190));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, name);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// inherits matches subclasses as well, so any control derived from the abstract button counts.
bool isButton(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton");
}

// Depth-first, each parent before its children, children in childItems order. Items later in the
// list are usually drawn later, which is why button() takes the last match.
void collectItems(QQuickItem* item, QList<QQuickItem*>& out) {
    out << item;
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        collectItems(child, out);
    }
}

} // namespace

// --- the process -------------------------------------------------------------------------------------

JourneyProcess::JourneyProcess() {
    // Registered first, so current() finds this process even when a later step returns early
    // without a keyring.
    runningProcess = this;
    // Nothing of the developer's own desktop may leak in: the keys' store, the preference file,
    // a platform theme that would make the pickers native (and undrivable), an AI key in the
    // environment that would send profile creation to the AI.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_DOWNLOAD_DIR", "QT_QPA_PLATFORMTHEME", "OLLAMA_API_KEY", "OLLAMA_MODEL",
                             "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "ZENTROVA_EXE_ARGS"}) {
        // Cleared before anything in this process reads them.
        unsetenv(name);
    }
    // Under the build folder rather than the shared temporary folder, whose listing changes all
    // the time while other programs run: the pickers walk through the parent folder.
    const QByteArray parentDir = QByteArrayLiteral(ZENTROVA_BINARY_DIR "/journey-homes");
    // The result is ignored, so a parent folder left by an earlier run is fine. mkdtemp then
    // replaces the six X characters with a unique name and creates the folder with mode 0700.
    mkdir(parentDir.constData(), 0755);
    QByteArray pattern = parentDir + "/zentrova-journey-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        qFatal("journey: no private home (%s)", strerror(errno));
    }
    homeDir = QString::fromLocal8Bit(pattern);
    setenv("HOME", pattern.constData(), 1);
    const QByteArray runtime = pattern + "/run";
    // The runtime folder gets mode 0700, the permissions the XDG base directory rules require of
    // it.
    mkdir(runtime.constData(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    mkdir((pattern + "/Downloads").constData(), 0755);

    relay = freeLoopbackPort();
    // The port is published as a decimal string; it is 0 when freeLoopbackPort failed.
    setenv("ZENTROVA_RELAY_PORT", QByteArray::number(relay).constData(), 1);

    // A session bus of our own with a keyring unlocked on it: the keys a journey saves go there.
    // The bus is our child and ends with this process however it ends (a crash, a time-out), and
    // the keyring leaves with its bus.
    int addressPipe[2];
    if (pipe(addressPipe) != 0) {
        fprintf(stderr, "journey: no pipe for the D-Bus session: %s\n", strerror(errno));
        // Each early return leaves keyringReady false, and the Journey constructor stops the
        // program when it sees that.
        return;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // PDEATHSIG sends the bus SIGTERM if this process dies. If the parent had already died
        // between fork and prctl, that signal would never come, so the child checks its parent and
        // exits at once.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        // --print-address=1 writes the bus address on descriptor 1, which now feeds the pipe.
        dup2(addressPipe[1], STDOUT_FILENO);
        close(addressPipe[0]);
        close(addressPipe[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
        // Reached only when exec fails; 127 is the usual exit code for a program that could not
        // run.
        _exit(127);
    }
    // The parent must close its write end: otherwise read would never see end of file if the bus
    // exited without printing, and it would block forever.
    close(addressPipe[1]);
    std::string address;
    char c = 0;
    // Reads one byte at a time up to the first newline, which gives exactly one address line. A
    // failed fork (child < 0) skips the read.
    while (child > 0 && read(addressPipe[0], &c, 1) == 1 && c != '\n') {
        address += c;
    }
    close(addressPipe[0]);
    if (child <= 0 || address.empty()) {
        fprintf(stderr, "journey: no private D-Bus session\n");
        return;
    }
    busPid = child;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    bool ok = false;
    // The password goes in on standard input because --unlock reads it from there. The daemon
    // prints its environment as NAME=value lines.
    const std::string keyring =
        runCommand("printf %s zentrova-journey | gnome-keyring-daemon --unlock --components=secrets", ok);
    if (!ok) {
        fprintf(stderr, "journey: no private keyring: %s\n", keyring.c_str());
        return;
    }
    // Each NAME=value line is exported. Lines with no '=' or with nothing before it are skipped
    // (eq > 0).
    for (const QString& line : QString::fromStdString(keyring).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0) {
            setenv(line.left(eq).toLocal8Bit().constData(), line.mid(eq + 1).toLocal8Bit().constData(), 1);
        }
    }
    // Reached only when both the bus and the keyring were set up.
    keyringReady = true;
}

JourneyProcess::~JourneyProcess() {
    // The keyring leaves with its bus.
    if (busPid > 0) {
        // SIGTERM ends the bus, and waitpid reaps it so no zombie stays; the home is removed only
        // after that.
        kill(static_cast<pid_t>(busPid), SIGTERM);
        waitpid(static_cast<pid_t>(busPid), nullptr, 0);
    }
    if (!homeDir.isEmpty()) {
        QDir(homeDir).removeRecursively();
    }
    runningProcess = nullptr;
}

JourneyProcess* JourneyProcess::current() {
    return runningProcess;
}

void JourneyProcess::nameApplication() {
    // Qt builds the per-application standard paths from these names, so they must be set before
    // anything resolves such a path inside the private home.
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentrova"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zentrova"));
}

// --- the browser -----------------------------------------------------------------------------------------

JourneyBrowser::JourneyBrowser(QObject* parent) : QObject(parent) {
    // Qt calls the method named "open" on this object for every http and https openUrl, so nothing
    // reaches a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

JourneyBrowser::~JourneyBrowser() {
    // Removed so that a later openUrl is not sent to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void JourneyBrowser::open(const QUrl& url) {
    // Every URL is recorded in order; the optional visit callback runs afterwards, so it already
    // sees the page in the list.
    pages << url;
    if (visit) {
        visit(url);
    }
}

// --- the journey -------------------------------------------------------------------------------------------

Journey::Journey()
    : server(std::make_unique<FakeCatalogueServer>()),
      environment(std::make_unique<CatalogueEnvironment>(*server)),
      downloadServer(std::make_unique<DownloadServer>()), webBrowser(std::make_unique<JourneyBrowser>()) {
    // This check enforces the order: the process fixture has to exist before any journey.
    if (!JourneyProcess::current()) {
        qFatal("journey: the program's main must be ZENTROVA_JOURNEY_MAIN");
    }
    // Without its own keyring a journey would save its keys into the one the other tests share.
    if (!JourneyProcess::current()->hasKeyring()) {
        qFatal("journey: no private credential store");
    }
    // The harness switches the paths to Qt's test folders; a journey has a home of its own and
    // keeps the program's real paths inside it.
    QStandardPaths::setTestModeEnabled(false);
    // A journey is a fresh start of the program: what an earlier journey of this test program
    // kept in memory (a game's cover, a file list) points at that journey's server, now closed.
    NexusApi::clearCaches();
    ThunderstoreApi::clearCaches();
    clearTranslationCache();
    // The download server must listen before tests ask for its addresses, so a failure stops the
    // program.
    if (!downloadServer->listen()) {
        qFatal("journey: the download server did not start");
    }
    servePictures();
}

Journey::~Journey() = default;

// Routes are registered in this order so that the picture route, added last, wins over the two
// catch-all routes.
void Journey::servePictures() {
    // Every answer of the services has its picture addresses replaced by local ones (latest
    // pattern wins, so the picture route below is matched before this catch-all).
    static const QRegularExpression outsidePicture(
        QStringLiteral(R"(https?://[^"'\s<>\\]+?\.(?:png|jpe?g|webp|gif)(?:\?[^"'\s<>\\]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    // Takes the server's default answer and replaces every outside picture address with a local
    // one. localPictures remembers each address, so a repeated address always gets the same local
    // name. New names are numbered in the order first seen: the first address becomes p1, a second
    // distinct one p2, and the first one again stays p1.
    const auto localise = [this](const RecordedRequest& request) {
        FakeResponse response = server->defaultAnswer(request);
        const QString body = QString::fromUtf8(response.body);
        QString out;
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = outsidePicture.globalMatch(body);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString original = match.captured(0);
            QString local = localPictures.value(original);
            if (local.isEmpty()) {
                local = pictureUrl(QStringLiteral("p%1").arg(localPictures.size() + 1));
                localPictures.insert(original, local);
            }
            // Copies the text between the previous match and this one, then the local address in
            // place of the match.
            out += body.mid(from, match.capturedStart(0) - from) + local;
            from = match.capturedEnd(0);
        }
        // from stays 0 when nothing matched, and then the body is left byte for byte as it was,
        // with no UTF-8 round trip.
        if (from > 0) {
            out += body.mid(from);
            response.body = out.toUtf8();
        }
        return response;
    };
    server->onPattern("GET", QStringLiteral(".*"), localise);
    server->onPattern("POST", QStringLiteral(".*"), localise);
    server->onPattern("GET", QStringLiteral("/pictures/([^/]+)\\.png"),
                      [this](const RecordedRequest& request) {
                          // completeBaseName of "/pictures/p3.png" is "p3". That name is counted
                          // in pictureHits and drawn on the picture.
                          const QString name = QFileInfo(request.path).completeBaseName();
                          pictureHits[name] += 1;
                          return FakeResponse{200, {{"Content-Type", "image/png"}}, drawPicture(name)};
                      });
}

QString Journey::pictureUrl(const QString& name) const {
    return server->url(QStringLiteral("/pictures/") + name + QStringLiteral(".png"));
}

QString Journey::home() const {
    return JourneyProcess::current()->home();
}

QString Journey::downloadsDir() const {
    return home() + QStringLiteral("/Downloads");
}

void Journey::writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Fails the program on a short write as well as on a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("journey: cannot write %s", qPrintable(path));
    }
}

// Sorted relative paths, folders with a trailing slash. isDir follows links, so a link to a folder
// also gets the slash.
QStringList Journey::listTree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QString relative = base.relativeFilePath(it.filePath());
        out << (it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
    }
    out.sort();
    return out;
}

nlohmann::json Journey::profileDocument() const {
    const std::optional<QString> text = Preferences::read(QStringLiteral("zentrova_profiles"));
    if (!text) {
        return nullptr;
    }
    // Parsing without exceptions gives a discarded value for invalid text, so callers can tell a
    // missing entry (null) from an unreadable one.
    return nlohmann::json::parse(text->toStdString(), nullptr, false);
}

void Journey::storeProfile(const GameProfile& profile) {
    ProfileStore store;
    // A fresh store for each call; await runs the operation to its end before returning.
    await(store.addProfile(profile));
}

void Journey::storeNexusKey(const QString& key) {
    SettingsStore store;
    await(store.setNexusApiKey(key));
}

std::optional<QString> Journey::storedNexusKey() {
    SettingsStore store;
    return await(store.getNexusApiKey());
}

QStringList Journey::logLines() const {
    return test::logLines();
}

QString Journey::logPath() {
    return DebugLog::logFilePath();
}

QQuickWindow* Journey::openWindow() {
    // Returns null when the main window or the home page state is missing; the shorter timings are
    // set only when both exist.
    QQuickWindow* window = harness.loadMain();
    if (!window) {
        return nullptr;
    }
    HomePageState* home = state();
    if (!home) {
        return nullptr;
    }
    // The connection's context is home, so it ends when home is destroyed. snackLog keeps every
    // requested message, shown or not.
    QObject::connect(home, &HomePageState::snackRequested, home,
                     [this](const QString& message) { snackLog << message; });
    // Short durations keep each journey quick: snacks last 1.2 s, and a download is watched for at
    // most 20 s, checked every 100 ms, with 300 ms to settle.
    home->setSnackDuration(std::chrono::milliseconds(1200));
    DownloadWatcherTiming timing;
    timing.overallTimeout = std::chrono::seconds(20);
    timing.pollInterval = std::chrono::milliseconds(100);
    timing.settleTime = std::chrono::milliseconds(300);
    home->setDownloadWatcherTiming(timing);
    return window;
}

HomePageState* Journey::state() const {
    return qobject_cast<HomePageState*>(harness.homeState());
}

bool Journey::waitForSnack(const QString& text, int timeoutMs) {
    return harness.waitFor(
        [&] {
            QQuickItem* shown = harness.item(QStringLiteral("snackText"));
            // The whole text must match, and it must be on the item that is shown at that moment.
            return shown && QmlHarness::isShown(shown) && shown->property("text").toString() == text;
        },
        timeoutMs);
}

bool Journey::becomePrimary() {
    return await(SingleInstance::acquire({}));
}

QQuickItem* Journey::waitShown(const QString& objectName, int timeoutMs) {
    QQuickItem* found = nullptr;
    harness.waitFor(
        [&] {
            // Reset on every poll, so a time-out returns null rather than an item seen shown
            // earlier.
            found = nullptr;
            for (QQuickItem* item : harness.items(objectName)) {
                if (QmlHarness::isShown(item)) {
                    found = item;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool Journey::waitGone(const QString& objectName, int timeoutMs) {
    return harness.waitFor(
        [&] {
            const QList<QQuickItem*> all = harness.items(objectName);
            // Also true when no item of that name exists at all.
            return std::none_of(all.cbegin(), all.cend(),
                                [](QQuickItem* item) { return QmlHarness::isShown(item); });
        },
        timeoutMs);
}

// Only enabled, shown buttons count. A label matches when it equals the text or ends with two
// blanks and the text; for example, a label "<glyph>  Open" matches "Open".
QQuickItem* Journey::button(const QString& text) const {
    if (!harness.window()) {
        return nullptr;
    }
    QList<QQuickItem*> all;
    collectItems(harness.window()->contentItem(), all);
    // The last match is the one on top (a dialog over the window).
    QQuickItem* found = nullptr;
    for (QQuickItem* item : all) {
        const QString label = item->property("text").toString();
        // Some labels carry an icon glyph and two blanks before the words.
        if (isButton(item) && item->isEnabled() && QmlHarness::isShown(item) &&
            (label == text || label.endsWith(QStringLiteral("  ") + text))) {
            found = item;
        }
    }
    return found;
}

bool Journey::clickButton(const QString& text, int timeoutMs) {
    QQuickItem* target = nullptr;
    // Stays at its position. Caution: the text is looked up again on every poll until a button
    // appears or the time runs out.
    if (!harness.waitFor([&] { return (target = button(text)) != nullptr; }, timeoutMs)) {
        return false;
    }
    // Dialogs grow in and pages slide in: click where the button rests, as a user would.
    QPointF last;
    // The button counts as at rest once its centre is unchanged between two polls and it is almost
    // fully opaque. The result of this wait is ignored, so after 2 s the click happens anyway.
    harness.waitFor(
        [&] {
            const QPointF now = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const bool still = now == last;
            last = now;
            return still && target->window() && target->opacity() >= 0.99;
        },
        2000);
    harness.settle(60);
    click(target);
    return true;
}

bool Journey::waitForPagesAtRest(int timeoutMs) {
    return harness.waitFor(
        [&] {
            QQuickItem* stack = harness.item(QStringLiteral("pageStack"));
            // A window with no page stack counts as at rest.
            return !stack || !stack->property("busy").toBool();
        },
        timeoutMs);
}

// Walks every Flickable ancestor from the nearest outwards. For each one it recomputes the
// target's box, so outer views see where inner scrolling left it. For example, with a view height
// of 400, a box bottom of 450 and contentY 100, the wanted position is 100 + 450 - 400 + 16 = 166.
void Journey::scrollIntoView(QQuickItem* target) {
    for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable")) {
            continue;
        }
        const QRectF box = target->mapRectToItem(at, QRectF(0, 0, target->width(), target->height()));
        const qreal y = at->property("contentY").toReal();
        const qreal top = at->property("originY").toReal();
        const qreal bottom = top + std::max<qreal>(0, at->property("contentHeight").toReal() - at->height());
        qreal wanted = y;
        if (box.bottom() > at->height()) {
            wanted = y + box.bottom() - at->height() + 16;
        } else if (box.top() < 0) {
            wanted = y + box.top() - 16;
        }
        // Limits the position to originY up to originY plus the content overflow. Content shorter
        // than the view gives bottom == top, so the view stays at its origin.
        wanted = std::clamp(wanted, top, std::max(top, bottom));
        if (wanted != y) {
            at->setProperty("contentY", wanted);
            harness.settle(50);
        }
    }
}

void Journey::click(QQuickItem* target) {
    // Pages must stop moving before the scroll position is measured; the order wait, scroll, click
    // matters.
    waitForPagesAtRest();
    scrollIntoView(target);
    harness.click(target);
}

bool Journey::clickItem(const QString& objectName, int timeoutMs) {
    QQuickItem* target = waitShown(objectName, timeoutMs);
    if (!target) {
        return false;
    }
    harness.settle(60);
    click(target);
    return true;
}

void Journey::type(const QString& text) {
    for (const QChar c : text) {
        // Each character is sent as its Latin-1 byte through keyClick's char overload.
        QTest::keyClick(harness.window(), c.toLatin1());
    }
}

bool Journey::showsText(const QString& text, QQuickItem* root) const {
    return harness.visibleTexts(root).contains(text);
}

bool Journey::waitForText(const QString& text, int timeoutMs) {
    return harness.waitFor([&] { return showsText(text); }, timeoutMs);
}

QString Journey::drawnTexts() const {
    // Used in warnings to show what was on screen when a step failed.
    return harness.visibleTexts().join(QStringLiteral(" | "));
}

// --- pickers -------------------------------------------------------------------------------------------

QObject* Journey::hosted(const QString& objectName) const {
    // Searches only the children of dialogHost, comparing the object in each child's "item"
    // property; the first match wins.
    QQuickItem* host = harness.item(QStringLiteral("dialogHost"));
    if (!host) {
        return nullptr;
    }
    for (QQuickItem* child : host->childItems()) {
        auto* object = child->property("item").value<QObject*>();
        if (object && object->objectName() == objectName) {
            return object;
        }
    }
    return nullptr;
}

QObject* Journey::waitDialog(const QString& objectName, int timeoutMs) {
    QObject* found = nullptr;
    harness.waitFor(
        [&] {
            found = hosted(objectName);
            return found && found->property("opened").toBool();
        },
        timeoutMs);
    // Checked again after the wait, so a dialog that exists but never opened gives null on
    // time-out.
    return found && found->property("opened").toBool() ? found : nullptr;
}

QQuickItem* Journey::dialogContent(const QString& objectName) const {
    QObject* found = hosted(objectName);
    return found ? found->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool Journey::waitDialogGone(const QString& objectName, int timeoutMs) {
    // True once no hosted object of that name is left.
    return harness.waitFor([&] { return hosted(objectName) == nullptr; }, timeoutMs);
}

bool Journey::pickIn(const QString& pickerName, const QString& folder, const QString& entry, int timeoutMs) {
    QObject* dialog = nullptr;
    // Only the dialog's presence is awaited here, not its "opened" state.
    if (!harness.waitFor([&] { return (dialog = hosted(pickerName)) != nullptr; }, timeoutMs)) {
        qWarning("journey: the %s did not open", qPrintable(pickerName));
        return false;
    }
    // The user walks there: from the root of the path bar, a double click on each folder.
    const auto rowFor = [&](const QString& path) -> QQuickItem* {
        const QUrl url = QUrl::fromLocalFile(path);
        QList<QQuickItem*> all;
        collectItems(harness.window()->contentItem(), all);
        for (QQuickItem* item : all) {
            const QString name = item->objectName();
            if ((name.startsWith(QStringLiteral("fileDialogDelegate")) ||
                 name.startsWith(QStringLiteral("folderDialogDelegate"))) &&
                QmlHarness::isShown(item) && item->property("file").toUrl() == url) {
                return item;
            }
        }
        return nullptr;
    };
    // A row outside the visible part of the list has no delegate, or one that the list clips away:
    // scroll as a user would until it shows whole, then take it.
    const auto rowForScrolling = [&](const QString& path) -> QQuickItem* {
        QQuickItem* found = rowFor(path);
        QQuickItem* list = found ? found->parentItem() : nullptr;
        while (list && !list->inherits("QQuickListView")) {
            list = list->parentItem();
        }
        if (found && list) {
            const QRectF box = found->mapRectToItem(list, QRectF(0, 0, found->width(), found->height()));
            const qreal y = list->property("contentY").toReal();
            if (box.top() < 0) {
                list->setProperty("contentY", y + box.top() - 2);
                return nullptr;
            }
            if (box.bottom() > list->height()) {
                list->setProperty("contentY", y + box.bottom() - list->height() + 2);
                return nullptr;
            }
            return found;
        }
        QList<QQuickItem*> all;
        collectItems(harness.window()->contentItem(), all);
        for (QQuickItem* item : all) {
            if (item->inherits("QQuickListView") && QmlHarness::isShown(item) &&
                item->property("count").toInt() > 0) {
                // Within the list's own bounds: a list shorter than its view never scrolls, and
                // a position past the end would hide rows that are there.
                const qreal y = item->property("contentY").toReal();
                const qreal top = item->property("originY").toReal();
                const qreal bottom =
                    top + qMax<qreal>(0, item->property("contentHeight").toReal() - item->height());
                item->setProperty("contentY",
                                  y >= bottom ? top : qMin(bottom, y + item->height() * 0.6));
            }
        }
        return nullptr;
    };
    // A listing can change while the user walks (another program adds a folder): a walk that
    // loses its way starts again from the root.
    const QStringList steps = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    bool arrived = false;
    for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        QQuickItem* rootCrumb = nullptr;
        if (!harness.waitFor([&] { return (rootCrumb = button(QStringLiteral("/"))) != nullptr; },
                             timeoutMs)) {
            qWarning("journey: the %s shows no path bar", qPrintable(pickerName));
            return false;
        }
        // A pause before clicking the root crumb, so the freshly opened picker has laid out its
        // path bar.
        harness.settle(250);
        harness.click(rootCrumb);
        QString at = QStringLiteral("/");
        arrived = true;
        for (const QString& step : steps) {
            const QString next = (at == u"/" ? at : at + u'/') + step;
            QQuickItem* stepRow = nullptr;
            // Each folder step has its own 3 s limit, whatever timeoutMs is.
            if (!harness.waitFor([&] { return (stepRow = rowForScrolling(next)) != nullptr; }, 3000)) {
                qWarning("journey: %s not listed in the %s; it shows: %s", qPrintable(next),
                         qPrintable(pickerName), qPrintable(drawnTexts()));
                // A lost walk starts again from the root; after the third failure the whole pick
                // fails.
                arrived = false;
                break;
            }
            const QPoint centre =
                stepRow->mapToScene(QPointF(stepRow->width() / 2, stepRow->height() / 2)).toPoint();
            QTest::mouseDClick(harness.window(), Qt::LeftButton, Qt::NoModifier, centre);
            at = next;
        }
    }
    if (!arrived) {
        return false;
    }
    QQuickItem* row = nullptr;
    const bool listed = harness.waitFor(
        [&] { return (row = rowForScrolling(QDir(folder).filePath(entry))) != nullptr; }, timeoutMs);
    if (!listed) {
        qWarning("journey: %s not listed in the %s; it shows: %s", qPrintable(entry), qPrintable(pickerName),
                 qPrintable(drawnTexts()));
        return false;
    }
    harness.settle(150);
    harness.click(row);
    harness.settle(100);
    // The dialog's accept button: the button of its button box that does not cancel.
    QList<QQuickItem*> all;
    collectItems(harness.window()->contentItem(), all);
    QQuickItem* accept = nullptr;
    // The last matching button in tree order becomes the accept button.
    for (QQuickItem* item : all) {
        if (item->inherits("QQuickDialogButtonBox") && QmlHarness::isShown(item)) {
            for (QQuickItem* inner : item->findChildren<QQuickItem*>()) {
                if (isButton(inner) && QmlHarness::isShown(inner) && inner->isEnabled() &&
                    inner->property("text").toString() != QStringLiteral("Cancelar")) {
                    accept = inner;
                }
            }
        }
    }
    if (!accept) {
        qWarning("journey: no accept button in the %s; it shows: %s", qPrintable(pickerName),
                 qPrintable(drawnTexts()));
        return false;
    }
    harness.click(accept);
    return harness.waitFor([&] { return hosted(pickerName) == nullptr; }, timeoutMs);
}

bool Journey::chooseFile(const QString& path, int timeoutMs) {
    const QFileInfo info(path);
    // The file is picked by walking to its folder and then clicking its name.
    return pickIn(QStringLiteral("filePicker"), info.absolutePath(), info.fileName(), timeoutMs);
}

bool Journey::chooseFolder(const QString& path, int timeoutMs) {
    if (!waitDialog(QStringLiteral("folderPicker"), timeoutMs)) {
        qWarning("journey: the folder picker did not open");
        return false;
    }
    // The user types the path into the picker's location field and presses Enter.
    QQuickItem* field = waitShown(QStringLiteral("folderPathField"), timeoutMs);
    if (!field) {
        return false;
    }
    click(field);
    if (!harness.waitFor([&] { return field->hasActiveFocus(); }, timeoutMs)) {
        return false;
    }
    // Ctrl+A selects the current text, so the typed path replaces it instead of being appended.
    QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QDir::toNativeSeparators(path)) {
        // Each character is sent as key text with Key_unknown, so any character arrives as typed,
        // not only Latin-1 ones.
        QTest::sendKeyEvent(QTest::Click, harness.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(harness.window(), Qt::Key_Return);
    // The field must show exactly the typed path before the choice is confirmed.
    if (!harness.waitFor([&] { return field->property("text").toString() == QDir::toNativeSeparators(path); },
                         timeoutMs)) {
        qWarning("journey: the folder picker did not go to %s; it shows: %s", qPrintable(path),
                 qPrintable(drawnTexts()));
        return false;
    }
    return clickButton(QStringLiteral("Elegir esta carpeta"), timeoutMs) &&
           waitDialogGone(QStringLiteral("folderPicker"), timeoutMs);
}

QImage Journey::screenshot(const QString& state) {
    // The harness receives the state name with the "journey_" prefix added.
    return harness.screenshot(QStringLiteral("journey_") + state);
}

} // namespace zentrova::test
