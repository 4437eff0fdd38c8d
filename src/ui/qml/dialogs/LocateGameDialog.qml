import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// Before the executable picker: an open-folder icon in a tinted circle, "Localiza {game}", the
// explanation and "Elegir .exe". However it closes, profile creation goes on with the picker.
DialogShell {
    id: dialog
    objectName: "locateGameDialog"
    preferredWidth: 440

    contentItem: ColumnLayout {
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)

            Icon {
                objectName: "folderIcon"
                anchors.centerIn: parent
                name: "folderOpen"
                size: 32
                color: Theme.primary
            }
        }

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Label {
            objectName: "dialogText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.content.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            lineHeight: 1.25
        }

        DialogButton {
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignRight
            text: dialog.content.buttonLabel
            iconName: "search"
            filled: true
            onClicked: dialog.answer(true)
        }
    }
}
