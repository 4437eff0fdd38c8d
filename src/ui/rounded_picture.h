#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QSGGeometryNode;
class QSGTexture;
class QSGTextureProvider;

namespace zentrova {

// Draws the picture of an Image (fill mode PreserveAspectCrop) with rounded corners, straight from
// the picture's own texture: no layer, no mask and no shader of its own, only the scene graph's
// plain texture material, which every picture uses anyway. A list of cards or rows then costs what
// its pictures cost, where a rounded mask took an offscreen layer per delegate.
//   RoundedPicture { image: someHiddenImage; radius: 10; bottomCorners: false }
class RoundedPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The Image that loads the picture; usually hidden, since this item draws it.
    Q_PROPERTY(QQuickItem* image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // False: only the top corners are rounded (a picture at the top of a card).
    Q_PROPERTY(bool bottomCorners READ bottomCorners WRITE setBottomCorners NOTIFY bottomCornersChanged)
    // Above 1 the picture is drawn that much larger inside the same rounded box (a hover zoom that
    // keeps the corners).
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)

public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);

    QQuickItem* image() const { return source; }
    void setImage(QQuickItem* value);
    qreal radius() const { return cornerRadius; }
    void setRadius(qreal value);
    bool bottomCorners() const { return roundBottom; }
    void setBottomCorners(bool value);
    qreal zoom() const { return pictureZoom; }
    void setZoom(qreal value);

    // The outline of a w × h box with corners of radius r (none at the bottom when !bottom), as a
    // closed polygon going round clockwise from the top-left corner's start.
    static QList<QPointF> outline(qreal w, qreal h, qreal r, bool bottom);

Q_SIGNALS:
    void imageChanged();
    void radiusChanged();
    void bottomCornersChanged();
    void zoomChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void releaseResources() override;

private:
    QPointer<QQuickItem> source;
    qreal cornerRadius = 0;
    bool roundBottom = true;
    qreal pictureZoom = 1;
    QMetaObject::Connection sourceStatus;
    // Touched on the render thread only, while the window's thread waits.
    QPointer<QSGTextureProvider> watched;
    QMetaObject::Connection textureWatch;
    // The render thread's: the node drawn now (it owns the empty picture it falls back to).
    void followTexture();
    QSGGeometryNode* paintNode = nullptr;
};

} // namespace zentrova
