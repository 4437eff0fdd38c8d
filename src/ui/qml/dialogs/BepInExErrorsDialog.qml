import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The errors of a game's BepInEx log: a header with a bug, the title and a cross, then a
// red-tinted card per error (the plug-in's badge above its selectable message), or a green tick
// with "Sin errores" when there is none.
DialogShell {
    id: dialog
    objectName: "bepInExErrorsDialog"
    preferredWidth: 700
    maxWidth: 700
    maxHeight: 560

    contentItem: ColumnLayout {
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon {
                objectName: "bugIcon"
                name: "bug"
                size: 24
                color: dialog.dangerColor
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: dialog.content.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                font.bold: true
            }
            IconButton {
                objectName: "closeButton"
                iconName: "close"
                tip: "Cerrar"
                Accessible.name: "Cerrar"
                onClicked: dialog.answer(true)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outline
        }

        Column {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            visible: dialog.content.errors.length === 0
            spacing: 10
            Icon {
                objectName: "noErrorsIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                name: "checkCircle"
                size: 48
                color: dialog.successColor
            }
            Label {
                objectName: "emptyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: dialog.content.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }

        ListView {
            id: cards
            objectName: "errorCards"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 80)
            visible: count > 0
            clip: true
            spacing: 8
            model: dialog.content.errors
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: Rectangle {
                required property var modelData
                width: cards.width - 12
                implicitHeight: cardColumn.implicitHeight + 20
                radius: 12
                color: Qt.rgba(dialog.dangerColor.r, dialog.dangerColor.g, dialog.dangerColor.b, 0.08)
                border.color: Qt.rgba(dialog.dangerColor.r, dialog.dangerColor.g, dialog.dangerColor.b, 0.30)

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6

                    MiniChip {
                        objectName: "sourceBadge"
                        visible: modelData.source.length > 0
                        text: modelData.source
                        danger: true
                    }
                    TextEdit {
                        objectName: "errorMessage"
                        Layout.fillWidth: true
                        text: modelData.message
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.textPrimary
                        selectionColor: Theme.primary
                        selectedTextColor: Theme.textOnPrimary
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
