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
    if (target && !done) {
        connection = connect(
            target, &QQuickWindow::frameSwapped, this,
            [this] {
                if (frameSeen) {
                    return; // a second frame queued before the first was handled
                }
                frameSeen = true;
                disconnect(connection);
                if (target) {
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
    Q_EMIT windowChanged();
}

void FirstFrame::finish() {
    if (done) {
        return;
    }
    done = true;
    Q_EMIT drawn();
}

} // namespace zentrova
