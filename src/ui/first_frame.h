#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

// Tells QML, on its own thread, when a window has drawn its first frame. The window's
// frameSwapped signal may come from the render thread, where QML handlers must not run. Given a
// window that has already drawn a frame it is done at once. Costly effects wait for it, so that
// building their shaders does not hold up the first frame:
//   FirstFrame { id: shown; target: someItem.Window.window }  …  visible: shown.done
class FirstFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* target READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY drawn)

public:
    explicit FirstFrame(QObject* parent = nullptr) : QObject(parent) {}

    QQuickWindow* window() const { return target; }
    void setWindow(QQuickWindow* value);
    bool isDone() const { return done; }

Q_SIGNALS:
    void windowChanged();
    void drawn();

private:
    QPointer<QQuickWindow> target;
    QMetaObject::Connection connection;
    bool done = false;
};

} // namespace zentrova
