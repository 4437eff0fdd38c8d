import QtQuick
import QtQuick.Controls
import Zentrova

// A clickable chip of the profile header, on the dark cover: an optional icon and a label.
//   text, iconName   label (plain text) and a key of Theme.icons ("" for none)
//   selected         drawn filled in the primary colour (never with a check mark)
//   tip              tooltip ("" for none)
//   clicked()
Rectangle {
    id: chip
    property string text
    property string iconName
    property bool selected: false
    property string tip
    readonly property bool hovered: mouse.containsMouse
    signal clicked()

    // Reached with Tab and pressed with Space or Enter, like the buttons beside it.
    activeFocusOnTab: true
    Keys.onSpacePressed: chip.clicked()
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text
    FocusRing { shown: chip.activeFocus; radius: chip.radius + 3 }

    implicitWidth: row.implicitWidth + 22
    implicitHeight: 30
    radius: 10
    color: selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, hovered ? 0.5 : 0.4)
                    : hovered ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.08)
    border.width: 1
    border.color: selected ? Theme.primary : Qt.rgba(1, 1, 1, 0.22)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Icon {
            visible: chip.iconName.length > 0
            name: chip.iconName
            size: 16
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.clicked()
    }

    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 400
}
