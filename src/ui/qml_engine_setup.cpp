#include "ui/qml_engine_setup.h"

#include <QDir>
#include <QFontDatabase>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QStandardPaths>

namespace zentrova {

namespace {

constexpr qint64 pictureCacheBytes = 200LL * 1024 * 1024;
constexpr int pictureTransferTimeoutMs = 30000;

} // namespace

QString pictureCacheDir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures");
}

void setUpQmlEngine(QQmlEngine& engine) {
    // The module's qmldir lives at qrc:/Zentrova/qmldir.
    engine.addImportPath(QStringLiteral("qrc:/"));
    static PictureCacheFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    // The icons of every screen are glyphs of this font.
    static const int iconFont =
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
    if (iconFont < 0) {
        qWarning("Zentrova: the icon font could not be loaded");
    }
}

QNetworkAccessManager* PictureCacheFactory::create(QObject* parent) {
    auto* manager = new PictureNetworkManager(parent);
    auto* cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(pictureCacheDir());
    cache->setMaximumCacheSize(pictureCacheBytes);
    manager->setCache(cache);
    return manager;
}

PictureNetworkManager::PictureNetworkManager(QObject* parent) : QNetworkAccessManager(parent) {
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    setTransferTimeout(pictureTransferTimeoutMs);
}

QNetworkReply* PictureNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData) {
    if (op != GetOperation) {
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
    QNetworkRequest cached(request);
    cached.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    cached.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    return QNetworkAccessManager::createRequest(op, cached, outgoingData);
}

} // namespace zentrova
