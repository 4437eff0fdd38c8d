#include "ui/first_frame.h"

#include <QTimer>

namespace zentrova {

namespace {

// Set on a window once it has shown a frame: an item made later learns at once that the window's
// first frame is behind it, instead of waiting for the next one.
constexpr const char* drawnMark = "zentrovaFirstFrameDrawn";

} // namespace

void FirstFrame::setWindow(QQuickWindow* value) {
    if (target == value) {
        return;
    }
    disconnect(connection);
    target = value;
    if (target && !done && target->property(drawnMark).toBool()) {
        done = true;
        Q_EMIT windowChanged();
        Q_EMIT drawn();
        return;
    }
    follow();
    Q_EMIT windowChanged();
}

void FirstFrame::setWhenHandedOver(bool value) {
    if (handedOver == value) {
        return;
    }
    handedOver = value;
    follow();
    Q_EMIT whenHandedOverChanged();
}

void FirstFrame::follow() {
    disconnect(connection);
    if (!target || done || frameSeen) {
        return;
    }
    // Both signals come from the render thread; the handler runs on this object's thread.
    connection = connect(
        target, handedOver ? &QQuickWindow::afterSynchronizing : &QQuickWindow::frameSwapped, this,
        [this] {
            if (frameSeen) {
                return; // a second frame queued before the first was handled
            }
            frameSeen = true;
            disconnect(connection);
            // Only a frame on screen marks the window as drawn.
            if (target && !handedOver) {
                target->setProperty(drawnMark, true);
            }
            if (settleDelay > 0) {
                QTimer::singleShot(settleDelay, this, &FirstFrame::finish);
            } else {
                finish();
            }
        },
        Qt::QueuedConnection);
}

void FirstFrame::finish() {
    if (done) {
        return;
    }
    done = true;
    Q_EMIT drawn();
}

} // namespace zentrova
