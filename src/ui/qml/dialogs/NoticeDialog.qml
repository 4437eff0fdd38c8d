import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// A message with a single button that closes it.
DialogShell {
    id: dialog
    objectName: "noticeDialog"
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

        DialogButton {
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignRight
            text: dialog.content.buttonLabel
            filled: true
            onClicked: dialog.answer(true)
        }
    }
}
