import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// A question with two answers: the left button answers no (false), the filled one yes (true), in
// the danger colour when it deletes something. Confirmations, the download-source choice and the
// dependency question look alike.
DialogShell {
    id: dialog
    objectName: "questionDialog"
    preferredWidth: 480

    contentItem: ColumnLayout {
        spacing: 16

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(body.implicitHeight, 360)
            contentWidth: availableWidth
            clip: true

            Label {
                id: body
                objectName: "dialogText"
                width: scroller.availableWidth
                text: dialog.content.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textMuted
                lineHeight: 1.25
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            DialogButton {
                objectName: "rejectButton"
                text: dialog.content.rejectLabel
                onClicked: dialog.answer(false)
            }
            DialogButton {
                objectName: "acceptButton"
                text: dialog.content.acceptLabel
                filled: true
                fillColor: dialog.content.destructive ? Theme.danger : Theme.primary
                onClicked: dialog.answer(true)
            }
        }
    }
}
