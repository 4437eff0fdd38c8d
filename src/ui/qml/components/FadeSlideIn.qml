import QtQuick
import Zentrova

// An entry effect that plays once: after `delay` ms the content fades in while it rises `offset`
// pixels to its place (460 ms, ease-out cubic). Before the delay it is invisible and `offset` below.
// Removing the element before its delay means the animation never starts; redrawing it later does
// not replay it.
//   delay     ms before the animation starts
//   offset    vertical travel in pixels
//   played    set true to show the content at once, without the effect (an element seen before)
//   value     the eased value v (0 → 1); started: whether the animation has begun
//   content   the children (default property); they fill the element, whose implicit size is the
//             first child's
Item {
    id: root
    property int delay: 0
    property real offset: 0
    property bool played: false
    property real value: played ? 1 : 0
    readonly property bool started: startedFlag
    property bool startedFlag: played
    default property alias content: holder.data

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Item {
        id: holder
        anchors.fill: parent
        opacity: Math.max(0, Math.min(1, root.value))
        visible: opacity > 0
        transform: Translate { y: (1 - root.value) * root.offset }
    }

    NumberAnimation {
        id: animation
        target: root
        property: "value"
        from: 0
        to: 1
        duration: 460
        easing.type: Easing.OutCubic
    }

    Timer {
        id: wait
        interval: Math.max(0, root.delay)
        onTriggered: root.begin()
    }

    function begin() {
        startedFlag = true
        animation.start()
    }

    Component.onCompleted: {
        if (played)
            return
        if (delay > 0)
            wait.start()
        else
            begin()
    }
}
