import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Zentrova

// One installed mod: 44 × 44 picture (puzzle piece on a primary tint without one or when it fails),
// name, "Instalado: {time}" / "Desactivado · {time}", a switch and "Desinstalar". A disabled mod's
// row is drawn at 55 % opacity. While an operation on the mod runs, a spinner stands beside the
// switch and neither the switch nor "Desinstalar" takes a click.
//   name, pictureUrl, isEnabled, installedLine   from the mod (plain text)
//   busy                  an operation on this installation runs
//   conflicts             how many of its files another installed mod also writes; a chip
//                         "Conflictos: {n}" when any, whose click asks for the list
//   conflictsRequested()  the chip was clicked
//   update                "Nueva versión: {version}" when a newer version is known, else ""; shows
//                         it beside an "Actualizar" button
//   updateRequested()     "Actualizar"
//   toggled(bool value)   the switch was flipped to value (it shows isEnabled until the mod changes)
//   uninstallRequested()  "Desinstalar"
//   tapped()              a click on the row elsewhere
Item {
    id: row
    objectName: "installedModRow"
    property string name
    property string pictureUrl
    property bool isEnabled: true
    property string installedLine
    property bool busy: false
    property int conflicts: 0
    property string update

    signal toggled(bool value)
    signal conflictsRequested()
    signal updateRequested()
    signal uninstallRequested()
    signal tapped()

    implicitWidth: 600
    implicitHeight: 68

    Item {
        id: body
        anchors.fill: parent
        opacity: row.isEnabled ? 1 : 0.55

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.tapped()
        }

        Item {
            id: pictureBox
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
            }
            Icon {
                objectName: "rowPuzzle"
                anchors.centerIn: parent
                name: "extension"
                size: 24
                color: Theme.primary
                visible: picture.status !== Image.Ready
            }
            Image {
                id: picture
                anchors.fill: parent
                source: row.pictureUrl
                sourceSize.width: 88
                sourceSize.height: 88
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
                visible: false
            }
            RoundedPicture {
                objectName: "rowPicture"
                readonly property alias status: picture.status
                readonly property alias source: picture.source
                anchors.fill: parent
                image: picture
                radius: 10
                visible: picture.status === Image.Ready
            }
        }

        Column {
            anchors.left: pictureBox.right
            anchors.leftMargin: 14
            anchors.right: controls.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Label {
                objectName: "rowTitle"
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Label {
                objectName: "rowSubtitle"
                width: parent.width
                text: row.installedLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.textMuted
            }
        }

        Row {
            id: controls
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            AbstractButton {
                id: updateButton
                objectName: "rowUpdate"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.update !== ""
                enabled: !row.busy
                opacity: enabled ? 1 : 0.4
                text: "Actualizar"
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: row.update
                ToolTip.delay: 400
                onClicked: row.updateRequested()
                FocusRing { shown: updateButton.visualFocus; inset: 2; radius: height / 2 + 2 }
                contentItem: Row {
                    spacing: 4
                    Icon {
                        name: "upgrade"
                        size: 14
                        color: Theme.textOnPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        objectName: "rowUpdateLabel"
                        text: row.update + " · " + updateButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textOnPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: updateButton.hovered ? Qt.lighter(Theme.primary, 1.1) : Theme.primary
                }
            }

            Item { width: 6; height: 1; visible: updateButton.visible }

            AbstractButton {
                id: conflictsChip
                objectName: "rowConflicts"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.conflicts > 0
                text: "Conflictos: " + row.conflicts
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: "Ver qué archivos comparte con otros mods"
                ToolTip.delay: 400
                onClicked: row.conflictsRequested()
                FocusRing { shown: conflictsChip.visualFocus; inset: 2; radius: height / 2 + 2 }
                contentItem: Row {
                    spacing: 4
                    Icon {
                        name: "warning"
                        size: 14
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: conflictsChip.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, conflictsChip.hovered ? 0.2 : 0.12)
                    border.width: 1
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.4)
                }
            }

            Item { width: 6; height: 1; visible: conflictsChip.visible }

            // Made only while the row is busy: a list of rows creates none.
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: row.busy
                visible: active
                sourceComponent: BusyIndicator {
                    objectName: "rowBusy"
                    width: 22
                    height: 22
                    padding: 0
                    running: true
                }
            }

            FlatSwitch {
                id: enabledSwitch
                objectName: "rowSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: row.isEnabled
                enabled: !row.busy
                FocusRing { shown: enabledSwitch.visualFocus; inset: -2; radius: height / 2 }
                onToggled: {
                    const wanted = checked
                    // The switch shows the stored state; it moves once the mod has changed.
                    checked = Qt.binding(function () { return row.isEnabled })
                    row.toggled(wanted)
                }
            }

            IconButton {
                objectName: "rowUninstall"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "deleteOutline"
                tip: "Desinstalar"
                iconColor: Theme.danger
                enabled: !row.busy
                opacity: enabled ? 1 : 0.4
                onClicked: row.uninstallRequested()
            }
        }
    }
}
