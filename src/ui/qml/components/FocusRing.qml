import QtQuick
import Zentrova

// The ring around a control that has the keyboard's focus, so that moving with Tab shows where
// Enter or Space will act. A click with the mouse never shows it (controls pass visualFocus, which
// is true only for focus that came from the keyboard).
//   shown   whether to draw it
//   inset   how far outside the control's edges it lies
Rectangle {
    objectName: "focusRing"
    property bool shown: false
    property real inset: 3

    anchors.fill: parent
    anchors.margins: -inset
    radius: 12
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    z: 100
}
