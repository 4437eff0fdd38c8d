#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

// Tells QML, on its own thread, when a window has drawn its first frame, and a short while more
// (`delay`, 300 ms unless set): the frames right after the first bring the stored profiles, and
// the effects that wait for this must not hold them up. The window's frameSwapped signal may come
// from the render thread, where QML handlers must not run. Given a window that has already drawn a
// frame it is done at once. Costly effects wait for it, so that building their shaders does not
// hold up the first frames:
//   FirstFrame { id: shown; target: someItem.Window.window }  …  visible: shown.done
class FirstFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* target READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY drawn)
    // Milliseconds after the first frame before done.
    Q_PROPERTY(int delay MEMBER settleDelay NOTIFY delayChanged)
    // True: done as soon as the first frame has been handed to the renderer, while it is still
    // being drawn (this thread is free then), instead of once it is on screen.
    Q_PROPERTY(bool whenHandedOver READ whenHandedOver WRITE setWhenHandedOver NOTIFY whenHandedOverChanged)

public:
    explicit FirstFrame(QObject* parent = nullptr) : QObject(parent) {}

    QQuickWindow* window() const { return target; }
    void setWindow(QQuickWindow* value);
    bool isDone() const { return done; }
    bool whenHandedOver() const { return handedOver; }
    void setWhenHandedOver(bool value);

Q_SIGNALS:
    void windowChanged();
    void delayChanged();
    void whenHandedOverChanged();
    void drawn();

private:
    void finish();
    void follow();

    QPointer<QQuickWindow> target;
    int settleDelay = 300;
    QMetaObject::Connection connection;
    bool frameSeen = false;
    bool done = false;
    bool handedOver = false;
};

} // namespace zentrova
