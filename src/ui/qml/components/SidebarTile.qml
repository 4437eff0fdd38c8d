import QtQuick
import QtQuick.Controls
import Zentrova

// One profile in the sidebar: avatar letter, name (bold when selected), "{n} mods" ("1 mod").
//   name, modCount, avatarLetter   from the profile (plain text)
//   selected                       drawn in the primary colour (fill, border, accent bar, avatar)
//   hovered (read-only)            the pointer is over the tile; a faint fill when not selected
//   tapped()                       a left click
//   shareRequested()               "Compartir modpack" chosen in the right-click menu
Item {
    id: tile
    objectName: "profileTile"
    property string name
    property int modCount: 0
    property string avatarLetter: ViewRules.avatar(name)
    property bool selected: false
    readonly property bool hovered: mouse.containsMouse

    signal tapped()
    signal shareRequested()

    implicitWidth: 240
    implicitHeight: 60

    // Reached with Tab, selected with Space or Enter; the menu key opens the tile's menu.
    activeFocusOnTab: true
    Keys.onSpacePressed: tile.tapped()
    Keys.onReturnPressed: tile.tapped()
    Keys.onEnterPressed: tile.tapped()
    Keys.onMenuPressed: tile.openMenu()
    Accessible.role: Accessible.Button
    Accessible.name: name
    FocusRing { shown: tile.activeFocus; inset: 0; radius: 14 }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: tile.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                             : tile.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
        border.width: tile.selected ? 1 : 0
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.55)
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    Rectangle {
        objectName: "tileAccentBar"
        visible: tile.selected
        x: 0
        width: 4
        height: parent.height - 22
        anchors.verticalCenter: parent.verticalCenter
        radius: 2
        color: Theme.primary
    }

    Rectangle {
        id: avatar
        objectName: "tileAvatar"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 18
        color: tile.selected ? Theme.primary : Theme.surfaceHigh
        Label {
            anchors.centerIn: parent
            text: tile.avatarLetter
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: tile.selected ? Theme.textOnPrimary : Theme.textPrimary
        }
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            objectName: "tileTitle"
            width: parent.width
            text: tile.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            font.weight: tile.selected ? Font.Bold : Font.Medium
            color: Theme.textPrimary
        }
        Label {
            objectName: "tileSubtitle"
            text: ViewRules.modCount(tile.modCount)
            font.pixelSize: 12
            color: Theme.textMuted
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function (event) {
            if (event.button === Qt.RightButton)
                tile.openMenu()
            else
                tile.tapped()
        }
    }

    // Made on the first right click: a menu for each of twenty tiles took about 35 ms of the frame
    // that brings the tiles at every start.
    property Menu menu: null

    function openMenu() {
        if (!menu)
            menu = menuComponent.createObject(tile, { "parent": tile })
        menu.popup()
    }

    Component {
        id: menuComponent

        Menu {
            objectName: "tileMenu"
            MenuItem {
                objectName: "shareModpackItem"
                text: "Compartir modpack"
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    Icon { name: "share"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: "Compartir modpack"; anchors.verticalCenter: parent.verticalCenter; color: Theme.textPrimary }
                }
                onTriggered: tile.shareRequested()
            }
        }
    }
}
