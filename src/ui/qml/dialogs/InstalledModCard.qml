import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Zentrova

// The card of an installed mod that has no Nexus identity: its picture at 16:9 when it has one,
// its name, the installation time, the tinted note with its files, and "Cerrar".
DialogShell {
    id: dialog
    objectName: "installedModCard"
    preferredWidth: 520
    maxWidth: 520
    maxHeight: 740

    contentItem: ScrollView {
        id: scroller
        contentWidth: availableWidth
        clip: true
        implicitHeight: column.implicitHeight

        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 12

            Rectangle {
                id: pictureFrame
                objectName: "cardPicture"
                Layout.fillWidth: true
                Layout.preferredHeight: width * 9 / 16
                visible: dialog.content.pictureUrl.length > 0
                radius: 12
                color: Theme.surface
                // The picture takes the frame's rounded corners.
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: pictureFrame.width
                        height: pictureFrame.height
                        radius: 12
                    }
                }

                Image {
                    anchors.fill: parent
                    source: dialog.content.pictureUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                }
            }

            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: dialog.content.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.bold: true
            }

            Label {
                objectName: "installedLine"
                Layout.fillWidth: true
                text: dialog.content.installedLine
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textMuted
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: note.implicitHeight + 24
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)

                Label {
                    id: note
                    objectName: "cardNote"
                    anchors.fill: parent
                    anchors.margins: 12
                    text: dialog.content.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.2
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
}
