import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// The errors of a game's BepInEx log: a header with an insect, the title and a cross, then a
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
            Label {
                text: "\u2618"
                font.pixelSize: 22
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
            ToolButton {
                objectName: "closeButton"
                text: "\u2715"
                Accessible.name: "Cerrar"
                onClicked: dialog.answer(true)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outline
        }

        ColumnLayout {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            visible: dialog.content.errors.length === 0
            spacing: 10
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "\u2714"
                font.pixelSize: 40
                color: dialog.successColor
            }
            Label {
                objectName: "emptyText"
                Layout.alignment: Qt.AlignHCenter
                text: dialog.content.emptyText
                textFormat: Text.PlainText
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
                color: Qt.rgba(0.94, 0.27, 0.27, 0.10)
                border.color: Qt.rgba(0.94, 0.27, 0.27, 0.30)

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6

                    Rectangle {
                        objectName: "sourceBadge"
                        visible: modelData.source.length > 0
                        implicitWidth: badgeText.implicitWidth + 14
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: 6
                        color: Qt.rgba(0.94, 0.27, 0.27, 0.25)
                        Label {
                            id: badgeText
                            anchors.centerIn: parent
                            text: modelData.source
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: "#FCA5A5"
                        }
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
                        selectionColor: Theme.seed
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
