import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// "Conflictos": the explanation, then per other mod the files this one overwrites ("Sobrescribe
// a …", an upward arrow in the primary colour) or that overwrite its own ("Sobrescrito por …", a
// downward arrow, muted), each list in install order; "Cerrar".
DialogShell {
    id: dialog
    objectName: "conflictsDialog"
    preferredWidth: 520
    maxWidth: 560
    maxHeight: 600

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            text: dialog.content.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            lineHeight: 1.2
        }

        ListView {
            id: groups
            objectName: "conflictGroups"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 96)
            clip: true
            spacing: 10
            model: dialog.content.groups
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: Rectangle {
                required property var modelData
                width: groups.width
                implicitHeight: groupColumn.implicitHeight + 20
                radius: 12
                color: Theme.surface
                border.color: Theme.outline

                ColumnLayout {
                    id: groupColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Icon {
                            name: modelData.overwrites ? "arrowUpward" : "arrowDownward"
                            size: 18
                            color: modelData.overwrites ? Theme.primary : Theme.textMuted
                        }
                        Label {
                            objectName: "conflictHeading"
                            Layout.fillWidth: true
                            text: modelData.heading
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.weight: Font.DemiBold
                        }
                    }
                    Label {
                        objectName: "conflictFiles"
                        Layout.fillWidth: true
                        text: modelData.files.join("\n")
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }
            }
        }

        DialogButton {
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignRight
            text: dialog.content.closeLabel
            filled: true
            onClicked: dialog.answer(true)
        }
    }
}
