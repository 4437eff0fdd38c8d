#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageProvider>

class QQmlApplicationEngine;
class QQmlEngine;
class QUrl;

namespace zentrova {

// Gives QML the engine set-up the program uses: the import path of the Zentrova module and the
// picture cache. The program and the window tests both go through it.
void setUpQmlEngine(QQmlEngine& engine);

// Starts loading, on a thread of its own, the shader tools library that the visual effects' QML
// module links: its start-up code (about 25 ms) otherwise runs on the window's thread, inside the
// first frame's wait, when the first screen that uses an effect is read. Call once, right after the
// application object is made (before it, the platform's own libraries would wait for this one).
void preloadEffectsLibrary();

// Loads the main window's QML into the engine as the program does: the graphics driver is loaded
// on a thread of its own meanwhile (preloadGraphicsDriver).
void loadMainWindow(QQmlApplicationEngine& engine, const QUrl& url);

// The first window asks the platform which OpenGL it has, and that loads the graphics driver: on
// Linux with Mesa a 25 MB library and the LLVM it links (about 100 ms, most of it binding their
// symbols), all on the window's thread just before the first frame. This loads that library on a
// thread of its own while the window's QML is read, so the platform finds it in place. It does
// nothing where another vendor's driver draws, where Qt Quick does not draw with OpenGL, or where
// the file is not found; then the platform loads what it needs itself, as before.
void preloadGraphicsDriver();

// Where Mesa's driver library is: all its drivers are one library under several names, swrast_dri.so
// among them, in the folders of LIBGL_DRIVERS_PATH or else in "dri" beside the system's libraries.
// Empty when not found (or not on Linux).
QString graphicsDriverFile();

// The folder of the picture cache: "pictures" in the per-user cache folder.
QString pictureCacheDir();

// Pictures (covers, mod pictures) go through one disk cache, so a picture seen once shows at once
// afterwards, also after a restart, without asking the server again. The image loader may ask for a
// manager from its own thread; each gets its own manager and cache object over the same folder.
class PictureCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
};

// A manager whose GET requests take a cached copy when there is one, whatever its age: pictures
// behind a URL do not change, and the window must not wait on the network for one it has.
class PictureNetworkManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit PictureNetworkManager(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};

// "image://asset/NAME": a picture of the program's own (qrc:/assets/NAME) uploaded as a texture
// of its own. A small picture otherwise goes into the scene graph's shared atlas, and the first
// one makes that atlas: a 2048 x 1024 texture that a software renderer allocates and clears
// inside the first frame (about 25 ms). The title's logo is in every first frame; the atlas
// waits for the first cover picture instead.
class AssetPictureProvider : public QQuickImageProvider {
public:
    AssetPictureProvider();
    QQuickTextureFactory* requestTexture(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The picture NAME of the program's assets at the size asked for (within it, keeping its
    // proportions; its own size when none); null for a name that is not one of them.
    static QImage load(const QString& name, const QSize& requestedSize);
};

} // namespace zentrova
