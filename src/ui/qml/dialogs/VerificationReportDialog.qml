import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// What "Verificar mods" found: the folder line, the danger chip when the folder is gone, and one
// row per installed mod with a green tick or a red outline and its status line.
DialogShell {
    id: dialog
    objectName: "verificationDialog"
    preferredWidth: 460
    maxWidth: 460
    maxHeight: 520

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
            objectName: "folderLine"
            Layout.fillWidth: true
            text: dialog.content.folderLine
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 12
            color: Theme.textMuted
        }

        MiniChip {
            objectName: "missingFolderChip"
            visible: dialog.content.missingFolderChip.length > 0
            text: dialog.content.missingFolderChip
            danger: true
        }

        Label {
            objectName: "emptyText"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.content.emptyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
        }

        ListView {
            id: rows
            objectName: "verificationRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 64)
            visible: count > 0
            clip: true
            model: dialog.content.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: ColumnLayout {
                required property var modelData
                required property int index
                width: rows.width
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    visible: index > 0
                    color: Theme.outline
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    spacing: 12

                    Icon {
                        objectName: modelData.ok ? "rowOkIcon" : "rowErrorIcon"
                        Layout.alignment: Qt.AlignTop
                        name: modelData.ok ? "checkCircle" : "errorOutline"
                        size: 22
                        color: modelData.ok ? dialog.successColor : dialog.dangerColor
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "rowModName"
                            Layout.fillWidth: true
                            text: modelData.modName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.weight: Font.DemiBold
                        }
                        Label {
                            objectName: "rowStatus"
                            Layout.fillWidth: true
                            text: modelData.statusLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: modelData.ok ? Theme.textMuted : dialog.dangerColor
                        }
                    }
                }
            }
        }

        DialogButton {
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignRight
            text: dialog.content.closeLabel
            onClicked: dialog.answer(true)
        }
    }
}
