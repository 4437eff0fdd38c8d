import QtQuick
import Zentrova

// The right side of the window, keyed by the selected profile's name ("__none__" without one; empty,
// and nothing shown, until the stored profiles have been read).
// When the key changes the old content cross-fades out while the new one fades in and slides from
// 2 % of the width to its place (320 ms, ease-out cubic). A change inside one profile keeps the same
// content, which redraws in place.
//   home          the HomePageState
//   key           (read-only) the current key
//   currentItem   (read-only) the shown content (a WelcomeView or a ProfileContent)
//   transitioning (read-only) a cross-fade is running
Item {
    id: area
    objectName: "contentArea"
    required property HomePageState home
    readonly property string key: !home.profilesRead ? "" : home.hasSelection ? home.selectedProfileName : "__none__"
    property Item currentItem: null
    readonly property bool transitioning: crossFade.running

    clip: true

    Component {
        id: welcomeComponent
        WelcomeView {}
    }

    Component {
        id: profileComponent
        ProfileContent {}
    }

    ParallelAnimation {
        id: crossFade
        property Item incoming: null
        property Item outgoing: null
        NumberAnimation { target: crossFade.incoming; property: "opacity"; from: 0; to: 1; duration: 320; easing.type: Easing.OutCubic }
        NumberAnimation { target: crossFade.incoming; property: "x"; from: area.width * 0.02; to: 0; duration: 320; easing.type: Easing.OutCubic }
        NumberAnimation { target: crossFade.outgoing; property: "opacity"; to: 0; duration: 320; easing.type: Easing.OutCubic }
        NumberAnimation { target: crossFade.outgoing; property: "x"; to: area.width * 0.02; duration: 320; easing.type: Easing.OutCubic }
        onFinished: area.dropOutgoing()
    }

    function dropOutgoing() {
        if (crossFade.outgoing) {
            crossFade.outgoing.destroy()
            crossFade.outgoing = null
        }
    }

    function show(animated) {
        if (crossFade.running) {
            crossFade.complete()
            dropOutgoing()
        }
        const old = currentItem
        const next = key === "" ? null
                : key === "__none__"
                ? welcomeComponent.createObject(area, { "width": area.width, "height": area.height })
                : profileComponent.createObject(area, { "home": area.home, "profileName": area.home.selectedProfileName,
                                                        "width": area.width, "height": area.height })
        if (next) {
            next.width = Qt.binding(function () { return area.width })
            next.height = Qt.binding(function () { return area.height })
        }
        currentItem = next
        if (!old)
            return
        if (!animated || !next) {
            old.destroy()
            return
        }
        next.opacity = 0
        crossFade.incoming = next
        crossFade.outgoing = old
        crossFade.start()
    }

    // The key settles while the window is being made (the state arrives through bindings): the
    // first content is made once, at completion, not also for that settling.
    property bool made: false
    onKeyChanged: {
        if (made)
            show(true)
    }
    Component.onCompleted: {
        made = true
        show(false)
    }
}
