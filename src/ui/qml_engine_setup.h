#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace zentrova {

// Gives QML the engine set-up the program uses: the import path of the Zentrova module and the
// picture cache. The program and the window tests both go through it.
void setUpQmlEngine(QQmlEngine& engine);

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

} // namespace zentrova
