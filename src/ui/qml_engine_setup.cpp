/*
 * Sets up the QML engine and the start of the main window. The engine gets the qrc import path, a
 * network factory whose managers keep GET replies in one shared disk cache, the "asset" texture
 * provider and the icon font. Detached threads load the shader tools library and, on Linux, Mesa's
 * driver ahead of the window's thread, so the first frame finds them already loaded. Asset
 * pictures are read from qrc, scaled while they are decoded, and wrapped in a texture factory of
 * their own.
 */
#include "ui/qml_engine_setup.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLibrary>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QNetworkDiskCache>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QStandardPaths>
#include <thread>

namespace zentrova {

namespace {

// The disk cache's ceiling: 200 × 1024 × 1024 = 209,715,200 bytes; past it the cache drops older
// files.
constexpr qint64 pictureCacheBytes = 200LL * 1024 * 1024;
constexpr int pictureTransferTimeoutMs = 30000;

// Hands the whole picture over as one texture; its size and byte count tell the engine's image
// cache what it holds.
class OwnTextureFactory : public QQuickTextureFactory {
public:
    explicit OwnTextureFactory(QImage picture) : picture(std::move(picture)) {}
    QSGTexture* createTexture(QQuickWindow* window) const override {
        // Without the TextureCanUseAtlas option the texture never goes into the shared atlas, so a
        // logo in the first frame does not make the atlas.
        return window->createTextureFromImage(picture); // no TextureCanUseAtlas
    }
    QSize textureSize() const override { return picture.size(); }
    int textureByteCount() const override { return int(picture.sizeInBytes()); }
    QImage image() const override { return picture; }

private:
    QImage picture;
};

} // namespace

void preloadEffectsLibrary() {
    // The library stays loaded (a QLibrary is never unloaded unless asked to); the QML module then
    // finds it in place. Nothing depends on this succeeding: the module loads it itself otherwise.
    std::thread([] { QLibrary(QStringLiteral("Qt6ShaderTools"), 6).load(); }).detach();
}

QString graphicsDriverFile() {
#ifdef Q_OS_LINUX
    // LIBGL_DRIVERS_PATH folders come first, in order, and empty entries (as in "a::b") are
    // skipped; Qt's own "dri" folder is tried last, and the first folder holding a regular
    // swrast_dri.so wins.
    QStringList folders = qEnvironmentVariable("LIBGL_DRIVERS_PATH").split(u':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/dri");
    for (const QString& folder : folders) {
        const QString file = folder + QStringLiteral("/swrast_dri.so");
        if (QFileInfo(file).isFile()) {
            return file;
        }
    }
#endif
    return {};
}

void preloadGraphicsDriver() {
#ifdef Q_OS_LINUX
    // With that vendor's driver in the kernel, its own library draws, not this one.
    if (QFileInfo::exists(QStringLiteral("/proc/driver/nvidia/version")) ||
        QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        return;
    }
    // Only reached when Qt Quick draws with OpenGL and the other vendor's kernel driver is absent;
    // an empty path leaves loading to the platform.
    const QString file = graphicsDriverFile();
    if (file.isEmpty()) {
        return;
    }
    // The path is captured by value because the detached thread outlives this call; the library
    // stays loaded after the thread ends.
    std::thread([file] {
        QLibrary driver(file);
        // Bound in full now, as the driver's loader asks for it, so none of that is left for it.
        driver.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        driver.load();
    }).detach();
#endif
}

void loadMainWindow(QQmlApplicationEngine& engine, const QUrl& url) {
    // The preload starts first so that it runs while the engine reads the QML.
    preloadGraphicsDriver();
    engine.load(url);
}

QString pictureCacheDir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures");
}

void setUpQmlEngine(QQmlEngine& engine) {
    // The module's qmldir lives at qrc:/Zentrova/qmldir.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Static so that it outlives the engine, which does not take ownership of the factory.
    static PictureCacheFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("asset"), new AssetPictureProvider);
    // The icons of every screen are glyphs of this font.
    static const int iconFont =
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
    if (iconFont < 0) {
        qWarning("Zentrova: the icon font could not be loaded");
    }
}

AssetPictureProvider::AssetPictureProvider() : QQuickImageProvider(QQmlImageProviderBase::Texture) {}

QImage AssetPictureProvider::load(const QString& name, const QSize& requestedSize) {
    // One file name of the assets folder, nothing that reaches beyond it.
    if (name.isEmpty() || QFileInfo(name).fileName() != name || name.startsWith(u'.')) {
        return {};
    }
    QImageReader reader(QStringLiteral(":/assets/") + name);
    const QSize own = reader.size();
    // A 400 × 200 picture asked for at 100 × 100 decodes at 100 × 50; when either requested side
    // is not positive, the picture keeps its own size.
    if (own.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0) {
        reader.setScaledSize(own.scaled(requestedSize, Qt::KeepAspectRatio));
    }
    // A failed read gives a null image, so requestTexture returns nullptr for it.
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QQuickTextureFactory* AssetPictureProvider::requestTexture(const QString& id, QSize* size,
                                                           const QSize& requestedSize) {
    const QImage picture = load(id, requestedSize);
    if (size) {
        *size = picture.size();
    }
    return picture.isNull() ? nullptr : new OwnTextureFactory(picture);
}

QNetworkAccessManager* PictureCacheFactory::create(QObject* parent) {
    auto* manager = new PictureNetworkManager(parent);
    // Parented to its manager, so it goes with it; every manager's cache shares the one folder.
    auto* cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(pictureCacheDir());
    cache->setMaximumCacheSize(pictureCacheBytes);
    manager->setCache(cache);
    return manager;
}

PictureNetworkManager::PictureNetworkManager(QObject* parent) : QNetworkAccessManager(parent) {
    // Redirects are followed unless they go from https to http.
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    setTransferTimeout(pictureTransferTimeoutMs);
}

QNetworkReply* PictureNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData) {
    if (op != GetOperation) {
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
    QNetworkRequest cached(request);
    // PreferCache takes a stored copy whatever its expiry; only GET requests are changed.
    cached.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    cached.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    return QNetworkAccessManager::createRequest(op, cached, outgoingData);
}

} // namespace zentrova
