import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zentrova

// The frame every dialog of the port shares: a modal card over a darkened window that opens with
// a short fade and growth, closes on Escape and on a click beside it unless it is told not to, and
// answers its request once it has closed. A button answers through answer(); any other way of
// closing dismisses the request.
Popup {
    id: shell

    required property PromptRequest request
    readonly property var content: request.content
    // Escape and a click beside the card close it (the thinking dialog turns this off).
    property bool dismissable: true
    // Largest size the content may ask for; the window's own size bounds it further.
    property real maxWidth: 560
    property real maxHeight: 640
    property real preferredWidth: 460
    property int enterDuration: 220

    // Red is the main window's danger tone; orange and green have no place there.
    readonly property color dangerColor: Theme.danger
    readonly property color warningColor: "#F59E0B"
    readonly property color successColor: "#22C55E"

    property var pendingAnswer
    property bool answered: false

    function answer(value) {
        if (answered) {
            return
        }
        answered = true
        pendingAnswer = value
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    width: Math.min(preferredWidth, maxWidth, parent ? parent.width - 32 : preferredWidth)
    height: Math.min(implicitHeight, maxHeight, parent ? parent.height - 32 : implicitHeight)
    closePolicy: dismissable ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose

    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.foreground: Theme.textPrimary
    // Buttons show their labels as written, not in capitals.
    font.capitalization: Font.MixedCase

    background: Rectangle {
        radius: 20
        color: Theme.surfaceRaised
        border.color: Theme.outline
    }

    Overlay.modal: Rectangle {
        objectName: "dialogShade"
        color: "#A6000000"
        Accessible.role: Accessible.Button
        Accessible.name: "Cerrar"
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: shell.enterDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: shell.enterDuration; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    onClosed: {
        if (answered) {
            request.reply(pendingAnswer)
        } else {
            request.dismiss()
        }
    }

    // The card takes the keyboard focus, so that Escape reaches it, unless a field inside it has
    // already taken it. The host calls this again when a dialog stacked above this one closes.
    function takeFocus() {
        if (visible && !activeFocus) {
            forceActiveFocus()
        }
    }

    onOpened: takeFocus()

    Component.onCompleted: {
        open()
        takeFocus()
    }
}
