import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zentrova

// A title and a list of options; a click on one answers with its index.
DialogShell {
    id: dialog
    objectName: "choiceDialog"
    preferredWidth: 440

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.content.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
        }

        Repeater {
            model: dialog.content.options

            ItemDelegate {
                id: option
                required property string modelData
                required property int index
                objectName: "choiceOption"
                Layout.fillWidth: true
                text: modelData
                contentItem: Label {
                    text: option.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                background: Rectangle {
                    radius: 10
                    color: option.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                }
                onClicked: dialog.answer(index)
            }
        }
    }
}
