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
            color: Qt.rgba(Theme.seed.r, Theme.seed.g, Theme.seed.b, 0.18)

            Label {
                anchors.centerIn: parent
                text: "\u2302"
                font.pixelSize: 30
                color: Theme.seed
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

        Button {
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignRight
            text: "\u2315  " + dialog.content.buttonLabel
            highlighted: true
            onClicked: dialog.answer(true)
        }
    }
}
