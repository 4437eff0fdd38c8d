#include "ui/rounded_picture.h"

#include <QImage>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTextureProvider>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <memory>

namespace zentrova {

namespace {

// Enough segments per corner that the curve strays less than about a tenth of a pixel from the arc.
int cornerSegments(qreal radius) {
    return std::clamp(int(std::ceil(radius / 2)), 4, 32);
}

// The node keeps the empty picture it falls back on: the scene graph deletes its nodes on the
// render thread, also when the window goes, so that texture goes with its renderer and never leaks.
class PictureNode : public QSGGeometryNode {
public:
    std::unique_ptr<QSGTexture> blank;
};

} // namespace

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void RoundedPicture::setImage(QQuickItem* value) {
    if (source == value) {
        return;
    }
    disconnect(sourceStatus);
    source = value;
    if (source) {
        // A new picture (a new source, or the same one loaded) shows up in the texture; the
        // texture provider's own signal comes from the render thread and is watched as well.
        const QMetaObject* meta = source->metaObject();
        const QMetaMethod repaint = metaObject()->method(metaObject()->indexOfSlot("update()"));
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == "statusChanged") {
                sourceStatus = connect(source, method, this, repaint);
                break;
            }
        }
    }
    update();
    Q_EMIT imageChanged();
}

void RoundedPicture::setRadius(qreal value) {
    if (qFuzzyCompare(cornerRadius, value)) {
        return;
    }
    cornerRadius = value;
    update();
    Q_EMIT radiusChanged();
}

void RoundedPicture::setBottomCorners(bool value) {
    if (roundBottom == value) {
        return;
    }
    roundBottom = value;
    update();
    Q_EMIT bottomCornersChanged();
}

void RoundedPicture::setZoom(qreal value) {
    if (qFuzzyCompare(pictureZoom, value)) {
        return;
    }
    pictureZoom = value;
    update();
    Q_EMIT zoomChanged();
}

QList<QPointF> RoundedPicture::outline(qreal w, qreal h, qreal r, bool bottom) {
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    QList<QPointF> points;
    // Each corner: its centre and the angle its arc starts at (screen coordinates, y down).
    const int segments = cornerSegments(r);
    auto arc = [&](qreal cx, qreal cy, qreal from) {
        for (int i = 0; i <= segments; ++i) {
            const qreal angle = qDegreesToRadians(from + 90.0 * i / segments);
            points.append(QPointF(cx + r * qCos(angle), cy + r * qSin(angle)));
        }
    };
    const qreal rb = bottom ? r : 0;
    arc(r, r, 180);          // top left, from the left edge to the top edge
    arc(w - r, r, 270);      // top right
    if (rb > 0) {
        arc(w - rb, h - rb, 0); // bottom right
        arc(rb, h - rb, 90);    // bottom left
    } else {
        points.append(QPointF(w, h));
        points.append(QPointF(0, h));
    }
    return points;
}

QSGNode* RoundedPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(old);
    QSGTexture* texture = nullptr;
    if (source && source->isTextureProvider()) {
        QSGTextureProvider* provider = source->textureProvider();
        if (provider != watched) {
            disconnect(textureWatch);
            watched = provider;
            if (provider) {
                // Emitted on the render thread while the Image syncs, which may be after this
                // item's own sync in the same frame: the old texture is freed before that frame
                // is drawn, so the material takes the new one right there, not a frame later.
                textureWatch = connect(
                    provider, &QSGTextureProvider::textureChanged, this,
                    [this] {
                        followTexture();
                        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
                    },
                    Qt::DirectConnection);
            }
        }
        texture = provider ? provider->texture() : nullptr;
    }
    const qreal w = width();
    const qreal h = height();
    if (!texture || w <= 0 || h <= 0 || texture->textureSize().isEmpty()) {
        delete node;
        paintNode = nullptr;
        return nullptr;
    }
    if (!node) {
        auto* made = new PictureNode;
        QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        made->blank.reset(window()->createTextureFromImage(empty));
        node = made;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGTextureMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    auto* material = static_cast<QSGTextureMaterial*>(node->material());
    material->setTexture(texture);
    material->setFiltering(QSGTexture::Linear);
    material->setMipmapFiltering(QSGTexture::None);

    // The middle part of the picture that fills the box at its own aspect ratio, as the Image's
    // PreserveAspectCrop would show it, in the texture's coordinates (a picture may sit in an atlas).
    const QSizeF picture = texture->textureSize();
    const qreal scale =
        std::max(w / picture.width(), h / picture.height()) * std::max<qreal>(1, pictureZoom);
    const QSizeF shown(w / scale / picture.width(), h / scale / picture.height());
    const QRectF sub = texture->normalizedTextureSubRect();
    const QRectF crop(sub.x() + (1 - shown.width()) / 2 * sub.width(),
                      sub.y() + (1 - shown.height()) / 2 * sub.height(), shown.width() * sub.width(),
                      shown.height() * sub.height());

    // A fan of triangles from the middle to each edge of the outline (the renderer takes no fans).
    const QList<QPointF> points = outline(w, h, cornerRadius, roundBottom);
    QSGGeometry* geometry = node->geometry();
    geometry->allocate(int(points.size()) * 3);
    QSGGeometry::TexturedPoint2D* vertices = geometry->vertexDataAsTexturedPoint2D();
    auto place = [&](int at, QPointF p) {
        vertices[at].set(float(p.x()), float(p.y()), float(crop.x() + p.x() / w * crop.width()),
                         float(crop.y() + p.y() / h * crop.height()));
    };
    const QPointF middle(w / 2, h / 2);
    for (int i = 0; i < points.size(); ++i) {
        place(3 * i, middle);
        place(3 * i + 1, points[i]);
        place(3 * i + 2, points[(i + 1) % points.size()]);
    }
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    paintNode = node;
    return node;
}

void RoundedPicture::followTexture() {
    if (!paintNode) {
        return;
    }
    QSGTexture* texture = watched ? watched->texture() : nullptr;
    // Until the next sync lays the picture out again, a texture that is gone draws nothing.
    auto* material = static_cast<QSGTextureMaterial*>(paintNode->material());
    material->setTexture(texture && !texture->textureSize().isEmpty() ? texture
                                                                      : static_cast<PictureNode*>(paintNode)->blank.get());
    paintNode->markDirty(QSGNode::DirtyMaterial);
}

void RoundedPicture::releaseResources() {
    paintNode = nullptr;
}

} // namespace zentrova
