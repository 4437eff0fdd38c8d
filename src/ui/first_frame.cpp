#include "ui/first_frame.h"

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
                if (done) {
                    return;
                }
                done = true;
                disconnect(connection);
                if (target) {
                    target->setProperty(drawnMark, true);
                }
                Q_EMIT drawn();
            },
            Qt::QueuedConnection);
    }
    Q_EMIT windowChanged();
}

} // namespace zentrova
