#include "ui/first_frame.h"

namespace zentrova {

void FirstFrame::setWindow(QQuickWindow* value) {
    if (target == value) {
        return;
    }
    disconnect(connection);
    target = value;
    if (target && !done) {
        connection = connect(
            target, &QQuickWindow::frameSwapped, this,
            [this] {
                if (done) {
                    return;
                }
                done = true;
                disconnect(connection);
                Q_EMIT drawn();
            },
            Qt::QueuedConnection);
    }
    Q_EMIT windowChanged();
}

} // namespace zentrova
