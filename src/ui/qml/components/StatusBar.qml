import QtQuick
import QtQuick.Controls
import Zentrova

// The status of the selected profile's running or last operation, a card across the content: an
// 18-pixel spinning ring while busy (a check mark once done, an error mark in the danger colour after
// a failure), the status text ("Procesando..." while busy without one) on up to three lines and,
// while busy with a progress, the rounded percentage, and "Cancelar" while the operation can be
// stopped. A click elsewhere on the bar opens the whole text.
//   busy, statusText, error   from the HomePageState
//   progress                  a fraction 0–1, or undefined for none
//   cancellable               the operation can be stopped: shows "Cancelar"
//   opened()                  the bar was clicked
//   cancelled()               "Cancelar" was pressed
Rectangle {
    id: bar
    objectName: "statusBar"
    property bool busy: false
    property string statusText
    property bool error: false
    property var progress: undefined
    property bool cancellable: false
    readonly property bool hasProgress: progress !== undefined && progress !== null
    signal opened()
    signal cancelled()

    implicitHeight: Math.max(52, statusLabel.implicitHeight + 28)
    radius: 14
    color: Qt.rgba(Theme.surfaceRaised.r, Theme.surfaceRaised.g, Theme.surfaceRaised.b, 0.85)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.06)

    BusyIndicator {
        id: spinner
        objectName: "statusSpinner"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        padding: 0
        visible: bar.busy
        running: bar.busy
    }

    Icon {
        objectName: "statusDone"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        name: "checkCircle"
        size: 20
        color: Theme.primary
        visible: !bar.busy && !bar.error
    }

    Icon {
        objectName: "statusError"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        name: "errorOutline"
        size: 20
        color: Theme.danger
        visible: !bar.busy && bar.error
    }

    Label {
        id: statusLabel
        objectName: "statusText"
        anchors.left: parent.left
        anchors.leftMargin: 48
        anchors.right: percent.visible ? percent.left : (cancelButton.visible ? cancelButton.left : parent.right)
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.busy && bar.statusText.length === 0 ? "Procesando..." : bar.statusText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        color: bar.error && !bar.busy ? Theme.danger : Theme.textPrimary
        font.pixelSize: 14
    }

    MouseArea {
        objectName: "statusOpen"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bar.opened()
    }

    Label {
        id: percent
        objectName: "statusPercent"
        anchors.right: cancelButton.visible ? cancelButton.left : parent.right
        anchors.rightMargin: cancelButton.visible ? 8 : 16
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.busy && bar.hasProgress
        text: bar.hasProgress ? ViewRules.percent(bar.progress) : ""
        font.pixelSize: 14
        font.weight: Font.Bold
        color: Theme.primary
    }

    // Above the bar's own click area, so that a press stops the operation instead of opening the text.
    DialogButton {
        id: cancelButton
        objectName: "statusCancel"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.cancellable
        text: "Cancelar"
        iconName: "close"
        onClicked: bar.cancelled()
    }
}
