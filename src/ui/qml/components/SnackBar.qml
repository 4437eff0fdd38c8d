import QtQuick
import QtQuick.Controls
import Zentrova

// The transient message at the bottom of the window, floating: it shows the home state's current
// message and slides away when the state clears it (after four seconds); the next queued message
// then comes in the same way.
//   text   the message to show ("" for none); plain text
Item {
    id: snack
    objectName: "snackBar"
    property string text
    // The message on the bar; kept while it slides away.
    property string shownText
    readonly property bool showing: card.opacity > 0

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: card.height + 24

    // A message that arrives while the last one is still leaving comes in after it has gone.
    property bool enterAfterLeave: false

    function comeIn() {
        shownText = text
        enter.restart()
    }

    onTextChanged: {
        if (text.length > 0) {
            if (leave.running)
                enterAfterLeave = true
            else
                comeIn()
        } else {
            enterAfterLeave = false
            enter.stop()
            leave.restart()
        }
    }

    Rectangle {
        id: card
        objectName: "snackCard"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: Math.min(640, snack.width - 48, message.implicitWidth + 40)
        height: message.implicitHeight + 28
        radius: 12
        color: "#2B2935"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
        opacity: 0
        visible: opacity > 0

        Label {
            id: message
            objectName: "snackText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 600, snack.width - 88)
            text: snack.shownText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: 14
        }
    }

    ParallelAnimation {
        id: enter
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation { target: card; property: "y"; from: 16; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }

    ParallelAnimation {
        id: leave
        onFinished: {
            if (snack.enterAfterLeave && snack.text.length > 0) {
                snack.enterAfterLeave = false
                snack.comeIn()
            }
        }
        NumberAnimation { target: card; property: "opacity"; to: 0; duration: 180; easing.type: Easing.InCubic }
        NumberAnimation { target: card; property: "y"; to: 16; duration: 180; easing.type: Easing.InCubic }
    }
}
